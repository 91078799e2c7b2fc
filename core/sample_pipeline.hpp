#pragma once
// The per-sample pipeline, written once: from a sample's inputs (the lane fields of
// core/batch_kernel.hpp) and the plan of its pore description to its velocities, density,
// Thomsen parameters, 1/Q and effective stiffness.  A template over its arithmetic A:
//   - the SIMD lanes of the batch kernel (core/lanes.hpp: lane_arithmetic<R>), a batch of
//     samples at a time, flagging the lanes it cannot vouch for;
//   - the same lanes carrying a derivative (lane_arithmetic<D>), for the derivative passes;
//   - one sample in double and std::complex<double> (core/scalar_arithmetic.hpp), for the
//     lanes the kernel flags and for descriptions too long to batch (core/sample_alone.cpp).
// A provides the types (real, complex, mask, flags, divisor), its numbers (constant,
// lane_values) and the primitives the stages call; where the lanes and one sample compute a
// step differently on purpose, the difference is one of those primitives (host_compliance,
// real_effective_stiffness, quotient, relaxation_divisor, principal_sqrt, fourth_power) or
// A::real_roots_without_flow, each with its reason beside it.
//
// Stages, in order, and where their formulas live:
//   concentrations of every entry and their cap         core/concentrations.hpp
//   the host's stiffness, compliance, Poisson ratio      core/host_medium.hpp
//   Green's tensors of the sphere and of every family    core/spheroid_green.hpp
//   isolated pores: transition tensors, weighted sum     core/isolated_pores.hpp
//   no connected pores: real effective stiffness         core/effective_stiffness.hpp
//   connected pores: dry cavities, flow, theta, T1       core/dry_pores.hpp, core/flow_coupling.hpp
//   complex effective stiffness                          core/effective_stiffness.hpp
//   bulk density
//   phase velocities and Thomsen parameters              core/phase_velocities.hpp
//   1/Q                                                  core/inverse_quality.hpp
//   positive definiteness of the real stiffness          core/definiteness.hpp
//
// Deliberately free of Eigen and of the standard library's inline code: the lane instantiations
// are compiled once per instruction set (see core/batch_kernel.hpp).

#include <cstddef>
#include <cstdint>

#include "core/batch_kernel.hpp"
#include "core/concentrations.hpp"
#include "core/definiteness.hpp"
#include "core/dry_pores.hpp"
#include "core/effective_stiffness.hpp"
#include "core/spheroid_green.hpp"
#include "core/flow_coupling.hpp"
#include "core/host_medium.hpp"
#include "core/inverse_quality.hpp"
#include "core/isolated_pores.hpp"
#include "core/isotropic_average.hpp"
#include "core/live_entries.hpp"
#include "core/phase_velocities.hpp"

namespace zelvix {

// What one distinct pore family contributes.
template <class T>
struct family_record {
    live_of<T> green;
    live_of<T> isolated, isolated_avg;  // transition tensor of the fluid-filled pore, own axes and averaged
    live_of<T> dry, dry_avg;            // dry transition tensor D
    live_of<T> flow, flow_avg;          // fluid-coupling tensor X
    T trace, gamma;                     // normal-block sum of the dry compliance, flow coefficient
};

template <class A>
struct entry_record {
    typename A::real connected, isolated;  // capped concentrations
    typename A::complex weight;            // c_i / (1 + i omega gamma_i tau_i)
    typename A::divisor relaxation;        // 1 + i omega gamma_i tau_i
};

// Working storage of the pipeline for a plan: a record per distinct family, then per entry.
template <class A>
std::size_t pipeline_scratch_bytes(const batch_plan_view& plan) {
    return plan.families * sizeof(family_record<typename A::real>) + plan.entries * sizeof(entry_record<A>);
}

// Everything the pipeline yields.  stiffness holds the live entries of the complex effective
// stiffness the velocities read, every one when the plan asks for the full stiffness; the
// Thomsen parameters and 1/Q are computed when the plan asks for them.
template <class A>
struct pipeline_result {
    using T = typename A::real;
    live_of<typename A::complex> stiffness;
    T vp, vsv, vsh, density;
    T epsilon, delta, gamma;
    T inv_q_p, inv_q_sv, inv_q_sh;
    typename A::mask capped;      // some family's concentration was capped
    typename A::mask indefinite;  // the real part of the stiffness is finite but not positive definite
};

// The Green's tensor of distinct family f: the plan's geometry, and in a derivative pass its
// derivative where the plan seeds the family's aspect ratio.
template <class A>
void family_green(const batch_plan_view& plan, std::size_t f, const host_tensors<typename A::real>& h,
                  live_of<typename A::real>& green) {
    const typename A::real zero = A::constant(0.0);
    if constexpr (A::carries_derivative) {
        const spheroid_geometry* seed = plan.geometry_seed ? &plan.geometry_seed[f] : nullptr;
        green_tensor_of(seeded_geometry_of<A>(plan.geometry[f], seed), h.nu, h.comp, h.comp_shear, zero, green);
    } else {
        green_tensor_of(plan.geometry[f], h.nu, h.comp, h.comp_shear, zero, green);
    }
}

// The fraction of entry i before the aligned share splits it: the plan's, or the lanes' own
// (lane_fraction, with the lane of A's first value at its start), with the plan's seed.
template <class A>
typename A::real entry_fraction(const batch_plan_view& plan, std::size_t i) {
    const double seed = plan.fraction_seed ? plan.fraction_seed[i] : 0.0;
    return plan.lane_fraction ? A::lane_values(plan.lane_fraction + i * batch_stride, seed)
                              : A::constant(plan.fraction[i], seed);
}

// The pipeline for the samples of A (a batch of lanes, or one sample) that share `plan`:
// in[field] holds their batch_field inputs; scratch pipeline_scratch_bytes<A>(plan) bytes,
// suitably aligned.  flag collects what the arithmetic cannot vouch for.
template <class A>
__attribute__((always_inline)) inline void run_pipeline(const batch_plan_view& plan, void* scratch, const typename A::real (&in)[batch_fields],
                  pipeline_result<A>& result, typename A::flags& flag) {
    using T = typename A::real;
    using C = typename A::complex;
    const std::size_t n = plan.entries;
    family_record<T>* families = static_cast<family_record<T>*>(scratch);
    entry_record<A>* entries = reinterpret_cast<entry_record<A>*>(families + plan.families);
    const T zero = A::constant(0.0);

    const T kf = in[fluid_bulk_field], phi = in[porosity_field], omega = in[omega_field];
    const T con = in[connected_share_field], any = in[aligned_share_field];

    // Concentrations, capped at half the aspect ratio when c * phi exceeds it.  An entry's
    // fraction is first split by the aligned share, as the inclusion set splits it.
    typename A::mask capped_connected{}, capped_isolated{};
    for (std::size_t i = 0; i < n; ++i) {
        const double alpha = plan.aspect_ratio[i];
        const T f = entry_fraction<A>(plan, i);
        const T fraction = split_fraction(f, static_cast<share_scaling>(plan.scaling[i]), any);
        const T half_alpha = 0.5 * A::constant(alpha, plan.aspect_seed ? plan.aspect_seed[i] : 0.0);
        entries[i].connected = capped_concentration(connected_concentration(fraction, con, phi), phi, alpha,
                                                    half_alpha, capped_connected);
        entries[i].isolated = capped_concentration(isolated_concentration(fraction, con, phi), phi, alpha,
                                                   half_alpha, capped_isolated);
    }

    const host_tensors<T> h =
        host_tensors_of(in[bulk_modulus_field], in[shear_modulus_field], in[mineral_density_field], flag);
    const T rho0 = in[mineral_density_field], vs0 = h.moduli.vs;

    spheroid_geometry sphere;
    sphere.kind = spheroid_geometry::sphere;
    live_of<T> g0;
    green_tensor_of(sphere, h.nu, h.comp, h.comp_shear, zero, g0);
    for (std::size_t f = 0; f < plan.families; ++f) family_green<A>(plan, f, h, families[f].green);

    // Isolated pores: transition tensors of the fluid-filled families, weighted sum.
    live_of<T> iso_sum;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) iso_sum.n[r][c] = zero;
    for (int k = 0; k < 3; ++k) iso_sum.s[k] = zero;
    if (plan.con_mode != 2) {
        T c1[3][3];
        fluid_contrast(kf, h.stiff, c1);
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_record<T>& fam = families[f];
            fam.isolated = isolated_transition_tensor(fam.green, c1, h.stiff_shear, flag);
            if (plan.ani_mode != 2) isotropic_average(fam.isolated, fam.isolated_avg);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const family_record<T>& fam = families[plan.family_of[i]];
            add_weighted(iso_sum, entries[i].isolated, plan.averaged[i] ? fam.isolated_avg : fam.isolated);
        }
    }

    const bool full = plan.full_stiffness;
    live_of<C>& eff = result.stiffness;
    if (plan.con_mode == 0) {
        live_of<T> real_eff;
        real_effective_stiffness(iso_sum, g0, h.stiff, h.stiff_shear, full, real_eff, flag);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (computed_entry(full, r, c)) eff.n[r][c] = as_complex(real_eff.n[r][c]);
        for (int k = 0; k < 3; ++k)
            if (computed_shear_entry(full, k)) eff.s[k] = as_complex(real_eff.s[k]);
    } else {
        // Dry cavities of the connected families.
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_record<T>& fam = families[f];
            dry_cavity(fam.green, h.stiff, h.stiff_shear, h.comp, h.comp_shear, fam.dry, fam.flow.n, fam.trace, flag);
            for (int k = 0; k < 3; ++k) fam.flow.s[k] = zero;
            if (plan.ani_mode != 2) {  // averages only where some entry is randomly oriented
                isotropic_average(fam.dry, fam.dry_avg);
                isotropic_average(fam.flow, fam.flow_avg);
            }
        }
        const T drained = drained_ratio(kf, host_bulk_modulus(h.moduli.diag, rho0, vs0));
        for (std::size_t f = 0; f < plan.families; ++f) families[f].gamma = flow_gamma(kf, families[f].trace, drained);

        // Relaxation weights and their sums A and B.
        C a_sum = as_complex(zero), b_sum = as_complex(zero);
        for (std::size_t i = 0; i < n; ++i) {
            const family_record<T>& fam = families[plan.family_of[i]];
            entries[i].relaxation = relaxation_of(omega, fam.gamma, plan.relax_time[i], flag);
            entries[i].weight = relaxation_weight(entries[i].connected, entries[i].relaxation, flag);
            a_sum += entries[i].weight;
            b_sum += entries[i].weight * fam.trace;
        }
        const T darcy = darcy_term(omega / vs0, omega, in[permeability_field] / in[viscosity_field], kf);
        C q = coupling_denominator(a_sum, b_sum, kf, drained, darcy);

        // Weighted dry block and its column sums.
        C m[3][3];
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c) m[p][c] = as_complex(zero);
        for (std::size_t i = 0; i < n; ++i) {
            const family_record<T>& fam = families[plan.family_of[i]];
            add_weighted(m, entries[i].weight, (plan.averaged[i] ? fam.dry_avg : fam.dry).n);
        }
        C m_col[3];
        for (int c = 0; c < 3; ++c) m_col[c] = m[0][c] + m[1][c] + m[2][c];

        // Coupling scalar theta = Kf / Q with the Darcy term; it enters T1 only as theta M_col.
        // A derivative pass at a connected share of exactly 0 has no connected pores: Q and M_col
        // vanish with the concentrations (without a Darcy term), and their ratio is that of
        // their derivatives (A::divide_out_vanishing_coupling).
        A::divide_out_vanishing_coupling(q, m_col);
        const C theta = quotient(as_complex(kf), q, flag);
        const T sigma2 = compliance_row_sum_squared(h.comp);

        // Total transition tensor T1: isolated sum plus the connected entries.
        live_of<C> t1;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t1.n[r][c] = as_complex(iso_sum.n[r][c]);
        for (int k = 0; k < 3; ++k) t1.s[k] = as_complex(iso_sum.s[k]);
        for (std::size_t i = 0; i < n; ++i) {
            const family_record<T>& fam = families[plan.family_of[i]];
            const bool averaged = plan.averaged[i];
            add_connected_entry(t1, averaged ? fam.dry_avg : fam.dry, averaged ? fam.flow_avg : fam.flow,
                                entries[i].connected, entries[i].relaxation, i_times(omega * plan.relax_time[i] * kf),
                                sigma2, m_col, theta, flag);
        }
        effective_stiffness_of(t1, g0, h.stiff, h.stiff_shear, full, eff, flag);
    }
    const C c11 = eff.n[0][0], c33 = eff.n[2][2], c13 = eff.n[0][2], w44 = eff.s[0], w66 = eff.s[2];

    // Bulk density from the capped concentrations.
    T total = zero;
    if (plan.con_mode != 0)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].connected;
    if (plan.con_mode != 2)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].isolated;
    const T rho = (1.0 - total) * rho0 + total * in[fluid_density_field];

    // Phase velocities of the transversely isotropic medium at the angle.
    const T sin_theta = in[sin_theta_field], cos_theta = in[cos_theta_field];
    const phase_velocity_set<T> v =
        (A::real_roots_without_flow && plan.con_mode == 0)
            ? phase_velocities(real_part(c11), real_part(c33), real_part(c13), real_part(w44), real_part(w66), rho,
                               sin_theta, cos_theta, in[sin_2theta_field], flag)
            : phase_velocities(c11, c33, c13, w44, w66, rho, sin_theta, cos_theta, in[sin_2theta_field], flag);
    result.vp = v.vp;
    result.vsv = v.vsv;
    result.vsh = v.vsh;
    result.density = rho;

    if (plan.thomsen_and_attenuation) {
        const thomsen_set<T> thomsen = thomsen_parameters(v);
        result.gamma = thomsen.gamma;
        result.delta = thomsen.delta;
        result.epsilon = thomsen.epsilon;
        // 1/Q = Im M / Re M of the complex plane-wave moduli at the angle; no loss without flow.
        if (plan.con_mode == 0) {
            result.inv_q_p = result.inv_q_sv = result.inv_q_sh = zero;
        } else {
            const T ss = sin_theta * sin_theta, cc = cos_theta * cos_theta;
            const inverse_quality_set<T> inv_q = inverse_quality_of(c11, c33, c13, w44, w66, ss, cc, flag);
            result.inv_q_p = inv_q.p;
            result.inv_q_sv = inv_q.sv;
            result.inv_q_sh = inv_q.sh;
        }
    }

    // A family with no connected (or no isolated) share has no such pores to cap.
    result.capped = (plan.con_mode != 0 ? capped_connected : typename A::mask{}) |
                    (plan.con_mode != 2 ? capped_isolated : typename A::mask{});
    const auto v11 = value(real_part(c11)), v33 = value(real_part(c33)), v13 = value(real_part(c13));
    const auto v44 = value(real_part(w44)), v66 = value(real_part(w66));
    // Named first: `&` of two calls on one sample's bools is what clang warns of (both are
    // evaluated either way; the lanes need the bitwise form).
    const auto finite_moduli = all_finite(v11, v33, v13, v44, v66);
    const auto not_definite = A::negate(positive_definite(v11, v33, v13, v44, v66));
    result.indefinite = finite_moduli & not_definite;
}

// Stores every output the plan asks for, through store(batch_output field, value): the table
// from the pipeline's result to the output fields.
template <class A, class Store>
void store_result(const pipeline_result<A>& result, const batch_plan_view& plan, Store&& store) {
    store(vp_output, result.vp);
    store(vsv_output, result.vsv);
    store(vsh_output, result.vsh);
    store(density_output, result.density);
    if (plan.thomsen_and_attenuation) {
        store(epsilon_output, result.epsilon);
        store(delta_output, result.delta);
        store(gamma_output, result.gamma);
        store(inv_q_p_output, result.inv_q_p);
        store(inv_q_sv_output, result.inv_q_sv);
        store(inv_q_sh_output, result.inv_q_sh);
    }
    if (plan.full_stiffness) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                store(normal_block_output + 2 * (3 * r + c), real_part(result.stiffness.n[r][c]));
                store(normal_block_output + 2 * (3 * r + c) + 1, imag_part(result.stiffness.n[r][c]));
            }
        for (int k = 0; k < 3; ++k) {
            store(shear_diagonal_output + 2 * k, real_part(result.stiffness.s[k]));
            store(shear_diagonal_output + 2 * k + 1, imag_part(result.stiffness.s[k]));
        }
    }
}

}  // namespace zelvix

// The per-sample pipeline for a batch of samples that share one pore description, in SIMD
// lanes.  Compiled once per instruction set (core/CMakeLists.txt sets ZELVIX_BATCH_NAMESPACE
// and the target flags); the lane types (core/lanes.hpp) and every helper live in an unnamed
// namespace so that no symbol is shared between the copies.
//
// The formulas of the model are the stage templates (core/host_medium.hpp, concentrations,
// isolated_pores, dry_pores, flow_coupling, effective_stiffness, phase_velocities,
// inverse_quality, definiteness), which the scalar pipeline instantiates with double and
// std::complex<double> and this file with lanes; here only loads, loops over families and
// entries, stores and flags.  Where the two paths round differently the difference is in a
// primitive of the lane arithmetic: the host compliance and the inverse of I + G0 T in closed
// block form instead of by LU decomposition, complex quotients by Smith's method (the
// platform's complex division for operands of moderate size), a family's relaxation factor
// prepared once for its quotients, |z| in the complex square root as sqrt(x^2 + y^2) instead
// of hypot.  A lane whose inputs or outputs are not finite, or whose operands leave
// [1e-150, 1e150], is flagged and recomputed by the scalar path, so NaN, infinity and
// extreme-value behaviour is exactly the scalar one.

#include <cstddef>
#include <cstdint>

#include "core/batch_kernel.hpp"
#include "core/concentrations.hpp"
#include "core/definiteness.hpp"
#include "core/dry_pores.hpp"
#include "core/effective_stiffness.hpp"
#include "core/eshelby.hpp"
#include "core/flow_coupling.hpp"
#include "core/host_medium.hpp"
#include "core/inverse_quality.hpp"
#include "core/isolated_pores.hpp"
#include "core/isotropic_average.hpp"
#include "core/live_entries.hpp"
#include "core/phase_velocities.hpp"

#if !defined(ZELVIX_BATCH_NAMESPACE) || !defined(ZELVIX_BATCH_LANES)
#error "ZELVIX_BATCH_NAMESPACE and ZELVIX_BATCH_LANES must name the instruction set and width of this copy"
#endif

namespace zelvix {
namespace ZELVIX_BATCH_NAMESPACE {
namespace {

#include "core/lanes.hpp"

// Isotropic host: stiffness and compliance in their three distinct values.
template <class T>
struct host_t {
    T stiff[3][3], stiff_shear;
    T comp[3][3], comp_shear;
    T nu;
};

// The aspect-ratio part of a family's Eshelby components in lanes, with its derivative along
// the pass's direction (the plan's seed; none for a value pass).
template <class T>
struct geometry_lanes {
    spheroid_geometry::shape kind;
    T q, s_over_w, s_over_2w, nine_over_4w, three_over_4w, three_s_over_w, one_over_w, three_over_2w,
        three_s_minus_1_over_w, s_plus_1_over_w, three_s_plus_1_over_w, t, h;
};

template <class T>
geometry_lanes<T> geometry_of(const spheroid_geometry& g, const spheroid_geometry* seed) {
    const auto field = [seed](double spheroid_geometry::*member, const spheroid_geometry& value) {
        return constant<T>(value.*member, seed ? (*seed).*member : 0.0);
    };
    geometry_lanes<T> lanes;
    lanes.kind = g.kind;
    lanes.q = field(&spheroid_geometry::q, g);
    lanes.s_over_w = field(&spheroid_geometry::s_over_w, g);
    lanes.s_over_2w = field(&spheroid_geometry::s_over_2w, g);
    lanes.nine_over_4w = field(&spheroid_geometry::nine_over_4w, g);
    lanes.three_over_4w = field(&spheroid_geometry::three_over_4w, g);
    lanes.three_s_over_w = field(&spheroid_geometry::three_s_over_w, g);
    lanes.one_over_w = field(&spheroid_geometry::one_over_w, g);
    lanes.three_over_2w = field(&spheroid_geometry::three_over_2w, g);
    lanes.three_s_minus_1_over_w = field(&spheroid_geometry::three_s_minus_1_over_w, g);
    lanes.s_plus_1_over_w = field(&spheroid_geometry::s_plus_1_over_w, g);
    lanes.three_s_plus_1_over_w = field(&spheroid_geometry::three_s_plus_1_over_w, g);
    lanes.t = field(&spheroid_geometry::t, g);
    lanes.h = field(&spheroid_geometry::h, g);
    return lanes;
}

template <class T, class G>
live_of<T> green_tensor(const G& geometry, const host_t<T>& h) {
    live_of<T> g;
    if (geometry.kind == spheroid_geometry::unsupported) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) g.n[r][c] = constant<T>(0.0);
        for (int k = 0; k < 3; ++k) g.s[k] = constant<T>(0.0);
        return g;
    }
    const eshelby_components<T> e = eshelby_components_of(geometry, h.nu);
    const T comp_shear[3] = {h.comp_shear, h.comp_shear, h.comp_shear};
    green_live_entries(e, h.comp, comp_shear, g.n, g.s);
    return g;
}

// What one distinct pore family contributes, per lane.
template <class T>
struct family_lanes {
    live_of<T> green;
    live_of<T> isolated, isolated_avg;  // transition tensor of the fluid-filled pore, own axes and averaged
    live_of<T> dry, dry_avg;            // dry transition tensor D
    live_of<T> flow, flow_avg;          // fluid-coupling tensor X
    T trace, gamma;                     // normal-block sum of the dry compliance, flow coefficient
};

template <class T>
struct entry_lanes {
    T connected, isolated;     // capped concentrations
    Cx<T> weight;              // c_i / (1 + i omega gamma_i tau_i)
    divisor_t<T> relaxation;   // 1 + i omega gamma_i tau_i
};

template <class T>
std::size_t scratch_bytes(const batch_plan_view& plan) {
    return plan.families * sizeof(family_lanes<T>) + plan.entries * sizeof(entry_lanes<T>);
}

// The lanes of input field `field`, with their derivatives seeds[field] for a derivative pass.
template <class T>
T load(const double* in, const double* seeds, int field);
template <>
inline R load<R>(const double* in, const double*, int field) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = in[field * batch_stride + l];
    return r;
}
template <>
inline D load<D>(const double* in, const double* seeds, int field) {
    return {load<R>(in, nullptr, field), load<R>(seeds, nullptr, field)};
}

inline void store_lanes(double* out, int field, R a) {
    for (int l = 0; l < W; ++l) out[field * batch_stride + l] = a.v[l];
}
inline void store(double* out, double*, int field, R a) { store_lanes(out, field, a); }
inline void store(double* out, double* derivative, int field, D a) {
    store_lanes(out, field, a.v);
    store_lanes(derivative, field, a.d);
}

// The Green's tensor of distinct family f in lanes: its geometry as the plan has it, and for a
// derivative pass with the geometry's derivative where the plan seeds the family's aspect ratio.
inline live_of<R> family_green(const batch_plan_view& plan, std::size_t f, const host_t<R>& h) {
    return green_tensor(plan.geometry[f], h);
}
inline live_of<D> family_green(const batch_plan_view& plan, std::size_t f, const host_t<D>& h) {
    return green_tensor(geometry_of<D>(plan.geometry[f], plan.geometry_seed ? &plan.geometry_seed[f] : nullptr), h);
}

// The pipeline for one batch, on values (T = T) or on values with derivatives (T = D, seeds
// and derivative outputs as described in batch_kernel.hpp).
template <class T>
void run_batch_t(const batch_plan_view& plan, double* scratch, const double* in, const double* seeds, double* out,
                 double* derivative, std::int64_t* flags) {
    const std::size_t n = plan.entries;
    family_lanes<T>* families = reinterpret_cast<family_lanes<T>*>(scratch);
    entry_lanes<T>* entries =
        reinterpret_cast<entry_lanes<T>*>(scratch + plan.families * (sizeof(family_lanes<T>) / sizeof(double)));

    const T k0 = load<T>(in, seeds, bulk_modulus_field), mu0 = load<T>(in, seeds, shear_modulus_field);
    const T rho0 = load<T>(in, seeds, mineral_density_field), kf = load<T>(in, seeds, fluid_bulk_field);
    const T rhof = load<T>(in, seeds, fluid_density_field), permeability = load<T>(in, seeds, permeability_field);
    const T viscosity = load<T>(in, seeds, viscosity_field), phi = load<T>(in, seeds, porosity_field);
    const T con = load<T>(in, seeds, connected_share_field), any = load<T>(in, seeds, aligned_share_field);
    const T omega = load<T>(in, seeds, omega_field);
    const T sin_theta = load<T>(in, seeds, sin_theta_field), cos_theta = load<T>(in, seeds, cos_theta_field);
    const T s2 = load<T>(in, seeds, sin_2theta_field);
    m8 flag = ~(finite(k0) & finite(mu0) & finite(rho0) & finite(kf) & finite(rhof) & finite(permeability) &
                finite(viscosity) & finite(phi) & finite(con) & finite(any) & finite(sin_theta) & finite(cos_theta) &
                finite(s2));
    // The frequency only matters where pores are connected (a NaN frequency is harmless otherwise).
    if (plan.con_mode != 0) flag |= ~finite(omega);

    // Concentrations, capped at half the aspect ratio when c * phi exceeds it.  An entry's
    // fraction is first split by the lane's aligned share, as the inclusion set splits it.
    m8 capped_connected = {}, capped_isolated = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double alpha = plan.aspect_ratio[i];
        const double f_seed = plan.fraction_seed ? plan.fraction_seed[i] : 0.0;
        const T f = plan.lane_fraction ? lanes_of<T>(plan.lane_fraction + i * batch_stride, f_seed)
                                       : constant<T>(plan.fraction[i], f_seed);
        const T fraction = plan.scaling[i] == unscaled      ? f
                           : plan.scaling[i] == random_copy ? randomly_oriented_fraction(f, any)
                                                            : aligned_fraction(f, any);
        const T half_alpha = 0.5 * constant<T>(alpha, plan.aspect_seed ? plan.aspect_seed[i] : 0.0);
        const T c = capped_concentration(connected_concentration(fraction, con, phi), phi, alpha, half_alpha,
                                         capped_connected);
        const T d = capped_concentration(isolated_concentration(fraction, con, phi), phi, alpha, half_alpha,
                                         capped_isolated);
        entries[i].connected = c;
        entries[i].isolated = d;
    }

    // Host stiffness from the mineral's velocities and its compliance.
    const isotropic_host<T> host = isotropic_host_of(k0, mu0, rho0);
    const T vs0 = host.vs, c_diag = host.diag, c_off = host.off, c_shear = host.shear;
    host_t<T> h;
    T h_diag, h_off;
    isotropic_compliance(c_diag, c_off, c_shear, h_diag, h_off, h.comp_shear, flag);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            h.stiff[r][c] = (r == c) ? c_diag : c_off;
            h.comp[r][c] = (r == c) ? h_diag : h_off;
        }
    h.stiff_shear = c_shear;
    h.nu = poisson_ratio_of(c_diag, c_shear);

    spheroid_geometry sphere;
    sphere.kind = spheroid_geometry::sphere;
    const live_of<T> g0 = green_tensor(sphere, h);
    const T shear_diagonal[3] = {c_shear, c_shear, c_shear};

    for (std::size_t f = 0; f < plan.families; ++f) families[f].green = family_green(plan, f, h);

    // Isolated pores: transition tensors of the fluid-filled families, weighted sum.
    live_of<T> iso_sum;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) iso_sum.n[r][c] = constant<T>(0.0);
    for (int k = 0; k < 3; ++k) iso_sum.s[k] = constant<T>(0.0);
    if (plan.con_mode != 2) {
        T c1[3][3];
        fluid_contrast(kf, h.stiff, c1);
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_lanes<T>& fam = families[f];
            fam.isolated = isolated_transition_tensor(fam.green, c1, shear_diagonal, flag);
            if (plan.ani_mode != 2) fam.isolated_avg = isotropic_average(fam.isolated);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            add_weighted(iso_sum, entries[i].isolated, plan.averaged[i] ? fam.isolated_avg : fam.isolated);
        }
    }

    // The live entries of the effective stiffness; the velocities read (0,0), (2,2), (0,2) and
    // the shear entries 0 and 2, the full stiffness every one.
    const bool full = plan.full_stiffness;
    live_of<Cx<T>> eff;
    if (plan.con_mode == 0) {
        live_of<T> real_eff;
        real_effective_stiffness_of(iso_sum, g0, h.stiff, c_shear, full, real_eff, flag);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (full || (r == 0 && c != 1) || (r == 2 && c == 2)) eff.n[r][c] = real(real_eff.n[r][c]);
        for (int k = 0; k < 3; ++k)
            if (k != 1 || full) eff.s[k] = real(real_eff.s[k]);
    } else {
        // Dry cavities of the connected families.
        const T comp_shear[3] = {h.comp_shear, h.comp_shear, h.comp_shear};
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_lanes<T>& fam = families[f];
            dry_cavity(fam.green, h.stiff, shear_diagonal, h.comp, comp_shear, fam.dry, fam.flow.n, fam.trace, flag);
            for (int k = 0; k < 3; ++k) fam.flow.s[k] = constant<T>(0.0);
            if (plan.ani_mode != 2) {  // averages only where some entry is randomly oriented
                fam.dry_avg = isotropic_average(fam.dry);
                fam.flow_avg = isotropic_average(fam.flow);
            }
        }
        const T drained = drained_ratio(kf, host_bulk_modulus(c_diag, rho0, vs0));
        for (std::size_t f = 0; f < plan.families; ++f) families[f].gamma = flow_gamma(kf, families[f].trace, drained);

        // Coupling scalar theta with the Darcy term.
        Cx<T> a_sum = real(constant<T>(0.0)), b_sum = real(constant<T>(0.0));
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            entries[i].relaxation = relaxation_of(omega, fam.gamma, plan.relax_time[i], flag);
            entries[i].weight = relaxation_weight(entries[i].connected, entries[i].relaxation, flag);
            a_sum += entries[i].weight;
            b_sum += entries[i].weight * fam.trace;
        }
        const T darcy = darcy_term(omega / vs0, omega, permeability / viscosity, kf);
        const Cx<T> theta = coupling_theta_of(a_sum, b_sum, kf, drained, darcy, flag);

        // Weighted dry block and its column sums.
        Cx<T> m[3][3];
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c) m[p][c] = real(constant<T>(0.0));
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            add_weighted(m, entries[i].weight, (plan.averaged[i] ? fam.dry_avg : fam.dry).n);
        }
        Cx<T> m_col[3];
        for (int c = 0; c < 3; ++c) m_col[c] = m[0][c] + m[1][c] + m[2][c];
        const T sigma2 = compliance_row_sum_squared(h.comp);

        // Total transition tensor T1: isolated sum plus the connected entries.
        live_of<Cx<T>> t1;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t1.n[r][c] = real(iso_sum.n[r][c]);
        for (int k = 0; k < 3; ++k) t1.s[k] = real(iso_sum.s[k]);
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            const bool averaged = plan.averaged[i];
            add_connected_entry(t1, averaged ? fam.dry_avg : fam.dry, averaged ? fam.flow_avg : fam.flow,
                                entries[i].connected, entries[i].relaxation, i_times(omega * plan.relax_time[i] * kf),
                                sigma2, m_col, theta, flag);
        }
        effective_stiffness_of(t1, g0, h.stiff, shear_diagonal, full, eff, flag);
    }
    const Cx<T> c11 = eff.n[0][0], c33 = eff.n[2][2], c13 = eff.n[0][2], w44 = eff.s[0], w66 = eff.s[2];

    // Bulk density from the capped concentrations.
    T total = constant<T>(0.0);
    if (plan.con_mode != 0)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].connected;
    if (plan.con_mode != 2)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].isolated;
    const T rho = (1.0 - total) * rho0 + total * rhof;

    // Phase velocities of the transversely isotropic medium at the call's angle.  Without flow
    // the stiffness is real, and the complex roots and reciprocals reduce exactly to the real
    // ones.  A negative radicand gives NaN there where the complex root gives infinity; either
    // sends the lane to the scalar path.
    const phase_velocity_set<T> v =
        plan.con_mode == 0
            ? phase_velocities(c11.re, c33.re, c13.re, w44.re, w66.re, rho, sin_theta, cos_theta, s2, flag)
            : phase_velocities(c11, c33, c13, w44, w66, rho, sin_theta, cos_theta, s2, flag);
    const T vp = v.vp, vsv = v.vsv, vsh = v.vsh;

    flag |= ~(finite(vp) & finite(vsv) & finite(vsh) & finite(rho));
    store(out, derivative, vp_output, vp);
    store(out, derivative, vsv_output, vsv);
    store(out, derivative, vsh_output, vsh);
    store(out, derivative, density_output, rho);

    if (plan.thomsen_and_attenuation) {
        const thomsen_set<T> thomsen = thomsen_parameters(v);
        const T gamma = thomsen.gamma, delta = thomsen.delta, epsilon = thomsen.epsilon;
        store(out, derivative, gamma_output, gamma);
        store(out, derivative, delta_output, delta);
        store(out, derivative, epsilon_output, epsilon);
        flag |= ~(finite(gamma) & finite(delta) & finite(epsilon));

        // 1/Q = Im M / Re M of the complex plane-wave moduli at the angle; no loss without flow.
        if (plan.con_mode == 0) {
            store(out, derivative, inv_q_p_output, constant<T>(0.0));
            store(out, derivative, inv_q_sv_output, constant<T>(0.0));
            store(out, derivative, inv_q_sh_output, constant<T>(0.0));
        } else {
            const T ss = sin_theta * sin_theta, cc = cos_theta * cos_theta;
            const inverse_quality_set<T> inv_q = inverse_quality_of(c11, c33, c13, w44, w66, ss, cc, flag);
            const T q_p = inv_q.p, q_sv = inv_q.sv, q_sh = inv_q.sh;
            store(out, derivative, inv_q_p_output, q_p);
            store(out, derivative, inv_q_sv_output, q_sv);
            store(out, derivative, inv_q_sh_output, q_sh);
            flag |= ~(finite(q_p) & finite(q_sv) & finite(q_sh));
        }
    }
    if (full) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                store(out, derivative, normal_block_output + 2 * (3 * r + c), eff.n[r][c].re);
                store(out, derivative, normal_block_output + 2 * (3 * r + c) + 1, eff.n[r][c].im);
                flag |= ~(finite(eff.n[r][c].re) & finite(eff.n[r][c].im));
            }
        for (int k = 0; k < 3; ++k) {
            store(out, derivative, shear_diagonal_output + 2 * k, eff.s[k].re);
            store(out, derivative, shear_diagonal_output + 2 * k + 1, eff.s[k].im);
            flag |= ~(finite(eff.s[k].re) & finite(eff.s[k].im));
        }
    }
    const m8 capped_mask = (plan.con_mode != 0 ? capped_connected : m8{}) | (plan.con_mode != 2 ? capped_isolated : m8{});
    const m8 definite =
        positive_definite(value(c11.re), value(c33.re), value(c13.re), value(w44.re), value(w66.re));
    for (int l = 0; l < W; ++l)
        flags[l] = (flag[l] ? std::int64_t{lane_fallback} : 0) | (capped_mask[l] ? std::int64_t{lane_capped} : 0) |
                   (definite[l] ? 0 : std::int64_t{lane_indefinite});
}

}  // namespace

std::size_t scratch_doubles(const batch_plan_view& plan) { return scratch_bytes<R>(plan) / sizeof(double); }

std::size_t derivative_scratch_doubles(const batch_plan_view& plan) {
    return scratch_bytes<D>(plan) / sizeof(double);
}

void run_batch(const batch_plan_view& plan, double* scratch, const double* in, double* out, std::int64_t* flags) {
    run_batch_t<R>(plan, scratch, in, nullptr, out, nullptr, flags);
}

void run_batch_derivative(const batch_plan_view& plan, double* scratch, const double* in, const double* seeds,
                          double* out, double* derivative, std::int64_t* flags) {
    run_batch_t<D>(plan, scratch, in, seeds, out, derivative, flags);
}

}  // namespace ZELVIX_BATCH_NAMESPACE
}  // namespace zelvix

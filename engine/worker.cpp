#include "engine/worker.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/angle_terms.hpp"
#include "core/attenuation.hpp"
#include "core/compute_sample.hpp"
#include "core/constants.hpp"
#include "core/definiteness.hpp"
#include "core/lane_batches.hpp"
#include "core/velocities.hpp"
#include "engine/outputs.hpp"

namespace zelvix {

namespace {

// Whether the real part of a TI stiffness (Kelvin form) is not positive definite, decided as the
// batch kernel decides it.  A non-finite stiffness is left to the not-finite tally.
bool indefinite(const tensor6c& c) {
    const double c11 = c(0, 0).real(), c33 = c(2, 2).real(), c13 = c(0, 2).real();
    const double w44 = c(3, 3).real(), w66 = c(5, 5).real();
    if (!(std::isfinite(c11) && std::isfinite(c33) && std::isfinite(c13) && std::isfinite(w44) && std::isfinite(w66)))
        return false;
    return !positive_definite(c11, c33, c13, w44, w66);
}

}  // namespace

void worker::compute_scalar(const chunk_sample& s, sample_outputs& out) {
    const double* v = s.value;
    const pore_input& p = request_.pores;
    scalar_set_.set_shares(v[connected_input], v[aligned_input]);
    scalar_aspect_.resize(p.families);
    scalar_fractions_.resize(p.families);
    for (std::size_t f = 0; f < p.families; ++f) {
        scalar_aspect_[f] = family_value(s.aspect_ratios, p.aspect_family_stride, f);
        scalar_fractions_[f] = family_value(s.fractions, p.fraction_family_stride, f);
    }
    scalar_set_.set_aspect_ratios(scalar_aspect_);
    scalar_set_.set_fractions(scalar_fractions_);

    const mineral_property mineral{v[bulk_modulus_input], v[shear_modulus_input], v[mineral_density_input]};
    const flow_fluid fluid{v[fluid_bulk_input], v[fluid_density_input], v[permeability_input], v[viscosity_input]};
    effective_medium medium;
    effective_stiffness(medium, scalar_set_, mineral, fluid, v[porosity_input], v[frequency_input]);
    const double theta = velocity_angle(scalar_set_, v[angle_input]);
    effective_properties props{};
    velocities_and_anisotropy(medium.stiffness, medium.density, theta, v[frequency_input], props);
    inverse_quality q{0.0, 0.0, 0.0};
    if (scalar_set_.con_mode != 0) q = inverse_quality_factors(medium.stiffness, theta);

    out.field[vp_field] = props.vp;
    out.field[vsv_field] = props.vsv;
    out.field[vsh_field] = props.vsh;
    out.field[density_field] = props.density;
    out.field[epsilon_field] = props.epsilon;
    out.field[delta_field] = props.delta;
    out.field[gamma_field] = props.gamma;
    out.field[inv_q_p_field] = q.p;
    out.field[inv_q_sv_field] = q.sv;
    out.field[inv_q_sh_field] = q.sh;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.normal[r][c] = medium.stiffness(r, c);
    for (int k = 0; k < 3; ++k) out.shear[k] = medium.stiffness(3 + k, 3 + k);
    out.capped = medium.capped;
    out.indefinite = indefinite(medium.stiffness);
}

// The samples of one group as the lane loop's samples: sample i of the group is sample
// keys[i] of the chunk, whose flat index is first + keys[i].
struct worker::group_samples {
    worker& w;
    const std::uint64_t* keys;
    std::uint64_t first;
    const batch_plan& plan;
    const chunk_sample& representative;
    std::int32_t con_mode, ani_mode;
    sample_outputs out;

    std::uint32_t chunk_index(std::size_t i) const { return static_cast<std::uint32_t>(keys[i]); }

    void fill(double* lane, std::size_t i) {
        const double* v = w.samples_[chunk_index(i)].value;
        lane[bulk_modulus_field * batch_stride] = v[bulk_modulus_input];
        lane[shear_modulus_field * batch_stride] = v[shear_modulus_input];
        lane[mineral_density_field * batch_stride] = v[mineral_density_input];
        lane[fluid_bulk_field * batch_stride] = v[fluid_bulk_input];
        lane[fluid_density_field * batch_stride] = v[fluid_density_input];
        lane[permeability_field * batch_stride] = v[permeability_input];
        lane[viscosity_field * batch_stride] = v[viscosity_input];
        lane[porosity_field * batch_stride] = v[porosity_input];
        lane[connected_share_field * batch_stride] = v[connected_input];
        lane[aligned_share_field * batch_stride] = v[aligned_input];
        lane[omega_field * batch_stride] = two_pi * v[frequency_input];
        // Without aligned pores the medium is isotropic and the angle irrelevant.
        const double theta = velocity_angle(ani_mode, v[angle_input]);
        if (std::memcmp(&theta, &w.last_theta_, sizeof theta) != 0) {
            const angle_terms a = angle_terms_of(theta);
            w.sin_theta_ = a.sin_theta;
            w.cos_theta_ = a.cos_theta;
            w.sin_2theta_ = a.sin_2theta;
            w.last_theta_ = theta;
        }
        lane[sin_theta_field * batch_stride] = w.sin_theta_;
        lane[cos_theta_field * batch_stride] = w.cos_theta_;
        lane[sin_2theta_field * batch_stride] = w.sin_2theta_;
    }

    batch_plan_view view(std::size_t start, std::size_t lanes) {
        batch_plan_view v = plan.view;
        if (!w.request_.pores.shared) v.lane_fraction = w.lane_fractions(plan, keys + start, lanes);
        return v;
    }

    void take(const double* result, std::size_t l, std::int64_t flags, std::size_t i) {
        lane_outputs(result, l, plan.view.full_stiffness, out);
        out.capped = (flags & lane_capped) != 0;
        out.indefinite = (flags & lane_indefinite) != 0;
        finish(w.destination_, w.report, first + chunk_index(i), out, true);
    }

    // Non-finite or extreme values: the scalar pipeline decides.
    void compute_alone(std::size_t i) {
        w.compute_scalar(w.samples_[chunk_index(i)], out);
        finish(w.destination_, w.report, first + chunk_index(i), out, false);
    }

    void after_batch(const lane_batch& batch, std::size_t start, std::size_t lanes) {
        if (w.request_.derivative_count)
            w.run_derivatives(keys + start, lanes, first, representative, con_mode, ani_mode, batch.in, batch.flags);
    }
};

// Samples of one group (same description and share modes) in batches of the kernel's width.
void worker::run_group(const std::uint64_t* keys, std::size_t count, std::uint64_t first) {
    const std::uint64_t group = keys[0] >> 32;
    const std::int32_t con_mode = static_cast<std::int32_t>((group & 15) / 3);
    const std::int32_t ani_mode = static_cast<std::int32_t>((group & 15) % 3);
    const chunk_sample& representative = samples_[representative_[group >> 4]];
    sample_outputs out;
    if (request_.pores.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes; a description this long goes
        // sample by sample instead, in little memory.
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t j = static_cast<std::uint32_t>(keys[k]);
            compute_scalar(samples_[j], out);
            finish(destination_, report, first + j, out, false);
            for (std::size_t d = 0; d < request_.derivative_count; ++d)
                write_nan(request_.derivatives[d].destination, first + j);
        }
        return;
    }
    const batch_plan& plan = plan_for(representative, con_mode, ani_mode);
    double* scratch = scratch_.reserve(kernel_.scratch_doubles(plan.view));
    group_samples samples{*this, keys, first, plan, representative, con_mode, ani_mode, {}};
    lane_batch batch;
    run_lane_batches(kernel_, scratch, count, batch, samples);
}

}  // namespace zelvix

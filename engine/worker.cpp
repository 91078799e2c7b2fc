#include "engine/worker.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/angle_terms.hpp"
#include "core/lane_batches.hpp"
#include "core/lane_inputs.hpp"
#include "core/sample_alone.hpp"
#include "engine/outputs.hpp"

namespace zelvix {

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
        fill_lane(lane, w.lane_inputs_of(v, ani_mode));
    }

    batch_plan_view view(std::size_t start, std::size_t lanes) {
        batch_plan_view v = plan.view;
        if (!w.request_.pores.shared) v.lane_fraction = w.lane_fractions(plan, keys + start, lanes);
        return v;
    }

    // A lane computed alone (lane_fallback) is not known to be finite.
    void take(const double* result, std::size_t l, std::int64_t flags, std::size_t i) {
        lane_outputs(result, l, plan.view.full_stiffness, out);
        out.capped = (flags & lane_capped) != 0;
        out.indefinite = (flags & lane_indefinite) != 0;
        finish(w.destination_, w.report, first + chunk_index(i), out, (flags & lane_fallback) == 0);
    }

    void after_batch(const lane_batch& batch, std::size_t start, std::size_t lanes) {
        if (w.request_.derivative_count)
            w.run_derivatives(keys + start, lanes, first, representative, con_mode, ani_mode, batch.in, batch.flags);
    }
};

// A sample's inputs as the pipeline takes them, in the group's aligned mode: without aligned
// pores the medium is isotropic and the angle irrelevant.  The terms of the last angle are kept,
// as it is often the same for every sample.
lane_inputs worker::lane_inputs_of(const double* v, std::int32_t ani_mode) {
    const double theta = velocity_angle(ani_mode, v[angle_input]);
    if (std::memcmp(&theta, &last_theta_, sizeof theta) != 0) {
        last_angle_ = angle_terms_of(theta);
        last_theta_ = theta;
    }
    return {v[bulk_modulus_input], v[shear_modulus_input], v[mineral_density_input], v[fluid_bulk_input],
            v[fluid_density_input], v[permeability_input],  v[viscosity_input],       v[porosity_input],
            v[connected_input],     v[aligned_input],       v[frequency_input],       last_angle_};
}

// Samples of one group (same description and share modes) in batches of the kernel's width.
void worker::run_group(const std::uint64_t* keys, std::size_t count, std::uint64_t first) {
    const std::uint64_t group = keys[0] >> 32;
    const std::int32_t con_mode = static_cast<std::int32_t>((group & 15) / 3);
    const std::int32_t ani_mode = static_cast<std::int32_t>((group & 15) % 3);
    const chunk_sample& representative = samples_[representative_[group >> 4]];
    const batch_plan& plan = plan_for(representative, con_mode, ani_mode);
    group_samples samples{*this, keys, first, plan, representative, con_mode, ani_mode, {}};
    lane_batch batch;
    if (request_.pores.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes; a description this long goes
        // sample by sample instead, in little memory, and has no derivatives.
        run_samples_alone(scratch_.reserve(alone_scratch_doubles(plan.view)), count, batch, samples);
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t d = 0; d < request_.derivative_count; ++d)
                write_nan(request_.derivatives[d].destination, first + static_cast<std::uint32_t>(keys[k]));
        return;
    }
    run_lane_batches(kernel_, scratch_.reserve(kernel_.scratch_doubles(plan.view)), count, batch, samples);
}

}  // namespace zelvix

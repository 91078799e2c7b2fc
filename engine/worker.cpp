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

// The engine's inputs up to the aligned share are the lane fields of the same name, in the same
// order; the frequency and the angle fill fields of their own (core/lane_inputs.hpp).
constexpr bool plain_inputs_are_lane_fields() {
    const int pairs[][2] = {{bulk_modulus_input, bulk_modulus_field},   {shear_modulus_input, shear_modulus_field},
                            {mineral_density_input, mineral_density_field}, {fluid_bulk_input, fluid_bulk_field},
                            {fluid_density_input, fluid_density_field}, {permeability_input, permeability_field},
                            {viscosity_input, viscosity_field},         {porosity_input, porosity_field},
                            {connected_input, connected_share_field},   {aligned_input, aligned_share_field}};
    for (const auto& pair : pairs)
        if (pair[0] != pair[1]) return false;
    return aligned_input + 1 == frequency_input && frequency_input + 1 == angle_input && angle_input + 1 == engine_inputs;
}
static_assert(plain_inputs_are_lane_fields(), "engine_input begins with the plain batch_field inputs, in their order");

worker::worker(const engine_request& request, const engine_destination& destination, const batch_kernel& kernel)
    : request_(request), kernel_(kernel), fields_(destination) {
    const auto asked = [&](int field) { return destination.fields[field] != nullptr; };
    wanted_.thomsen_and_attenuation = asked(epsilon_field) || asked(delta_field) || asked(gamma_field) ||
                                      asked(inv_q_p_field) || asked(inv_q_sv_field) || asked(inv_q_sh_field);
    wanted_.full_stiffness = destination.stiffness != nullptr;
    for (std::size_t d = 0; d < request.derivative_count; ++d)
        derivative_fields_.emplace_back(request.derivatives[d].destination);
    cursor_.ndim = request.ndim;
    cursor_.shape = request.shape;
    for (int t = 0; t < engine_inputs; ++t) cursor_.strides[t] = request.inputs[t].strides;
    cursor_.strides[aspect_track] = request.pores.aspect_ratios.strides;
    cursor_.strides[fraction_track] = request.pores.fractions.strides;
    for (int t = 0; t < engine_inputs; ++t) {
        uniform_[t] = std::all_of(request.inputs[t].strides, request.inputs[t].strides + request.ndim,
                                  [](std::int64_t stride) { return stride == 0; });
        if (uniform_[t]) continue;
        varying_[varying_count_++] = t;
        if (t < frequency_input) plain_[plain_count_++] = t;
    }
}

// A sample that is not computed (its frequency is not positive): NaN in every field and every
// derivative.
void worker::finish_invalid(std::uint64_t flat) {
    write_nan(fields_, flat);
    for (const field_list& derivative : derivative_fields_) write_nan(derivative, flat);
    tally(report.not_finite, flat);
}

// The samples of one group as the lane loop's samples: sample i of the group is sample
// keys[i] of the chunk, whose flat index is first + keys[i].
struct worker::group_samples {
    worker& w;
    const std::uint64_t* keys;
    std::uint64_t first;
    const batch_plan& plan;
    std::size_t representative;
    std::int32_t con_mode, ani_mode;
    batch_plan_view lane_view = {};

    std::size_t chunk_index(std::size_t i) const { return static_cast<std::uint32_t>(keys[i]); }

    // The varying inputs of the lanes' samples (the uniform ones are in place: fill_uniform), in
    // the group's aligned mode.  Where a full batch's samples are neighbours in the chunk and an
    // input's values lie side by side, the kernel reads them where they are.  The terms of the
    // last angle are kept, as it is often the same from sample to sample.
    void fill(lane_batch& batch, std::size_t start, std::size_t lanes, std::size_t width) {
        const auto sample = [&](std::size_t l) { return chunk_index(start + std::min(l, lanes - 1)); };
        // Samples of a group are in increasing order: neighbours in the chunk when this holds.
        const std::size_t j0 = chunk_index(start);
        const bool in_place = lanes == width && chunk_index(start + lanes - 1) - j0 == lanes - 1;
        place_results(w.fields_, in_place, first + j0, batch.result, batch.results);
        for (int k = 0; k < w.plain_count_; ++k) {
            const int t = w.plain_[k];
            if (in_place && w.step_[t] == sizeof(double)) {
                batch.inputs.field[t] = reinterpret_cast<const double*>(w.base_[t]) + j0;
            } else {
                double* lane = batch.in + t * batch_stride;
                for (std::size_t l = 0; l < width; ++l) lane[l] = w.input(t, sample(l));
                batch.inputs.field[t] = lane;
            }
        }
        if (!w.uniform_[frequency_input])
            for (std::size_t l = 0; l < width; ++l) fill_frequency(batch.in + l, w.input(frequency_input, sample(l)));
        if (!w.uniform_[angle_input])
            for (std::size_t l = 0; l < width; ++l) {
                const double theta = velocity_angle(ani_mode, w.input(angle_input, sample(l)));
                if (std::memcmp(&theta, &w.last_theta_, sizeof theta) != 0) {
                    w.last_angle_ = angle_terms_of(theta);
                    w.last_theta_ = theta;
                }
                fill_angle(batch.in + l, w.last_angle_);
            }
    }

    // The plan; samples whose descriptions share only their aspect ratios bring their own
    // fractions, lane by lane.
    const batch_plan_view& view(std::size_t start, std::size_t lanes) {
        if (w.request_.pores.shared) return plan.view;
        lane_view = plan.view;
        lane_view.lane_fraction = w.lane_fractions(plan, keys + start, lanes);
        return lane_view;
    }

    void take(const lane_batch& batch, std::size_t start, std::size_t lanes) {
        std::uint64_t flat[batch_stride];
        for (std::size_t l = 0; l < lanes; ++l) flat[l] = first + chunk_index(start + l);
        finish(w.fields_, w.report, flat, lanes, batch.results, batch.flags);
    }

    void after_batch(const lane_batch& batch, std::size_t start, std::size_t lanes) {
        if (w.request_.derivative_count)
            w.run_derivatives(keys + start, lanes, first, representative, con_mode, ani_mode, batch.inputs,
                              batch.flags);
    }
};

// The inputs the same for every sample of the call into every lane of a batch, once for a
// group: without aligned pores the medium is isotropic and the angle irrelevant.
void worker::fill_uniform(double* in, std::int32_t ani_mode) const {
    for (int t = 0; t < engine_inputs; ++t) {
        if (!uniform_[t]) continue;
        const double value = input(t, 0);
        const angle_terms angle = t == angle_input ? angle_terms_of(velocity_angle(ani_mode, value)) : angle_terms{};
        for (int l = 0; l < batch_stride; ++l) {
            if (t == frequency_input)
                fill_frequency(in + l, value);
            else if (t == angle_input)
                fill_angle(in + l, angle);
            else
                in[t * batch_stride + l] = value;
        }
    }
}

// Samples of one group (same description and share modes) in batches of the kernel's width.
void worker::run_group(std::uint64_t group, const std::uint64_t* keys, std::size_t count, std::uint64_t first) {
    const std::int32_t con_mode = static_cast<std::int32_t>((group & 15) / 3);
    const std::int32_t ani_mode = static_cast<std::int32_t>((group & 15) % 3);
    const std::size_t representative = representative_[group >> 4];
    const batch_plan& plan = plan_for(representative, con_mode, ani_mode);
    group_samples samples{*this, keys, first, plan, representative, con_mode, ani_mode};
    lane_batch batch;
    fill_uniform(batch.in, ani_mode);
    if (request_.pores.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes; a description this long goes
        // sample by sample instead, in little memory, and has no derivatives.
        run_samples_alone(scratch_.reserve(alone_scratch_doubles(plan.view)), count, batch, samples);
        for (std::size_t k = 0; k < count; ++k)
            for (const field_list& derivative : derivative_fields_)
                write_nan(derivative, first + static_cast<std::uint32_t>(keys[k]));
        return;
    }
    run_lane_batches(kernel_, scratch_.reserve(kernel_.scratch_doubles(plan.view)), count, batch, samples);
}

}  // namespace zelvix

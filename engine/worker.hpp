#pragma once
// A worker of the engine: one chunk of samples at a time, gathered from the strided inputs,
// grouped by pore description and share modes, and run through the batch kernel group by group.
// Each thread has its own worker, with its own plans and scratch storage.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/batch_kernel.hpp"
#include "core/plans.hpp"
#include "core/scratch.hpp"
#include "core/angle_terms.hpp"
#include "core/inclusion_set.hpp"
#include "core/lane_inputs.hpp"
#include "engine/engine.hpp"
#include "engine/outputs.hpp"
#include "engine/sample_walk.hpp"

namespace zelvix {

// One sample of a chunk, gathered from the strided inputs.
struct chunk_sample {
    double value[engine_inputs];
    const char* aspect_ratios;
    const char* fractions;
};

// The value of pore family `family` in a description whose family axis has the given byte stride.
inline double family_value(const char* base, std::int64_t stride, std::size_t family) {
    double v;
    std::memcpy(&v, base + static_cast<std::int64_t>(family) * stride, sizeof v);
    return v;
}

class worker {
public:
    worker(const engine_request& request, const engine_destination& destination, const batch_kernel& kernel)
        : request_(request), destination_(destination), kernel_(kernel) {
        const auto asked = [&](int field) { return destination.fields[field] != nullptr; };
        wanted_.thomsen_and_attenuation = asked(epsilon_field) || asked(delta_field) || asked(gamma_field) ||
                                          asked(inv_q_p_field) || asked(inv_q_sv_field) || asked(inv_q_sh_field);
        wanted_.full_stiffness = destination.stiffness != nullptr;
        cursor_.ndim = request.ndim;
        cursor_.shape = request.shape;
        for (int t = 0; t < engine_inputs; ++t) cursor_.strides[t] = request.inputs[t].strides;
        cursor_.strides[aspect_track] = request.pores.aspect_ratios.strides;
        cursor_.strides[fraction_track] = request.pores.fractions.strides;
    }

    void run_chunk(std::uint64_t first, std::size_t count);

    engine_report report;

private:
    void gather(std::uint64_t first, std::size_t count);
    std::uint32_t description_id(std::size_t j);
    void clear_descriptions(std::size_t count);
    const double* lane_fractions(const batch_plan& plan, const std::uint64_t* keys, std::size_t lanes);
    const batch_plan& plan_for(const chunk_sample& representative, std::int32_t con_mode, std::int32_t ani_mode);
    struct group_samples;
    void run_group(const std::uint64_t* keys, std::size_t count, std::uint64_t first);
    lane_inputs lane_inputs_of(const double* v, std::int32_t ani_mode);
    void run_derivatives(const std::uint64_t* keys, std::size_t lanes, std::uint64_t first,
                         const chunk_sample& representative, std::int32_t con_mode, std::int32_t ani_mode,
                         const double* in, const std::int64_t* value_flags);

    const engine_request& request_;
    const engine_destination& destination_;
    const batch_kernel& kernel_;
    batch_outputs_wanted wanted_;
    sample_cursor cursor_;
    // The terms of the last velocity angle, which is often the same for every sample.
    double last_theta_ = 0.0;
    angle_terms last_angle_ = angle_terms_of(0.0);
    std::vector<chunk_sample> samples_;
    std::vector<std::uint64_t> keys_, sorted_keys_;  // group key << 32 | sample within the chunk
    std::vector<std::uint32_t> representative_;  // first sample of each description of the chunk
    // Open-addressing table of the chunk's descriptions by hash: slot -> id + 1 (0 empty).
    std::vector<std::uint64_t> slot_hash_;
    std::vector<std::uint32_t> slot_id_;
    batch_plan plan_;
    batch_plan shared_plans_[9];
    bool shared_plan_ready_[9] = {};
    batch_scratch scratch_;
    batch_plan derivative_plan_;
    std::vector<double> lane_fractions_;
    batch_scratch derivative_scratch_;
};

}  // namespace zelvix

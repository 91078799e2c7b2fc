#pragma once
// A worker of the engine: one chunk of samples at a time, read from the strided inputs, grouped
// by pore description and share modes, and run through the batch kernel group by group.  Each
// thread has its own worker, with its own plans and scratch storage.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/angle_terms.hpp"
#include "core/batch_kernel.hpp"
#include "core/plans.hpp"
#include "core/scratch.hpp"
#include "engine/engine.hpp"
#include "engine/outputs.hpp"
#include "engine/sample_walk.hpp"

namespace zelvix {

// The value of pore family `family` in a description whose family axis has the given byte stride.
inline double family_value(const char* base, std::int64_t stride, std::size_t family) {
    double v;
    std::memcpy(&v, base + static_cast<std::int64_t>(family) * stride, sizeof v);
    return v;
}

class worker {
public:
    worker(const engine_request& request, const engine_destination& destination, const batch_kernel& kernel);

    void run_chunk(std::uint64_t first, std::size_t count);

    engine_report report;

private:
    // Input t of sample j of the chunk, and the sample's pore description.
    double input(int t, std::size_t j) const {
        double v;
        std::memcpy(&v, base_[t] + static_cast<std::int64_t>(j) * step_[t], sizeof v);
        return v;
    }
    const char* aspect_ratios(std::size_t j) const {
        return request_.pores.shared ? request_.pores.aspect_ratios.data : aspect_at_[j];
    }
    const char* fractions(std::size_t j) const {
        return request_.pores.shared ? request_.pores.fractions.data : fraction_at_[j];
    }
    void read_chunk(std::uint64_t first, std::size_t count);
    void finish_invalid(std::uint64_t flat);
    std::uint32_t description_id(std::size_t j);
    void clear_descriptions(std::size_t count);
    const double* lane_fractions(const batch_plan& plan, const std::uint64_t* keys, std::size_t lanes);
    const batch_plan& plan_for(std::size_t representative, std::int32_t con_mode, std::int32_t ani_mode);
    struct group_samples;
    void fill_uniform(double* in, std::int32_t ani_mode) const;
    void run_group(std::uint64_t group, const std::uint64_t* keys, std::size_t count, std::uint64_t first);
    void run_derivatives(const std::uint64_t* keys, std::size_t lanes, std::uint64_t first,
                         std::size_t representative, std::int32_t con_mode, std::int32_t ani_mode,
                         const batch_inputs& in, const std::int64_t* value_flags);

    const engine_request& request_;
    const batch_kernel& kernel_;
    batch_outputs_wanted wanted_;
    field_list fields_;
    std::vector<field_list> derivative_fields_;
    sample_cursor cursor_;
    // The inputs the same for every sample of the call (stride 0 along every axis) go into the
    // lanes once per group; the others, the varying ones, batch by batch.
    bool uniform_[engine_inputs] = {};
    int varying_[engine_inputs] = {};
    int varying_count_ = 0;
    int plain_[engine_inputs] = {};  // the varying ones before the frequency: a lane field each
    int plain_count_ = 0;
    // The chunk's samples: input t of sample j at base_[t] + j * step_[t].  A one-axis request
    // is read where the callers' arrays lie; other shapes are first gathered into columns_.
    const char* base_[engine_inputs] = {};
    std::int64_t step_[engine_inputs] = {};
    std::vector<double> columns_[engine_inputs];
    std::vector<const char*> aspect_at_, fraction_at_;  // each sample's description, when not shared
    // The terms of the last velocity angle, which is often the same for every sample.
    double last_theta_ = 0.0;
    angle_terms last_angle_ = angle_terms_of(0.0);
    std::vector<std::uint64_t> in_order_;  // 0, 1, 2, ...: the keys of a chunk that is one group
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

/*
 * Gathers one lane of the batch inputs into a plain array, runs the scalar pipeline on it and
 * scatters the results back to the same lane.
 */
#include "core/sample_alone.hpp"

#include "core/sample_pipeline.hpp"
#include "core/scalar_arithmetic.hpp"

namespace zelvix {

std::size_t alone_scratch_doubles(const batch_plan_view& plan) {
    // Rounds up to whole doubles: 17 bytes give 24 / 8 = 3.
    return (pipeline_scratch_bytes<scalar_arithmetic>(plan) + sizeof(double) - 1) / sizeof(double);
}

std::int64_t run_lane_alone(const batch_plan_view& plan, double* scratch, const batch_inputs& in, std::size_t lane,
                            const batch_results& out) {
    batch_plan_view view = plan;
    // Shifts only the copy's pointer; entry i is then read i * batch_stride further on.
    if (view.lane_fraction) view.lane_fraction += lane;
    double inputs[batch_fields];
    for (int field = 0; field < batch_fields; ++field) inputs[field] = in.field[field][lane];
    no_flags none;
    pipeline_result<scalar_arithmetic> result;
    run_pipeline<scalar_arithmetic>(view, scratch, inputs, result, none);
    store_result(result, view, [&](int field, double value) { out.field[field][lane] = value; });
    return (result.capped ? std::int64_t{lane_capped} : 0) | (result.indefinite ? std::int64_t{lane_indefinite} : 0);
}

}  // namespace zelvix

#pragma once
// One sample through the pipeline (core/sample_pipeline.hpp) in double and
// std::complex<double>: a lane the batch kernel cannot vouch for (flagged lane_fallback), and
// every sample of a description too long to batch.

#include <cstddef>
#include <cstdint>

#include "core/batch_kernel.hpp"

namespace zelvix {

// Scratch storage (doubles) run_lane_alone needs for a plan.
std::size_t alone_scratch_doubles(const batch_plan_view& plan);

// Lane `lane` of a batch alone: reads its inputs at that lane of `in` (and the plan's
// lane_fraction at that lane), writes its outputs at that lane of `out` and returns its
// lane_capped and lane_indefinite bits.  scratch: alone_scratch_doubles(plan) doubles.
std::int64_t run_lane_alone(const batch_plan_view& plan, double* scratch, const batch_inputs& in, std::size_t lane,
                            const batch_results& out);

}  // namespace zelvix

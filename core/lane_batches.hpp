#pragma once
// The lane loop: samples of one pore description through the batch kernel, a batch of the
// kernel's width at a time, each lane the kernel cannot vouch for recomputed alone
// (core/sample_alone.hpp); and the same samples one by one, for descriptions too long to
// batch.  The raw module and the engine both run their samples through it; they differ only in
// where a sample's inputs come from and where its results go.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/batch_kernel.hpp"
#include "core/sample_alone.hpp"

namespace zelvix {

// One batch's buffers, field-major with stride batch_stride (see core/batch_kernel.hpp), and
// where the kernel reads each input field and writes each output: their rows of `in` and
// `result` unless fill points them elsewhere.
struct lane_batch {
    alignas(64) double in[batch_fields * batch_stride];
    alignas(64) double result[batch_outputs * batch_stride];
    std::int64_t flags[batch_stride];
    batch_inputs inputs;
    batch_results results;

    lane_batch() {
        for (int f = 0; f < batch_fields; ++f) inputs.field[f] = in + f * batch_stride;
        for (int o = 0; o < batch_outputs; ++o) results.field[o] = result + o * batch_stride;
    }
    lane_batch(const lane_batch&) = delete;
    lane_batch& operator=(const lane_batch&) = delete;
};

// Runs samples 0 .. count-1 through `kernel`, with scratch storage of
// kernel.scratch_doubles(view) doubles.  `samples` says where they come from and go:
//   fill(batch, first, lanes, width)  the inputs of samples first .. first + lanes - 1 into
//                               lanes 0 .. lanes - 1, those of the last of them into the lanes
//                               after, up to width (their results are dropped): into batch.in
//                               (field f at in[f * batch_stride + l], core/lane_inputs.hpp),
//                               or by pointing batch.inputs at lanes that lie elsewhere; it
//                               may point batch.results at the samples' own storage as well.
//                               The loop never writes batch.in, batch.inputs nor
//                               batch.results: inputs the same for every sample may be filled
//                               once before it
//   view(first, lanes)          the plan of the batch of samples first .. first + lanes - 1
//   take(batch, first, lanes)   the results of those samples, lane l's at batch.results;
//                               batch.flags[l] has lane_fallback where the lane was computed
//                               alone
//   after_batch(batch, first, lanes)  anything more the caller does with the batch
template <class Samples>
void run_lane_batches(const batch_kernel& kernel, double* scratch, std::size_t count, lane_batch& batch,
                      Samples& samples) {
    const std::size_t width = static_cast<std::size_t>(kernel.width);
    for (std::size_t first = 0; first < count; first += width) {
        const std::size_t lanes = std::min(width, count - first);
        samples.fill(batch, first, lanes, width);
        const batch_plan_view& view = samples.view(first, lanes);
        kernel.run(view, scratch, batch.inputs, batch.results, batch.flags);
        for (std::size_t l = 0; l < lanes; ++l)
            // Non-finite or extreme values: the arithmetic of one sample decides.
            if (batch.flags[l] & lane_fallback)
                batch.flags[l] = lane_fallback | run_lane_alone(view, scratch, batch.inputs, l, batch.results);
        samples.take(batch, first, lanes);
        samples.after_batch(batch, first, lanes);
    }
}

// Runs samples 0 .. count-1 one by one, each alone in lane 0 of `batch` (take sees
// lane_fallback), with scratch storage of alone_scratch_doubles(view) doubles; `samples` as
// above, without after_batch.
template <class Samples>
void run_samples_alone(double* scratch, std::size_t count, lane_batch& batch, Samples& samples) {
    for (std::size_t i = 0; i < count; ++i) {
        samples.fill(batch, i, 1, 1);
        batch.flags[0] = lane_fallback | run_lane_alone(samples.view(i, 1), scratch, batch.inputs, 0, batch.results);
        samples.take(batch, i, 1);
    }
}

}  // namespace zelvix

#pragma once
// The per-sample pipeline over many samples that share one pore description (the scenario
// driver and the shared-description layout of the custom driver), in SIMD batches.

#include <cstddef>

#include "drivers/inclusion_set.hpp"

namespace zelvix {

// Pore descriptions with more distinct aspect ratios than this run sample by sample (the
// batch's working storage grows by several KiB per distinct aspect ratio).
constexpr std::size_t max_batched_families = 512;

// Computes samples 0 .. count-1 and writes vp, vsv, vsh, density to out[4i .. 4i+3], reading
// mineral[3i ..], fluid[4i ..] and porosity[i].  The same results as compute_sample per sample
// (to rounding; NaN and infinity exactly), and the same errors: a frequency <= 0 throws before
// anything is written.
void compute_samples_batched(const inclusion_set& inclusions, const double* mineral, const double* fluid,
                             const double* porosity, std::size_t count, double frequency, double angle, double* out);

// Name of the instruction set the batches run on ("avx512", "avx2" or "generic").
const char* batch_instruction_set();

}  // namespace zelvix

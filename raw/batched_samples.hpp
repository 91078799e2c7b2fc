#pragma once
// The raw module's batches: many samples that share one pore description, read from the raw
// module's flat arrays, through the lane loop (core/lane_batches.hpp) in SIMD batches.

#include <cstddef>

#include "core/inclusion_set.hpp"

namespace zelvix {

// Computes samples 0 .. count-1 and writes vp, vsv, vsh, density to out[4i .. 4i+3], reading
// mineral[3i ..], fluid[4i ..] (permeability in mD, viscosity unscaled) and porosity[i].  The
// same results as compute_sample per sample (to rounding; NaN and infinity exactly), and the
// same errors: a frequency <= 0 throws before anything is written.
void compute_samples_batched(const inclusion_set& inclusions, const double* mineral, const double* fluid,
                             const double* porosity, std::size_t count, double frequency, double angle, double* out);

}  // namespace zelvix

#pragma once
// The plan of a pore description: what the pipeline (core/sample_pipeline.hpp) reads that is the
// same for every sample of a group, the entries of the description with their distinct families
// and the outputs asked for.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/batch_kernel.hpp"
#include "core/inclusion_set.hpp"

namespace zelvix {

// Pore descriptions with more distinct aspect ratios than this run sample by sample (the
// batch's working storage grows by several KiB per distinct aspect ratio).
constexpr std::size_t max_batched_families = 512;

// The storage behind a batch_plan_view.  Reused from description to description, so that
// planning allocates only when a description is longer than every one before it.
struct batch_plan {
    std::vector<double> aspect_ratio, fraction, relax_time;
    std::vector<unsigned char> scaling, averaged;
    std::vector<std::uint32_t> family_of;
    std::vector<spheroid_geometry> geometry;
    std::vector<double> fraction_seed, aspect_seed;  // derivative passes only, else empty
    std::vector<spheroid_geometry> geometry_seed;
    batch_plan_view view{};
};

// What a derivative pass differentiates among the description's own numbers: one family's
// fraction or aspect ratio (family -1: none, the pass differentiates a lane input).
struct family_seed {
    std::ptrdiff_t family = -1;
    bool aspect_ratio = false;
};

// The outputs beyond velocities and density that a plan asks of the kernel.
struct batch_outputs_wanted {
    bool thomsen_and_attenuation = false;
    bool full_stiffness = false;
};

// Whether two pore descriptions give the same plan: their `count` doubles, each read with its
// own stride in bytes, are equal bit for bit (-0 is not 0; a NaN matches only its own bits).
// Samples whose descriptions are the same share a plan, and so their batches.
bool same_description(const char* a, std::ptrdiff_t a_stride, const char* b, std::ptrdiff_t b_stride,
                      std::size_t count);

// Plan of an inclusion set as the raw module builds it: its fractions are already split by the
// aligned share, so every entry is unscaled.  Throws std::invalid_argument for unequal lists.
void plan_inclusion_set(const inclusion_set& inclusions, batch_plan& plan,
                        const batch_outputs_wanted& wanted = batch_outputs_wanted{});

// Plan of a description of `families` pore families (aspect ratios and fractions read with the
// given strides, in doubles) for the modes of a connected and an aligned share: with a mixed
// aligned share every family is entered twice, randomly oriented then aligned, the same
// entries an inclusion set makes.  seed: the family number a derivative pass differentiates.
void plan_description(const double* aspect_ratios, std::ptrdiff_t aspect_stride, const double* fractions,
                      std::ptrdiff_t fraction_stride, std::size_t families, std::int32_t con_mode,
                      std::int32_t ani_mode, const batch_outputs_wanted& wanted, batch_plan& plan,
                      family_seed seed = {});

}  // namespace zelvix

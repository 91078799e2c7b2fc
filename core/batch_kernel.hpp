#pragma once
// Interface between the batched pipeline (core/batch_pipeline.cpp) and its kernel, which is
// compiled once per instruction set.  Only plain data crosses it: no templates or inline
// library code may be shared with the kernel's translation units, or the linker could pick an
// AVX-512 copy for every caller.

#include <cstddef>
#include <cstdint>

#include "core/eshelby.hpp"

namespace zelvix {

// Largest number of samples per batch (one AVX-512 register of doubles); a kernel's own width
// is one register of its instruction set: 8, 4 (AVX2) or 2 (SSE2).  Batch buffers are laid out
// with this stride whatever the kernel's width.
constexpr int batch_stride = 8;

// Input fields of a batch, field-major: in[field * batch_stride + lane].
enum batch_field { bulk_modulus_field, shear_modulus_field, mineral_density_field, fluid_bulk_field,
                   fluid_density_field, permeability_field, viscosity_field, porosity_field, batch_fields };

// Everything that is the same for all samples of a call: the pore description and the
// call's frequency and angle.
struct batch_plan_view {
    std::size_t entries;                  // n entries of the inclusion set
    std::size_t families;                 // distinct aspect ratios among them
    std::int32_t con_mode, ani_mode;
    double omega;                         // 2 pi f
    double sin_theta, cos_theta, sin_2theta;
    const double* aspect_ratio;           // per entry
    const double* connected_fraction;     // fractions[i] * per_inc_con, per entry
    const double* isolated_fraction;      // (1 - per_inc_con) * fractions[i], per entry
    const double* relax_time;             // per entry
    const std::uint32_t* family_of;       // entry -> distinct family
    const unsigned char* averaged;        // entry randomly oriented: its tensors are averaged
    const spheroid_geometry* geometry;    // per family
};

// run: one batch of `width` samples.  out receives vp, vsv, vsh and density field-major
// (out[k * batch_stride + lane]); fallback[lane] != 0 marks a lane the kernel cannot vouch for (non-finite or extreme
// values), to be recomputed by the scalar path.  scratch: scratch_doubles(plan) doubles,
// 64-byte aligned, reused across the batches of a call.
struct batch_kernel {
    void (*run)(const batch_plan_view& plan, double* scratch, const double* in, double* out, std::int64_t* fallback);
    std::size_t (*scratch_doubles)(const batch_plan_view& plan);
    int width;
    const char* instruction_set;
};

// The kernel for the widest instruction set this processor has (AVX-512, AVX2 or baseline
// x86-64); ZELVIX_BATCH_ISA=avx2 or generic in the environment caps it, for testing.
batch_kernel select_batch_kernel();

#define ZELVIX_DECLARE_BATCH_KERNEL(isa)                                                                         \
    namespace isa {                                                                                               \
    void run_batch(const batch_plan_view& plan, double* scratch, const double* in, double* out,                  \
                   std::int64_t* fallback);                                                                      \
    std::size_t scratch_doubles(const batch_plan_view& plan);                                                    \
    }
ZELVIX_DECLARE_BATCH_KERNEL(batch_avx512)
ZELVIX_DECLARE_BATCH_KERNEL(batch_avx2)
ZELVIX_DECLARE_BATCH_KERNEL(batch_generic)
#undef ZELVIX_DECLARE_BATCH_KERNEL

}  // namespace zelvix

#pragma once
// Interface between the lane loop (core/lane_batches.hpp, which the raw module and the engine
// both run their batches through) and the batch kernel, which is compiled once per instruction
// set.  Only plain data crosses it.  The kernel's translation units instantiate the model's
// stage templates with their own lane types, inside an unnamed namespace, and no other inline
// code of theirs is emitted: were a template instantiated with double there as well, the
// linker could pick an AVX-512 copy for every caller.

#include <cstddef>
#include <cstdint>

#include "core/entries.hpp"
#include "core/spheroid_green.hpp"

namespace zelvix {

// Largest number of samples per batch (one AVX-512 register of doubles); a kernel's own width
// is one register of its instruction set: 8, 4 (AVX2) or 2 (SSE2).  Batch buffers are laid out
// with this stride whatever the kernel's width.
constexpr int batch_stride = 8;

// Input fields of a batch, field-major: in[field * batch_stride + lane].  Permeability in m^2
// and the viscosity the Darcy term divides by; the shares, the angular frequency 2 pi f and the
// sine and cosine of the velocity angle (and of twice it) may differ from lane to lane.
enum batch_field { bulk_modulus_field, shear_modulus_field, mineral_density_field, fluid_bulk_field,
                   fluid_density_field, permeability_field, viscosity_field, porosity_field, connected_share_field,
                   aligned_share_field, omega_field, sin_theta_field, cos_theta_field, sin_2theta_field,
                   batch_fields };

// Output fields, field-major: out[field * batch_stride + lane].  The first four are always
// written; the Thomsen parameters and 1/Q at the angle when the plan asks for them, and the
// live entries of the complex effective stiffness in the Kelvin form (normal block row by row,
// then the shear diagonal, real and imaginary parts) when it asks for the full stiffness.  The
// scalar fields in the order of the engine's (engine/engine.hpp).
enum batch_output { vp_output, vsv_output, vsh_output, density_output, epsilon_output, delta_output,
                    gamma_output, inv_q_p_output, inv_q_sv_output, inv_q_sh_output, normal_block_output,
                    shear_diagonal_output = normal_block_output + 18, batch_outputs = shear_diagonal_output + 6 };

// Everything that is the same for all lanes of a batch: the pore description and the modes of
// the two shares (each lane's share values are its own, but they fall in the same mode).
struct batch_plan_view {
    std::size_t entries;                  // n entries of the inclusion set
    std::size_t families;                 // distinct aspect ratios among them
    std::int32_t con_mode, ani_mode;
    bool thomsen_and_attenuation;         // write the Thomsen parameters and 1/Q
    bool full_stiffness;                  // write the live entries of the stiffness
    const double* aspect_ratio;           // per entry
    const double* fraction;               // per entry, before scaling by the aligned share
    // Each lane's own fractions, fraction of entry i in lane l at [i * batch_stride + l], for
    // samples that share the aspect ratios but not the fractions; null: `fraction` for all.
    const double* lane_fraction;
    const unsigned char* scaling;         // per entry, a share_scaling
    const double* relax_time;             // per entry
    const std::uint32_t* family_of;       // entry -> distinct family
    const unsigned char* averaged;        // entry randomly oriented: its tensors are averaged
    const spheroid_geometry* geometry;    // per family
    // Derivative passes only (null otherwise): the derivatives of each entry's fraction and
    // aspect ratio along the pass's direction, and of each family's geometry members.
    const double* fraction_seed;          // per entry
    const double* aspect_seed;            // per entry
    const spheroid_geometry* geometry_seed;  // per family
};

// Where a batch's input fields lie: lane l of field f at field[f][l], for the kernel's width of
// lanes.  A row of a field-major buffer (in[f * batch_stride + l]), or the callers' own array
// where the lanes' samples lie side by side in it.
struct batch_inputs {
    const double* field[batch_fields];
};

// Where a batch's results go: lane l of output o at field[o][l], for the kernel's width of
// lanes.  A row of a field-major buffer (out[o * batch_stride + l]), or the callers' own array
// where the lanes' samples lie side by side in it.
struct batch_results {
    double* field[batch_outputs];
};

// Flags of a lane, set by run in flags[lane]: a lane the kernel cannot vouch for (non-finite or
// extreme values), to be recomputed by the scalar path; a lane where some family's concentration
// was capped; a lane whose effective stiffness has a real part that is not positive definite.
enum lane_flag : std::int64_t { lane_fallback = 1, lane_capped = 2, lane_indefinite = 4 };

// run: one batch of `width` samples, their inputs at `in`, into out (batch_output fields) and
// flags (lane_flag bits).  scratch: scratch_doubles(plan) doubles, 64-byte aligned, reused
// across the batches of a call.
// run_derivative: the same values, and in `derivative` their derivatives along one direction
// (forward-mode automatic differentiation through the same operations): seeds (field-major,
// seeds[f * batch_stride + l]) holds each input's derivative along it, and the plan's seeds
// those of the fractions, aspect ratios and geometry; scratch: derivative_scratch_doubles(plan)
// doubles.
struct batch_kernel {
    void (*run)(const batch_plan_view& plan, double* scratch, const batch_inputs& in, const batch_results& out,
                std::int64_t* flags);
    std::size_t (*scratch_doubles)(const batch_plan_view& plan);
    void (*run_derivative)(const batch_plan_view& plan, double* scratch, const batch_inputs& in,
                           const double* seeds, const batch_results& out, const batch_results& derivative,
                           std::int64_t* flags);
    std::size_t (*derivative_scratch_doubles)(const batch_plan_view& plan);
    int width;
    const char* instruction_set;
};

#define ZELVIX_DECLARE_BATCH_KERNEL(isa)                                                                         \
    namespace isa {                                                                                               \
    void run_batch(const batch_plan_view& plan, double* scratch, const batch_inputs& in,                        \
                   const batch_results& out, std::int64_t* flags);                                               \
    std::size_t scratch_doubles(const batch_plan_view& plan);                                                    \
    void run_batch_derivative(const batch_plan_view& plan, double* scratch, const batch_inputs& in,             \
                              const double* seeds, const batch_results& out, const batch_results& derivative,   \
                              std::int64_t* flags);                                                              \
    std::size_t derivative_scratch_doubles(const batch_plan_view& plan);                                         \
    }
ZELVIX_DECLARE_BATCH_KERNEL(batch_avx512)
ZELVIX_DECLARE_BATCH_KERNEL(batch_avx2)
ZELVIX_DECLARE_BATCH_KERNEL(batch_generic)
#undef ZELVIX_DECLARE_BATCH_KERNEL

}  // namespace zelvix

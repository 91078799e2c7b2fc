#include "raw/batched_samples.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/batch_kernel.hpp"
#include "core/batch_pipeline.hpp"
#include "core/compute_sample.hpp"
#include "core/constants.hpp"
#include "core/kernel_choice.hpp"
#include "raw/raw_sample.hpp"

namespace zelvix {

namespace {

// Sample i through the per-sample pipeline, written to row i of out.
void compute_row_scalar(const inclusion_set& inclusions, const double* mineral, const double* fluid,
                        const double* porosity, std::size_t i, double frequency, double angle, double* out) {
    const mineral_property m{mineral[3 * i], mineral[3 * i + 1], mineral[3 * i + 2]};
    const fluid_property f{fluid[4 * i], fluid[4 * i + 1], fluid[4 * i + 2], fluid[4 * i + 3]};
    effective_properties r{};
    compute_sample(r, inclusions, m, f, porosity[i], frequency, angle);
    out[4 * i] = r.vp;
    out[4 * i + 1] = r.vsv;
    out[4 * i + 2] = r.vsh;
    out[4 * i + 3] = r.density;
}

}  // namespace

void compute_samples_batched(const inclusion_set& inclusions, const double* mineral, const double* fluid,
                             const double* porosity, std::size_t count, double frequency, double angle, double* out) {
    if (count == 0) return;
    if (0.0 >= frequency) throw std::runtime_error("Zelvix frequency must be positive");

    batch_plan plan;
    plan_inclusion_set(inclusions, plan);
    if (plan.view.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes (several KiB each); a pore
        // description this long goes sample by sample instead, in little memory.
        for (std::size_t i = 0; i < count; ++i) compute_row_scalar(inclusions, mineral, fluid, porosity, i, frequency, angle, out);
        return;
    }
    const batch_kernel kernel = select_batch_kernel();
    batch_scratch scratch;
    scratch.reserve(kernel.scratch_doubles(plan.view));

    // Every lane has the call's shares, frequency and angle.
    const double omega = two_pi * frequency;
    const double theta = velocity_angle(inclusions, angle);
    double sin_theta = 0.0, cos_theta = 0.0;
    ::sincos(theta, &sin_theta, &cos_theta);
    const double sin_2theta = std::sin(theta + theta);
    alignas(64) double in[batch_fields * batch_stride];
    for (int l = 0; l < batch_stride; ++l) {
        in[connected_share_field * batch_stride + l] = inclusions.per_inc_con;
        in[aligned_share_field * batch_stride + l] = inclusions.per_inc_any;
        in[omega_field * batch_stride + l] = omega;
        in[sin_theta_field * batch_stride + l] = sin_theta;
        in[cos_theta_field * batch_stride + l] = cos_theta;
        in[sin_2theta_field * batch_stride + l] = sin_2theta;
    }
    alignas(64) double result[batch_outputs * batch_stride];
    std::int64_t flags[batch_stride];
    const std::size_t width = static_cast<std::size_t>(kernel.width);
    for (std::size_t first = 0; first < count; first += width) {
        const std::size_t lanes = count - first < width ? count - first : width;
        for (std::size_t l = 0; l < width; ++l) {
            // Lanes past the last sample repeat it; their results are dropped.
            const std::size_t i = first + (l < lanes ? l : lanes - 1);
            in[bulk_modulus_field * batch_stride + l] = mineral[3 * i];
            in[shear_modulus_field * batch_stride + l] = mineral[3 * i + 1];
            in[mineral_density_field * batch_stride + l] = mineral[3 * i + 2];
            in[fluid_bulk_field * batch_stride + l] = fluid[4 * i];
            in[fluid_density_field * batch_stride + l] = fluid[4 * i + 1];
            in[permeability_field * batch_stride + l] = fluid[4 * i + 2] * millidarcy_to_m2;
            in[viscosity_field * batch_stride + l] = fluid[4 * i + 3] * viscosity_scale;
            in[porosity_field * batch_stride + l] = porosity[i];
        }
        kernel.run(plan.view, scratch.data, in, result, flags);
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::size_t i = first + l;
            if (flags[l] & lane_fallback) {
                // Non-finite or extreme values: the scalar pipeline decides.
                compute_row_scalar(inclusions, mineral, fluid, porosity, i, frequency, angle, out);
            } else {
                for (int k = 0; k < 4; ++k) out[4 * i + k] = result[k * batch_stride + l];
            }
        }
    }
}

}  // namespace zelvix

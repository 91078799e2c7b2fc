#include "raw/batched_samples.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/batch_kernel.hpp"
#include "core/angle_terms.hpp"
#include "core/batch_pipeline.hpp"
#include "core/compute_sample.hpp"
#include "core/constants.hpp"
#include "core/kernel_choice.hpp"
#include "core/lane_batches.hpp"
#include "raw/raw_sample.hpp"

namespace zelvix {

namespace {

// The raw module's flat arrays as the lane loop's samples: row i of mineral (3 values), fluid
// (4, permeability in mD, viscosity unscaled) and porosity in, row i of out (vp, vsv, vsh,
// density) out.
struct flat_samples {
    const inclusion_set& inclusions;
    const batch_plan_view& plan;
    const double* mineral;
    const double* fluid;
    const double* porosity;
    double frequency, angle;
    double* out;

    void fill(double* lane, std::size_t i) const {
        lane[bulk_modulus_field * batch_stride] = mineral[3 * i];
        lane[shear_modulus_field * batch_stride] = mineral[3 * i + 1];
        lane[mineral_density_field * batch_stride] = mineral[3 * i + 2];
        lane[fluid_bulk_field * batch_stride] = fluid[4 * i];
        lane[fluid_density_field * batch_stride] = fluid[4 * i + 1];
        lane[permeability_field * batch_stride] = fluid[4 * i + 2] * millidarcy_to_m2;
        lane[viscosity_field * batch_stride] = fluid[4 * i + 3] * viscosity_scale;
        lane[porosity_field * batch_stride] = porosity[i];
    }
    const batch_plan_view& view(std::size_t, std::size_t) const { return plan; }
    void take(const double* result, std::size_t l, std::int64_t, std::size_t i) const {
        for (int k = 0; k < 4; ++k) out[4 * i + k] = result[k * batch_stride + l];
    }
    // Sample i through the per-sample pipeline.
    void compute_alone(std::size_t i) const {
        const mineral_property m{mineral[3 * i], mineral[3 * i + 1], mineral[3 * i + 2]};
        const fluid_property f{fluid[4 * i], fluid[4 * i + 1], fluid[4 * i + 2], fluid[4 * i + 3]};
        effective_properties r{};
        compute_sample(r, inclusions, m, f, porosity[i], frequency, angle);
        out[4 * i] = r.vp;
        out[4 * i + 1] = r.vsv;
        out[4 * i + 2] = r.vsh;
        out[4 * i + 3] = r.density;
    }
    void after_batch(const lane_batch&, std::size_t, std::size_t) const {}
};

}  // namespace

void compute_samples_batched(const inclusion_set& inclusions, const double* mineral, const double* fluid,
                             const double* porosity, std::size_t count, double frequency, double angle, double* out) {
    if (count == 0) return;
    if (0.0 >= frequency) throw std::runtime_error("Zelvix frequency must be positive");

    batch_plan plan;
    plan_inclusion_set(inclusions, plan);
    flat_samples samples{inclusions, plan.view, mineral, fluid, porosity, frequency, angle, out};
    if (plan.view.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes (several KiB each); a pore
        // description this long goes sample by sample instead, in little memory.
        for (std::size_t i = 0; i < count; ++i) samples.compute_alone(i);
        return;
    }
    const batch_kernel kernel = select_batch_kernel();
    batch_scratch scratch;
    scratch.reserve(kernel.scratch_doubles(plan.view));

    // Every lane has the call's shares, frequency and angle.
    const double omega = two_pi * frequency;
    const double theta = velocity_angle(inclusions, angle);
    const angle_terms a = angle_terms_of(theta);
    lane_batch batch;
    for (int l = 0; l < batch_stride; ++l) {
        batch.in[connected_share_field * batch_stride + l] = inclusions.per_inc_con;
        batch.in[aligned_share_field * batch_stride + l] = inclusions.per_inc_any;
        batch.in[omega_field * batch_stride + l] = omega;
        batch.in[sin_theta_field * batch_stride + l] = a.sin_theta;
        batch.in[cos_theta_field * batch_stride + l] = a.cos_theta;
        batch.in[sin_2theta_field * batch_stride + l] = a.sin_2theta;
    }
    run_lane_batches(kernel, scratch.data, count, batch, samples);
}

}  // namespace zelvix

#include "raw/batched_samples.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "core/batch_kernel.hpp"
#include "core/plans.hpp"
#include "core/scratch.hpp"
#include "core/kernel_choice.hpp"
#include "core/lane_batches.hpp"
#include "core/lane_inputs.hpp"
#include "core/sample_alone.hpp"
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
    double frequency;
    angle_terms angle;
    double* out;

    void fill(lane_batch& batch, std::size_t first, std::size_t lanes, std::size_t width) const {
        for (std::size_t l = 0; l < width; ++l) {
            const std::size_t i = first + std::min(l, lanes - 1);
            const mineral_property m{mineral[3 * i], mineral[3 * i + 1], mineral[3 * i + 2]};
            const fluid_property f{fluid[4 * i], fluid[4 * i + 1], fluid[4 * i + 2], fluid[4 * i + 3]};
            fill_lane(batch.in + l, raw_lane_inputs(m, f, porosity[i], inclusions, frequency, angle));
        }
    }
    const batch_plan_view& view(std::size_t, std::size_t) const { return plan; }
    void take(const lane_batch& batch, std::size_t first, std::size_t lanes) const {
        for (std::size_t l = 0; l < lanes; ++l)
            for (int k = 0; k < 4; ++k) out[4 * (first + l) + k] = batch.result[k * batch_stride + l];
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
    flat_samples samples{inclusions, plan.view,  mineral, fluid, porosity,
                         frequency,  raw_angle_terms(inclusions, angle), out};
    lane_batch batch;
    batch_scratch scratch;
    if (plan.view.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes (several KiB each); a pore
        // description this long goes sample by sample instead, in little memory.
        run_samples_alone(scratch.reserve(alone_scratch_doubles(plan.view)), count, batch, samples);
        return;
    }
    const batch_kernel kernel = select_batch_kernel();
    run_lane_batches(kernel, scratch.reserve(kernel.scratch_doubles(plan.view)), count, batch, samples);
}

}  // namespace zelvix

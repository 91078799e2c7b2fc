/*
 * Computes a single raw sample by filling one lane of a batch and running it without the batch
 * kernel, using the same input conversion as the batched path.
 */
#include "raw/raw_sample.hpp"

#include <stdexcept>
#include <vector>

#include "core/plans.hpp"
#include "core/lane_batches.hpp"
#include "core/sample_alone.hpp"

namespace zelvix {

effective_properties& compute_sample(effective_properties& result, const inclusion_set& inclusions,
                                     const mineral_property& mineral, const fluid_property& fluid,
                                     double porosity, double frequency, double angle) {
    // A NaN frequency passes this test and goes on into the computation.
    if (0.0 >= frequency) throw std::runtime_error("Zelvix frequency must be positive");
    batch_plan plan;
    batch_outputs_wanted wanted;
    // Gamma, delta and epsilon are read below, so they must be requested before the plan is made.
    wanted.thomsen_and_attenuation = true;
    plan_inclusion_set(inclusions, plan, wanted);
    lane_batch batch;
    fill_lane(batch.in, raw_lane_inputs(mineral, fluid, porosity, inclusions, frequency, raw_angle_terms(inclusions, angle)));
    std::vector<double> scratch(alone_scratch_doubles(plan.view));
    run_lane_alone(plan.view, scratch.data(), batch.inputs, 0, batch.results);
    // Values of one field lie together, batch_stride lanes apart from the next field, so this
    // picks lane 0.
    const auto at = [&](int field) { return batch.result[field * batch_stride]; };
    result = {at(vp_output),  at(vsv_output),   at(vsh_output),   frequency,
              at(density_output), at(gamma_output), at(delta_output), at(epsilon_output)};
    return result;
}

}  // namespace zelvix

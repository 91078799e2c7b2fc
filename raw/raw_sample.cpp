/*
 * Converts one sample's fluid to the core's units, computes the effective stiffness and density,
 * and then derives velocities and anisotropy from them.
 */
#include "raw/raw_sample.hpp"

#include <stdexcept>

#include "core/compute_sample.hpp"
#include "core/velocities.hpp"

namespace zelvix {

effective_properties& compute_sample(effective_properties& result, const inclusion_set& inclusions,
                                     const mineral_property& mineral, const fluid_property& fluid,
                                     double porosity, double frequency, double angle) {
    // The comparison is false for NaN, so a NaN frequency does not throw and goes on into the
    // computation.
    if (0.0 >= frequency) throw std::runtime_error("Zelvix frequency must be positive");
    const flow_fluid flow{fluid.bulk_modulus, fluid.density, fluid.permeability * millidarcy_to_m2,
                          fluid.viscosity * viscosity_scale};
    effective_medium medium;
    effective_stiffness(medium, inclusions, mineral, flow, porosity, frequency);
    velocities_and_anisotropy(medium.stiffness, medium.density, velocity_angle(inclusions, angle), frequency, result);
    return result;
}

}  // namespace zelvix

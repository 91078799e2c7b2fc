#pragma once
// One sample as the raw module takes it: the fluid's permeability in milliDarcy and a viscosity
// that is scaled before it enters the Darcy term.  The core computes in SI (core/lane_inputs.hpp).

#include "core/angle_terms.hpp"
#include "core/inclusion_set.hpp"
#include "core/lane_inputs.hpp"
#include "core/records.hpp"

namespace zelvix {

// Permeability: milliDarcy to m^2.
constexpr double millidarcy_to_m2 = 9.86923e-16;
// The viscosity is scaled by this factor before it enters the Darcy term.
constexpr double viscosity_scale = 0.01;

// 4 doubles per sample in fluid_property_np; permeability in milliDarcy.
struct fluid_property {
    double bulk_modulus;
    double density;
    double permeability;
    double viscosity;
};

// A raw sample's inputs as the pipeline takes them: the call's shares and frequency, and the
// terms of its velocity angle.
inline lane_inputs raw_lane_inputs(const mineral_property& mineral, const fluid_property& fluid, double porosity,
                                   const inclusion_set& inclusions, double frequency, const angle_terms& angle) {
    return {mineral.bulk_modulus,
            mineral.shear_modulus,
            mineral.density,
            fluid.bulk_modulus,
            fluid.density,
            fluid.permeability * millidarcy_to_m2,
            fluid.viscosity * viscosity_scale,
            porosity,
            inclusions.per_inc_con,
            inclusions.per_inc_any,
            frequency,
            angle};
}

// The angle's terms for an inclusion set: the angle in degrees is ignored when no pore family
// is aligned.
inline angle_terms raw_angle_terms(const inclusion_set& inclusions, double angle_degrees) {
    return angle_terms_of(velocity_angle(inclusions.ani_mode, angle_degrees));
}

// Throws std::runtime_error "Zelvix frequency must be positive" when frequency <= 0 (before
// anything else, result untouched).  Numerical trouble is not an error: it gives NaN or inf.
// The angle is in degrees; it is ignored when no pore family is aligned.
effective_properties& compute_sample(effective_properties& result, const inclusion_set& inclusions,
                                     const mineral_property& mineral, const fluid_property& fluid,
                                     double porosity, double frequency, double angle);

}  // namespace zelvix

#pragma once
// Effective velocities, density and anisotropy of one fluid-saturated rock sample.

#include "drivers/inclusion_set.hpp"
#include "drivers/records.hpp"

namespace zelvix {

// Permeability: milliDarcy to m^2.
constexpr double millidarcy_to_m2 = 9.86923e-16;
// The viscosity is scaled by this factor before it enters the Darcy term.
constexpr double viscosity_scale = 0.01;

// Throws std::runtime_error "Zelvix frequency must be positive" when frequency <= 0 (before
// anything else, result untouched).  Numerical trouble is not an error: it gives NaN or inf.
// The angle is in degrees; it is ignored when no pore family is aligned.
effective_properties& compute_sample(effective_properties& result, const inclusion_set& inclusions,
                                     const mineral_property& mineral, const fluid_property& fluid,
                                     double porosity, double frequency, double angle);

}  // namespace zelvix

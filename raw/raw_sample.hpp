#pragma once
// One sample as the raw module takes it: the fluid's permeability in milliDarcy and a viscosity
// that is scaled before it enters the Darcy term.  The core computes in SI (core/records.hpp).

#include "core/inclusion_set.hpp"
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

// Throws std::runtime_error "Zelvix frequency must be positive" when frequency <= 0 (before
// anything else, result untouched).  Numerical trouble is not an error: it gives NaN or inf.
// The angle is in degrees; it is ignored when no pore family is aligned.
effective_properties& compute_sample(effective_properties& result, const inclusion_set& inclusions,
                                     const mineral_property& mineral, const fluid_property& fluid,
                                     double porosity, double frequency, double angle);

}  // namespace zelvix

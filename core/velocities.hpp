#pragma once
// Phase velocities and Thomsen parameters of a transversely isotropic (about x3) medium
// with a complex stiffness.

#include "core/tensor6.hpp"
#include "core/records.hpp"

namespace zelvix {

// Phase velocity of a complex modulus m in a medium of density r: 1 / Re(1 / sqrt(m / r)),
// principal complex root.  Equals sqrt(m / r) for a real positive m.
double phase_velocity(complex_t m, double r);

// Writes vp, vsv, vsh at angle theta (radians from x3), the frequency, the density and
// Thomsen gamma, delta, epsilon.  Reads Ceff (0,0), (2,2), (0,2), (3,3), (5,5).
void velocities_and_anisotropy(const tensor6c& stiffness, double density, double theta, double frequency,
                               effective_properties& result);

}  // namespace zelvix

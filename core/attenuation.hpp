#pragma once
// Attenuation of plane waves in a transversely isotropic (about x3) medium with a complex
// stiffness: 1/Q = Im M / Re M of the complex plane-wave moduli.

#include "core/tensor6.hpp"

namespace zelvix {

struct inverse_quality {
    double p, sv, sh;
};

// From the Voigt constants C11, C33, C13, C44, C66 (C44 and C66 half the Kelvin shear entries
// (3,3) and (5,5)), s = sin theta, c = cos theta, theta in radians from x3:
//   M_SH = C66 s^2 + C44 c^2
//   M_P,SV = (C11 s^2 + C33 c^2 + C44 +- sqrt(((C11 - C44) s^2 - (C33 - C44) c^2)^2
//                                              + 4 (C13 + C44)^2 s^2 c^2)) / 2
// with the principal complex square root.  Loss gives Im M >= 0 in the model's convention.
inverse_quality inverse_quality_factors(const tensor6c& stiffness, double theta);

}  // namespace zelvix

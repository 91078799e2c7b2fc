#pragma once
// Green's-tensor integral of a spheroidal inclusion (symmetry axis x3) in an isotropic host:
// G = -S * C0^-1, with S the Eshelby tensor of the spheroid.

#include "core/eshelby.hpp"
#include "core/tensor6.hpp"

namespace zelvix {

// alpha < 1: oblate (near-sphere form when 1 - alpha^2 < near_sphere_switch); alpha == 1:
// sphere; anything else (alpha > 1, +inf, NaN): unsupported, before any transcendental call.
spheroid_geometry spheroid_geometry_of(double aspect_ratio);

// The geometry of aspect ratio alpha for derivative passes, and the derivative of each of its
// members with respect to alpha.  As spheroid_geometry_of, except that a sphere (alpha = 1)
// takes the near-sphere form at t = 0: the same Eshelby components, with the derivative from
// below.  Unsupported aspect ratios have no derivative (all zero).
void spheroid_geometry_with_derivative(double alpha, spheroid_geometry& g, spheroid_geometry& derivative);

// Poisson ratio of an isotropic host, from C0(0,0) = lambda + 2 mu and C0(3,3) = 2 mu.
double poisson_ratio(const tensor6& host_stiffness);

// G for an oblate spheroid (aspect_ratio < 1) or a sphere (exactly 1); the zero tensor for
// aspect ratios above 1, +inf and NaN.  Reads C0(0,0), C0(3,3) and the live entries of the
// compliance; the 24 non-live entries of the result are zero.
tensor6 spheroid_green_tensor(const tensor6& host_stiffness, const tensor6& host_compliance,
                              double aspect_ratio);

}  // namespace zelvix

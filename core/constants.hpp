#pragma once
// Numerical constants of the model, each the double nearest its exact value, named once so
// that every formula uses the same bits.

namespace zelvix {

constexpr double pi = 3.141592653589793;
// Angular frequency omega = two_pi * f.
constexpr double two_pi = 6.283185307179586;
// The 4/3 of K = (lambda + 2 mu) - 4/3 mu and of vp^2 = (K + 4/3 mu) / rho.
constexpr double four_thirds = 1.3333333333333333;

}  // namespace zelvix

#pragma once
// The trigonometric terms of the velocity angle theta (radians from the symmetry axis x3) that
// the phase velocities and 1/Q read.  std::sin and std::cos, not a sincos extension: the
// library's sincos is not standard C++ (glibc has one, macOS and Windows do not), and on glibc
// the two give the same bits.

#include <cmath>

namespace zelvix {

struct angle_terms {
    double sin_theta, cos_theta, sin_2theta;
};

inline angle_terms angle_terms_of(double theta) {
    return {std::sin(theta), std::cos(theta), std::sin(theta + theta)};
}

}  // namespace zelvix

#pragma once
// The velocity angle: theta in radians from the symmetry axis x3, and the trigonometric terms of
// it that the phase velocities and 1/Q read.  std::sin and std::cos, not a sincos extension:
// the library's sincos is not standard C++ (glibc has one, macOS and Windows do not), and on
// glibc the two give the same bits.

#include <cmath>
#include <cstdint>

#include "core/constants.hpp"

namespace zelvix {

// The angle in radians: the angle in degrees when some pores are aligned (aligned-share mode
// not 0), 0 otherwise (the medium is then isotropic and the angle irrelevant).
inline double velocity_angle(std::int32_t ani_mode, double angle_degrees) {
    return (ani_mode != 0) ? (angle_degrees * pi) / 180.0 : 0.0;
}

struct angle_terms {
    double sin_theta, cos_theta, sin_2theta;
};

inline angle_terms angle_terms_of(double theta) {
    return {std::sin(theta), std::cos(theta), std::sin(theta + theta)};
}

}  // namespace zelvix

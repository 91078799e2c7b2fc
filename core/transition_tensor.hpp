#pragma once
// Transition tensor of a family of fluid-filled spheroidal inclusions and its
// concentration-weighted sum over the families.

#include <cstdint>
#include <vector>

#include "core/tensor6.hpp"

namespace zelvix {

// Orientation mode 2 keeps t in the inclusion's axes (aligned with x3); any other value
// replaces t by its isotropic orientation average.
constexpr std::int32_t aligned_orientation = 2;

// t = C1 (I - G C1)^-1 with C1 = C_fluid - C0 (fluid: bulk modulus Kf, no shear), on the
// normal block by the closed 3x3 inverse and entry by entry on the shear diagonal; then
// sum += concentrations[index] * t on the 12 live entries.  The other 24 entries of sum
// are left as they are.
void accumulate_transition_tensor(const tensor6& green, const tensor6& host_stiffness, tensor6& sum,
                                  std::int32_t orientation_mode, const std::vector<double>& concentrations,
                                  std::uint64_t index, double fluid_modulus);

}  // namespace zelvix

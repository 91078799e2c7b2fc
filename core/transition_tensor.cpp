/*
 * Adds one inclusion family's weighted transition tensor to a running sum. The caller sets sum
 * before the first family, since each call only adds to it.
 */
#include "core/transition_tensor.hpp"

#include "core/isolated_pores.hpp"
#include "core/isotropic_average.hpp"
#include "core/scalar_arithmetic.hpp"

namespace zelvix {

void accumulate_transition_tensor(const tensor6& green, const tensor6& host_stiffness, tensor6& sum,
                                  std::int32_t orientation_mode, const std::vector<double>& concentrations,
                                  std::uint64_t index, double fluid_modulus) {
    double host[3][3], c1[3][3];
    normal_block_entries(host_stiffness, host);
    fluid_contrast(fluid_modulus, host, c1);
    // The fluid carries no shear, so the shear contrast needs only the host's own entries, while
    // c1 covers the normal block.
    const double host_shear[3] = {host_stiffness(3, 3), host_stiffness(4, 4), host_stiffness(5, 5)};
    no_flags none;
    live_of<double> t = isolated_transition_tensor(live_entries(green), c1, host_shear, none);
    if (orientation_mode != aligned_orientation) t = isotropic_average(t);

    // The index is not range-checked: it must be below concentrations.size().
    const double weight = concentrations[index];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum(r, c) += weight * t.n[r][c];
    for (int k = 3; k < 6; ++k) sum(k, k) += weight * t.s[k - 3];
}

}  // namespace zelvix

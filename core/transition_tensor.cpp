#include "core/transition_tensor.hpp"

namespace zelvix {

// The batch kernel computes the same transition tensor with isolated_transition_tensor (core/isolated_pores.hpp), operation
// for operation.  This copy keeps its Eigen form: instantiated from the template, the same
// operations come out of the compiler with commutative operands in another order, which gives
// every finite result bit for bit but may flip the sign bit of a NaN result (a NaN meeting a
// NaN keeps the first operand's), and a NaN's bits are part of what this path returns.
void accumulate_transition_tensor(const tensor6& green, const tensor6& host_stiffness, tensor6& sum,
                                  std::int32_t orientation_mode, const std::vector<double>& concentrations,
                                  std::uint64_t index, double fluid_modulus) {
    // Stiffness contrast of the fluid against the host on the normal block.
    block3 c1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) c1(r, c) = fluid_modulus - host_stiffness(r, c);

    const block3 g = normal_block(green);
    const block3 m = block3::Identity() - product3(g, c1);
    const block3 t_normal = product3(c1, normal_block_inverse(m));

    tensor6 t = tensor6::Zero();
    t.topLeftCorner<3, 3>() = t_normal;
    for (int k = 3; k < 6; ++k) {
        // C1(k,k) = -c for a fluid without shear stiffness: C1 / (1 - G C1) = -c / (c g + 1).
        const double c = host_stiffness(k, k);
        t(k, k) = -c / (c * green(k, k) + 1.0);
    }
    if (orientation_mode != aligned_orientation) t = isotropic_average(t);

    const double weight = concentrations[index];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum(r, c) += weight * t(r, c);
    for (int k = 3; k < 6; ++k) sum(k, k) += weight * t(k, k);
}

}  // namespace zelvix

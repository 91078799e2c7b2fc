#include "core/connected_pores.hpp"

#include "core/flow_coupling.hpp"
#include "core/host_medium.hpp"
#include "core/spheroid_green.hpp"

namespace zelvix {

tensor6_sequence orientation_average_list(const tensor6_sequence& list, std::int32_t mode) {
    tensor6_sequence result;
    if (mode < 0 || mode > 2) return result;
    const std::size_t m = list.size();
    const std::size_t averaged = (mode == 0) ? m : (mode == 1) ? m / 2 : 0;
    result.reserve(m);
    for (std::size_t i = 0; i < m; ++i) result.push_back(i < averaged ? isotropic_average(list[i]) : list[i]);
    return result;
}

// The batch kernel computes the same dry cavity with dry_cavity (core/dry_pores.hpp),
// operation for operation.  Here the dry cavity keeps its Eigen form: instantiated from the
// template, the same operations come out of the compiler with commutative operands in another
// order, which gives every finite result bit for bit but may flip the sign bit of a NaN result
// (a NaN meeting a NaN keeps the first operand's), and a NaN's bits are part of what this path
// returns.
void connected_pore_lists(const tensor6& host_stiffness, const tensor6& host_compliance,
                          const std::vector<double>& aspect_ratios, std::int32_t ani_mode, double fluid_bulk,
                          double mineral_density, double host_vs, connected_pore_data& out) {
    const std::size_t n = aspect_ratios.size();
    const block3 c0 = normal_block(host_stiffness);
    const block3 s0 = normal_block(host_compliance);
    const block3 identity = block3::Identity();

    tensor6_sequence dry(n), flow(n);
    out.dry_trace.clear();
    out.dry_trace.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const tensor6 green = spheroid_green_tensor(host_stiffness, host_compliance, aspect_ratios[i]);
        const block3 g = normal_block(green);

        // Dry compliance K = (I + G C0)^-1 S0.
        const block3 k_normal = product3(normal_block_inverse(block3(identity + product3(g, c0))), s0);
        double k_shear[3];
        for (int k = 3; k < 6; ++k)
            k_shear[k - 3] = host_compliance(k, k) / (host_stiffness(k, k) * green(k, k) + 1.0);

        // Dry transition tensor D = G^-1 (K C0 - I) = -C0 (I + G C0)^-1.
        tensor6 d = tensor6::Zero();
        d.topLeftCorner<3, 3>() = product3(normal_block_inverse(g), block3(product3(k_normal, c0) - identity));
        for (int k = 3; k < 6; ++k) d(k, k) = (host_stiffness(k, k) * k_shear[k - 3] - 1.0) / green(k, k);

        // Fluid coupling X = D S0 J S0 D on the normal block: X(p,q) = u_p v_q with u the row
        // sums of D S0 and v the column sums of S0 D.
        const block3 ds = product3(block3(d.topLeftCorner<3, 3>()), s0);
        const block3 sd = product3(s0, block3(d.topLeftCorner<3, 3>()));
        tensor6 x = tensor6::Zero();
        for (int p = 0; p < 3; ++p) {
            const double u = ds(p, 0) + ds(p, 1) + ds(p, 2);
            for (int q = 0; q < 3; ++q) x(p, q) = u * (sd(0, q) + sd(1, q) + sd(2, q));
        }

        dry[i] = d;
        flow[i] = x;
        out.dry_trace.push_back(((k_normal(0, 0) + k_normal(0, 1) + k_normal(0, 2)) +
                                 (k_normal(1, 0) + k_normal(1, 1) + k_normal(1, 2))) +
                                k_normal(2, 0) + k_normal(2, 1) + k_normal(2, 2));
    }
    out.dry_tensors = orientation_average_list(dry, ani_mode);
    out.flow_tensors = orientation_average_list(flow, ani_mode);

    // Bulk modulus of the host recovered from its stiffness.
    out.host_bulk = host_bulk_modulus(host_stiffness(0, 0), mineral_density, host_vs);
    out.flow_gamma.clear();
    out.flow_gamma.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.flow_gamma.push_back(flow_gamma(fluid_bulk, out.dry_trace[i], drained_ratio(fluid_bulk, out.host_bulk)));
}

}  // namespace zelvix

#include "core/flow_stiffness.hpp"

#include <stdexcept>

#include "core/constants.hpp"
#include "core/flow_coupling.hpp"
#include "core/scalar_arithmetic.hpp"

namespace zelvix {

namespace {

constexpr complex_t imaginary_unit(0.0, 1.0);

// Relaxation factor 1 + i omega gamma_i tau_i of one pore family.
complex_t relaxation_factor(double omega, double gamma, double tau) { return complex_t(1.0, omega * gamma * tau); }

}  // namespace

complex_t coupling_theta(const std::vector<double>& con_concentration, const std::vector<double>& flow_gamma,
                         const std::vector<double>& relax_time, const std::vector<double>& dry_trace, double fluid_bulk,
                         double host_bulk, double darcy_ratio, double wavenumber, double omega) {
    no_flags none;
    complex_t a(0.0, 0.0), b(0.0, 0.0);
    for (std::size_t i = 0; i < con_concentration.size(); ++i) {
        const complex_t w =
            relaxation_weight(con_concentration[i], relaxation_of(omega, flow_gamma[i], relax_time[i], none), none);
        a += w;
        b += w * dry_trace[i];
    }
    const double darcy = darcy_term(wavenumber, omega, darcy_ratio, fluid_bulk);
    return coupling_theta_of(a, b, fluid_bulk, drained_ratio(fluid_bulk, host_bulk), darcy, none);
}

// The batch kernel computes the same stiffness with add_connected_entry (core/flow_coupling.hpp)
// and effective_stiffness_of (core/effective_stiffness.hpp), operation for operation.  This
// copy keeps its Eigen form: instantiated from the templates, the same operations come out of
// the compiler with commutative operands in another order, which gives every finite result
// bit for bit but may flip the sign bit of a NaN result (a NaN meeting a NaN keeps the first
// operand's), and a NaN's bits are part of what this path returns.
tensor6c& flow_effective_stiffness(tensor6c& stiffness_out, const std::vector<double>& con_concentration,
                                   const std::vector<double>& flow_gamma, const std::vector<double>& relax_time,
                                   const std::vector<double>& dry_trace, const tensor6& host_stiffness,
                                   double host_vs, double permeability_m2, double viscosity_scaled,
                                   double host_bulk, double fluid_bulk, double frequency,
                                   const tensor6& host_compliance, const tensor6& isolated_sum,
                                   const tensor6_sequence& dry_tensors, const tensor6_sequence& flow_tensors,
                                   const tensor6& sphere_green) {
    const std::size_t n = con_concentration.size();
    if (flow_gamma.size() != n || relax_time.size() != n || dry_trace.size() != n || dry_tensors.size() != n ||
        flow_tensors.size() != n)
        throw std::invalid_argument("flow_effective_stiffness: the per-entry sequences have unequal lengths");

    const double omega = two_pi * frequency;
    const double darcy_ratio = permeability_m2 / viscosity_scaled;
    const double wavenumber = omega / host_vs;  // host shear wavenumber

    const complex_t theta = coupling_theta(con_concentration, flow_gamma, relax_time, dry_trace, fluid_bulk,
                                           host_bulk, darcy_ratio, wavenumber, omega);

    // Weighted dry block M = sum w_i Td_i and its column sums m_q.
    block3c m = block3c::Zero();
    for (std::size_t i = 0; i < n; ++i) {
        const complex_t w = con_concentration[i] / relaxation_factor(omega, flow_gamma[i], relax_time[i]);
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p) m(p, q) += w * dry_tensors[i](p, q);
    }
    complex_t m_col[3];
    for (int q = 0; q < 3; ++q) m_col[q] = m(0, q) + m(1, q) + m(2, q);

    // For the isotropic host S0 J S0 = sigma^2 J, sigma the row sum of S0's normal block.
    const double sigma = host_compliance(0, 0) + host_compliance(0, 1) + host_compliance(0, 2);
    const double sigma2 = sigma * sigma;

    // Total transition tensor T1 on the live entries: normal block and shear diagonal.
    block3c t1_normal;
    complex_t t1_shear[3];
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p) t1_normal(p, q) = complex_t(isolated_sum(p, q), 0.0);
    for (int k = 3; k < 6; ++k) t1_shear[k - 3] = complex_t(isolated_sum(k, k), 0.0);

    for (std::size_t i = 0; i < n; ++i) {
        const tensor6& td = dry_tensors[i];
        const tensor6& x = flow_tensors[i];
        const double c = con_concentration[i];
        const complex_t d = relaxation_factor(omega, flow_gamma[i], relax_time[i]);
        const complex_t a = imaginary_unit * (omega * relax_time[i] * fluid_bulk);
        double s[3];
        for (int p = 0; p < 3; ++p) s[p] = sigma2 * (td(p, 0) + td(p, 1) + td(p, 2));
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p) {
                const complex_t t = td(p, q) + (theta * s[p] * m_col[q] + a * x(p, q)) / d;
                t1_normal(p, q) += c * t;
            }
        for (int k = 3; k < 6; ++k) {
            const complex_t t = td(k, k) + a * x(k, k) / d;
            t1_shear[k - 3] += c * t;
        }
    }

    // Effective stiffness C0 + T1 (I + G T1)^-1, block by block.
    const block3 g = normal_block(sphere_green);
    block3c p_matrix;
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p) {
            const complex_t sum = g(p, 0) * t1_normal(0, q) + g(p, 1) * t1_normal(1, q) + g(p, 2) * t1_normal(2, q);
            p_matrix(p, q) = (p == q ? 1.0 : 0.0) + sum;
        }
    const block3c x_normal = product3(t1_normal, normal_block_inverse(p_matrix));

    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r) stiffness_out(r, c) = complex_t(host_stiffness(r, c), 0.0);
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p) stiffness_out(p, q) = host_stiffness(p, q) + x_normal(p, q);
    for (int k = 3; k < 6; ++k) {
        const complex_t t1 = t1_shear[k - 3];
        stiffness_out(k, k) = host_stiffness(k, k) + t1 / (1.0 + t1 * sphere_green(k, k));
    }
    return stiffness_out;
}

}  // namespace zelvix

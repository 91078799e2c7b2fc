/*
 * Combines the isolated and connected pores of a rock into one complex stiffness at a given
 * frequency. The scalar theta and the weighted dry block M are sums over all connected entries, so
 * both are finished before any entry is added to the total transition tensor T1. T1 then goes
 * through the closed block inverse, and the result is written over a copy of the host stiffness.
 * Both functions derive the same relaxation weights from the same per-entry sequences, which must
 * run in the same order.
 */
#include "core/flow_stiffness.hpp"

#include <stdexcept>

#include "core/constants.hpp"
#include "core/effective_stiffness.hpp"
#include "core/flow_coupling.hpp"
#include "core/scalar_arithmetic.hpp"

namespace zelvix {

complex_t coupling_theta(const std::vector<double>& con_concentration, const std::vector<double>& flow_gamma,
                         const std::vector<double>& relax_time, const std::vector<double>& dry_trace, double fluid_bulk,
                         double host_bulk, double darcy_ratio, double wavenumber, double omega) {
    no_flags none;
    complex_t a(0.0, 0.0), b(0.0, 0.0);
    for (std::size_t i = 0; i < con_concentration.size(); ++i) {
        // The weight falls and turns in phase as frequency rises: where omega gamma tau = 1, c =
        // 0.02 gives 0.02 / (1 + i) = 0.01 - 0.01i.
        const complex_t w =
            relaxation_weight(con_concentration[i], relaxation_of(omega, flow_gamma[i], relax_time[i], none), none);
        a += w;
        b += w * dry_trace[i];
    }
    // The term divides by omega, so frequency must not be 0: the wavenumber is then 0 too and 0 /
    // 0 gives NaN.
    const double darcy = darcy_term(wavenumber, omega, darcy_ratio, fluid_bulk);
    return coupling_theta_of(a, b, fluid_bulk, drained_ratio(fluid_bulk, host_bulk), darcy, none);
}

// T1 with add_connected_entry (core/flow_coupling.hpp) and C0 + T1 (I + G T1)^-1 with
// effective_stiffness_of (core/effective_stiffness.hpp), as in the batch kernel.
tensor6c& flow_effective_stiffness(tensor6c& stiffness_out, const std::vector<double>& con_concentration,
                                   const std::vector<double>& flow_gamma, const std::vector<double>& relax_time,
                                   const std::vector<double>& dry_trace, const tensor6& host_stiffness,
                                   double host_vs, double permeability_m2, double viscosity_scaled,
                                   double host_bulk, double fluid_bulk, double frequency,
                                   const tensor6& host_compliance, const tensor6& isolated_sum,
                                   const tensor6_sequence& dry_tensors, const tensor6_sequence& flow_tensors,
                                   const tensor6& sphere_green) {
    const std::size_t n = con_concentration.size();
    // The loops below index every sequence up to n without further checks. The empty lists that
    // orientation_average_list returns for an unknown mode are caught here too, unless n is 0.
    if (flow_gamma.size() != n || relax_time.size() != n || dry_trace.size() != n || dry_tensors.size() != n ||
        flow_tensors.size() != n)
        throw std::invalid_argument("flow_effective_stiffness: the per-entry sequences have unequal lengths");

    no_flags none;
    const double omega = two_pi * frequency;
    const double darcy_ratio = permeability_m2 / viscosity_scaled;
    const double wavenumber = omega / host_vs;  // host shear wavenumber

    // With no connected entries theta goes unused, and T1 stays the isolated sum.
    const complex_t theta = coupling_theta(con_concentration, flow_gamma, relax_time, dry_trace, fluid_bulk,
                                           host_bulk, darcy_ratio, wavenumber, omega);

    std::vector<live_of<double>> dry(n), flow(n);
    for (std::size_t i = 0; i < n; ++i) {
        dry[i] = live_entries(dry_tensors[i]);
        flow[i] = live_entries(flow_tensors[i]);
    }

    // Weighted dry block M = sum w_i D_i and its column sums.
    complex_t m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = complex_t(0.0, 0.0);
    // M must hold every family before T1 is built, because each entry's coupling term contains the
    // whole sum; this is how one family's pores act on another's.
    for (std::size_t i = 0; i < n; ++i) {
        const complex_t w =
            relaxation_weight(con_concentration[i], relaxation_of(omega, flow_gamma[i], relax_time[i], none), none);
        add_weighted(m, w, dry[i].n);
    }
    complex_t m_col[3];
    // J has ones throughout the normal block, so every row of J M equals these column sums and
    // three numbers stand for the whole product.
    for (int c = 0; c < 3; ++c) m_col[c] = m[0][c] + m[1][c] + m[2][c];
    const double sigma2 = compliance_row_sum_squared(live_entries(host_compliance).n);

    // Total transition tensor T1: isolated sum plus the connected entries.
    const live_of<double> iso = live_entries(isolated_sum);
    // T1 starts from the real isolated sum because add_connected_entry only adds to it.
    live_of<complex_t> t1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t1.n[r][c] = as_complex(iso.n[r][c]);
    for (int k = 0; k < 3; ++k) t1.s[k] = as_complex(iso.s[k]);
    for (std::size_t i = 0; i < n; ++i)
        add_connected_entry(t1, dry[i], flow[i], con_concentration[i],
                            relaxation_of(omega, flow_gamma[i], relax_time[i], none),
                            i_times(omega * relax_time[i] * fluid_bulk), sigma2, m_col, theta, none);

    // Effective stiffness: every live entry, the host's values elsewhere.
    const live_of<double> host = live_entries(host_stiffness);
    live_of<complex_t> eff;
    // The flag true asks for all nine normal and three shear entries; with false some would stay
    // unwritten, yet the copy below reads them all.
    effective_stiffness_of(t1, live_entries(sphere_green), host.n, host.s, true, eff, none);
    // The host fill has to come first, since it covers all 36 entries and would otherwise wipe out
    // the computed ones.
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r) stiffness_out(r, c) = complex_t(host_stiffness(r, c), 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) stiffness_out(r, c) = eff.n[r][c];
    for (int k = 0; k < 3; ++k) stiffness_out(3 + k, 3 + k) = eff.s[k];
    return stiffness_out;
}

}  // namespace zelvix

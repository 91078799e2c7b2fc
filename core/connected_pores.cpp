/*
 * Turns the aspect ratios of the connected pores into the dry-cavity quantities that the flow
 * model reads. For each family, dry_cavity derives a dry tensor, a coupling tensor and a trace
 * from its Green's tensor and the host. The two tensor lists are then orientation averaged,
 * keeping their order, while the fluid enters only at the end, through gamma.
 */
#include "core/connected_pores.hpp"

#include "core/dry_pores.hpp"
#include "core/flow_coupling.hpp"
#include "core/host_medium.hpp"
#include "core/scalar_arithmetic.hpp"
#include "core/spheroid_green.hpp"

namespace zelvix {

tensor6_sequence orientation_average_list(const tensor6_sequence& list, std::int32_t mode) {
    tensor6_sequence result;
    if (mode < 0 || mode > 2) return result;
    const std::size_t m = list.size();
    // Mode 1 relies on the randomly oriented copies standing first: of 6 entries, 0 to 2 are
    // averaged and 3 to 5 pass unchanged.
    const std::size_t averaged = (mode == 0) ? m : (mode == 1) ? m / 2 : 0;
    result.reserve(m);
    for (std::size_t i = 0; i < m; ++i) result.push_back(i < averaged ? isotropic_average(list[i]) : list[i]);
    return result;
}

// Each family's dry cavity is dry_cavity (core/dry_pores.hpp), as in the batch kernel; the
// lists hold its tensors in the 6x6 form.
void connected_pore_lists(const tensor6& host_stiffness, const tensor6& host_compliance,
                          const std::vector<double>& aspect_ratios, std::int32_t ani_mode, double fluid_bulk,
                          double mineral_density, double host_vs, connected_pore_data& out) {
    const std::size_t n = aspect_ratios.size();
    no_flags none;
    const live_of<double> stiff = live_entries(host_stiffness);
    const live_of<double> comp = live_entries(host_compliance);

    tensor6_sequence dry(n), flow(n);
    out.dry_trace.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const live_of<double> green =
            live_entries(spheroid_green_tensor(host_stiffness, host_compliance, aspect_ratios[i]));
        live_of<double> d, x;
        // Only x.n is handed over, so x.s has to be set separately below. The trace needs no
        // averaging, since rotations leave the sum of the normal block unchanged.
        dry_cavity(green, stiff.n, stiff.s, comp.n, comp.s, d, x.n, out.dry_trace[i], none);
        for (int k = 0; k < 3; ++k) x.s[k] = 0.0;  // X vanishes on the shear diagonal
        dry[i] = tensor6_of(d);
        flow[i] = tensor6_of(x);
    }
    out.dry_tensors = orientation_average_list(dry, ani_mode);
    out.flow_tensors = orientation_average_list(flow, ani_mode);

    // Bulk modulus of the host recovered from its stiffness.
    out.host_bulk = host_bulk_modulus(host_stiffness(0, 0), mineral_density, host_vs);
    // gamma reads out.host_bulk, so that must be set by now. With Kf = 2, Ks = 40 and s = 0.1,
    // gamma = 0.2 + 0.95 = 1.15.
    out.flow_gamma.clear();
    out.flow_gamma.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.flow_gamma.push_back(flow_gamma(fluid_bulk, out.dry_trace[i], drained_ratio(fluid_bulk, out.host_bulk)));
}

}  // namespace zelvix

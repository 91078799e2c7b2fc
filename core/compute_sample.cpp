#include "core/compute_sample.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/concentrations.hpp"
#include "core/connected_pores.hpp"
#include "core/constants.hpp"
#include "core/flow_stiffness.hpp"
#include "core/host_medium.hpp"
#include "core/spheroid_green.hpp"
#include "core/tensor6.hpp"
#include "core/transition_tensor.hpp"
#include "core/velocities.hpp"

namespace zelvix {

effective_medium& effective_stiffness(effective_medium& result, const inclusion_set& inclusions,
                                      const mineral_property& mineral, const flow_fluid& fluid, double porosity,
                                      double frequency) {
    const std::vector<double>& aspect_ratios = inclusions.aspect_ratios;
    const std::vector<double>& fractions = inclusions.fractions;
    const std::size_t n = fractions.size();
    if (aspect_ratios.size() != n || inclusions.relax_time.size() != n)
        throw std::invalid_argument("inclusion set lists have unequal lengths");

    // Connected (c) and isolated (d) concentrations per family, volume fractions of the rock,
    // capped at half the aspect ratio.
    std::vector<double> connected(n), isolated(n);
    bool connected_capped = false, isolated_capped = false;
    for (std::size_t i = 0; i < n; ++i)
        connected[i] = capped_concentration(connected_concentration(fractions[i], inclusions.per_inc_con, porosity),
                                            porosity, aspect_ratios[i], 0.5 * aspect_ratios[i], connected_capped);
    for (std::size_t i = 0; i < n; ++i)
        isolated[i] = capped_concentration(isolated_concentration(fractions[i], inclusions.per_inc_con, porosity),
                                           porosity, aspect_ratios[i], 0.5 * aspect_ratios[i], isolated_capped);
    // A family with no connected (or no isolated) share has no such pores to cap.
    result.capped = (inclusions.con_mode != 0 && connected_capped) || (inclusions.con_mode != 2 && isolated_capped);

    // Host stiffness from the mineral's velocities: lambda + 2 mu, lambda, 2 mu.
    const double rho0 = mineral.density;
    const isotropic_host<double> host = isotropic_host_of(mineral.bulk_modulus, mineral.shear_modulus, rho0);
    const double vs0 = host.vs;
    const tensor6 c0 = isotropic_tensor6(host.diag, host.off, host.shear);
    const tensor6 s0 = inverse(c0);
    // The sphere's Green's tensor stands for the spatial distribution of the pores.
    const tensor6 g0 = spheroid_green_tensor(c0, s0, 1.0);

    const double fluid_bulk = fluid.bulk_modulus;
    tensor6 isolated_sum = tensor6::Zero();
    if (inclusions.con_mode != 2) {
        tensor6_sequence green(n);
        for (std::size_t i = 0; i < n; ++i) green[i] = spheroid_green_tensor(c0, s0, aspect_ratios[i]);
        if (inclusions.ani_mode == 1) {
            // First half randomly oriented, second half aligned with x3.
            const std::size_t half = n / 2;
            for (std::size_t i = 0; i < half; ++i)
                accumulate_transition_tensor(green[i], c0, isolated_sum, 0, isolated, i, fluid_bulk);
            for (std::size_t i = half; i < n; ++i)
                accumulate_transition_tensor(green[i], c0, isolated_sum, 2, isolated, i, fluid_bulk);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                accumulate_transition_tensor(green[i], c0, isolated_sum, inclusions.ani_mode, isolated, i,
                                             fluid_bulk);
        }
    }

    tensor6c& stiffness = result.stiffness;
    if (inclusions.con_mode == 0) {
        // T is real: C0 + T (I + G0 T)^-1 with the 6x6 inverse by LU with partial pivoting.  The
        // batch kernel's closed block form (core/effective_stiffness.hpp) pivots nothing, so it
        // sends the lanes where I + G0 T is ill-conditioned here, to this careful form.
        const tensor6 a = tensor6::Identity() + g0 * isolated_sum;
        const tensor6 b = inverse(a);
        const tensor6 p = isolated_sum * b;
        stiffness = (c0 + p).cast<complex_t>();
    } else {
        connected_pore_data pores;
        connected_pore_lists(c0, s0, aspect_ratios, inclusions.ani_mode, fluid_bulk, rho0, vs0, pores);
        tensor6c flow_out;
        flow_effective_stiffness(flow_out, connected, pores.flow_gamma, inclusions.relax_time, pores.dry_trace, c0,
                                 vs0, fluid.permeability_m2, fluid.viscosity,
                                 pores.host_bulk, fluid_bulk, frequency, s0, isolated_sum, pores.dry_tensors,
                                 pores.flow_tensors, g0);
        stiffness = flow_out;
    }

    // Total (capped) pore concentration; a family's connected share is zero in mode 0 and its
    // isolated share zero in mode 2.
    double total = 0.0;
    if (inclusions.con_mode != 0)
        for (std::size_t i = 0; i < n; ++i) total += connected[i];
    if (inclusions.con_mode != 2)
        for (std::size_t i = 0; i < n; ++i) total += isolated[i];
    result.density = (1.0 - total) * rho0 + total * fluid.density;
    return result;
}

double velocity_angle(std::int32_t ani_mode, double angle_degrees) {
    return (ani_mode != 0) ? (angle_degrees * pi) / 180.0 : 0.0;
}

double velocity_angle(const inclusion_set& inclusions, double angle_degrees) {
    return velocity_angle(inclusions.ani_mode, angle_degrees);
}

}  // namespace zelvix

#include "core/compute_sample.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/connected_pores.hpp"
#include "core/flow_stiffness.hpp"
#include "core/spheroid_green.hpp"
#include "core/tensor6.hpp"
#include "core/transition_tensor.hpp"
#include "core/velocities.hpp"

namespace zelvix {

namespace {

// A family's concentration is capped at half its aspect ratio when c * porosity exceeds the
// aspect ratio (a thin pore cannot hold an arbitrary volume).  NaN never caps.
// Returns whether any concentration was capped.
bool cap_concentrations(std::vector<double>& concentrations, const std::vector<double>& aspect_ratios,
                        double porosity) {
    bool capped = false;
    for (std::size_t i = 0; i < concentrations.size(); ++i)
        if (concentrations[i] * porosity > aspect_ratios[i]) {
            concentrations[i] = 0.5 * aspect_ratios[i];
            capped = true;
        }
    return capped;
}

}  // namespace

effective_medium& effective_stiffness(effective_medium& result, const inclusion_set& inclusions,
                                      const mineral_property& mineral, const flow_fluid& fluid, double porosity,
                                      double frequency) {
    const std::vector<double>& aspect_ratios = inclusions.aspect_ratios;
    const std::vector<double>& fractions = inclusions.fractions;
    const std::size_t n = fractions.size();
    if (aspect_ratios.size() != n || inclusions.relax_time.size() != n)
        throw std::invalid_argument("inclusion set lists have unequal lengths");

    // Connected (c) and isolated (d) concentrations per family, volume fractions of the rock.
    std::vector<double> connected(n), isolated(n);
    for (std::size_t i = 0; i < n; ++i) connected[i] = (fractions[i] * inclusions.per_inc_con) * porosity;
    for (std::size_t i = 0; i < n; ++i) isolated[i] = ((1.0 - inclusions.per_inc_con) * fractions[i]) * porosity;
    const bool connected_capped = cap_concentrations(connected, aspect_ratios, porosity);
    const bool isolated_capped = cap_concentrations(isolated, aspect_ratios, porosity);
    // A family with no connected (or no isolated) share has no such pores to cap.
    result.capped = (inclusions.con_mode != 0 && connected_capped) || (inclusions.con_mode != 2 && isolated_capped);

    // Host stiffness from the mineral's velocities: lambda + 2 mu, lambda, 2 mu.
    const double rho0 = mineral.density;
    const double vs0 = std::sqrt(mineral.shear_modulus / rho0);
    const double vp0 = std::sqrt((1.3333333333333333 * mineral.shear_modulus + mineral.bulk_modulus) / rho0);
    const tensor6 c0 = isotropic_tensor6(rho0 * (vp0 * vp0), rho0 * (vp0 * vp0 - 2.0 * (vs0 * vs0)),
                                         (rho0 + rho0) * (vs0 * vs0));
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
    return (ani_mode != 0) ? (angle_degrees * 3.141592653589793) / 180.0 : 0.0;
}

double velocity_angle(const inclusion_set& inclusions, double angle_degrees) {
    return velocity_angle(inclusions.ani_mode, angle_degrees);
}

}  // namespace zelvix

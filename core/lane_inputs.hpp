#pragma once
// A sample's inputs as the pipeline takes them, and the one table that lays them into a lane of
// a batch (the batch_field layout of core/batch_kernel.hpp).  The raw module and the engine
// each make this record from their own inputs; the lane layout is known here alone.

#include "core/angle_terms.hpp"
#include "core/batch_kernel.hpp"
#include "core/constants.hpp"

namespace zelvix {

// Moduli and densities in one consistent unit system (Pa and kg/m^3 give m/s); the
// permeability in m^2 and the viscosity the Darcy term divides it by (only their ratio, the
// Darcy mobility, enters); the porosity and the two shares as fractions; the frequency in Hz;
// the terms of the velocity angle (velocity_angle: 0 without aligned pores).
struct lane_inputs {
    double bulk_modulus, shear_modulus, mineral_density;
    double fluid_bulk, fluid_density, permeability, viscosity;
    double porosity, connected, aligned;
    double frequency;
    angle_terms angle;
};

// The angular frequency omega = 2 pi f into one lane.
inline void fill_frequency(double* lane, double frequency) { lane[omega_field * batch_stride] = two_pi * frequency; }

// The terms of the velocity angle into one lane.
inline void fill_angle(double* lane, const angle_terms& angle) {
    lane[sin_theta_field * batch_stride] = angle.sin_theta;
    lane[cos_theta_field * batch_stride] = angle.cos_theta;
    lane[sin_2theta_field * batch_stride] = angle.sin_2theta;
}

// The sample's inputs into one lane: field f at lane[f * batch_stride].
inline void fill_lane(double* lane, const lane_inputs& s) {
    lane[bulk_modulus_field * batch_stride] = s.bulk_modulus;
    lane[shear_modulus_field * batch_stride] = s.shear_modulus;
    lane[mineral_density_field * batch_stride] = s.mineral_density;
    lane[fluid_bulk_field * batch_stride] = s.fluid_bulk;
    lane[fluid_density_field * batch_stride] = s.fluid_density;
    lane[permeability_field * batch_stride] = s.permeability;
    lane[viscosity_field * batch_stride] = s.viscosity;
    lane[porosity_field * batch_stride] = s.porosity;
    lane[connected_share_field * batch_stride] = s.connected;
    lane[aligned_share_field * batch_stride] = s.aligned;
    fill_frequency(lane, s.frequency);
    fill_angle(lane, s.angle);
}

}  // namespace zelvix

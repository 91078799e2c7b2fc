#pragma once
// Complex, frequency-dependent effective stiffness of a rock whose connected pores exchange
// fluid: transition-tensor scheme with a relaxation factor per pore family and a coupling
// scalar theta that holds the Darcy flow term.

#include <vector>

#include "core/tensor6.hpp"

namespace zelvix {

// theta = Kf / Q with Q = (1 - Kf/Ks) A + Kf B - i (k^2/omega) r Kf, where
// A = sum w_i, B = sum w_i S_i, w_i = c_i / (1 + i omega gamma_i tau_i).
complex_t coupling_theta(const std::vector<double>& con_concentration, const std::vector<double>& flow_gamma,
                         const std::vector<double>& relax_time, const std::vector<double>& dry_trace, double fluid_bulk,
                         double host_bulk, double darcy_ratio, double wavenumber, double omega);

// Writes all 36 entries of stiffness_out = C0 + T1 (I + G T1)^-1 with T1 the isolated sum plus
// the connected pores' complex transition tensors.  Units: host_vs m/s, permeability_m2 m^2,
// frequency Hz; only permeability_m2 / viscosity_scaled is used.  The per-entry sequences must
// have equal lengths (std::invalid_argument otherwise).
tensor6c& flow_effective_stiffness(tensor6c& stiffness_out, const std::vector<double>& con_concentration,
                                   const std::vector<double>& flow_gamma, const std::vector<double>& relax_time,
                                   const std::vector<double>& dry_trace, const tensor6& host_stiffness,
                                   double host_vs, double permeability_m2, double viscosity_scaled,
                                   double host_bulk, double fluid_bulk, double frequency,
                                   const tensor6& host_compliance, const tensor6& isolated_sum,
                                   const tensor6_sequence& dry_tensors, const tensor6_sequence& flow_tensors,
                                   const tensor6& sphere_green);

}  // namespace zelvix

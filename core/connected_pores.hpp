#pragma once
// Quantities of the dry (empty) cavities of connected pore families, input of the flow model.

#include <cstdint>
#include <vector>

#include "core/tensor6.hpp"

namespace zelvix {

struct connected_pore_data {
    tensor6_sequence dry_tensors;    // dry transition tensors D_i, orientation treatment applied
    tensor6_sequence flow_tensors;   // fluid-coupling tensors X_i, orientation treatment applied
    std::vector<double> dry_trace;   // s_i: sum of the normal block of the dry compliance K_i
    std::vector<double> flow_gamma;  // gamma_i = Kf s_i + (1 - Kf/Ks)
    double host_bulk = 0.0;          // Ks, bulk modulus of the host
};

// Mode 0 averages every tensor, mode 1 the first floor(m/2) (the randomly oriented half),
// mode 2 none; any other mode gives an empty sequence.
tensor6_sequence orientation_average_list(const tensor6_sequence& list, std::int32_t mode);

// Fills out for every family of aspect_ratios, in order.  Only closed-form 3x3 inverses are
// used; a zero Green's tensor (aspect ratio above 1) gives non-finite entries, no error.
void connected_pore_lists(const tensor6& host_stiffness, const tensor6& host_compliance,
                          const std::vector<double>& aspect_ratios, std::int32_t ani_mode, double fluid_bulk,
                          double mineral_density, double host_vs, connected_pore_data& out);

}  // namespace zelvix

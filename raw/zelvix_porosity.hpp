#pragma once
// Bodies of the two exported functions.  Arrays are flat runs, sample after sample:
// out_np 4 values per sample (vp, vsv, vsh, density), mineral_property_np 3 (K, mu, rho),
// fluid_property_np 4 (K, rho, permeability in mD, viscosity), phi_vector_np 1.

#include <cstdint>

#include "raw/array_views.hpp"

namespace zelvix {

// Pore description from a built-in scenario.  Returns 0.
int zelvix_porosity(output_array out_np, unsigned long dim, input_array mineral_property_np,
                    input_array fluid_property_np, input_array phi_vector_np, std::int32_t in_scenario,
                    double frequency, double angle_of_sym_plane, double per_inc_con, double per_inc_any);

// Pore description from the caller: one list (alpha_N = 1) or one per sample (alpha_N = N)
// of aspect ratios and fractions, lengths in alpha_size_np; one share pair (inc_con_N = 1) or
// one per sample (inc_con_N = N, only with alpha_N = N).
void zelvix_porosity_noscenario(output_array out_np, unsigned long out_N, input_array mineral_property_np,
                                input_array fluid_property_np, input_array phi_vector_np, input_array alpha_np,
                                input_array v_np, input_int_array alpha_size_np, unsigned long alpha_N,
                                double frequency, double angle, input_array inc_con_np, input_array inc_ani_np,
                                unsigned long inc_con_N);

}  // namespace zelvix

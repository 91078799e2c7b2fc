#pragma once
// The names of the engine's inputs, fields and directions of differentiation, one per value of
// the enums they label.  The bindings export them and look derivatives up by them; the package
// checks at import that it uses the same names in the same order.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/engine.hpp"

namespace zelvix {

// Whether every entry has a name: an array sized by an enum's count takes fewer initializers
// without complaint, and more with an error.
template <std::size_t n>
constexpr bool all_named(const std::array<std::string_view, n>& names) {
    for (const std::string_view name : names)
        if (name.empty()) return false;
    return true;
}

// engine_input, in order: the mineral's and fluid's fields (as the records name them), then the
// rock's and the wave's per-sample conditions (the permeability is the rock's, by its own name).
constexpr std::array<std::string_view, engine_inputs> input_names = {
    "mineral.bulk_modulus", "mineral.shear_modulus", "mineral.density", "fluid.bulk_modulus",
    "fluid.density",        "permeability",          "fluid.viscosity", "porosity",
    "connected",            "aligned",               "frequency",       "angle"};
static_assert(all_named(input_names), "one name per engine_input");

// engine_output, then the stiffness after the scalar fields.
constexpr int stiffness_output = scalar_fields;
constexpr std::array<std::string_view, scalar_fields + 1> output_names = {
    "vp", "vsv", "vsh", "density", "epsilon", "delta", "gamma", "inv_q_p", "inv_q_sv", "inv_q_sh", "stiffness"};
static_assert(all_named(output_names), "one name per engine_output, then the stiffness");

// Directions of differentiation: every input (its engine_input), then a pore family's aspect
// ratio or fraction, numbered on from the inputs.
constexpr int aspect_ratio_target = engine_inputs;
constexpr int fraction_target = engine_inputs + 1;
constexpr int derivative_targets = engine_inputs + 2;
constexpr std::array<std::string_view, derivative_targets - engine_inputs> pore_target_names = {
    "pores.aspect_ratios", "pores.fractions"};
static_assert(all_named(pore_target_names), "one name per pore target");

// The number of a direction of differentiation by its name, -1 for an unknown name.
constexpr int derivative_target(std::string_view name) {
    for (int k = 0; k < engine_inputs; ++k)
        if (input_names[static_cast<std::size_t>(k)] == name) return k;
    for (int k = engine_inputs; k < derivative_targets; ++k)
        if (pore_target_names[static_cast<std::size_t>(k - engine_inputs)] == name) return k;
    return -1;
}
static_assert(derivative_target("angle") == angle_input && derivative_target("pores.fractions") == fraction_target,
              "the targets are numbered as the inputs, then the pore targets");

}  // namespace zelvix

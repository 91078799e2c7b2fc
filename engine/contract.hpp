#pragma once
// The engine's contract with its callers, by name: its inputs, its output fields with their
// units and a one-line description, the tallies of its report and its directions of
// differentiation.  Each is a table keyed by the enum it names (engine.hpp), checked at compile
// time to name every value once.  The bindings export the tables and turn names into the enums
// once per call; the package makes its Result, the units of its labelled results and the
// command's columns and help from them, so a field is added here and nowhere else.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/engine.hpp"

namespace zelvix {

// The engine's inputs.  The records' fields are named as the records name them (the mineral's
// and the fluid's); the rock's and the wave's conditions, the permeability among them, by their
// own names.  The order of the rows is the order in which errors and help list the inputs.
struct input_row {
    engine_input input;
    std::string_view name;
};
constexpr std::array<input_row, engine_inputs> input_table = {{
    {bulk_modulus_input, "mineral.bulk_modulus"},
    {shear_modulus_input, "mineral.shear_modulus"},
    {mineral_density_input, "mineral.density"},
    {fluid_bulk_input, "fluid.bulk_modulus"},
    {fluid_density_input, "fluid.density"},
    {viscosity_input, "fluid.viscosity"},
    {porosity_input, "porosity"},
    {permeability_input, "permeability"},
    {connected_input, "connected"},
    {aligned_input, "aligned"},
    {frequency_input, "frequency"},
    {angle_input, "angle"},
}};

// The pore description, two arrays with the families along their last axis; as directions of
// differentiation they are numbered on from the inputs (a family's aspect ratio or fraction).
enum pore_array { aspect_ratios_array, fractions_array, pore_arrays };
constexpr int aspect_ratio_target = engine_inputs + aspect_ratios_array;
constexpr int fraction_target = engine_inputs + fractions_array;
constexpr int derivative_targets = engine_inputs + pore_arrays;
struct pore_row {
    pore_array array;
    std::string_view name;
};
constexpr std::array<pore_row, pore_arrays> pore_table = {{
    {aspect_ratios_array, "pores.aspect_ratios"},
    {fractions_array, "pores.fractions"},
}};

// What one sample of a field holds: a double, or the 6x6 complex Voigt matrix (36 values).
enum class field_layout { per_sample, voigt_matrix };

// The output fields: engine_output, then the stiffness.  Units are SI as UDUNITS writes them
// ("1" for a dimensionless number); the description is the field's own line (a LAS curve's
// description, a variable's in the documentation).  The velocities and attenuations are those
// of the waves at the caller's angle.
constexpr int stiffness_output = scalar_fields;
constexpr int output_fields = scalar_fields + 1;
struct field_row {
    int field;  // an engine_output, or stiffness_output
    std::string_view name, unit, description;
    field_layout layout = field_layout::per_sample;
};
constexpr std::array<field_row, output_fields> field_table = {{
    {vp_field, "vp", "m/s", "quasi-P phase velocity"},
    {vsv_field, "vsv", "m/s", "quasi-SV phase velocity"},
    {vsh_field, "vsh", "m/s", "SH phase velocity"},
    {density_field, "density", "kg/m3", "bulk density of the saturated rock"},
    {epsilon_field, "epsilon", "1", "Thomsen epsilon"},
    {delta_field, "delta", "1", "Thomsen delta"},
    {gamma_field, "gamma", "1", "Thomsen gamma"},
    {inv_q_p_field, "inv_q_p", "1", "attenuation 1/Q of the qP wave"},
    {inv_q_sv_field, "inv_q_sv", "1", "attenuation 1/Q of the qSV wave"},
    {inv_q_sh_field, "inv_q_sh", "1", "attenuation 1/Q of the SH wave"},
    {stiffness_output, "stiffness", "Pa", "complex effective stiffness, 6x6 Voigt matrix", field_layout::voigt_matrix},
}};

// The tallies of engine_report, by the names the package's warnings give as their kind.
struct tally_row {
    sample_tally engine_report::*tally;
    std::string_view name;
};
constexpr std::array<tally_row, 3> tally_table = {{
    {&engine_report::capped, "capped"},
    {&engine_report::indefinite, "indefinite"},
    {&engine_report::not_finite, "not_finite"},
}};

// Whether the rows name the keys 0 .. n-1 once each, with distinct names that are not empty: an
// array sized by an enum's count takes fewer initializers without complaint.
template <typename Row, std::size_t n, typename Key>
constexpr bool names_each_once(const std::array<Row, n>& rows, Key key) {
    for (std::size_t k = 0; k < n; ++k) {
        int seen = 0;
        for (const Row& row : rows) seen += static_cast<std::size_t>(key(row)) == k;
        if (seen != 1 || rows[k].name.empty()) return false;
        for (std::size_t j = 0; j < k; ++j)
            if (rows[j].name == rows[k].name) return false;
    }
    return true;
}
static_assert(names_each_once(input_table, [](const input_row& r) { return r.input; }),
              "the input table names each engine_input once");
static_assert(names_each_once(pore_table, [](const pore_row& r) { return r.array; }),
              "the pore table names each pore array once");
static_assert(names_each_once(field_table, [](const field_row& r) { return r.field; }),
              "the field table names each engine_output once, and the stiffness");

// The row of the table whose name is `name`, or -1.
template <typename Row, std::size_t n>
constexpr int row_named(const std::array<Row, n>& rows, std::string_view name) {
    for (std::size_t k = 0; k < n; ++k)
        if (rows[k].name == name) return static_cast<int>(k);
    return -1;
}

// The engine_input named `name`, or -1.
constexpr int input_named(std::string_view name) {
    const int row = row_named(input_table, name);
    return row < 0 ? -1 : static_cast<int>(input_table[static_cast<std::size_t>(row)].input);
}

// The pore_array named `name`, or -1.
constexpr int pore_array_named(std::string_view name) {
    const int row = row_named(pore_table, name);
    return row < 0 ? -1 : static_cast<int>(pore_table[static_cast<std::size_t>(row)].array);
}

// The field (engine_output or stiffness_output) named `name`, or -1.
constexpr int field_named(std::string_view name) {
    const int row = row_named(field_table, name);
    return row < 0 ? -1 : field_table[static_cast<std::size_t>(row)].field;
}

// The number of a direction of differentiation by its name: an input's engine_input, or a pore
// array's number after them; -1 for an unknown name.
constexpr int derivative_target(std::string_view name) {
    const int input = input_named(name);
    if (input >= 0) return input;
    const int array = pore_array_named(name);
    return array < 0 ? -1 : engine_inputs + array;
}
static_assert(derivative_target("angle") == angle_input && derivative_target("pores.fractions") == fraction_target &&
                  derivative_target("permeability") == permeability_input && derivative_target("vp") == -1,
              "the targets are numbered as the inputs, then the pore arrays");
static_assert(field_named("stiffness") == stiffness_output && field_named("inv_q_sh") == inv_q_sh_field,
              "fields by name");

// Whether the stiffness, and it alone, holds the 6x6 matrix of a sample: the bindings write a
// field of that layout through engine_destination::stiffness.
constexpr bool one_voigt_field() {
    for (const field_row& row : field_table)
        if ((row.layout == field_layout::voigt_matrix) != (row.field == stiffness_output)) return false;
    return true;
}
static_assert(one_voigt_field(), "the stiffness is the one field of 36 complex values a sample");

}  // namespace zelvix

#include "raw/scenario_table.hpp"

namespace zelvix {

const std::array<scenario, 4> scenario_table = {{
    {{0.9, 0.1}, {0.9, 0.1}},
    {{0.58, 0.027}, {0.85, 0.15}},
    {{0.9, 0.1, 0.01}, {0.8, 0.19, 0.01}},
    {{0.9, 0.1, 0.01, 0.001}, {0.689, 0.3, 0.01, 0.001}},
}};

std::size_t select_scenario(std::int32_t in_scenario) {
    // Unsigned wrap-around maps everything below 2 to a large value, so 1, 0, negatives and
    // values above 4 all give row 0.
    const std::uint32_t shifted = static_cast<std::uint32_t>(in_scenario) - 2u;
    return shifted <= 2u ? static_cast<std::size_t>(shifted) + 1 : 0;
}

}  // namespace zelvix

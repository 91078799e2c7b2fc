/*
 * Defines the built-in pore table; in each row, aspect ratios and fractions pair up by position.
 */
#include "core/scenarios.hpp"

namespace zelvix {

const std::array<scenario, 4> scenario_table = {{
    {{0.9, 0.1}, {0.9, 0.1}},
    {{0.58, 0.027}, {0.85, 0.15}},
    {{0.9, 0.1, 0.01}, {0.8, 0.19, 0.01}},
    {{0.9, 0.1, 0.01, 0.001}, {0.689, 0.3, 0.01, 0.001}},
}};

}  // namespace zelvix

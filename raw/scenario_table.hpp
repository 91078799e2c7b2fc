#pragma once
// The four built-in pore descriptions of zelvix_porosity.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvix {

struct scenario {
    std::vector<double> scenario_aspect_ratios;  // oblate spheroids, all at most 1
    std::vector<double> scenario_fractions;      // shares of the porosity, summing to 1
};

// Read-only after load; callers take copies of its lists.
extern const std::array<scenario, 4> scenario_table;

// Row of scenario 2, 3 or 4 (in_scenario - 1); row 0 (scenario 1) for every other value.
std::size_t select_scenario(std::int32_t in_scenario);

}  // namespace zelvix

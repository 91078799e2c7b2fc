#pragma once
// The four built-in pore descriptions, numbered 1 to 4: the raw module's zelvix_porosity
// chooses one by number, the package offers them by the same numbers.

#include <array>
#include <vector>

namespace zelvix {

struct scenario {
    std::vector<double> scenario_aspect_ratios;  // oblate spheroids, all at most 1
    std::vector<double> scenario_fractions;      // shares of the porosity, summing to 1
};

// Scenario k in row k - 1.  Read-only after load; callers take copies of its lists.
extern const std::array<scenario, 4> scenario_table;

}  // namespace zelvix

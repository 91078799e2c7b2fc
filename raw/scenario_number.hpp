#pragma once
// The raw module's scenario number: which row of the scenario table (core/scenarios.hpp) an
// in_scenario argument chooses.

#include <cstddef>
#include <cstdint>

namespace zelvix {

// Row of scenario 2, 3 or 4 (in_scenario - 1); row 0 (scenario 1) for every other value.
std::size_t select_scenario(std::int32_t in_scenario);

}  // namespace zelvix

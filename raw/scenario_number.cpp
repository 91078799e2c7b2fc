#include "raw/scenario_number.hpp"

namespace zelvix {

std::size_t select_scenario(std::int32_t in_scenario) {
    // Unsigned wrap-around maps everything below 2 to a large value, so 1, 0, negatives and
    // values above 4 all give row 0.
    const std::uint32_t shifted = static_cast<std::uint32_t>(in_scenario) - 2u;
    return shifted <= 2u ? static_cast<std::size_t>(shifted) + 1 : 0;
}

}  // namespace zelvix

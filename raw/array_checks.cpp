/*
 * Checks that an array holds enough values for a number of samples, and builds the error text only
 * on failure.
 */
#include "raw/array_checks.hpp"

#include <stdexcept>
#include <string>

namespace zelvix {

void require_length(const char* name, std::size_t size, std::uint64_t count, std::size_t per_sample) {
    // Dividing avoids an overflowing product and rounds down: 11 values at 4 per sample cover 2
    // samples, not 3. per_sample must not be zero.
    if (size / per_sample >= count) return;
    std::uint64_t required = 0;
    const std::string required_text = __builtin_mul_overflow(count, per_sample, &required)
                                          ? std::to_string(per_sample) + " * " + std::to_string(count)
                                          : std::to_string(required);
    throw std::invalid_argument(std::string(name) + " holds " + std::to_string(size) + " values, but " +
                                required_text + " are required (" + std::to_string(per_sample) +
                                " per entry for " + std::to_string(count) + " entries)");
}

}  // namespace zelvix

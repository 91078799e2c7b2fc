#pragma once
// Length checks of the callers' arrays, made before anything is read or written.

#include <cstddef>
#include <cstdint>

namespace zelvix {

// Throws std::invalid_argument (ValueError in Python) naming the array, its length and the
// length required when size < per_sample * count.  Overflow-safe for any count.
void require_length(const char* name, std::size_t size, std::uint64_t count, std::size_t per_sample);

}  // namespace zelvix

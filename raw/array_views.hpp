#pragma once
// Flat views of the callers' arrays: a contiguous run of values, sample after sample.  The
// binding layer fills them from NumPy arrays; the raw module never reads or writes past size.

#include <cstddef>
#include <cstdint>

namespace zelvix {

struct input_array {
    const double* data = nullptr;
    std::size_t size = 0;
};

struct input_int_array {
    const std::int32_t* data = nullptr;
    std::size_t size = 0;
};

struct output_array {
    double* data = nullptr;
    std::size_t size = 0;
    bool writeable = true;
};

}  // namespace zelvix

#pragma once
// 64-byte aligned scratch storage for the pipeline, grown on demand and reused from batch to
// batch and from description to description.

#include <cstddef>

namespace zelvix {

struct batch_scratch {
    double* data = nullptr;
    std::size_t doubles = 0;
    batch_scratch() = default;
    batch_scratch(const batch_scratch&) = delete;
    batch_scratch& operator=(const batch_scratch&) = delete;
    ~batch_scratch();
    double* reserve(std::size_t count);
};

}  // namespace zelvix

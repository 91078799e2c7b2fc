#include "core/scratch.hpp"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace zelvix {

namespace {

// 64-byte aligned blocks: std::aligned_alloc, except in the Microsoft C runtime, which has
// none and whose aligned blocks must be given back with _aligned_free.
double* allocate_aligned(std::size_t bytes) {
#if defined(_WIN32)
    return static_cast<double*>(_aligned_malloc(bytes, 64));
#else
    return static_cast<double*>(std::aligned_alloc(64, bytes));
#endif
}

void free_aligned(double* data) {
#if defined(_WIN32)
    _aligned_free(data);
#else
    std::free(data);
#endif
}

}  // namespace

batch_scratch::~batch_scratch() { free_aligned(data); }

double* batch_scratch::reserve(std::size_t count) {
    if (count <= doubles && data) return data;
    free_aligned(data);
    data = nullptr;
    doubles = 0;
    const std::size_t bytes = (count * sizeof(double) + 63) / 64 * 64 + 64;
    data = allocate_aligned(bytes);
    if (!data) throw std::bad_alloc();
    doubles = count;
    return data;
}

}  // namespace zelvix

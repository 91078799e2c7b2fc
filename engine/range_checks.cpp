// The callers' range checks over contiguous inputs: the first value outside a range, the first
// row of fractions whose sum is not 1.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// SSE2 is part of every x86-64 processor; elsewhere the range checks run on plain doubles.
#if defined(__x86_64__) || defined(_M_X64)
#define ZELVIX_SSE2_RANGE_CHECKS 1
#include <emmintrin.h>
#endif

#include "engine/engine.hpp"

namespace zelvix {

namespace {

// Whether x lies outside the range or is not finite; the bounds' openness is a template
// argument.  NaN fails both comparisons; x - x is NaN for an infinity.  Bitwise, not
// short-circuit: no branch.
template <bool low_open, bool high_open, class T>
inline auto inside(T x, double low, double high) {
    const auto above_low = low_open ? x > low : x >= low;
    const auto below_high = high_open ? x < high : x <= high;
    return above_low & below_high & (x - x == 0.0);
}

template <bool low_open, bool high_open>
std::int64_t first_outside_in(const double* data, std::size_t count, double low, double high) {
    // Pairs of values, four per step, each pair giving a two-bit mask of the values inside (in
    // SSE2 registers on x86-64, where every processor has them); a block with a value outside
    // is then searched one by one.  The masks only pick the blocks to search, so both ways of
    // computing them find the same first value.
#if defined(ZELVIX_SSE2_RANGE_CHECKS)
    const __m128d lo = _mm_set1_pd(low), hi = _mm_set1_pd(high), zero = _mm_setzero_pd();
    const auto pair_inside = [&](const double* p) {
        const __m128d x = _mm_loadu_pd(p);
        const __m128d above = low_open ? _mm_cmpgt_pd(x, lo) : _mm_cmpge_pd(x, lo);
        const __m128d below = high_open ? _mm_cmplt_pd(x, hi) : _mm_cmple_pd(x, hi);
        const __m128d finite = _mm_cmpeq_pd(_mm_sub_pd(x, x), zero);
        return _mm_movemask_pd(_mm_and_pd(_mm_and_pd(above, below), finite));
    };
#else
    const auto pair_inside = [&](const double* p) {
        return static_cast<int>(inside<low_open, high_open>(p[0], low, high)) |
               static_cast<int>(inside<low_open, high_open>(p[1], low, high)) << 1;
    };
#endif
    constexpr std::size_t block = 256;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::size_t i = start;
        int all_inside = 3;
        for (; i + 4 <= end; i += 4) all_inside &= pair_inside(data + i) & pair_inside(data + i + 2);
        bool found = all_inside != 3;
        for (; i < end; ++i) found = found || !inside<low_open, high_open>(data[i], low, high);
        if (!found) continue;
        for (i = start; i < end; ++i)
            if (!inside<low_open, high_open>(data[i], low, high)) return static_cast<std::int64_t>(i);
    }
    return -1;
}

}  // namespace

std::int64_t first_outside(const double* data, std::size_t count, double low, bool low_open, double high,
                           bool high_open) {
    if (low_open) return high_open ? first_outside_in<true, true>(data, count, low, high)
                                   : first_outside_in<true, false>(data, count, low, high);
    return high_open ? first_outside_in<false, true>(data, count, low, high)
                     : first_outside_in<false, false>(data, count, low, high);
}

std::int64_t first_row_sum_off_one(const double* data, std::size_t rows, std::size_t columns, double tolerance,
                                   double& sum) {
    for (std::size_t r = 0; r < rows; ++r) {
        double s = 0.0;
        for (std::size_t c = 0; c < columns; ++c) s += data[r * columns + c];
        if (!(std::fabs(s - 1.0) <= tolerance)) {
            sum = s;
            return static_cast<std::int64_t>(r);
        }
    }
    return -1;
}

}  // namespace zelvix

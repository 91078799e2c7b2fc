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
    // Blocks of values are looked at whole: their smallest and largest value against the range,
    // and their sum, which is not finite where some value is NaN or infinite (or, harmlessly,
    // where it overflows); in SSE2 registers on x86-64, where every processor has them, four
    // values a step, elsewhere value by value.  A block that fails is then searched one by one.
    // The whole-block test only picks the blocks to search, so the first value found is the
    // same either way.  A NaN may drop out of min and max (they return their second operand
    // then) but not out of the sum.
    constexpr std::size_t block = 256;
    const auto block_inside = [&](const double* p, std::size_t n) {
        std::size_t i = 0;
        bool inside_so_far = true;
#if defined(ZELVIX_SSE2_RANGE_CHECKS)
        if (n >= 4) {
            __m128d lo = _mm_loadu_pd(p), hi = lo, sum = lo;
            __m128d lo2 = _mm_loadu_pd(p + 2), hi2 = lo2, sum2 = lo2;
            for (i = 4; i + 4 <= n; i += 4) {
                const __m128d x = _mm_loadu_pd(p + i), y = _mm_loadu_pd(p + i + 2);
                lo = _mm_min_pd(lo, x);
                hi = _mm_max_pd(hi, x);
                sum = _mm_add_pd(sum, x);
                lo2 = _mm_min_pd(lo2, y);
                hi2 = _mm_max_pd(hi2, y);
                sum2 = _mm_add_pd(sum2, y);
            }
            alignas(16) double l[2], h[2], z[2];
            _mm_store_pd(l, _mm_min_pd(lo, lo2));
            _mm_store_pd(h, _mm_max_pd(hi, hi2));
            _mm_store_pd(z, _mm_add_pd(sum, sum2));
            inside_so_far = inside<low_open, high_open>(l[0], low, high) & inside<low_open, high_open>(l[1], low, high) &
                            inside<low_open, high_open>(h[0], low, high) & inside<low_open, high_open>(h[1], low, high) &
                            (z[0] - z[0] == 0.0) & (z[1] - z[1] == 0.0);
        }
#endif
        for (; i < n; ++i) inside_so_far = inside_so_far & inside<low_open, high_open>(p[i], low, high);
        return inside_so_far;
    };
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        if (block_inside(data + start, end - start)) continue;
        for (std::size_t i = start; i < end; ++i)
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

#pragma once
// Volume fractions of the rock taken by a pore family's connected and isolated pores, and the
// cap on a thin family's concentration.  Templates over the arithmetic (a double, or SIMD
// lanes in the batch kernel, where select and exceeds work lane by lane).

#include "core/entries.hpp"
#include "core/scalar_arithmetic.hpp"

namespace zelvix {

// A family whose pores are partly aligned (aligned share strictly between 0 and 1) is listed
// twice: a randomly oriented copy and an aligned copy, its fraction split between them.
template <class T, class S>
T randomly_oriented_fraction(T fraction, S aligned_share) {
    return fraction * (1.0 - aligned_share);
}

template <class T, class S>
T aligned_fraction(T fraction, S aligned_share) {
    return fraction * aligned_share;
}

// An entry's fraction of the pore space as its scaling (core/entries.hpp) splits the family's.
template <class T, class S>
T split_fraction(T fraction, share_scaling scaling, S aligned_share) {
    return scaling == unscaled      ? fraction
           : scaling == random_copy ? randomly_oriented_fraction(fraction, aligned_share)
                                    : aligned_fraction(fraction, aligned_share);
}

// The family's fraction of the pore space split by the connected share, times the porosity.
template <class T, class S>
T connected_concentration(T fraction, S connected_share, T porosity) {
    return (fraction * connected_share) * porosity;
}

template <class T, class S>
T isolated_concentration(T fraction, S connected_share, T porosity) {
    return ((1.0 - connected_share) * fraction) * porosity;
}

// A thin pore cannot hold an arbitrary volume: the concentration c is capped at half the
// aspect ratio when c * porosity exceeds the aspect ratio (NaN never caps).  capped collects
// whether it was.
template <class T, class M>
T capped_concentration(T c, T porosity, double aspect_ratio, T half_aspect_ratio, M& capped) {
    const auto cap = exceeds(c * porosity, aspect_ratio);
    capped |= cap;
    return select(cap, half_aspect_ratio, c);
}

}  // namespace zelvix

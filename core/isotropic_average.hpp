#pragma once
// Isotropic orientation average of a transversely isotropic tensor about x3 (Kelvin form),
// over any arithmetic.

#include "core/live_entries.hpp"

namespace zelvix {

// lambda_bar and m_bar of the average from (0,0) = a, (0,1) = p, (0,2) = q, (2,2) = z and
// (3,3) = w; m_bar is twice the averaged shear modulus, as the shear diagonal holds 2 mu.
template <class T>
void isotropic_average_moduli(T a, T p, T q, T z, T w, T& lambda_bar, T& m_bar) {
    lambda_bar = (a + z + 5.0 * p + 8.0 * q - 2.0 * w) / 15.0;
    m_bar = 2.0 * ((7.0 * a + 2.0 * z - 5.0 * p - 4.0 * q + 6.0 * w) / 30.0);
}

// Written into avg (which may not be t).
template <class T>
void isotropic_average(const live_of<T>& t, live_of<T>& avg) {
    T lambda_bar, m_bar;
    isotropic_average_moduli(t.n[0][0], t.n[0][1], t.n[0][2], t.n[2][2], t.s[0], lambda_bar, m_bar);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) avg.n[r][c] = (r == c) ? lambda_bar + m_bar : lambda_bar;
    for (int k = 0; k < 3; ++k) avg.s[k] = m_bar;
}

template <class T>
live_of<T> isotropic_average(const live_of<T>& t) {
    live_of<T> avg;
    isotropic_average(t, avg);
    return avg;
}

}  // namespace zelvix

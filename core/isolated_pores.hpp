#pragma once
// Transition tensor of a family of fluid-filled (isolated) spheroidal pores, over any
// arithmetic: t = C1 (I - G C1)^-1 with C1 = C_fluid - C0 the stiffness contrast of the fluid
// (bulk modulus Kf, no shear) against the host, G the family's Green's tensor.

#include "core/live_entries.hpp"

namespace zelvix {

// C1 on the normal block: Kf - C0(r, c).
template <class T>
void fluid_contrast(T fluid_bulk, const T (&host)[3][3], T (&c1)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) c1[r][c] = fluid_bulk - host[r][c];
}

// The normal block by the closed 3x3 inverse; on the shear diagonal C1 = -c for a fluid
// without shear stiffness, so C1 / (1 - G C1) = -c / (c g + 1).
template <class T, class F>
live_of<T> isolated_transition_tensor(const live_of<T>& green, const T (&c1)[3][3], const T (&host_shear)[3],
                                      F& flag) {
    T gc1[3][3], m[3][3], m_inv[3][3];
    block_product(green.n, c1, gc1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = ((r == c) ? 1.0 : 0.0) - gc1[r][c];
    block_inverse(m, m_inv, flag);
    live_of<T> t;
    block_product(c1, m_inv, t.n);
    for (int k = 0; k < 3; ++k) t.s[k] = -host_shear[k] / (host_shear[k] * green.s[k] + 1.0);
    return t;
}

}  // namespace zelvix

#pragma once
// The dry (empty) cavity of a connected pore family, over any arithmetic: its compliance K,
// its transition tensor D and the fluid-coupling tensor X of the flow model.

#include "core/live_entries.hpp"

namespace zelvix {

// From the family's Green's tensor G and the host's stiffness C0 and compliance S0 (normal
// blocks and shear diagonals):
//   K = (I + G C0)^-1 S0,   D = G^-1 (K C0 - I) = -C0 (I + G C0)^-1,
//   X = D S0 J S0 D on the normal block, X(p, q) = u_p v_q with u the row sums of D S0 and
//   v the column sums of S0 D (X vanishes on the shear diagonal),
// and trace, the sum of K's normal block.
template <class T, class F>
void dry_cavity(const live_of<T>& green, const T (&stiff)[3][3], const T (&stiff_shear)[3], const T (&comp)[3][3],
                const T (&comp_shear)[3], live_of<T>& dry, T (&flow)[3][3], T& trace, F& flag) {
    T n_mat[3][3], n_inv[3][3], g_inv[3][3], k_n[3][3], kc[3][3], ds[3][3], sd[3][3];
    block_product(green.n, stiff, n_mat);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) n_mat[r][c] = ((r == c) ? 1.0 : 0.0) + n_mat[r][c];
    block_inverse(n_mat, n_inv, flag);
    block_product(n_inv, comp, k_n);
    T k_shear[3];
    for (int k = 0; k < 3; ++k) k_shear[k] = comp_shear[k] / (stiff_shear[k] * green.s[k] + 1.0);

    block_inverse(green.n, g_inv, flag);
    block_product(k_n, stiff, kc);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) kc[r][c] = kc[r][c] - ((r == c) ? 1.0 : 0.0);
    block_product(g_inv, kc, dry.n);
    for (int k = 0; k < 3; ++k) dry.s[k] = (stiff_shear[k] * k_shear[k] - 1.0) / green.s[k];

    block_product(dry.n, comp, ds);
    block_product(comp, dry.n, sd);
    for (int p = 0; p < 3; ++p) {
        const T u = ds[p][0] + ds[p][1] + ds[p][2];
        for (int q = 0; q < 3; ++q) flow[p][q] = u * (sd[0][q] + sd[1][q] + sd[2][q]);
    }
    trace = ((k_n[0][0] + k_n[0][1] + k_n[0][2]) + (k_n[1][0] + k_n[1][1] + k_n[1][2])) + k_n[2][0] + k_n[2][1] +
            k_n[2][2];
}

}  // namespace zelvix

#pragma once
// The effective stiffness C0 + T (I + G0 T)^-1 of the rock, T the total transition tensor of
// its pores and G0 the sphere's Green's tensor (the spatial distribution of the pores).

#include "core/live_entries.hpp"
#include "core/scalar_arithmetic.hpp"

namespace zelvix {

// The entries of the effective stiffness that are computed: all twelve live entries for the
// full stiffness, otherwise only those the velocities read, (0,0), (0,2) and (2,2) of the
// normal block and the shear entries 0 and 2 (C44 and C66).
inline bool computed_entry(bool full, int r, int c) { return full || (r == 0 && c != 1) || (r == 2 && c == 2); }
inline bool computed_shear_entry(bool full, int k) { return full || k != 1; }

// Real T (no connected pores) in closed block form: the batch kernel's real_effective_stiffness
// (core/lanes.hpp).  One sample inverts the whole 6x6 I + G0 T by LU decomposition instead,
// which rounds differently; the kernel sends the lanes where the two could differ by more than
// rounding (flag_if_ill_conditioned) to that path.
template <class T, class F>
void real_effective_stiffness_in_blocks(const live_of<T>& t, const live_of<T>& g0, const T (&host)[3][3],
                                        const T (&host_shear)[3], bool full, live_of<T>& eff, F& flag) {
    T gt[3][3], a[3][3], b[3][3];
    block_product(g0.n, t.n, gt);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = ((r == c) ? 1.0 : 0.0) + gt[r][c];
    block_inverse(a, b, flag);
    flag_if_ill_conditioned(a, flag);
    flag_if_ill_conditioned(1.0 + g0.s[0] * t.s[0], flag);
    flag_if_ill_conditioned(1.0 + g0.s[2] * t.s[2], flag);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (computed_entry(full, r, c))
                eff.n[r][c] = host[r][c] + (t.n[r][0] * b[0][c] + t.n[r][1] * b[1][c] + t.n[r][2] * b[2][c]);
    for (int k = 0; k < 3; ++k)
        if (computed_shear_entry(full, k)) eff.s[k] = host_shear[k] + t.s[k] * (1.0 / (1.0 + g0.s[k] * t.s[k]));
}

// Complex T1, block by block: the closed 3x3 inverse on the normal block, a quotient per entry
// of the shear diagonal.
template <class C, class T, class F>
void effective_stiffness_of(const live_of<C>& t1, const live_of<T>& g0, const T (&host)[3][3],
                            const T (&host_shear)[3], bool full, live_of<C>& eff, F& flag) {
    C p_mat[3][3];
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p) {
            const C sum = g0.n[p][0] * t1.n[0][q] + g0.n[p][1] * t1.n[1][q] + g0.n[p][2] * t1.n[2][q];
            p_mat[p][q] = ((p == q) ? 1.0 : 0.0) + sum;
        }
    C p_inv[3][3];
    block_inverse(p_mat, p_inv, flag);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (computed_entry(full, r, c)) {
                const C x = t1.n[r][0] * p_inv[0][c] + t1.n[r][1] * p_inv[1][c] + t1.n[r][2] * p_inv[2][c];
                eff.n[r][c] = host[r][c] + x;
            }
    for (int k = 0; k < 3; ++k)
        if (computed_shear_entry(full, k)) eff.s[k] = host_shear[k] + quotient(t1.s[k], 1.0 + t1.s[k] * g0.s[k], flag);
}

}  // namespace zelvix

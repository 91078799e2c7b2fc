#pragma once
// Live entries of a transversely isotropic tensor about x3 in the Kelvin form (the normal
// block and the shear diagonal) and the 3x3 block algebra on them, over any arithmetic: a
// double or std::complex<double> for one sample, SIMD lanes in the batch kernel.
//
// block_inverse calls reciprocal(det, flag), found for the arithmetic in use: a true division
// for one sample, a flagged quotient in the lanes.

namespace zelvix {

// Live entries of a transversely isotropic tensor about x3: normal block and shear diagonal.
template <class E>
struct live_of {
    E n[3][3];
    E s[3];
};

// sum += w t on a normal block.
template <class E, class W, class T>
void add_weighted(E (&sum)[3][3], W w, const T (&t)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum[r][c] += w * t[r][c];
}

// sum += w t on the 12 live entries.
template <class E, class W, class T>
void add_weighted(live_of<E>& sum, W w, const live_of<T>& t) {
    add_weighted(sum.n, w, t.n);
    for (int k = 0; k < 3; ++k) sum.s[k] += w * t.s[k];
}

// p = a b, each entry summed left to right, (a0 b0 + a1 b1) + a2 b2.
template <class E, class F, class P>
void block_product(const E (&a)[3][3], const F (&b)[3][3], P (&p)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

// Closed 3x3 inverse: adjugate times one reciprocal of the determinant (expanded along the
// first column), real or complex.
template <class E, class F>
void block_inverse(const E (&m)[3][3], E (&inv)[3][3], F& flag) {
    const E a00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const E a01 = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    const E a02 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    const E a10 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const E a11 = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    const E a12 = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    const E a20 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const E a21 = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    const E a22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const E det = m[0][0] * a00 + m[1][0] * a01 + m[2][0] * a02;
    const E d = reciprocal(det, flag);
    inv[0][0] = a00 * d, inv[0][1] = a01 * d, inv[0][2] = a02 * d;
    inv[1][0] = a10 * d, inv[1][1] = a11 * d, inv[1][2] = a12 * d;
    inv[2][0] = a20 * d, inv[2][1] = a21 * d, inv[2][2] = a22 * d;
}

}  // namespace zelvix

#pragma once
// Six-by-six tensors in the Kelvin (Mandel) normalised form.
//
// Index order 11, 22, 33, 23, 13, 12; entry (r, c) of the normal block holds X_iijj,
// the shear diagonal (3,3), (4,4), (5,5) holds 2*X_2323, 2*X_1313, 2*X_1212.  In this
// form the plain 6x6 product is the double contraction and the matrix inverse is the
// tensor inverse.  Every tensor the model forms is zero outside the 12 "live" entries
// (normal block plus shear diagonal); the symmetry axis of every spheroid is x3.

#include <Eigen/Core>
#include <Eigen/LU>
#include <Eigen/StdVector>

#include <complex>
#include <vector>

#include "core/live_entries.hpp"

namespace zelvix {

using complex_t = std::complex<double>;

// Eigen's fixed-size matrices are column-major: entry (r, c) sits at position r + 6*c.
using tensor6 = Eigen::Matrix<double, 6, 6>;
using tensor6c = Eigen::Matrix<complex_t, 6, 6>;
using block3 = Eigen::Matrix<double, 3, 3>;
using block3c = Eigen::Matrix<complex_t, 3, 3>;

// Growable sequence of tensors with 16-byte aligned elements.
using tensor6_sequence = std::vector<tensor6, Eigen::aligned_allocator<tensor6>>;

inline tensor6 zero_tensor6() { return tensor6::Zero(); }
inline tensor6c zero_tensor6c() { return tensor6c::Zero(); }
inline tensor6 identity_tensor6() { return tensor6::Identity(); }

// Isotropic tensor from its three distinct live values (for a stiffness: lambda + 2 mu,
// lambda, 2 mu).  All other entries are zero.
tensor6 isotropic_tensor6(double normal_diagonal, double normal_off_diagonal, double shear_diagonal);

// General dense inverse: LU decomposition with partial pivoting (Eigen's 6x6 inverse).
// No singularity test: a zero pivot leaves inf/NaN entries.
inline tensor6 inverse(const tensor6& t) { return t.inverse(); }

// Isotropic orientation average of a transversely isotropic tensor about x3.  Reads only
// (0,0), (0,1), (0,2), (2,2) and (3,3).
tensor6 isotropic_average(const tensor6& t);

// Closed-form inverse of a 3x3 normal block: adjugate times one reciprocal of the
// determinant (expanded along the first column).  No pivoting, no determinant test.
template <class Scalar>
Eigen::Matrix<Scalar, 3, 3> normal_block_inverse(const Eigen::Matrix<Scalar, 3, 3>& m) {
    const Scalar a00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const Scalar a01 = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    const Scalar a02 = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    const Scalar a10 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    const Scalar a11 = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    const Scalar a12 = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    const Scalar a20 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    const Scalar a21 = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    const Scalar a22 = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    const Scalar det = m(0, 0) * a00 + m(1, 0) * a01 + m(2, 0) * a02;
    const Scalar d = Scalar(1.0) / det;
    Eigen::Matrix<Scalar, 3, 3> inv;
    inv << a00 * d, a01 * d, a02 * d,
           a10 * d, a11 * d, a12 * d,
           a20 * d, a21 * d, a22 * d;
    return inv;
}

// 3x3 product with each entry summed left to right, (a0*b0 + a1*b1) + a2*b2, so that the
// rounding follows the written formulas and does not depend on Eigen's kernel choice.
template <class L, class R>
auto product3(const Eigen::Matrix<L, 3, 3>& a, const Eigen::Matrix<R, 3, 3>& b) {
    using result_scalar = decltype(L() * R());
    Eigen::Matrix<result_scalar, 3, 3> p;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            p(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c);
    return p;
}

inline block3 normal_block(const tensor6& t) { return t.topLeftCorner<3, 3>(); }

// The 12 live entries of t, and the tensor with these live entries (zero elsewhere).
live_of<double> live_entries(const tensor6& t);
tensor6 tensor6_of(const live_of<double>& live);

// The normal block of t as an array, for the formulas written over any arithmetic.
void normal_block_entries(const tensor6& t, double (&block)[3][3]);

}  // namespace zelvix

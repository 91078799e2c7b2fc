#pragma once
// Six-by-six tensors in the Kelvin (Mandel) normalised form, as Eigen matrices.
//
// Index order 11, 22, 33, 23, 13, 12; entry (r, c) of the normal block holds X_iijj,
// the shear diagonal (3,3), (4,4), (5,5) holds 2*X_2323, 2*X_1313, 2*X_1212.  In this
// form the plain 6x6 product is the double contraction and the matrix inverse is the
// tensor inverse.  Every tensor the model forms is zero outside the 12 "live" entries
// (normal block plus shear diagonal; core/live_entries.hpp computes on those alone); the
// symmetry axis of every spheroid is x3.  The full 6x6 form serves the pivoted LU
// decompositions of one sample (core/scalar_arithmetic.cpp).

#include <Eigen/Core>
#include <Eigen/LU>

#include "core/live_entries.hpp"

namespace zelvix {

// Eigen's fixed-size matrices are column-major: entry (r, c) sits at position r + 6*c.
using tensor6 = Eigen::Matrix<double, 6, 6>;

// Isotropic tensor from its three distinct live values (for a stiffness: lambda + 2 mu,
// lambda, 2 mu).  All other entries are zero.
tensor6 isotropic_tensor6(double normal_diagonal, double normal_off_diagonal, double shear_diagonal);

// General dense inverse: LU decomposition with partial pivoting (Eigen's 6x6 inverse).
// No singularity test: a zero pivot leaves inf/NaN entries.
inline tensor6 inverse(const tensor6& t) { return t.inverse(); }

// The 12 live entries of t, and the tensor with these live entries (zero elsewhere).
live_of<double> live_entries(const tensor6& t);
tensor6 tensor6_of(const live_of<double>& live);

}  // namespace zelvix

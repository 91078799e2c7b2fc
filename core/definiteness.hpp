#pragma once
// Positive definiteness of the real part of a transversely isotropic stiffness (Kelvin form).

namespace zelvix {

// Its normal block has the eigenvalues C11 - C12 = W66 and those of [[C11 + C12, sqrt2 C13],
// [sqrt2 C13, C33]], and the shear entries W44, W66 must be positive too (C12 = C11 - W66,
// W44 = 2 C44, W66 = 2 C66).  Arguments are the real parts of C11, C33, C13, W44, W66: doubles
// (the answer a bool) or lanes (a lane mask).  NaN is never definite.
template <class V>
auto positive_definite(V c11, V c33, V c13, V w44, V w66) -> decltype(w44 > 0.0) {
    const V sum12 = 2.0 * c11 - w66;
    return (w44 > 0.0) & (w66 > 0.0) & (sum12 > 0.0) & (c33 > 0.0) & (sum12 * c33 > 2.0 * (c13 * c13));
}

}  // namespace zelvix

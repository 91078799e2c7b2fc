#pragma once
// Attenuation of plane waves in a transversely isotropic (about x3) medium with a complex
// stiffness: 1/Q = Im M / Re M of the complex plane-wave moduli.  A template over the
// arithmetic: one sample (std::complex<double>) or SIMD lanes in the batch kernel.

#include "core/scalar_arithmetic.hpp"

namespace zelvix {

template <class T>
struct inverse_quality_set {
    T p, sv, sh;
};

// From C11, C33, C13 and the Kelvin shear entries W44 = 2 C44, W66 = 2 C66, with ss = sin^2
// theta and cc = cos^2 theta, theta from x3:
//   M_SH = C66 s^2 + C44 c^2
//   M_P,SV = (C11 s^2 + C33 c^2 + C44 +- sqrt(((C11 - C44) s^2 - (C33 - C44) c^2)^2
//                                              + 4 (C13 + C44)^2 s^2 c^2)) / 2
// with the principal complex square root.  Loss gives Im M >= 0 in the model's convention.
template <class C, class T, class F>
inverse_quality_set<T> inverse_quality_of(C c11, C c33, C c13, C w44, C w66, T ss, T cc, F& flag) {
    const C c44 = 0.5 * w44, c66 = 0.5 * w66;
    const C m_sh = c66 * ss + c44 * cc;
    const C e = (c11 - c44) * ss - (c33 - c44) * cc;
    const C k = c13 + c44;
    const C root = principal_sqrt(e * e + 4.0 * (k * k) * (ss * cc), flag);
    const C base = (c11 * ss + c33 * cc) + c44;
    const C m_p = 0.5 * (base + root), m_sv = 0.5 * (base - root);
    return {imag_part(m_p) / real_part(m_p), imag_part(m_sv) / real_part(m_sv), imag_part(m_sh) / real_part(m_sh)};
}

}  // namespace zelvix

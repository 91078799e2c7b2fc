#pragma once
// Phase velocities and Thomsen parameters of a transversely isotropic (about x3) medium from
// the moduli C11, C33, C13 and the Kelvin shear entries W44 = 2 C44, W66 = 2 C66, complex or
// real.  Templates over the arithmetic: one sample (double, std::complex<double>) or SIMD
// lanes in the batch kernel; principal_sqrt, reciprocal, real_part and fourth_power are the
// primitives of the arithmetic in use, and flag collects the lanes the kernel cannot vouch for.

#include <cmath>

#include "core/scalar_arithmetic.hpp"

namespace zelvix {

// Phase velocity of a modulus m in a medium of density r: 1 / Re(1 / sqrt(m / r)), principal
// complex root; for a real positive m it reduces exactly to 1 / (1 / sqrt(m / r)).
template <class M, class T, class F>
T phase_velocity(M m, T r, F& flag) {
    return 1.0 / real_part(reciprocal(principal_sqrt(m / r, flag), flag));
}

template <class T>
struct phase_velocity_set {
    T vp, vsv, vsh;              // at the angle
    T m11, m33, m44, m66, k13;   // real moduli M = rho V^2 and the coupling modulus M13 + M44
};

// Velocities at the angle theta from x3, given by its sine, cosine and the sine of twice it.
template <class M, class T, class F>
phase_velocity_set<T> phase_velocities(M c11, M c33, M c13, M w44, M w66, T rho, T sin_theta, T cos_theta,
                                       T sin_2theta, F& flag) {
    using std::sqrt;
    const T two_rho = rho + rho;
    // Real moduli M = rho V^2 from the phase velocities of the complex moduli.
    const T v11 = phase_velocity(c11, rho, flag);
    const T v33 = phase_velocity(c33, rho, flag);
    const T v44 = phase_velocity(w44, two_rho, flag);
    const T v66 = phase_velocity(w66, two_rho, flag);
    phase_velocity_set<T> v;
    v.m11 = v11 * v11 * rho;
    v.m33 = v33 * v33 * rho;
    v.m44 = v44 * v44 * rho;
    v.m66 = v66 * v66 * rho;
    const T m11 = v.m11, m33 = v.m33, m44 = v.m44, m66 = v.m66;

    // Quasi-P velocity at 45 degrees:
    // 2 rho V^2 = (C11 + C33)/2 + C44 + sqrt(((C11 - C33)/2)^2 + (C13 + C44)^2).
    const M a = c13 + 0.5 * w44;
    const M b = 0.5 * (c11 - 0.5 * w44) - 0.5 * (c33 - 0.5 * w44);
    const M lambda = (0.5 * (w44 + (c33 + c11)) + principal_sqrt(a * a + b * b, flag)) / two_rho;
    const T v45 = 1.0 / real_part(reciprocal(principal_sqrt(lambda, flag), flag));

    // Real coupling modulus M13 from V45, inverting the 45-degree formula.
    const T disc = (4.0 * (rho * rho)) * fourth_power(v45, flag) - ((v45 * v45) * two_rho) * ((m11 + m33) + (m44 + m44)) +
                   (m11 + m44) * (m33 + m44);
    v.k13 = (sqrt(disc) - m44) + m44;

    const T ss = sin_theta * sin_theta, cc = cos_theta * cos_theta;
    const T p = (m11 * ss + m33 * cc) + m44;
    const T e = (m11 - m44) * ss - (m33 - m44) * cc;
    const T q = sqrt((sin_2theta * sin_2theta) * (v.k13 * v.k13) + e * e);
    v.vp = sqrt(p + q) * sqrt(1.0 / two_rho);
    v.vsv = sqrt(p - q) * sqrt(1.0 / two_rho);
    v.vsh = sqrt((m66 * ss + m44 * cc) / rho);
    return v;
}

template <class T>
struct thomsen_set {
    T gamma, delta, epsilon;
};

// Thomsen parameters from the real moduli of the velocities.
template <class T>
thomsen_set<T> thomsen_parameters(const phase_velocity_set<T>& v) {
    const T m33_minus_m44 = v.m33 - v.m44;
    thomsen_set<T> t;
    t.gamma = (v.m66 - v.m44) / (v.m44 + v.m44);
    t.delta = (v.k13 * v.k13 - m33_minus_m44 * m33_minus_m44) / (m33_minus_m44 * (v.m33 + v.m33));
    t.epsilon = (v.m11 - v.m33) / (v.m33 + v.m33);
    return t;
}

}  // namespace zelvix

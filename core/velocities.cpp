#include "core/velocities.hpp"

#include <cmath>

namespace zelvix {

double phase_velocity(complex_t m, double r) {
    const complex_t root = std::sqrt(m / r);
    const complex_t reciprocal = complex_t(1.0, 0.0) / root;
    return 1.0 / reciprocal.real();
}

void velocities_and_anisotropy(const tensor6c& stiffness, double density, double theta, double frequency,
                               effective_properties& result) {
    const double rho = density;
    const double two_rho = rho + rho;
    const complex_t c11 = stiffness(0, 0);
    const complex_t c33 = stiffness(2, 2);
    const complex_t c13 = stiffness(0, 2);
    const complex_t w44 = stiffness(3, 3);  // 2 C44 in the Kelvin form
    const complex_t w66 = stiffness(5, 5);  // 2 C66

    // Real moduli M = rho V^2 from the phase velocities of the complex moduli.
    const double v11 = phase_velocity(c11, rho);
    const double v33 = phase_velocity(c33, rho);
    const double v44 = phase_velocity(w44, two_rho);
    const double v66 = phase_velocity(w66, two_rho);
    const double m11 = v11 * v11 * rho;
    const double m33 = v33 * v33 * rho;
    const double m44 = v44 * v44 * rho;
    const double m66 = v66 * v66 * rho;

    // Complex quasi-P velocity at 45 degrees:
    // 2 rho V^2 = (C11 + C33)/2 + C44 + sqrt(((C11 - C33)/2)^2 + (C13 + C44)^2).
    const complex_t a = c13 + 0.5 * w44;
    const complex_t b = 0.5 * (c11 - 0.5 * w44) - 0.5 * (c33 - 0.5 * w44);
    const complex_t a2 = a * a;
    const complex_t b2 = b * b;
    const complex_t lambda = ((w44 + (c33 + c11)) * 0.5 + std::sqrt(a2 + b2)) / two_rho;
    const double v45 = 1.0 / (complex_t(1.0, 0.0) / std::sqrt(lambda)).real();

    // Real coupling modulus M13 from V45, inverting the 45-degree formula.
    const double disc = (4.0 * (rho * rho)) * std::pow(v45, 4.0) -
                        ((v45 * v45) * two_rho) * ((m11 + m33) + (m44 + m44)) + (m11 + m44) * (m33 + m44);
    const double m13 = std::sqrt(disc) - m44;
    const double k13 = m13 + m44;

    double s = 0.0, c = 0.0;
    ::sincos(theta, &s, &c);
    const double s2 = std::sin(theta + theta);
    const double ss = s * s;
    const double cc = c * c;

    const double p = (m11 * ss + m33 * cc) + m44;
    const double e = (m11 - m44) * ss - (m33 - m44) * cc;
    const double q = std::sqrt((s2 * s2) * (k13 * k13) + e * e);

    result.vp = std::sqrt(p + q) * std::sqrt(1.0 / two_rho);
    result.vsv = std::sqrt(p - q) * std::sqrt(1.0 / two_rho);
    result.vsh = std::sqrt((m66 * ss + m44 * cc) / rho);
    result.frequency = frequency;
    result.density = rho;
    result.gamma = (m66 - m44) / (m44 + m44);
    result.delta = (k13 * k13 - (m33 - m44) * (m33 - m44)) / ((m33 - m44) * (m33 + m33));
    result.epsilon = (m11 - m33) / (m33 + m33);
}

}  // namespace zelvix

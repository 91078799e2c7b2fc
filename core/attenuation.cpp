#include "core/attenuation.hpp"

#include <cmath>

namespace zelvix {

inverse_quality inverse_quality_factors(const tensor6c& stiffness, double theta) {
    const complex_t c11 = stiffness(0, 0), c33 = stiffness(2, 2), c13 = stiffness(0, 2);
    const complex_t c44 = 0.5 * stiffness(3, 3), c66 = 0.5 * stiffness(5, 5);
    double s = 0.0, c = 0.0;
    ::sincos(theta, &s, &c);
    const double ss = s * s, cc = c * c;
    const complex_t m_sh = c66 * ss + c44 * cc;
    const complex_t e = (c11 - c44) * ss - (c33 - c44) * cc;
    const complex_t k = c13 + c44;
    const complex_t root = std::sqrt(e * e + 4.0 * (k * k) * (ss * cc));
    const complex_t base = (c11 * ss + c33 * cc) + c44;
    const complex_t m_p = 0.5 * (base + root), m_sv = 0.5 * (base - root);
    return {m_p.imag() / m_p.real(), m_sv.imag() / m_sv.real(), m_sh.imag() / m_sh.real()};
}

}  // namespace zelvix

#include "core/tensor6.hpp"

namespace zelvix {

tensor6 isotropic_tensor6(double normal_diagonal, double normal_off_diagonal, double shear_diagonal) {
    tensor6 t = tensor6::Zero();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t(r, c) = (r == c) ? normal_diagonal : normal_off_diagonal;
    for (int k = 3; k < 6; ++k) t(k, k) = shear_diagonal;
    return t;
}

tensor6 isotropic_average(const tensor6& t) {
    const double a = t(0, 0), p = t(0, 1), q = t(0, 2), z = t(2, 2), w = t(3, 3);
    const double lambda_bar = (a + z + 5.0 * p + 8.0 * q - 2.0 * w) / 15.0;
    // m_bar is twice the averaged shear modulus, as the shear diagonal holds 2*mu.
    const double m_bar = 2.0 * ((7.0 * a + 2.0 * z - 5.0 * p - 4.0 * q + 6.0 * w) / 30.0);
    return isotropic_tensor6(lambda_bar + m_bar, lambda_bar, m_bar);
}

}  // namespace zelvix

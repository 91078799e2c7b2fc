/*
 * Converts between full 6x6 tensors and their 12 live entries, and builds isotropic tensors from
 * three values. Entries outside the live set are dropped on extraction and come back as zero, so a
 * round trip preserves only tensors of that shape.
 */
#include "core/tensor6.hpp"

#include "core/isotropic_average.hpp"

namespace zelvix {

tensor6 isotropic_tensor6(double normal_diagonal, double normal_off_diagonal, double shear_diagonal) {
    tensor6 t = tensor6::Zero();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t(r, c) = (r == c) ? normal_diagonal : normal_off_diagonal;
    for (int k = 3; k < 6; ++k) t(k, k) = shear_diagonal;
    return t;
}

live_of<double> live_entries(const tensor6& t) {
    live_of<double> live;
    normal_block_entries(t, live.n);
    for (int k = 0; k < 3; ++k) live.s[k] = t(3 + k, 3 + k);
    return live;
}

tensor6 tensor6_of(const live_of<double>& live) {
    tensor6 t = tensor6::Zero();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t(r, c) = live.n[r][c];
    for (int k = 0; k < 3; ++k) t(3 + k, 3 + k) = live.s[k];
    return t;
}

void normal_block_entries(const tensor6& t, double (&block)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) block[r][c] = t(r, c);
}

tensor6 isotropic_average(const tensor6& t) {
    double lambda_bar, m_bar;
    // Two moduli fix the averaged tensor. m_bar takes the 2 mu place of the Kelvin shear diagonal,
    // so lambda_bar = 10 and m_bar = 8 give a normal diagonal of 18.
    isotropic_average_moduli(t(0, 0), t(0, 1), t(0, 2), t(2, 2), t(3, 3), lambda_bar, m_bar);
    return isotropic_tensor6(lambda_bar + m_bar, lambda_bar, m_bar);
}

}  // namespace zelvix

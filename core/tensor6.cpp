/*
 * Moves between full 6x6 tensors and their 12 live entries, the normal block and the shear
 * diagonal. tensor6_of undoes live_entries only for a tensor that is zero elsewhere, because
 * live_entries drops the other 24 entries.
 */
#include "core/tensor6.hpp"


namespace zelvix {

tensor6 isotropic_tensor6(double normal_diagonal, double normal_off_diagonal, double shear_diagonal) {
    // Zeroed first, since the loops set only 12 of the 36 entries.
    tensor6 t = tensor6::Zero();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t(r, c) = (r == c) ? normal_diagonal : normal_off_diagonal;
    for (int k = 3; k < 6; ++k) t(k, k) = shear_diagonal;
    return t;
}

live_of<double> live_entries(const tensor6& t) {
    live_of<double> live;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) live.n[r][c] = t(r, c);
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

}  // namespace zelvix

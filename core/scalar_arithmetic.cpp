/*
 * Works on dense 6x6 tensors, inverted whole, and hands back only the live entries: the normal
 * block and the shear diagonal.
 */
#include "core/scalar_arithmetic.hpp"

#include "core/tensor6.hpp"

namespace zelvix {

void host_compliance(double diag, double off, double shear, double (&comp)[3][3], double (&comp_shear)[3], no_flags&) {
    const tensor6 s0 = inverse(isotropic_tensor6(diag, off, shear));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) comp[r][c] = s0(r, c);
    // Shear follows the normal block on the diagonal: k = 2 reads s0(5, 5).
    for (int k = 0; k < 3; ++k) comp_shear[k] = s0(3 + k, 3 + k);
}

void real_effective_stiffness(const live_of<double>& t, const live_of<double>& g0, const double (&host)[3][3],
                              const double (&host_shear)[3], bool, live_of<double>& eff, no_flags&) {
    live_of<double> host_live;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) host_live.n[r][c] = host[r][c];
    for (int k = 0; k < 3; ++k) host_live.s[k] = host_shear[k];
    const tensor6 c0 = tensor6_of(host_live);
    const tensor6 green = tensor6_of(g0);
    const tensor6 isolated_sum = tensor6_of(t);
    const tensor6 a = tensor6::Identity() + green * isolated_sum;
    const tensor6 b = inverse(a);
    // The sum stays left of the inverse, as 6x6 products need not commute.
    const tensor6 p = isolated_sum * b;
    // Evaluates the Eigen sum into a tensor6 before its live entries are taken.
    eff = live_entries(tensor6(c0 + p));
}

}  // namespace zelvix

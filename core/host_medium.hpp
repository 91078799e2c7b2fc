#pragma once
// The isotropic host (the mineral) in the Kelvin form: its stiffness from the mineral's moduli
// through its velocities, its compliance, its Poisson ratio and its bulk modulus as the flow
// model recovers it.  Templates over the arithmetic (a double for one sample, SIMD lanes in the
// batch kernel).

#include <cmath>

#include "core/constants.hpp"

namespace zelvix {

// Stiffness of the isotropic host in its three distinct values, and the velocities they come from.
template <class T>
struct isotropic_host {
    T vs, vp;     // shear and compressional velocities, m/s
    T diag;       // lambda + 2 mu = rho vp^2
    T off;        // lambda = rho (vp^2 - 2 vs^2)
    T shear;      // 2 mu = 2 rho vs^2
};

template <class T>
isotropic_host<T> isotropic_host_of(T bulk_modulus, T shear_modulus, T density) {
    using std::sqrt;
    isotropic_host<T> h;
    h.vs = sqrt(shear_modulus / density);
    h.vp = sqrt((four_thirds * shear_modulus + bulk_modulus) / density);
    const T vs2 = h.vs * h.vs;
    h.diag = density * (h.vp * h.vp);
    h.off = density * (h.vp * h.vp - 2.0 * vs2);
    h.shear = (density + density) * vs2;
    return h;
}

// Poisson ratio from lambda + 2 mu and 2 mu.
template <class T>
T poisson_ratio_of(T diag, T shear) {
    const T bulk = diag - four_thirds * (0.5 * shear);
    return (1.5 * bulk - 0.5 * shear) / (3.0 * bulk + 0.5 * shear);
}

// Bulk modulus K0 = (lambda + 2 mu) - 4/3 rho0 vs0^2.
template <class T>
T host_bulk_modulus(T diag, T density, T vs) {
    return diag - (four_thirds * density) * (vs * vs);
}

// Compliance of the isotropic host in closed form: its normal block, a on the diagonal and b
// off it, inverts to (a + b, -b) / ((a - b)(a + 2b)), its shear entry c to 1 / c.  The batch
// kernel's form (host_compliance in core/lanes.hpp); a nearly singular host (eigenvalues
// a - b = 2 mu and a + 2b = 3 K) is flagged there, for the LU decomposition of one sample.
template <class T, class F>
void compliance_in_closed_form(T diag, T off, T shear, T (&comp)[3][3], T (&comp_shear)[3], F& flag) {
    flag_if_ill_conditioned(diag - off, diag + 2.0 * off, flag);
    const T den = (diag - off) * (diag + 2.0 * off);
    const T comp_diag = (diag + off) / den;
    const T comp_off = -off / den;
    const T comp_s = 1.0 / shear;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) comp[r][c] = (r == c) ? comp_diag : comp_off;
    for (int k = 0; k < 3; ++k) comp_shear[k] = comp_s;
}

// The host as the stages read it: stiffness C0 and compliance S0 on their live entries (normal
// block and shear diagonal), the Poisson ratio, and the velocities and moduli it comes from.
// The compliance is a primitive of the arithmetic (host_compliance): closed form in the lanes,
// the LU decomposition of the 6x6 stiffness for one sample, which round differently.
template <class T>
struct host_tensors {
    isotropic_host<T> moduli;
    T stiff[3][3], stiff_shear[3];
    T comp[3][3], comp_shear[3];
    T nu;
};

template <class T, class F>
host_tensors<T> host_tensors_of(T bulk_modulus, T shear_modulus, T density, F& flag) {
    host_tensors<T> h;
    h.moduli = isotropic_host_of(bulk_modulus, shear_modulus, density);
    const isotropic_host<T>& m = h.moduli;
    host_compliance(m.diag, m.off, m.shear, h.comp, h.comp_shear, flag);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) h.stiff[r][c] = (r == c) ? m.diag : m.off;
    for (int k = 0; k < 3; ++k) h.stiff_shear[k] = m.shear;
    h.nu = poisson_ratio_of(m.diag, m.shear);
    return h;
}

}  // namespace zelvix

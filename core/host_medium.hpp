#pragma once
// The isotropic host (the mineral) in the Kelvin form: its stiffness from the mineral's moduli
// through its velocities, its Poisson ratio and its bulk modulus as the flow model recovers it.
// Templates over the arithmetic (a double, or SIMD lanes in the batch kernel).  The compliance
// is not here: one sample inverts the 6x6 stiffness by LU decomposition, the kernel uses the
// closed block form, and the two round differently.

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

}  // namespace zelvix

#pragma once
// Fluid exchange between connected pores, over any arithmetic: the flow coefficient gamma of
// a family, its relaxation weight, the coupling scalar theta with the Darcy term and the total
// transition tensor T1.  Quotients go through the primitives of the arithmetic in use
// (core/scalar_arithmetic.hpp for one sample, core/lanes.hpp in the batch kernel): the
// relaxation factor of a family is a divisor prepared once for its many quotients.

#include "core/live_entries.hpp"
#include "core/scalar_arithmetic.hpp"

namespace zelvix {

// 1 - Kf / Ks, Ks the host's bulk modulus.
template <class T>
T drained_ratio(T fluid_bulk, T host_bulk) {
    return 1.0 - fluid_bulk / host_bulk;
}

// gamma_i = Kf s_i + (1 - Kf / Ks), s_i the sum of the dry compliance's normal block.
template <class T>
T flow_gamma(T fluid_bulk, T trace, T drained) {
    return fluid_bulk * trace + drained;
}

// The relaxation factor 1 + i omega gamma_i tau_i of a family, as a divisor.
template <class T, class F>
auto relaxation_of(T omega, T gamma, double tau, F& flag) {
    return relaxation_divisor(omega * gamma * tau, flag);
}

// w_i = c_i / (1 + i omega gamma_i tau_i).
template <class T, class Divisor, class F>
auto relaxation_weight(T concentration, const Divisor& relaxation, F& flag) {
    return quotient(as_complex(concentration), relaxation, flag);
}

// Darcy term (k^2 / omega) r Kf with k the host's shear wavenumber and r = permeability /
// viscosity: it grows with frequency as omega r / Vs^2 and enters Q's imaginary part only.
template <class T>
T darcy_term(T wavenumber, T omega, T darcy_ratio, T fluid_bulk) {
    return ((wavenumber * wavenumber) / omega) * darcy_ratio * fluid_bulk;
}

// theta = Kf / Q with Q = (1 - Kf/Ks) A + Kf B - i darcy, A = sum w_i, B = sum w_i s_i.
template <class C, class T>
C coupling_denominator(C a_sum, C b_sum, T fluid_bulk, T drained, T darcy) {
    return drained * a_sum + fluid_bulk * b_sum - imaginary(darcy);
}

template <class C, class T, class F>
C coupling_theta_of(C a_sum, C b_sum, T fluid_bulk, T drained, T darcy, F& flag) {
    return quotient(as_complex(fluid_bulk), coupling_denominator(a_sum, b_sum, fluid_bulk, drained, darcy), flag);
}

// sigma^2 with sigma the row sum of S0's normal block: S0 J S0 = sigma^2 J for the isotropic host.
template <class T>
T compliance_row_sum_squared(const T (&comp)[3][3]) {
    const T sigma = comp[0][0] + comp[0][1] + comp[0][2];
    return sigma * sigma;
}

// T1 += c (D + (theta sigma^2 (D J) M_col + a X) / (1 + i omega gamma tau)) for one connected
// entry of concentration c, a = i omega tau Kf, with its dry tensor D and coupling tensor X
// (orientation treatment applied) and the column sums m_col of the weighted dry block M.
template <class C, class T, class Divisor, class F>
void add_connected_entry(live_of<C>& t1, const live_of<T>& dry, const live_of<T>& flow, T concentration,
                         const Divisor& relaxation, C a, T sigma2, const C (&m_col)[3], C theta, F& flag) {
    T s[3];
    for (int p = 0; p < 3; ++p) s[p] = sigma2 * (dry.n[p][0] + dry.n[p][1] + dry.n[p][2]);
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p) {
            const C t = quotient((theta * s[p]) * m_col[q] + a * flow.n[p][q], relaxation, flag);
            t1.n[p][q] += concentration * (dry.n[p][q] + t);
        }
    for (int k = 0; k < 3; ++k) {
        const C t = quotient(a * flow.s[k], relaxation, flag);
        t1.s[k] += concentration * (dry.s[k] + t);
    }
}

}  // namespace zelvix

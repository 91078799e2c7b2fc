#pragma once
// The arithmetic of one sample: a double, and std::complex<double> whose operators (the
// platform's complex multiplication and division) recover infinities and NaN as the C rules for
// complex numbers say.  The batch kernel has its own overloads of the same names on SIMD lanes
// (core/lanes.hpp); the stages (core/host_medium.hpp and the other stage headers) and the
// pipeline (core/sample_pipeline.hpp) are templates that call these names.
//
// Only the one-sample pipeline (core/sample_alone.cpp) calls these overloads.  The kernel's
// translation units, compiled for several instruction sets, see them through the stage headers
// but never use them, so no copy is compiled there; the two primitives that need Eigen are
// defined in core/scalar_arithmetic.cpp.

#include <cmath>
#include <complex>

#include "core/live_entries.hpp"

namespace zelvix {

// A sample computed alone needs no flags: its own arithmetic is the reference.
struct no_flags {};

inline double select(bool condition, double if_true, double if_false) { return condition ? if_true : if_false; }
inline bool exceeds(double a, double limit) { return a > limit; }
inline double value(double x) { return x; }
inline bool all_finite(double a, double b, double c, double d, double e) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e);
}

inline double real_part(double x) { return x; }
inline double real_part(std::complex<double> z) { return z.real(); }
inline double imag_part(std::complex<double> z) { return z.imag(); }
inline std::complex<double> as_complex(double x) { return std::complex<double>(x, 0.0); }
inline std::complex<double> imaginary(double y) { return std::complex<double>(0.0, y); }
// i y as the product of the imaginary unit and y.
inline std::complex<double> i_times(double y) { return std::complex<double>(0.0, 1.0) * y; }

inline double reciprocal(double x, no_flags&) { return 1.0 / x; }
inline std::complex<double> reciprocal(std::complex<double> z, no_flags&) { return std::complex<double>(1.0, 0.0) / z; }
inline std::complex<double> quotient(std::complex<double> a, std::complex<double> b, no_flags&) { return a / b; }
inline double principal_sqrt(double x, no_flags&) { return std::sqrt(x); }
inline std::complex<double> principal_sqrt(std::complex<double> z, no_flags&) { return std::sqrt(z); }
inline double fourth_power(double x, no_flags&) { return std::pow(x, 4.0); }

// A sample computed alone is its own reference: nothing to test.
inline void flag_if_ill_conditioned(const double (&)[3][3], no_flags&) {}
inline void flag_if_ill_conditioned(double, no_flags&) {}

// The relaxation factor 1 + i x of a pore family as the divisor of its quotients: the complex
// number itself, each quotient a true division.
inline std::complex<double> relaxation_divisor(double x, no_flags&) { return std::complex<double>(1.0, x); }

// The compliance of the isotropic host (stiffness lambda + 2 mu, lambda, 2 mu) on its live
// entries: the inverse of the 6x6 stiffness by LU decomposition with partial pivoting, as one
// sample has always computed it.  The batch kernel uses the closed form instead
// (compliance_in_closed_form), which rounds differently.
void host_compliance(double diag, double off, double shear, double (&comp)[3][3], double (&comp_shear)[3], no_flags&);

// The real effective stiffness C0 + T (I + G0 T)^-1 of a rock without connected pores: 6x6
// products and the 6x6 inverse of I + G0 T by LU decomposition with partial pivoting, the
// careful form for the samples the batch kernel's closed block form
// (real_effective_stiffness_in_blocks) cannot vouch for, and for every sample computed alone.
// Writes every live entry of eff.
void real_effective_stiffness(const live_of<double>& t, const live_of<double>& g0, const double (&host)[3][3],
                              const double (&host_shear)[3], bool full, live_of<double>& eff, no_flags&);

// The arithmetic of the pipeline for one sample.
struct scalar_arithmetic {
    using real = double;
    using complex = std::complex<double>;
    using mask = bool;
    using flags = no_flags;
    using divisor = std::complex<double>;
    static constexpr bool carries_derivative = false;
    // One sample takes the complex roots also for a real stiffness (no flow): they agree with
    // the real ones but where a radicand is negative, which gives infinity here (NaN in the
    // real root), as it always has.
    static constexpr bool real_roots_without_flow = false;
    static double constant(double x, double = 0.0) { return x; }
    // The sample's own value of a lane layout, the pointer already at its lane.
    static double lane_values(const double* values, double) { return values[0]; }
    static bool negate(bool b) { return !b; }
    // Without derivatives there is nothing to divide out: Q = 0 gives an infinite theta.
    static void divide_out_vanishing_coupling(complex&, complex (&)[3]) {}
};

}  // namespace zelvix

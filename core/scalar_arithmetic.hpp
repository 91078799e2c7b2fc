#pragma once
// The arithmetic primitives of the model's formulas for one sample: a double, and
// std::complex<double> whose operators (the platform's complex multiplication and division)
// recover infinities and NaN as the C rules for complex numbers say.  The batch kernel has its
// own overloads of the same names on SIMD lanes (core/lanes.hpp); the formulas themselves
// (core/host_medium.hpp and the other stage headers) are templates that call these names.
//
// Only the scalar pipeline calls these overloads.  The kernel's translation units, compiled
// for several instruction sets, see them through the stage headers but never use them, so no
// copy is compiled there.

#include <cmath>
#include <complex>

namespace zelvix {

// A sample computed alone needs no flags: its own arithmetic is the reference.
struct no_flags {};

inline double select(bool condition, double if_true, double if_false) { return condition ? if_true : if_false; }
inline bool exceeds(double a, double limit) { return a > limit; }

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

}  // namespace zelvix

#pragma once
// SIMD lanes for the batch kernel: a batch of doubles (R), the same with forward-mode
// derivatives (D), complex numbers over either (Cx), lane masks (lane_mask) and the lane versions of
// the arithmetic primitives the model's formulas call (quotients, square roots, powers).
//
// Not a standalone header: core/batch_kernel.cpp includes it inside its per-instruction-set
// unnamed namespace, after defining ZELVIX_BATCH_LANES, so that every copy of the kernel has
// its own lane types and no inline code is shared between the copies.

constexpr int W = ZELVIX_BATCH_LANES;
static_assert(W <= batch_stride, "a batch holds at most batch_stride samples");
typedef double lane_doubles __attribute__((vector_size(W * sizeof(double))));
typedef long long lane_mask __attribute__((vector_size(W * sizeof(long long))));

// A batch of doubles.
struct R {
    lane_doubles v;
};

inline R operator+(R a, R b) { return {a.v + b.v}; }
inline R operator-(R a, R b) { return {a.v - b.v}; }
inline R operator*(R a, R b) { return {a.v * b.v}; }
inline R operator/(R a, R b) { return {a.v / b.v}; }
inline R operator+(R a, double b) { return {a.v + b}; }
inline R operator-(R a, double b) { return {a.v - b}; }
inline R operator*(R a, double b) { return {a.v * b}; }
inline R operator/(R a, double b) { return {a.v / b}; }
inline R operator+(double a, R b) { return {a + b.v}; }
inline R operator-(double a, R b) { return {a - b.v}; }
inline R operator*(double a, R b) { return {a * b.v}; }
inline R operator/(double a, R b) { return {a / b.v}; }
inline R operator-(R a) { return {-a.v}; }
inline R& operator+=(R& a, R b) { return a = a + b; }

inline R splat(double x) { return {lane_doubles{} + x}; }
inline R select(lane_mask m, R a, R b) { return {m ? a.v : b.v}; }

inline R sqrt(R a) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = __builtin_sqrt(a.v[l]);
    return r;
}
inline R abs(R a) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = __builtin_fabs(a.v[l]);
    return r;
}
inline R copysign(R a, R s) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = __builtin_copysign(a.v[l], s.v[l]);
    return r;
}
inline lane_mask finite(R a) { return (a.v - a.v) == 0.0; }  // inf - inf and NaN - NaN are NaN

// Lanes where a non-zero operand lies outside [1e-150, 1e150]: there the platform's complex
// routines rescale or squares may leave the normal range, so the scalar path takes over.
inline lane_mask extreme(R a) {
    const lane_doubles m = abs(a).v;
    return (m > 1e150) | ((m < 1e-150) & (a.v != 0.0));
}

// Exact product a * b = p + e (Dekker's splitting, no fused multiply-add needed); valid for
// operands well inside the double range, which the callers' lanes are (extreme ones are flagged).
inline void two_product(R a, R b, R& p, R& e) {
    const R ca = 134217729.0 * a, cb = 134217729.0 * b;  // 2^27 + 1
    const R a_hi = ca - (ca - a), a_lo = a - a_hi;
    const R b_hi = cb - (cb - b), b_lo = b - b_hi;
    p = a * b;
    e = ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

// a^4 rounded once from a double-double square of the double-double square: the correctly
// rounded value but in rare near-halfway cases, as the library's pow(a, 4.0) gives it.
inline R pow4(R a, lane_mask& flag) {
    R p, e, pp, ee;
    two_product(a, a, p, e);
    two_product(p, p, pp, ee);
    flag |= extreme(a) | (abs(a).v > 1e75);
    return pp + (ee + 2.0 * (p * e));
}

// Lanes where |small| < 1e-6 |reference|: a closed-form inverse there may differ from an LU
// decomposition by more than rounding.
inline lane_mask ill_conditioned(R reference, R small) { return abs(small).v < 1e-6 * abs(reference).v; }

// Same for a 3x3 block: determinant small against the product of the row norms.
inline lane_mask ill_conditioned_block(const R (&m)[3][3]) {
    R rows = splat(1.0);
    for (int r = 0; r < 3; ++r) rows = rows * sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
    const R det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[1][0] * (m[0][1] * m[2][2] - m[0][2] * m[2][1]) +
                  m[2][0] * (m[0][1] * m[1][2] - m[0][2] * m[1][1]);
    return ill_conditioned(rows, det);
}

// A batch of doubles with their derivatives along one direction (forward-mode automatic
// differentiation): every operation computes its value exactly as R does, so the values of a
// derivative pass are those of the value pass, and the derivative by the chain rule.
struct D {
    R v, d;
};

inline R value(R a) { return a; }
inline R value(D a) { return a.v; }

inline D operator+(D a, D b) { return {a.v + b.v, a.d + b.d}; }
inline D operator-(D a, D b) { return {a.v - b.v, a.d - b.d}; }
inline D operator*(D a, D b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
inline D operator/(D a, D b) {
    const R q = a.v / b.v;
    return {q, (a.d - q * b.d) / b.v};
}
inline D operator+(D a, double b) { return {a.v + b, a.d}; }
inline D operator-(D a, double b) { return {a.v - b, a.d}; }
inline D operator*(D a, double b) { return {a.v * b, a.d * b}; }
inline D operator/(D a, double b) { return {a.v / b, a.d / b}; }
inline D operator+(double a, D b) { return {a + b.v, b.d}; }
inline D operator-(double a, D b) { return {a - b.v, -b.d}; }
inline D operator*(double a, D b) { return {a * b.v, a * b.d}; }
inline D operator/(double a, D b) {
    const R q = a / b.v;
    return {q, -(q * b.d) / b.v};
}
inline D operator-(D a) { return {-a.v, -a.d}; }
inline D& operator+=(D& a, D b) { return a = a + b; }

inline D select(lane_mask m, D a, D b) { return {select(m, a.v, b.v), select(m, a.d, b.d)}; }
inline D sqrt(D a) {
    const R s = sqrt(a.v);
    return {s, a.d / (s + s)};
}
inline D abs(D a) { return {abs(a.v), select(a.v.v < 0.0, -a.d, a.d)}; }
inline D copysign(D a, D s) {
    const R c = copysign(a.v, s.v);
    // |a| sign(s): the derivative of a, negated where the sign changes.
    const lane_mask flipped = (c.v < 0.0) != (a.v.v < 0.0);
    return {c, select(flipped, -a.d, a.d)};
}
inline lane_mask finite(D a) { return finite(a.v); }
inline lane_mask extreme(D a) { return extreme(a.v); }
inline lane_mask ill_conditioned(D reference, D small) { return ill_conditioned(reference.v, small.v); }
inline D pow4(D a, lane_mask& flag) {
    const R cube = a.v * a.v * a.v;
    return {pow4(a.v, flag), 4.0 * cube * a.d};
}

// Lane values read from batch_stride-laid-out storage as T; seed is their derivative.
template <class T>
T lanes_of(const double* values, double seed);
template <>
inline R lanes_of<R>(const double* values, double) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = values[l];
    return r;
}
template <>
inline D lanes_of<D>(const double* values, double seed) {
    return {lanes_of<R>(values, 0.0), splat(seed)};
}

// A lane-uniform number (a constant, a plan value) as T; seed is its derivative.
template <class T>
T constant(double x, double seed = 0.0);
template <>
inline R constant<R>(double x, double) {
    return splat(x);
}
template <>
inline D constant<D>(double x, double seed) {
    return {splat(x), splat(seed)};
}

template <class T>
lane_mask ill_conditioned_block(const T (&m)[3][3]) {
    R values[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) values[r][c] = value(m[r][c]);
    return ill_conditioned_block(values);
}

// A batch of complex numbers.
template <class T>
struct Cx {
    T re, im;
};

template <class T>
inline Cx<T> operator+(Cx<T> a, Cx<T> b) {
    return {a.re + b.re, a.im + b.im};
}
template <class T>
inline Cx<T> operator-(Cx<T> a, Cx<T> b) {
    return {a.re - b.re, a.im - b.im};
}
template <class T>
inline Cx<T> operator*(Cx<T> a, Cx<T> b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class T>
inline Cx<T> operator*(Cx<T> a, T b) {
    return {a.re * b, a.im * b};
}
template <class T>
inline Cx<T> operator*(T a, Cx<T> b) {
    return {a * b.re, a * b.im};
}
template <class T>
inline Cx<T> operator*(double a, Cx<T> b) {
    return {a * b.re, a * b.im};
}
template <class T>
inline Cx<T>& operator+=(Cx<T>& a, Cx<T> b) {
    return a = a + b;
}
template <class T>
inline Cx<T> real(T a) {
    return {a, constant<T>(0.0)};
}

// a / b by Smith's method, branch for branch as the platform's complex division computes it
// when no operand is extreme; lanes with extreme operands are flagged.
template <class T>
inline Cx<T> divide(Cx<T> a, Cx<T> b, lane_mask& flag) {
    const lane_mask re_smaller = abs(value(b.re)).v < abs(value(b.im)).v;
    const T big = select(re_smaller, b.im, b.re);
    const T small = select(re_smaller, b.re, b.im);
    const T ratio = small / big;
    const T denom = small * ratio + big;
    const T x = select(re_smaller, a.re * ratio + a.im, a.im * ratio + a.re) / denom;
    const T y = select(re_smaller, a.im * ratio - a.re, a.im - a.re * ratio) / denom;
    flag |= extreme(a.re) | extreme(a.im) | extreme(big) | (value(big).v == 0.0) | extreme(ratio);
    return {x, y};
}

// A divisor shared by many quotients (the relaxation factor of a pore family): Smith's ratio
// and one reciprocal of its denominator, so each quotient costs multiplications only.  This
// differs from a true division by at most an ulp per quotient.
template <class T>
struct divisor_t {
    lane_mask re_smaller;
    T ratio, inv_denom;
};

template <class T>
inline divisor_t<T> prepare_divisor(Cx<T> b, lane_mask& flag) {
    divisor_t<T> d;
    d.re_smaller = abs(value(b.re)).v < abs(value(b.im)).v;
    const T big = select(d.re_smaller, b.im, b.re);
    const T small = select(d.re_smaller, b.re, b.im);
    d.ratio = small / big;
    d.inv_denom = 1.0 / (small * d.ratio + big);
    flag |= extreme(big) | (value(big).v == 0.0) | extreme(d.ratio);
    return d;
}

template <class T>
inline Cx<T> divide(Cx<T> a, const divisor_t<T>& d, lane_mask& flag) {
    const T x = select(d.re_smaller, a.re * d.ratio + a.im, a.im * d.ratio + a.re) * d.inv_denom;
    const T y = select(d.re_smaller, a.im * d.ratio - a.re, a.im - a.re * d.ratio) * d.inv_denom;
    flag |= extreme(a.re) | extreme(a.im);
    return {x, y};
}

// The value of `replacement` where mask is set, of `general` elsewhere; a derivative always
// follows `general`, the formula that holds around the point (a value can sit exactly on an
// axis while its derivative leaves it).
inline R value_override(lane_mask mask, R replacement, R general) { return select(mask, replacement, general); }
inline D value_override(lane_mask mask, D replacement, D general) { return {select(mask, replacement.v, general.v), general.d}; }

// Principal square root, as the platform's csqrt computes it for moderate operands.
template <class T>
inline Cx<T> complex_sqrt(Cx<T> z, lane_mask& flag) {
    const T x = z.re, y = z.im;
    const T d = sqrt(x * x + y * y);
    const lane_mask positive = value(x).v > 0.0;
    const T r_pos = sqrt(0.5 * (d + x));
    const T s_pos = 0.5 * (y / r_pos);
    const T s_neg = sqrt(0.5 * (d - x));
    const T r_neg = abs(0.5 * (y / s_neg));
    T r = select(positive, r_pos, r_neg);
    T s = select(positive, s_pos, s_neg);
    // Real argument: sqrt of the real part on the matching axis.
    const lane_mask y_zero = value(y).v == 0.0;
    const lane_mask x_negative = value(x).v < 0.0;
    r = value_override(y_zero, select(x_negative, constant<T>(0.0), abs(sqrt(x))), r);
    s = value_override(y_zero, select(x_negative, sqrt(-x), constant<T>(0.0)), s);
    // Imaginary argument: r = s = sqrt(|y| / 2).
    const lane_mask x_zero = (value(x).v == 0.0) & ~y_zero;
    const T r_axis = sqrt(0.5 * abs(y));
    r = value_override(x_zero, r_axis, r);
    s = value_override(x_zero, r_axis, s);
    flag |= extreme(x) | extreme(y);
    return {r, copysign(s, y)};
}

inline R reciprocal(R x, lane_mask&) { return 1.0 / x; }
inline D reciprocal(D x, lane_mask&) { return 1.0 / x; }
template <class T>
inline Cx<T> reciprocal(Cx<T> x, lane_mask& flag) {
    return divide(real(constant<T>(1.0)), x, flag);
}

// Comparisons lane by lane, as masks.
inline lane_mask operator>(R a, double b) { return a.v > b; }
inline lane_mask operator>(R a, R b) { return a.v > b.v; }
inline lane_mask exceeds(R a, double limit) { return a.v > limit; }
inline lane_mask exceeds(D a, double limit) { return exceeds(a.v, limit); }

// Mixed real and complex arithmetic, part by part as for a real operand of std::complex.
template <class T>
inline Cx<T> operator+(double a, Cx<T> b) {
    return {a + b.re, b.im};
}
template <class T>
inline Cx<T> operator+(T a, Cx<T> b) {
    return {a + b.re, b.im};
}
template <class T>
inline Cx<T> operator/(Cx<T> a, T b) {
    return {a.re / b, a.im / b};
}

// The primitives the model's formulas call (their scalar overloads: core/scalar_arithmetic.hpp).
inline R real_part(R x) { return x; }
inline D real_part(D x) { return x; }
template <class T>
inline T real_part(Cx<T> z) {
    return z.re;
}
template <class T>
inline T imag_part(Cx<T> z) {
    return z.im;
}
inline Cx<R> as_complex(R x) { return real(x); }
inline Cx<D> as_complex(D x) { return real(x); }
inline Cx<R> imaginary(R y) { return {constant<R>(0.0), y}; }
inline Cx<D> imaginary(D y) { return {constant<D>(0.0), y}; }
inline Cx<R> i_times(R y) { return {0.0 * y, 1.0 * y}; }
inline Cx<D> i_times(D y) { return {0.0 * y, 1.0 * y}; }
template <class T>
inline Cx<T> quotient(Cx<T> a, Cx<T> b, lane_mask& flag) {
    return divide(a, b, flag);
}
template <class T>
inline Cx<T> quotient(Cx<T> a, const divisor_t<T>& d, lane_mask& flag) {
    return divide(a, d, flag);
}
inline R principal_sqrt(R x, lane_mask&) { return sqrt(x); }
inline D principal_sqrt(D x, lane_mask&) { return sqrt(x); }
template <class T>
inline Cx<T> principal_sqrt(Cx<T> z, lane_mask& flag) {
    return complex_sqrt(z, flag);
}
inline R fourth_power(R x, lane_mask& flag) { return pow4(x, flag); }
inline D fourth_power(D x, lane_mask& flag) { return pow4(x, flag); }

// The relaxation factor 1 + i x of a pore family, prepared once for its many quotients.
template <class T>
inline divisor_t<T> relaxation_divisor(T x, lane_mask& flag) {
    return prepare_divisor(Cx<T>{constant<T>(1.0), x}, flag);
}

// Lanes where a closed-form inverse may differ from an LU decomposition by more than
// rounding: a 3x3 block with a small determinant, a divisor 1 + x small against 1.
template <class T>
inline void flag_if_ill_conditioned(const T (&m)[3][3], lane_mask& flag) {
    flag |= ill_conditioned_block(m);
}
inline void flag_if_ill_conditioned(R x, lane_mask& flag) { flag |= ill_conditioned(constant<R>(1.0), x); }
inline void flag_if_ill_conditioned(D x, lane_mask& flag) { flag |= ill_conditioned(constant<D>(1.0), x); }

// Lanes where |small| < 1e-6 |reference|, as in the host compliance below.
template <class T>
inline void flag_if_ill_conditioned(T reference, T small, lane_mask& flag) {
    flag |= ill_conditioned(reference, small);
}

// The host compliance in closed form (core/host_medium.hpp): for a batch, where one sample
// inverts the 6x6 stiffness by LU decomposition.  A nearly singular host is flagged and left to
// that decomposition's rounding.
template <class T>
inline void host_compliance(T diag, T off, T shear, T (&comp)[3][3], T (&comp_shear)[3], lane_mask& flag) {
    compliance_in_closed_form(diag, off, shear, comp, comp_shear, flag);
}

// The real effective stiffness of a rock without connected pores in closed block form
// (core/effective_stiffness.hpp), where one sample inverts the 6x6 I + G0 T by LU decomposition;
// the lanes where the two could differ by more than rounding are flagged.
template <class T>
inline void real_effective_stiffness(const live_of<T>& t, const live_of<T>& g0, const T (&host)[3][3],
                                     const T (&host_shear)[3], bool full, live_of<T>& eff, lane_mask& flag) {
    real_effective_stiffness_in_blocks(t, g0, host, host_shear, full, eff, flag);
}

inline lane_mask all_finite(R a, R b, R c, R d, R e) {
    return finite(a) & finite(b) & finite(c) & finite(d) & finite(e);
}

// Where a derivative pass's coupling denominator Q is exactly 0 (no connected pores: a connected
// share of exactly 0, differentiated from inside its range, without a Darcy term), Q and the
// column sums M_col of the weighted dry block vanish together, linearly along the pass's
// direction, and theta M_col = Kf M_col / Q tends to Kf M_col' / Q'.  There each of them takes
// its derivative as its value (theta M_col is then that limit) and a zero derivative: the
// derivative of the product is multiplied by the concentrations, which are 0.  Elsewhere, and
// in every value pass, nothing changes; before, such a lane divided by 0 and was flagged.
inline void divide_out_vanishing(D& q_re, D& q_im, Cx<D> (&m_col)[3]) {
    const lane_mask vanishing = (q_re.v.v == 0.0) & (q_im.v.v == 0.0);
    bool any = false;
    for (int l = 0; l < W; ++l) any = any || vanishing[l];
    if (!any) return;
    const auto lift = [vanishing](D& x) { x = {select(vanishing, x.d, x.v), select(vanishing, splat(0.0), x.d)}; };
    lift(q_re);
    lift(q_im);
    for (Cx<D>& m : m_col) {
        lift(m.re);
        lift(m.im);
    }
}

template <class T>
struct derivative_lanes {
    static constexpr bool value = false;
};
template <>
struct derivative_lanes<D> {
    static constexpr bool value = true;
};

// The arithmetic of the pipeline on a batch of W lanes: T = R for values, D for values with a
// derivative.
template <class T>
struct lane_arithmetic {
    using real = T;
    using complex = Cx<T>;
    using mask = lane_mask;   // a condition per lane
    using flags = lane_mask;  // the lanes the kernel cannot vouch for
    using divisor = divisor_t<T>;
    static constexpr bool carries_derivative = derivative_lanes<T>::value;
    // Without flow the stiffness is real and the velocities take real roots, which the complex
    // roots reduce to exactly wherever the lanes are vouched for (a negative radicand gives NaN
    // here, infinity in the complex root: either sends the lane to the scalar path).
    static constexpr bool real_roots_without_flow = true;
    static T constant(double x, double seed = 0.0) { return zelvix::ZELVIX_BATCH_NAMESPACE::constant<T>(x, seed); }
    // The lanes' own values, laid out with batch_stride (a lane's values W apart per entry).
    static T lane_values(const double* values, double seed) { return lanes_of<T>(values, seed); }
    static lane_mask negate(lane_mask m) { return ~m; }
    static void divide_out_vanishing_coupling(Cx<T>& q, Cx<T> (&m_col)[3]) {
        if constexpr (derivative_lanes<T>::value) divide_out_vanishing(q.re, q.im, m_col);
    }
};

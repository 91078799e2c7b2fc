// The per-sample pipeline for a batch of samples that share one pore description, in SIMD
// lanes.  Compiled once per instruction set (core/CMakeLists.txt sets ZELVIX_BATCH_NAMESPACE
// and the target flags); every helper type lives in an unnamed namespace so that no symbol is
// shared between the copies.
//
// Each step follows the scalar pipeline operation by operation (same formulas, same order of
// operations, complex quotients by the same Smith's method the platform's complex division
// uses for operands of moderate size), so results agree with the scalar path to the last bit
// or nearly.  The differences are deliberate and small: the host compliance and the inverse
// of I + G0 T are formed in closed block form instead of by LU decomposition, |z| in the
// complex square root is sqrt(x^2 + y^2) instead of hypot.  A lane whose inputs or outputs are
// not finite, or whose operands leave [1e-150, 1e150], is flagged and recomputed by the
// scalar path, so NaN, infinity and extreme-value behaviour is exactly the scalar one.

#include <cstddef>
#include <cstdint>

#include "core/batch_kernel.hpp"
#include "core/eshelby.hpp"

#if !defined(ZELVIX_BATCH_NAMESPACE) || !defined(ZELVIX_BATCH_LANES)
#error "ZELVIX_BATCH_NAMESPACE and ZELVIX_BATCH_LANES must name the instruction set and width of this copy"
#endif

namespace zelvix {
namespace ZELVIX_BATCH_NAMESPACE {
namespace {

constexpr int W = ZELVIX_BATCH_LANES;
static_assert(W <= batch_stride, "a batch holds at most batch_stride samples");
typedef double v8 __attribute__((vector_size(W * sizeof(double))));
typedef long long m8 __attribute__((vector_size(W * sizeof(long long))));

// A batch of doubles.
struct R {
    v8 v;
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

inline R splat(double x) { return {v8{} + x}; }
inline R select(m8 m, R a, R b) { return {m ? a.v : b.v}; }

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
inline m8 finite(R a) { return (a.v - a.v) == 0.0; }  // inf - inf and NaN - NaN are NaN

// Lanes where a non-zero operand lies outside [1e-150, 1e150]: there the platform's complex
// routines rescale or squares may leave the normal range, so the scalar path takes over.
inline m8 extreme(R a) {
    const v8 m = abs(a).v;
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
inline R pow4(R a, m8& flag) {
    R p, e, pp, ee;
    two_product(a, a, p, e);
    two_product(p, p, pp, ee);
    flag |= extreme(a) | (abs(a).v > 1e75);
    return pp + (ee + 2.0 * (p * e));
}

// Lanes where |small| < 1e-6 |reference|: a closed-form inverse there may differ from an LU
// decomposition by more than rounding.
inline m8 ill_conditioned(R reference, R small) { return abs(small).v < 1e-6 * abs(reference).v; }

// Same for a 3x3 block: determinant small against the product of the row norms.
inline m8 ill_conditioned_block(const R (&m)[3][3]) {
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

inline D select(m8 m, D a, D b) { return {select(m, a.v, b.v), select(m, a.d, b.d)}; }
inline D sqrt(D a) {
    const R s = sqrt(a.v);
    return {s, a.d / (s + s)};
}
inline D abs(D a) { return {abs(a.v), select(a.v.v < 0.0, -a.d, a.d)}; }
inline D copysign(D a, D s) {
    const R c = copysign(a.v, s.v);
    // |a| sign(s): the derivative of a, negated where the sign changes.
    const m8 flipped = (c.v < 0.0) != (a.v.v < 0.0);
    return {c, select(flipped, -a.d, a.d)};
}
inline m8 finite(D a) { return finite(a.v); }
inline m8 extreme(D a) { return extreme(a.v); }
inline m8 ill_conditioned(D reference, D small) { return ill_conditioned(reference.v, small.v); }
inline D pow4(D a, m8& flag) {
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
m8 ill_conditioned_block(const T (&m)[3][3]) {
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
inline Cx<T> divide(Cx<T> a, Cx<T> b, m8& flag) {
    const m8 re_smaller = abs(value(b.re)).v < abs(value(b.im)).v;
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
    m8 re_smaller;
    T ratio, inv_denom;
};

template <class T>
inline divisor_t<T> prepare_divisor(Cx<T> b, m8& flag) {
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
inline Cx<T> divide(Cx<T> a, const divisor_t<T>& d, m8& flag) {
    const T x = select(d.re_smaller, a.re * d.ratio + a.im, a.im * d.ratio + a.re) * d.inv_denom;
    const T y = select(d.re_smaller, a.im * d.ratio - a.re, a.im - a.re * d.ratio) * d.inv_denom;
    flag |= extreme(a.re) | extreme(a.im);
    return {x, y};
}

// The value of `replacement` where mask is set, of `general` elsewhere; a derivative always
// follows `general`, the formula that holds around the point (a value can sit exactly on an
// axis while its derivative leaves it).
inline R value_override(m8 mask, R replacement, R general) { return select(mask, replacement, general); }
inline D value_override(m8 mask, D replacement, D general) { return {select(mask, replacement.v, general.v), general.d}; }

// Principal square root, as the platform's csqrt computes it for moderate operands.
template <class T>
inline Cx<T> complex_sqrt(Cx<T> z, m8& flag) {
    const T x = z.re, y = z.im;
    const T d = sqrt(x * x + y * y);
    const m8 positive = value(x).v > 0.0;
    const T r_pos = sqrt(0.5 * (d + x));
    const T s_pos = 0.5 * (y / r_pos);
    const T s_neg = sqrt(0.5 * (d - x));
    const T r_neg = abs(0.5 * (y / s_neg));
    T r = select(positive, r_pos, r_neg);
    T s = select(positive, s_pos, s_neg);
    // Real argument: sqrt of the real part on the matching axis.
    const m8 y_zero = value(y).v == 0.0;
    const m8 x_negative = value(x).v < 0.0;
    r = value_override(y_zero, select(x_negative, constant<T>(0.0), abs(sqrt(x))), r);
    s = value_override(y_zero, select(x_negative, sqrt(-x), constant<T>(0.0)), s);
    // Imaginary argument: r = s = sqrt(|y| / 2).
    const m8 x_zero = (value(x).v == 0.0) & ~y_zero;
    const T r_axis = sqrt(0.5 * abs(y));
    r = value_override(x_zero, r_axis, r);
    s = value_override(x_zero, r_axis, s);
    flag |= extreme(x) | extreme(y);
    return {r, copysign(s, y)};
}

template <class T>
inline T phase_velocity(Cx<T> m, T r, m8& flag) {
    const Cx<T> root = complex_sqrt(Cx<T>{m.re / r, m.im / r}, flag);
    return 1.0 / divide(real(constant<T>(1.0)), root, flag).re;
}

// Live entries of a transversely isotropic tensor about x3: normal block and shear diagonal.
template <class E>
struct live_of {
    E n[3][3];
    E s[3];
};

template <class E, class F, class P>
void block_product(const E (&a)[3][3], const F (&b)[3][3], P (&p)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

inline R reciprocal(R x, m8&) { return 1.0 / x; }
inline D reciprocal(D x, m8&) { return 1.0 / x; }
template <class T>
inline Cx<T> reciprocal(Cx<T> x, m8& flag) {
    return divide(real(constant<T>(1.0)), x, flag);
}

// Closed 3x3 inverse: adjugate times one reciprocal of the determinant (expanded along the
// first column), real or complex.
template <class E>
void block_inverse(const E (&m)[3][3], E (&inv)[3][3], m8& flag) {
    const E a00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const E a01 = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    const E a02 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    const E a10 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const E a11 = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    const E a12 = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    const E a20 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const E a21 = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    const E a22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const E det = m[0][0] * a00 + m[1][0] * a01 + m[2][0] * a02;
    const E d = reciprocal(det, flag);
    inv[0][0] = a00 * d, inv[0][1] = a01 * d, inv[0][2] = a02 * d;
    inv[1][0] = a10 * d, inv[1][1] = a11 * d, inv[1][2] = a12 * d;
    inv[2][0] = a20 * d, inv[2][1] = a21 * d, inv[2][2] = a22 * d;
}

template <class T>
live_of<T> isotropic_average(const live_of<T>& t) {
    const T a = t.n[0][0], p = t.n[0][1], q = t.n[0][2], z = t.n[2][2], w = t.s[0];
    const T lambda_bar = (a + z + 5.0 * p + 8.0 * q - 2.0 * w) / 15.0;
    const T m_bar = 2.0 * ((7.0 * a + 2.0 * z - 5.0 * p - 4.0 * q + 6.0 * w) / 30.0);
    live_of<T> avg;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) avg.n[r][c] = (r == c) ? lambda_bar + m_bar : lambda_bar;
    for (int k = 0; k < 3; ++k) avg.s[k] = m_bar;
    return avg;
}

// Isotropic host: stiffness and compliance in their three distinct values.
template <class T>
struct host_t {
    T stiff[3][3], stiff_shear;
    T comp[3][3], comp_shear;
    T nu;
};

// The aspect-ratio part of a family's Eshelby components in lanes, with its derivative along
// the pass's direction (the plan's seed; none for a value pass).
template <class T>
struct geometry_lanes {
    spheroid_geometry::shape kind;
    T q, s_over_w, s_over_2w, nine_over_4w, three_over_4w, three_s_over_w, one_over_w, three_over_2w,
        three_s_minus_1_over_w, s_plus_1_over_w, three_s_plus_1_over_w, t, h;
};

template <class T>
geometry_lanes<T> geometry_of(const spheroid_geometry& g, const spheroid_geometry* seed) {
    const auto field = [seed](double spheroid_geometry::*member, const spheroid_geometry& value) {
        return constant<T>(value.*member, seed ? (*seed).*member : 0.0);
    };
    geometry_lanes<T> lanes;
    lanes.kind = g.kind;
    lanes.q = field(&spheroid_geometry::q, g);
    lanes.s_over_w = field(&spheroid_geometry::s_over_w, g);
    lanes.s_over_2w = field(&spheroid_geometry::s_over_2w, g);
    lanes.nine_over_4w = field(&spheroid_geometry::nine_over_4w, g);
    lanes.three_over_4w = field(&spheroid_geometry::three_over_4w, g);
    lanes.three_s_over_w = field(&spheroid_geometry::three_s_over_w, g);
    lanes.one_over_w = field(&spheroid_geometry::one_over_w, g);
    lanes.three_over_2w = field(&spheroid_geometry::three_over_2w, g);
    lanes.three_s_minus_1_over_w = field(&spheroid_geometry::three_s_minus_1_over_w, g);
    lanes.s_plus_1_over_w = field(&spheroid_geometry::s_plus_1_over_w, g);
    lanes.three_s_plus_1_over_w = field(&spheroid_geometry::three_s_plus_1_over_w, g);
    lanes.t = field(&spheroid_geometry::t, g);
    lanes.h = field(&spheroid_geometry::h, g);
    return lanes;
}

template <class T, class G>
live_of<T> green_tensor(const G& geometry, const host_t<T>& h) {
    live_of<T> g;
    if (geometry.kind == spheroid_geometry::unsupported) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) g.n[r][c] = constant<T>(0.0);
        for (int k = 0; k < 3; ++k) g.s[k] = constant<T>(0.0);
        return g;
    }
    const eshelby_components<T> e = eshelby_components_of(geometry, h.nu);
    const T comp_shear[3] = {h.comp_shear, h.comp_shear, h.comp_shear};
    green_live_entries(e, h.comp, comp_shear, g.n, g.s);
    return g;
}

// What one distinct pore family contributes, per lane.
template <class T>
struct family_lanes {
    live_of<T> green;
    live_of<T> isolated, isolated_avg;  // transition tensor of the fluid-filled pore, own axes and averaged
    live_of<T> dry, dry_avg;            // dry transition tensor D
    live_of<T> flow, flow_avg;          // fluid-coupling tensor X
    T trace, gamma;                     // normal-block sum of the dry compliance, flow coefficient
};

template <class T>
struct entry_lanes {
    T connected, isolated;     // capped concentrations
    Cx<T> weight;              // c_i / (1 + i omega gamma_i tau_i)
    divisor_t<T> relaxation;   // 1 + i omega gamma_i tau_i
};

template <class T>
std::size_t scratch_bytes(const batch_plan_view& plan) {
    return plan.families * sizeof(family_lanes<T>) + plan.entries * sizeof(entry_lanes<T>);
}

// The lanes of input field `field`, with their derivatives seeds[field] for a derivative pass.
template <class T>
T load(const double* in, const double* seeds, int field);
template <>
inline R load<R>(const double* in, const double*, int field) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = in[field * batch_stride + l];
    return r;
}
template <>
inline D load<D>(const double* in, const double* seeds, int field) {
    return {load<R>(in, nullptr, field), load<R>(seeds, nullptr, field)};
}

inline void store_lanes(double* out, int field, R a) {
    for (int l = 0; l < W; ++l) out[field * batch_stride + l] = a.v[l];
}
inline void store(double* out, double*, int field, R a) { store_lanes(out, field, a); }
inline void store(double* out, double* derivative, int field, D a) {
    store_lanes(out, field, a.v);
    store_lanes(derivative, field, a.d);
}

// The Green's tensor of distinct family f in lanes: its geometry as the plan has it, and for a
// derivative pass with the geometry's derivative where the plan seeds the family's aspect ratio.
inline live_of<R> family_green(const batch_plan_view& plan, std::size_t f, const host_t<R>& h) {
    return green_tensor(plan.geometry[f], h);
}
inline live_of<D> family_green(const batch_plan_view& plan, std::size_t f, const host_t<D>& h) {
    return green_tensor(geometry_of<D>(plan.geometry[f], plan.geometry_seed ? &plan.geometry_seed[f] : nullptr), h);
}

// The pipeline for one batch, on values (T = T) or on values with derivatives (T = D, seeds
// and derivative outputs as described in batch_kernel.hpp).
template <class T>
void run_batch_t(const batch_plan_view& plan, double* scratch, const double* in, const double* seeds, double* out,
                 double* derivative, std::int64_t* flags) {
    const std::size_t n = plan.entries;
    family_lanes<T>* families = reinterpret_cast<family_lanes<T>*>(scratch);
    entry_lanes<T>* entries =
        reinterpret_cast<entry_lanes<T>*>(scratch + plan.families * (sizeof(family_lanes<T>) / sizeof(double)));

    const T k0 = load<T>(in, seeds, bulk_modulus_field), mu0 = load<T>(in, seeds, shear_modulus_field);
    const T rho0 = load<T>(in, seeds, mineral_density_field), kf = load<T>(in, seeds, fluid_bulk_field);
    const T rhof = load<T>(in, seeds, fluid_density_field), permeability = load<T>(in, seeds, permeability_field);
    const T viscosity = load<T>(in, seeds, viscosity_field), phi = load<T>(in, seeds, porosity_field);
    const T con = load<T>(in, seeds, connected_share_field), any = load<T>(in, seeds, aligned_share_field);
    const T omega = load<T>(in, seeds, omega_field);
    const T sin_theta = load<T>(in, seeds, sin_theta_field), cos_theta = load<T>(in, seeds, cos_theta_field);
    const T s2 = load<T>(in, seeds, sin_2theta_field);
    m8 flag = ~(finite(k0) & finite(mu0) & finite(rho0) & finite(kf) & finite(rhof) & finite(permeability) &
                finite(viscosity) & finite(phi) & finite(con) & finite(any) & finite(sin_theta) & finite(cos_theta) &
                finite(s2));
    // The frequency only matters where pores are connected (a NaN frequency is harmless otherwise).
    if (plan.con_mode != 0) flag |= ~finite(omega);

    // Concentrations, capped at half the aspect ratio when c * phi exceeds it.  An entry's
    // fraction is first split by the lane's aligned share, as the inclusion set splits it.
    const T one_minus_any = 1.0 - any, one_minus_con = 1.0 - con;
    m8 capped_connected = {}, capped_isolated = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double alpha = plan.aspect_ratio[i];
        const double f_seed = plan.fraction_seed ? plan.fraction_seed[i] : 0.0;
        const T f = plan.lane_fraction ? lanes_of<T>(plan.lane_fraction + i * batch_stride, f_seed)
                                       : constant<T>(plan.fraction[i], f_seed);
        const T fraction = plan.scaling[i] == unscaled      ? f
                           : plan.scaling[i] == random_copy ? f * one_minus_any
                                                            : f * any;
        T c = (fraction * con) * phi;
        T d = (one_minus_con * fraction) * phi;
        const m8 cap_c = value(c * phi).v > alpha, cap_d = value(d * phi).v > alpha;
        capped_connected |= cap_c;
        capped_isolated |= cap_d;
        const T half_alpha = 0.5 * constant<T>(alpha, plan.aspect_seed ? plan.aspect_seed[i] : 0.0);
        c = select(cap_c, half_alpha, c);
        d = select(cap_d, half_alpha, d);
        entries[i].connected = c;
        entries[i].isolated = d;
    }

    // Host stiffness from the mineral's velocities; its compliance in closed form
    // (normal block a on the diagonal, b off it: inverse (a+b, -b) / ((a-b)(a+2b))).
    const T vs0 = sqrt(mu0 / rho0);
    const T vp0 = sqrt((1.3333333333333333 * mu0 + k0) / rho0);
    const T vs2 = vs0 * vs0;
    host_t<T> h;
    const T c_diag = rho0 * (vp0 * vp0);
    const T c_off = rho0 * (vp0 * vp0 - 2.0 * vs2);
    const T c_shear = (rho0 + rho0) * vs2;
    // Eigenvalues 2 mu and 3 K of the normal block; a nearly singular host is left to the
    // scalar path's LU decomposition, whose rounding then decides the result.
    flag |= ill_conditioned(c_diag - c_off, c_diag + 2.0 * c_off);
    const T den = (c_diag - c_off) * (c_diag + 2.0 * c_off);
    const T h_diag = (c_diag + c_off) / den;
    const T h_off = -c_off / den;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            h.stiff[r][c] = (r == c) ? c_diag : c_off;
            h.comp[r][c] = (r == c) ? h_diag : h_off;
        }
    h.stiff_shear = c_shear;
    h.comp_shear = 1.0 / c_shear;
    const T bulk = c_diag - 1.3333333333333333 * (0.5 * c_shear);
    h.nu = (1.5 * bulk - 0.5 * c_shear) / (3.0 * bulk + 0.5 * c_shear);

    spheroid_geometry sphere;
    sphere.kind = spheroid_geometry::sphere;
    const live_of<T> g0 = green_tensor(sphere, h);

    for (std::size_t f = 0; f < plan.families; ++f) families[f].green = family_green(plan, f, h);

    // Isolated pores: transition tensors of the fluid-filled families, weighted sum.
    live_of<T> iso_sum;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) iso_sum.n[r][c] = constant<T>(0.0);
    for (int k = 0; k < 3; ++k) iso_sum.s[k] = constant<T>(0.0);
    if (plan.con_mode != 2) {
        T c1[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) c1[r][c] = kf - h.stiff[r][c];
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_lanes<T>& fam = families[f];
            T gc1[3][3], m[3][3], m_inv[3][3];
            block_product(fam.green.n, c1, gc1);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m[r][c] = ((r == c) ? 1.0 : 0.0) - gc1[r][c];
            block_inverse(m, m_inv, flag);
            block_product(c1, m_inv, fam.isolated.n);
            for (int k = 0; k < 3; ++k) fam.isolated.s[k] = -c_shear / (c_shear * fam.green.s[k] + 1.0);
            if (plan.ani_mode != 2) fam.isolated_avg = isotropic_average(fam.isolated);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            const live_of<T>& t = plan.averaged[i] ? fam.isolated_avg : fam.isolated;
            const T w = entries[i].isolated;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) iso_sum.n[r][c] += w * t.n[r][c];
            for (int k = 0; k < 3; ++k) iso_sum.s[k] += w * t.s[k];
        }
    }

    // The live_of<T> entries of the effective stiffness; the velocities read (0,0), (2,2), (0,2) and
    // the shear entries 0 and 2, the full stiffness every one.
    const bool full = plan.full_stiffness;
    const auto wanted = [full](int r, int c) { return full || (r == 0 && c != 1) || (r == 2 && c == 2); };
    live_of<Cx<T>> eff;
    if (plan.con_mode == 0) {
        // C0 + T (I + G0 T)^-1, block by block.
        T gt[3][3], a[3][3], b[3][3];
        block_product(g0.n, iso_sum.n, gt);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r][c] = ((r == c) ? 1.0 : 0.0) + gt[r][c];
        block_inverse(a, b, flag);
        flag |= ill_conditioned_block(a) | ill_conditioned(constant<T>(1.0), 1.0 + g0.s[0] * iso_sum.s[0]) |
                ill_conditioned(constant<T>(1.0), 1.0 + g0.s[2] * iso_sum.s[2]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (wanted(r, c)) {
                    const T p = iso_sum.n[r][0] * b[0][c] + iso_sum.n[r][1] * b[1][c] + iso_sum.n[r][2] * b[2][c];
                    eff.n[r][c] = real(h.stiff[r][c] + p);
                }
        for (int k = 0; k < 3; ++k)
            if (k != 1 || full) eff.s[k] = real(c_shear + iso_sum.s[k] * (1.0 / (1.0 + g0.s[k] * iso_sum.s[k])));
    } else {
        // Dry cavities of the connected families.
        T n_mat[3][3], n_inv[3][3], g_inv[3][3], k_n[3][3], kc[3][3], ds[3][3], sd[3][3];
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_lanes<T>& fam = families[f];
            block_product(fam.green.n, h.stiff, n_mat);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) n_mat[r][c] = ((r == c) ? 1.0 : 0.0) + n_mat[r][c];
            block_inverse(n_mat, n_inv, flag);
            block_product(n_inv, h.comp, k_n);
            T k_shear[3];
            for (int k = 0; k < 3; ++k) k_shear[k] = h.comp_shear / (c_shear * fam.green.s[k] + 1.0);
            block_inverse(fam.green.n, g_inv, flag);
            block_product(k_n, h.stiff, kc);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) kc[r][c] = kc[r][c] - ((r == c) ? 1.0 : 0.0);
            block_product(g_inv, kc, fam.dry.n);
            for (int k = 0; k < 3; ++k) fam.dry.s[k] = (c_shear * k_shear[k] - 1.0) / fam.green.s[k];
            block_product(fam.dry.n, h.comp, ds);
            block_product(h.comp, fam.dry.n, sd);
            for (int p = 0; p < 3; ++p) {
                const T u = ds[p][0] + ds[p][1] + ds[p][2];
                for (int q = 0; q < 3; ++q) fam.flow.n[p][q] = u * (sd[0][q] + sd[1][q] + sd[2][q]);
            }
            for (int k = 0; k < 3; ++k) fam.flow.s[k] = constant<T>(0.0);
            if (plan.ani_mode != 2) {  // averages only where some entry is randomly oriented
                fam.dry_avg = isotropic_average(fam.dry);
                fam.flow_avg = isotropic_average(fam.flow);
            }
            fam.trace = ((k_n[0][0] + k_n[0][1] + k_n[0][2]) + (k_n[1][0] + k_n[1][1] + k_n[1][2])) + k_n[2][0] +
                        k_n[2][1] + k_n[2][2];
        }
        const T host_bulk = c_diag - (1.3333333333333333 * rho0) * vs2;
        const T one_minus = 1.0 - kf / host_bulk;
        for (std::size_t f = 0; f < plan.families; ++f) families[f].gamma = kf * families[f].trace + one_minus;

        // Coupling scalar theta with the Darcy term.
        const T darcy_ratio = permeability / viscosity;
        const T wavenumber = omega / vs0;
        Cx<T> a_sum = real(constant<T>(0.0)), b_sum = real(constant<T>(0.0));
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            entries[i].relaxation = prepare_divisor(Cx<T>{constant<T>(1.0), omega * fam.gamma * plan.relax_time[i]}, flag);
            entries[i].weight = divide(real(entries[i].connected), entries[i].relaxation, flag);
            a_sum += entries[i].weight;
            b_sum += entries[i].weight * fam.trace;
        }
        const T darcy = ((wavenumber * wavenumber) / omega) * darcy_ratio * kf;
        const Cx<T> q = {(one_minus * a_sum.re + kf * b_sum.re) - 0.0, (one_minus * a_sum.im + kf * b_sum.im) - darcy};
        const Cx<T> theta = divide(real(kf), q, flag);

        // Weighted dry block and its column sums.
        Cx<T> m[3][3];
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c) m[p][c] = real(constant<T>(0.0));
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            const live_of<T>& td = plan.averaged[i] ? fam.dry_avg : fam.dry;
            for (int c = 0; c < 3; ++c)
                for (int p = 0; p < 3; ++p) m[p][c] += entries[i].weight * td.n[p][c];
        }
        Cx<T> m_col[3];
        for (int c = 0; c < 3; ++c) m_col[c] = m[0][c] + m[1][c] + m[2][c];
        const T sigma = h.comp[0][0] + h.comp[0][1] + h.comp[0][2];
        const T sigma2 = sigma * sigma;

        // Total transition tensor T1: isolated sum plus the connected entries.
        live_of<Cx<T>> t1;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t1.n[r][c] = real(iso_sum.n[r][c]);
        for (int k = 0; k < 3; ++k) t1.s[k] = real(iso_sum.s[k]);
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes<T>& fam = families[plan.family_of[i]];
            const bool averaged = plan.averaged[i];
            const live_of<T>& td = averaged ? fam.dry_avg : fam.dry;
            const live_of<T>& x = averaged ? fam.flow_avg : fam.flow;
            const T c = entries[i].connected;
            const divisor_t<T>& d = entries[i].relaxation;
            const T a_im = omega * plan.relax_time[i] * kf;
            const Cx<T> a = {0.0 * a_im, 1.0 * a_im};
            T s[3];
            for (int p = 0; p < 3; ++p) s[p] = sigma2 * (td.n[p][0] + td.n[p][1] + td.n[p][2]);
            for (int q = 0; q < 3; ++q)
                for (int p = 0; p < 3; ++p) {
                    const Cx<T> t = divide((theta * s[p]) * m_col[q] + a * x.n[p][q], d, flag);
                    t1.n[p][q] += c * Cx<T>{td.n[p][q] + t.re, t.im};
                }
            for (int k = 0; k < 3; ++k) {
                const Cx<T> t = divide(a * x.s[k], d, flag);
                t1.s[k] += c * Cx<T>{td.s[k] + t.re, t.im};
            }
        }

        // C0 + T1 (I + G0 T1)^-1.
        Cx<T> p_mat[3][3];
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p) {
                const Cx<T> sum = g0.n[p][0] * t1.n[0][q] + g0.n[p][1] * t1.n[1][q] + g0.n[p][2] * t1.n[2][q];
                p_mat[p][q] = {((p == q) ? 1.0 : 0.0) + sum.re, sum.im};
            }
        Cx<T> p_inv[3][3];
        block_inverse(p_mat, p_inv, flag);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (wanted(r, c)) {
                    const Cx<T> x = t1.n[r][0] * p_inv[0][c] + t1.n[r][1] * p_inv[1][c] + t1.n[r][2] * p_inv[2][c];
                    eff.n[r][c] = {h.stiff[r][c] + x.re, x.im};
                }
        for (int k = 0; k < 3; ++k)
            if (k != 1 || full) {
                const Cx<T> x = divide(t1.s[k], {1.0 + t1.s[k].re * g0.s[k], t1.s[k].im * g0.s[k]}, flag);
                eff.s[k] = {c_shear + x.re, x.im};
            }
    }
    const Cx<T> c11 = eff.n[0][0], c33 = eff.n[2][2], c13 = eff.n[0][2], w44 = eff.s[0], w66 = eff.s[2];

    // Bulk density from the capped concentrations.
    T total = constant<T>(0.0);
    if (plan.con_mode != 0)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].connected;
    if (plan.con_mode != 2)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].isolated;
    const T rho = (1.0 - total) * rho0 + total * rhof;

    // Phase velocities of the transversely isotropic medium at the call's angle.
    const T two_rho = rho + rho;
    T v11, v33, v44, v66, v45;
    if (plan.con_mode == 0) {
        // Real stiffness: the complex roots and reciprocals reduce exactly to 1 / (1 / sqrt(m / r)).
        // A negative radicand gives NaN here where the complex root gives infinity; either sends
        // the lane to the scalar path.
        const auto velocity = [](T m, T r) { return 1.0 / (1.0 / sqrt(m / r)); };
        v11 = velocity(c11.re, rho);
        v33 = velocity(c33.re, rho);
        v44 = velocity(w44.re, two_rho);
        v66 = velocity(w66.re, two_rho);
        const T a = c13.re + 0.5 * w44.re;
        const T b = 0.5 * (c11.re - 0.5 * w44.re) - 0.5 * (c33.re - 0.5 * w44.re);
        const T lambda = (0.5 * (w44.re + (c33.re + c11.re)) + sqrt(a * a + b * b)) / two_rho;
        v45 = 1.0 / (1.0 / sqrt(lambda));
    } else {
        v11 = phase_velocity(c11, rho, flag);
        v33 = phase_velocity(c33, rho, flag);
        v44 = phase_velocity(w44, two_rho, flag);
        v66 = phase_velocity(w66, two_rho, flag);
        const Cx<T> a = c13 + 0.5 * w44;
        const Cx<T> b = 0.5 * (c11 - 0.5 * w44) - 0.5 * (c33 - 0.5 * w44);
        const Cx<T> root = complex_sqrt(a * a + b * b, flag);
        const Cx<T> half_sum = 0.5 * (w44 + (c33 + c11));
        const Cx<T> lambda = {(half_sum.re + root.re) / two_rho, (half_sum.im + root.im) / two_rho};
        v45 = 1.0 / divide(real(constant<T>(1.0)), complex_sqrt(lambda, flag), flag).re;
    }
    const T m11 = v11 * v11 * rho, m33 = v33 * v33 * rho, m44 = v44 * v44 * rho, m66 = v66 * v66 * rho;
    const T disc = (4.0 * (rho * rho)) * pow4(v45, flag) - ((v45 * v45) * two_rho) * ((m11 + m33) + (m44 + m44)) +
                   (m11 + m44) * (m33 + m44);
    const T k13 = (sqrt(disc) - m44) + m44;
    const T ss = sin_theta * sin_theta, cc = cos_theta * cos_theta;
    const T p = (m11 * ss + m33 * cc) + m44;
    const T e = (m11 - m44) * ss - (m33 - m44) * cc;
    const T q = sqrt((s2 * s2) * (k13 * k13) + e * e);
    const T vp = sqrt(p + q) * sqrt(1.0 / two_rho);
    const T vsv = sqrt(p - q) * sqrt(1.0 / two_rho);
    const T vsh = sqrt((m66 * ss + m44 * cc) / rho);

    flag |= ~(finite(vp) & finite(vsv) & finite(vsh) & finite(rho));
    store(out, derivative, vp_output, vp);
    store(out, derivative, vsv_output, vsv);
    store(out, derivative, vsh_output, vsh);
    store(out, derivative, density_output, rho);

    if (plan.thomsen_and_attenuation) {
        // Thomsen parameters from the real moduli of the velocities.
        const T m33_minus_m44 = m33 - m44;
        const T gamma = (m66 - m44) / (m44 + m44);
        const T delta = (k13 * k13 - m33_minus_m44 * m33_minus_m44) / (m33_minus_m44 * (m33 + m33));
        const T epsilon = (m11 - m33) / (m33 + m33);
        store(out, derivative, gamma_output, gamma);
        store(out, derivative, delta_output, delta);
        store(out, derivative, epsilon_output, epsilon);
        flag |= ~(finite(gamma) & finite(delta) & finite(epsilon));

        // 1/Q = Im M / Re M of the complex plane-wave moduli at the angle; no loss without flow.
        if (plan.con_mode == 0) {
            store(out, derivative, inv_q_p_output, constant<T>(0.0));
            store(out, derivative, inv_q_sv_output, constant<T>(0.0));
            store(out, derivative, inv_q_sh_output, constant<T>(0.0));
        } else {
            const Cx<T> c44 = 0.5 * w44, c66 = 0.5 * w66;
            const Cx<T> m_sh = c66 * ss + c44 * cc;
            const Cx<T> e = (c11 - c44) * ss - (c33 - c44) * cc;
            const Cx<T> k = c13 + c44;
            const Cx<T> root = complex_sqrt(e * e + 4.0 * (k * k) * (ss * cc), flag);
            const Cx<T> base = (c11 * ss + c33 * cc) + c44;
            const Cx<T> m_p = 0.5 * (base + root), m_sv = 0.5 * (base - root);
            const T q_p = m_p.im / m_p.re, q_sv = m_sv.im / m_sv.re, q_sh = m_sh.im / m_sh.re;
            store(out, derivative, inv_q_p_output, q_p);
            store(out, derivative, inv_q_sv_output, q_sv);
            store(out, derivative, inv_q_sh_output, q_sh);
            flag |= ~(finite(q_p) & finite(q_sv) & finite(q_sh));
        }
    }
    if (full) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                store(out, derivative, normal_block_output + 2 * (3 * r + c), eff.n[r][c].re);
                store(out, derivative, normal_block_output + 2 * (3 * r + c) + 1, eff.n[r][c].im);
                flag |= ~(finite(eff.n[r][c].re) & finite(eff.n[r][c].im));
            }
        for (int k = 0; k < 3; ++k) {
            store(out, derivative, shear_diagonal_output + 2 * k, eff.s[k].re);
            store(out, derivative, shear_diagonal_output + 2 * k + 1, eff.s[k].im);
            flag |= ~(finite(eff.s[k].re) & finite(eff.s[k].im));
        }
    }
    const m8 capped_mask = (plan.con_mode != 0 ? capped_connected : m8{}) | (plan.con_mode != 2 ? capped_isolated : m8{});
    // The real part of a TI stiffness is positive definite when the eigenvalues of its normal
    // block, C11 - C12 = W66 and those of [[C11 + C12, sqrt2 C13], [sqrt2 C13, C33]], and the
    // shear entries are positive (Kelvin form: C12 = C11 - W66, W44 = 2 C44, W66 = 2 C66).
    const T sum12 = 2.0 * c11.re - w66.re;
    const m8 definite = (value(w44.re).v > 0.0) & (value(w66.re).v > 0.0) & (value(sum12).v > 0.0) &
                        (value(c33.re).v > 0.0) & (value(sum12 * c33.re).v > value(2.0 * (c13.re * c13.re)).v);
    for (int l = 0; l < W; ++l)
        flags[l] = (flag[l] ? std::int64_t{lane_fallback} : 0) | (capped_mask[l] ? std::int64_t{lane_capped} : 0) |
                   (definite[l] ? 0 : std::int64_t{lane_indefinite});
}

}  // namespace

std::size_t scratch_doubles(const batch_plan_view& plan) { return scratch_bytes<R>(plan) / sizeof(double); }

std::size_t derivative_scratch_doubles(const batch_plan_view& plan) {
    return scratch_bytes<D>(plan) / sizeof(double);
}

void run_batch(const batch_plan_view& plan, double* scratch, const double* in, double* out, std::int64_t* flags) {
    run_batch_t<R>(plan, scratch, in, nullptr, out, nullptr, flags);
}

void run_batch_derivative(const batch_plan_view& plan, double* scratch, const double* in, const double* seeds,
                          double* out, double* derivative, std::int64_t* flags) {
    run_batch_t<D>(plan, scratch, in, seeds, out, derivative, flags);
}

}  // namespace ZELVIX_BATCH_NAMESPACE
}  // namespace zelvix

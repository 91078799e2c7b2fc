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

// A batch of complex doubles.
struct C {
    R re, im;
};

inline C operator+(C a, C b) { return {a.re + b.re, a.im + b.im}; }
inline C operator-(C a, C b) { return {a.re - b.re, a.im - b.im}; }
inline C operator*(C a, C b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline C operator*(C a, R b) { return {a.re * b, a.im * b}; }
inline C operator*(R a, C b) { return {a * b.re, a * b.im}; }
inline C operator*(double a, C b) { return {a * b.re, a * b.im}; }
inline C& operator+=(C& a, C b) { return a = a + b; }
inline C real(R a) { return {a, splat(0.0)}; }

// a / b by Smith's method, branch for branch as the platform's complex division computes it
// when no operand is extreme; lanes with extreme operands are flagged.
inline C divide(C a, C b, m8& flag) {
    const m8 re_smaller = abs(b.re).v < abs(b.im).v;
    const R big = select(re_smaller, b.im, b.re);
    const R small = select(re_smaller, b.re, b.im);
    const R ratio = small / big;
    const R denom = small * ratio + big;
    const R x = select(re_smaller, a.re * ratio + a.im, a.im * ratio + a.re) / denom;
    const R y = select(re_smaller, a.im * ratio - a.re, a.im - a.re * ratio) / denom;
    flag |= extreme(a.re) | extreme(a.im) | extreme(big) | (big.v == 0.0) | extreme(ratio);
    return {x, y};
}

// A divisor shared by many quotients (the relaxation factor of a pore family): Smith's ratio
// and one reciprocal of its denominator, so each quotient costs multiplications only.  This
// differs from a true division by at most an ulp per quotient.
struct divisor {
    m8 re_smaller;
    R ratio, inv_denom;
};

inline divisor prepare_divisor(C b, m8& flag) {
    divisor d;
    d.re_smaller = abs(b.re).v < abs(b.im).v;
    const R big = select(d.re_smaller, b.im, b.re);
    const R small = select(d.re_smaller, b.re, b.im);
    d.ratio = small / big;
    d.inv_denom = 1.0 / (small * d.ratio + big);
    flag |= extreme(big) | (big.v == 0.0) | extreme(d.ratio);
    return d;
}

inline C divide(C a, const divisor& d, m8& flag) {
    const R x = select(d.re_smaller, a.re * d.ratio + a.im, a.im * d.ratio + a.re) * d.inv_denom;
    const R y = select(d.re_smaller, a.im * d.ratio - a.re, a.im - a.re * d.ratio) * d.inv_denom;
    flag |= extreme(a.re) | extreme(a.im);
    return {x, y};
}

// Principal square root, as the platform's csqrt computes it for moderate operands.
inline C complex_sqrt(C z, m8& flag) {
    const R x = z.re, y = z.im;
    const R d = sqrt(x * x + y * y);
    const m8 positive = x.v > 0.0;
    const R r_pos = sqrt(0.5 * (d + x));
    const R s_pos = 0.5 * (y / r_pos);
    const R s_neg = sqrt(0.5 * (d - x));
    const R r_neg = abs(0.5 * (y / s_neg));
    R r = select(positive, r_pos, r_neg);
    R s = select(positive, s_pos, s_neg);
    // Real argument: sqrt of the real part on the matching axis.
    const m8 y_zero = y.v == 0.0;
    const m8 x_negative = x.v < 0.0;
    r = select(y_zero, select(x_negative, splat(0.0), abs(sqrt(x))), r);
    s = select(y_zero, select(x_negative, sqrt(-x), splat(0.0)), s);
    // Imaginary argument: r = s = sqrt(|y| / 2).
    const m8 x_zero = (x.v == 0.0) & ~y_zero;
    const R r_axis = sqrt(0.5 * abs(y));
    r = select(x_zero, r_axis, r);
    s = select(x_zero, r_axis, s);
    flag |= extreme(x) | extreme(y);
    return {r, copysign(s, y)};
}

inline R phase_velocity(C m, R r, m8& flag) {
    const C root = complex_sqrt({m.re / r, m.im / r}, flag);
    return 1.0 / divide(real(splat(1.0)), root, flag).re;
}

// Live entries of a transversely isotropic tensor about x3: normal block and shear diagonal.
struct live {
    R n[3][3];
    R s[3];
};

struct live_c {
    C n[3][3];
    C s[3];
};

template <class T>
void block_product(const T (&a)[3][3], const R (&b)[3][3], T (&p)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

inline R reciprocal(R x, m8&) { return 1.0 / x; }
inline C reciprocal(C x, m8& flag) { return divide(real(splat(1.0)), x, flag); }

// Closed 3x3 inverse: adjugate times one reciprocal of the determinant (expanded along the
// first column), real or complex.
template <class T>
void block_inverse(const T (&m)[3][3], T (&inv)[3][3], m8& flag) {
    const T a00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const T a01 = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    const T a02 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    const T a10 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const T a11 = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    const T a12 = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    const T a20 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const T a21 = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    const T a22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const T det = m[0][0] * a00 + m[1][0] * a01 + m[2][0] * a02;
    const T d = reciprocal(det, flag);
    inv[0][0] = a00 * d, inv[0][1] = a01 * d, inv[0][2] = a02 * d;
    inv[1][0] = a10 * d, inv[1][1] = a11 * d, inv[1][2] = a12 * d;
    inv[2][0] = a20 * d, inv[2][1] = a21 * d, inv[2][2] = a22 * d;
}

live isotropic_average(const live& t) {
    const R a = t.n[0][0], p = t.n[0][1], q = t.n[0][2], z = t.n[2][2], w = t.s[0];
    const R lambda_bar = (a + z + 5.0 * p + 8.0 * q - 2.0 * w) / 15.0;
    const R m_bar = 2.0 * ((7.0 * a + 2.0 * z - 5.0 * p - 4.0 * q + 6.0 * w) / 30.0);
    live avg;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) avg.n[r][c] = (r == c) ? lambda_bar + m_bar : lambda_bar;
    for (int k = 0; k < 3; ++k) avg.s[k] = m_bar;
    return avg;
}

// Isotropic host: stiffness and compliance in their three distinct values.
struct host {
    R stiff[3][3], stiff_shear;
    R comp[3][3], comp_shear;
    R nu;
};

live green_tensor(const spheroid_geometry& geometry, const host& h) {
    live g;
    if (geometry.kind == spheroid_geometry::unsupported) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) g.n[r][c] = splat(0.0);
        for (int k = 0; k < 3; ++k) g.s[k] = splat(0.0);
        return g;
    }
    const eshelby_components<R> e = eshelby_components_of(geometry, h.nu);
    const R comp_shear[3] = {h.comp_shear, h.comp_shear, h.comp_shear};
    green_live_entries(e, h.comp, comp_shear, g.n, g.s);
    return g;
}

// What one distinct pore family contributes, per lane.
struct family_lanes {
    live green;
    live isolated, isolated_avg;  // transition tensor of the fluid-filled pore, own axes and averaged
    live dry, dry_avg;            // dry transition tensor D
    live flow, flow_avg;          // fluid-coupling tensor X
    R trace, gamma;               // normal-block sum of the dry compliance, flow coefficient
};

struct entry_lanes {
    R connected, isolated;  // capped concentrations
    C weight;               // c_i / (1 + i omega gamma_i tau_i)
    divisor relaxation;     // 1 + i omega gamma_i tau_i
};

std::size_t scratch_bytes(const batch_plan_view& plan) {
    return plan.families * sizeof(family_lanes) + plan.entries * sizeof(entry_lanes);
}

inline R load(const double* in, int field) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = in[field * batch_stride + l];
    return r;
}

inline void store(double* out, int field, R a) {
    for (int l = 0; l < W; ++l) out[field * batch_stride + l] = a.v[l];
}

}  // namespace

std::size_t scratch_doubles(const batch_plan_view& plan) { return scratch_bytes(plan) / sizeof(double); }

void run_batch(const batch_plan_view& plan, double* scratch, const double* in, double* out, std::int64_t* flags) {
    const std::size_t n = plan.entries;
    family_lanes* families = reinterpret_cast<family_lanes*>(scratch);
    entry_lanes* entries = reinterpret_cast<entry_lanes*>(scratch + plan.families * (sizeof(family_lanes) / sizeof(double)));

    const R k0 = load(in, bulk_modulus_field), mu0 = load(in, shear_modulus_field);
    const R rho0 = load(in, mineral_density_field), kf = load(in, fluid_bulk_field);
    const R rhof = load(in, fluid_density_field), permeability = load(in, permeability_field);
    const R viscosity = load(in, viscosity_field), phi = load(in, porosity_field);
    const R con = load(in, connected_share_field), any = load(in, aligned_share_field);
    const R omega = load(in, omega_field);
    const R sin_theta = load(in, sin_theta_field), cos_theta = load(in, cos_theta_field);
    const R s2 = load(in, sin_2theta_field);
    m8 flag = ~(finite(k0) & finite(mu0) & finite(rho0) & finite(kf) & finite(rhof) & finite(permeability) &
                finite(viscosity) & finite(phi) & finite(con) & finite(any) & finite(sin_theta) & finite(cos_theta) &
                finite(s2));
    // The frequency only matters where pores are connected (a NaN frequency is harmless otherwise).
    if (plan.con_mode != 0) flag |= ~finite(omega);

    // Concentrations, capped at half the aspect ratio when c * phi exceeds it.  An entry's
    // fraction is first split by the lane's aligned share, as the inclusion set splits it.
    const R one_minus_any = 1.0 - any, one_minus_con = 1.0 - con;
    m8 capped_connected = {}, capped_isolated = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double alpha = plan.aspect_ratio[i];
        const double f = plan.fraction[i];
        const R fraction = plan.scaling[i] == unscaled      ? splat(f)
                           : plan.scaling[i] == random_copy ? f * one_minus_any
                                                            : f * any;
        R c = (fraction * con) * phi;
        R d = (one_minus_con * fraction) * phi;
        const m8 cap_c = (c * phi).v > alpha, cap_d = (d * phi).v > alpha;
        capped_connected |= cap_c;
        capped_isolated |= cap_d;
        c = select(cap_c, splat(0.5 * alpha), c);
        d = select(cap_d, splat(0.5 * alpha), d);
        entries[i].connected = c;
        entries[i].isolated = d;
    }

    // Host stiffness from the mineral's velocities; its compliance in closed form
    // (normal block a on the diagonal, b off it: inverse (a+b, -b) / ((a-b)(a+2b))).
    const R vs0 = sqrt(mu0 / rho0);
    const R vp0 = sqrt((1.3333333333333333 * mu0 + k0) / rho0);
    const R vs2 = vs0 * vs0;
    host h;
    const R c_diag = rho0 * (vp0 * vp0);
    const R c_off = rho0 * (vp0 * vp0 - 2.0 * vs2);
    const R c_shear = (rho0 + rho0) * vs2;
    // Eigenvalues 2 mu and 3 K of the normal block; a nearly singular host is left to the
    // scalar path's LU decomposition, whose rounding then decides the result.
    flag |= ill_conditioned(c_diag - c_off, c_diag + 2.0 * c_off);
    const R den = (c_diag - c_off) * (c_diag + 2.0 * c_off);
    const R h_diag = (c_diag + c_off) / den;
    const R h_off = -c_off / den;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            h.stiff[r][c] = (r == c) ? c_diag : c_off;
            h.comp[r][c] = (r == c) ? h_diag : h_off;
        }
    h.stiff_shear = c_shear;
    h.comp_shear = 1.0 / c_shear;
    const R bulk = c_diag - 1.3333333333333333 * (0.5 * c_shear);
    h.nu = (1.5 * bulk - 0.5 * c_shear) / (3.0 * bulk + 0.5 * c_shear);

    spheroid_geometry sphere;
    sphere.kind = spheroid_geometry::sphere;
    const live g0 = green_tensor(sphere, h);

    for (std::size_t f = 0; f < plan.families; ++f) families[f].green = green_tensor(plan.geometry[f], h);

    // Isolated pores: transition tensors of the fluid-filled families, weighted sum.
    live iso_sum;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) iso_sum.n[r][c] = splat(0.0);
    for (int k = 0; k < 3; ++k) iso_sum.s[k] = splat(0.0);
    if (plan.con_mode != 2) {
        R c1[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) c1[r][c] = kf - h.stiff[r][c];
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_lanes& fam = families[f];
            R gc1[3][3], m[3][3], m_inv[3][3];
            block_product(fam.green.n, c1, gc1);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m[r][c] = ((r == c) ? 1.0 : 0.0) - gc1[r][c];
            block_inverse(m, m_inv, flag);
            block_product(c1, m_inv, fam.isolated.n);
            for (int k = 0; k < 3; ++k) fam.isolated.s[k] = -c_shear / (c_shear * fam.green.s[k] + 1.0);
            if (plan.ani_mode != 2) fam.isolated_avg = isotropic_average(fam.isolated);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes& fam = families[plan.family_of[i]];
            const live& t = plan.averaged[i] ? fam.isolated_avg : fam.isolated;
            const R w = entries[i].isolated;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) iso_sum.n[r][c] += w * t.n[r][c];
            for (int k = 0; k < 3; ++k) iso_sum.s[k] += w * t.s[k];
        }
    }

    // The live entries of the effective stiffness; the velocities read (0,0), (2,2), (0,2) and
    // the shear entries 0 and 2, the full stiffness every one.
    const bool full = plan.full_stiffness;
    const auto wanted = [full](int r, int c) { return full || (r == 0 && c != 1) || (r == 2 && c == 2); };
    live_c eff;
    if (plan.con_mode == 0) {
        // C0 + T (I + G0 T)^-1, block by block.
        R gt[3][3], a[3][3], b[3][3];
        block_product(g0.n, iso_sum.n, gt);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r][c] = ((r == c) ? 1.0 : 0.0) + gt[r][c];
        block_inverse(a, b, flag);
        flag |= ill_conditioned_block(a) | ill_conditioned(splat(1.0), 1.0 + g0.s[0] * iso_sum.s[0]) |
                ill_conditioned(splat(1.0), 1.0 + g0.s[2] * iso_sum.s[2]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (wanted(r, c)) {
                    const R p = iso_sum.n[r][0] * b[0][c] + iso_sum.n[r][1] * b[1][c] + iso_sum.n[r][2] * b[2][c];
                    eff.n[r][c] = real(h.stiff[r][c] + p);
                }
        for (int k = 0; k < 3; ++k)
            if (k != 1 || full) eff.s[k] = real(c_shear + iso_sum.s[k] * (1.0 / (1.0 + g0.s[k] * iso_sum.s[k])));
    } else {
        // Dry cavities of the connected families.
        R n_mat[3][3], n_inv[3][3], g_inv[3][3], k_n[3][3], kc[3][3], ds[3][3], sd[3][3];
        for (std::size_t f = 0; f < plan.families; ++f) {
            family_lanes& fam = families[f];
            block_product(fam.green.n, h.stiff, n_mat);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) n_mat[r][c] = ((r == c) ? 1.0 : 0.0) + n_mat[r][c];
            block_inverse(n_mat, n_inv, flag);
            block_product(n_inv, h.comp, k_n);
            R k_shear[3];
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
                const R u = ds[p][0] + ds[p][1] + ds[p][2];
                for (int q = 0; q < 3; ++q) fam.flow.n[p][q] = u * (sd[0][q] + sd[1][q] + sd[2][q]);
            }
            for (int k = 0; k < 3; ++k) fam.flow.s[k] = splat(0.0);
            if (plan.ani_mode != 2) {  // averages only where some entry is randomly oriented
                fam.dry_avg = isotropic_average(fam.dry);
                fam.flow_avg = isotropic_average(fam.flow);
            }
            fam.trace = ((k_n[0][0] + k_n[0][1] + k_n[0][2]) + (k_n[1][0] + k_n[1][1] + k_n[1][2])) + k_n[2][0] +
                        k_n[2][1] + k_n[2][2];
        }
        const R host_bulk = c_diag - (1.3333333333333333 * rho0) * vs2;
        const R one_minus = 1.0 - kf / host_bulk;
        for (std::size_t f = 0; f < plan.families; ++f) families[f].gamma = kf * families[f].trace + one_minus;

        // Coupling scalar theta with the Darcy term.
        const R darcy_ratio = permeability / viscosity;
        const R wavenumber = omega / vs0;
        C a_sum = real(splat(0.0)), b_sum = real(splat(0.0));
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes& fam = families[plan.family_of[i]];
            entries[i].relaxation = prepare_divisor({splat(1.0), omega * fam.gamma * plan.relax_time[i]}, flag);
            entries[i].weight = divide(real(entries[i].connected), entries[i].relaxation, flag);
            a_sum += entries[i].weight;
            b_sum += entries[i].weight * fam.trace;
        }
        const R darcy = ((wavenumber * wavenumber) / omega) * darcy_ratio * kf;
        const C q = {(one_minus * a_sum.re + kf * b_sum.re) - 0.0, (one_minus * a_sum.im + kf * b_sum.im) - darcy};
        const C theta = divide(real(kf), q, flag);

        // Weighted dry block and its column sums.
        C m[3][3];
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c) m[p][c] = real(splat(0.0));
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes& fam = families[plan.family_of[i]];
            const live& td = plan.averaged[i] ? fam.dry_avg : fam.dry;
            for (int c = 0; c < 3; ++c)
                for (int p = 0; p < 3; ++p) m[p][c] += entries[i].weight * td.n[p][c];
        }
        C m_col[3];
        for (int c = 0; c < 3; ++c) m_col[c] = m[0][c] + m[1][c] + m[2][c];
        const R sigma = h.comp[0][0] + h.comp[0][1] + h.comp[0][2];
        const R sigma2 = sigma * sigma;

        // Total transition tensor T1: isolated sum plus the connected entries.
        live_c t1;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t1.n[r][c] = real(iso_sum.n[r][c]);
        for (int k = 0; k < 3; ++k) t1.s[k] = real(iso_sum.s[k]);
        for (std::size_t i = 0; i < n; ++i) {
            const family_lanes& fam = families[plan.family_of[i]];
            const bool averaged = plan.averaged[i];
            const live& td = averaged ? fam.dry_avg : fam.dry;
            const live& x = averaged ? fam.flow_avg : fam.flow;
            const R c = entries[i].connected;
            const divisor& d = entries[i].relaxation;
            const R a_im = omega * plan.relax_time[i] * kf;
            const C a = {0.0 * a_im, 1.0 * a_im};
            R s[3];
            for (int p = 0; p < 3; ++p) s[p] = sigma2 * (td.n[p][0] + td.n[p][1] + td.n[p][2]);
            for (int q = 0; q < 3; ++q)
                for (int p = 0; p < 3; ++p) {
                    const C t = divide((theta * s[p]) * m_col[q] + a * x.n[p][q], d, flag);
                    t1.n[p][q] += c * C{td.n[p][q] + t.re, t.im};
                }
            for (int k = 0; k < 3; ++k) {
                const C t = divide(a * x.s[k], d, flag);
                t1.s[k] += c * C{td.s[k] + t.re, t.im};
            }
        }

        // C0 + T1 (I + G0 T1)^-1.
        C p_mat[3][3];
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p) {
                const C sum = g0.n[p][0] * t1.n[0][q] + g0.n[p][1] * t1.n[1][q] + g0.n[p][2] * t1.n[2][q];
                p_mat[p][q] = {((p == q) ? 1.0 : 0.0) + sum.re, sum.im};
            }
        C p_inv[3][3];
        block_inverse(p_mat, p_inv, flag);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (wanted(r, c)) {
                    const C x = t1.n[r][0] * p_inv[0][c] + t1.n[r][1] * p_inv[1][c] + t1.n[r][2] * p_inv[2][c];
                    eff.n[r][c] = {h.stiff[r][c] + x.re, x.im};
                }
        for (int k = 0; k < 3; ++k)
            if (k != 1 || full) {
                const C x = divide(t1.s[k], {1.0 + t1.s[k].re * g0.s[k], t1.s[k].im * g0.s[k]}, flag);
                eff.s[k] = {c_shear + x.re, x.im};
            }
    }
    const C c11 = eff.n[0][0], c33 = eff.n[2][2], c13 = eff.n[0][2], w44 = eff.s[0], w66 = eff.s[2];

    // Bulk density from the capped concentrations.
    R total = splat(0.0);
    if (plan.con_mode != 0)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].connected;
    if (plan.con_mode != 2)
        for (std::size_t i = 0; i < n; ++i) total += entries[i].isolated;
    const R rho = (1.0 - total) * rho0 + total * rhof;

    // Phase velocities of the transversely isotropic medium at the call's angle.
    const R two_rho = rho + rho;
    R v11, v33, v44, v66, v45;
    if (plan.con_mode == 0) {
        // Real stiffness: the complex roots and reciprocals reduce exactly to 1 / (1 / sqrt(m / r)).
        // A negative radicand gives NaN here where the complex root gives infinity; either sends
        // the lane to the scalar path.
        const auto velocity = [](R m, R r) { return 1.0 / (1.0 / sqrt(m / r)); };
        v11 = velocity(c11.re, rho);
        v33 = velocity(c33.re, rho);
        v44 = velocity(w44.re, two_rho);
        v66 = velocity(w66.re, two_rho);
        const R a = c13.re + 0.5 * w44.re;
        const R b = 0.5 * (c11.re - 0.5 * w44.re) - 0.5 * (c33.re - 0.5 * w44.re);
        const R lambda = (0.5 * (w44.re + (c33.re + c11.re)) + sqrt(a * a + b * b)) / two_rho;
        v45 = 1.0 / (1.0 / sqrt(lambda));
    } else {
        v11 = phase_velocity(c11, rho, flag);
        v33 = phase_velocity(c33, rho, flag);
        v44 = phase_velocity(w44, two_rho, flag);
        v66 = phase_velocity(w66, two_rho, flag);
        const C a = c13 + 0.5 * w44;
        const C b = 0.5 * (c11 - 0.5 * w44) - 0.5 * (c33 - 0.5 * w44);
        const C root = complex_sqrt(a * a + b * b, flag);
        const C half_sum = 0.5 * (w44 + (c33 + c11));
        const C lambda = {(half_sum.re + root.re) / two_rho, (half_sum.im + root.im) / two_rho};
        v45 = 1.0 / divide(real(splat(1.0)), complex_sqrt(lambda, flag), flag).re;
    }
    const R m11 = v11 * v11 * rho, m33 = v33 * v33 * rho, m44 = v44 * v44 * rho, m66 = v66 * v66 * rho;
    const R disc = (4.0 * (rho * rho)) * pow4(v45, flag) - ((v45 * v45) * two_rho) * ((m11 + m33) + (m44 + m44)) +
                   (m11 + m44) * (m33 + m44);
    const R k13 = (sqrt(disc) - m44) + m44;
    const R ss = sin_theta * sin_theta, cc = cos_theta * cos_theta;
    const R p = (m11 * ss + m33 * cc) + m44;
    const R e = (m11 - m44) * ss - (m33 - m44) * cc;
    const R q = sqrt((s2 * s2) * (k13 * k13) + e * e);
    const R vp = sqrt(p + q) * sqrt(1.0 / two_rho);
    const R vsv = sqrt(p - q) * sqrt(1.0 / two_rho);
    const R vsh = sqrt((m66 * ss + m44 * cc) / rho);

    flag |= ~(finite(vp) & finite(vsv) & finite(vsh) & finite(rho));
    store(out, vp_output, vp);
    store(out, vsv_output, vsv);
    store(out, vsh_output, vsh);
    store(out, density_output, rho);

    if (plan.thomsen_and_attenuation) {
        // Thomsen parameters from the real moduli of the velocities.
        const R m33_minus_m44 = m33 - m44;
        const R gamma = (m66 - m44) / (m44 + m44);
        const R delta = (k13 * k13 - m33_minus_m44 * m33_minus_m44) / (m33_minus_m44 * (m33 + m33));
        const R epsilon = (m11 - m33) / (m33 + m33);
        store(out, gamma_output, gamma);
        store(out, delta_output, delta);
        store(out, epsilon_output, epsilon);
        flag |= ~(finite(gamma) & finite(delta) & finite(epsilon));

        // 1/Q = Im M / Re M of the complex plane-wave moduli at the angle; no loss without flow.
        if (plan.con_mode == 0) {
            store(out, inv_q_p_output, splat(0.0));
            store(out, inv_q_sv_output, splat(0.0));
            store(out, inv_q_sh_output, splat(0.0));
        } else {
            const C c44 = 0.5 * w44, c66 = 0.5 * w66;
            const C m_sh = c66 * ss + c44 * cc;
            const C e = (c11 - c44) * ss - (c33 - c44) * cc;
            const C k = c13 + c44;
            const C root = complex_sqrt(e * e + 4.0 * (k * k) * (ss * cc), flag);
            const C base = (c11 * ss + c33 * cc) + c44;
            const C m_p = 0.5 * (base + root), m_sv = 0.5 * (base - root);
            const R q_p = m_p.im / m_p.re, q_sv = m_sv.im / m_sv.re, q_sh = m_sh.im / m_sh.re;
            store(out, inv_q_p_output, q_p);
            store(out, inv_q_sv_output, q_sv);
            store(out, inv_q_sh_output, q_sh);
            flag |= ~(finite(q_p) & finite(q_sv) & finite(q_sh));
        }
    }
    if (full) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                store(out, normal_block_output + 2 * (3 * r + c), eff.n[r][c].re);
                store(out, normal_block_output + 2 * (3 * r + c) + 1, eff.n[r][c].im);
                flag |= ~(finite(eff.n[r][c].re) & finite(eff.n[r][c].im));
            }
        for (int k = 0; k < 3; ++k) {
            store(out, shear_diagonal_output + 2 * k, eff.s[k].re);
            store(out, shear_diagonal_output + 2 * k + 1, eff.s[k].im);
            flag |= ~(finite(eff.s[k].re) & finite(eff.s[k].im));
        }
    }
    const m8 capped_mask = (plan.con_mode != 0 ? capped_connected : m8{}) | (plan.con_mode != 2 ? capped_isolated : m8{});
    // The real part of a TI stiffness is positive definite when the eigenvalues of its normal
    // block, C11 - C12 = W66 and those of [[C11 + C12, sqrt2 C13], [sqrt2 C13, C33]], and the
    // shear entries are positive (Kelvin form: C12 = C11 - W66, W44 = 2 C44, W66 = 2 C66).
    const R sum12 = 2.0 * c11.re - w66.re;
    const m8 definite = (w44.re.v > 0.0) & (w66.re.v > 0.0) & (sum12.v > 0.0) & (c33.re.v > 0.0) &
                        ((sum12 * c33.re).v > (2.0 * (c13.re * c13.re)).v);
    for (int l = 0; l < W; ++l)
        flags[l] = (flag[l] ? std::int64_t{lane_fallback} : 0) | (capped_mask[l] ? std::int64_t{lane_capped} : 0) |
                   (definite[l] ? 0 : std::int64_t{lane_indefinite});
}

}  // namespace ZELVIX_BATCH_NAMESPACE
}  // namespace zelvix

#pragma once
// Green's-tensor integral of a spheroidal inclusion (symmetry axis x3) in an isotropic host,
// G = -S C0^-1 with S the Eshelby tensor of the spheroid.  The Eshelby tensor is split into the
// part that depends on the aspect ratio only (computed once for a family of pores, in
// core/spheroid_green.cpp) and the part that depends on the host's Poisson ratio (computed per
// sample, for a double or a batch of doubles).  Deliberately free of Eigen and the standard
// library: the templates are instantiated in translation units compiled for several
// instruction sets.

#include "core/live_entries.hpp"

namespace zelvix {

// Aspect ratios with 1 - aspect_ratio^2 below this value use the regular near-sphere form of
// the oblate Eshelby components instead of the closed forms (see below).
constexpr double near_sphere_switch = 0.04;

// The parts of the Eshelby components that depend on the aspect ratio alpha only, so that a
// batch of samples sharing alpha computes the transcendental part once.
struct spheroid_geometry {
    enum shape { unsupported, oblate, near_sphere, sphere };
    shape kind = unsupported;
    // Oblate closed forms, s = alpha^2, w = s - 1:
    // q = alpha / (1 - s)^1.5 * (acos alpha - alpha sqrt(1 - s)) and the quotients by w.
    double q = 0, s_over_w = 0, s_over_2w = 0, nine_over_4w = 0, three_over_4w = 0, three_s_over_w = 0,
           one_over_w = 0, three_over_2w = 0, three_s_minus_1_over_w = 0, s_plus_1_over_w = 0,
           three_s_plus_1_over_w = 0;
    // Near-sphere form: t = 1 - alpha^2 and H(t) = (q - 2/3) / t.
    double t = 0, h = 0;
};

// alpha < 1: oblate (near-sphere form when 1 - alpha^2 < near_sphere_switch); alpha == 1:
// sphere; anything else (alpha > 1, +inf, NaN): unsupported, before any transcendental call.
spheroid_geometry spheroid_geometry_of(double aspect_ratio);

// The geometry of aspect ratio alpha for derivative passes, and the derivative of each of its
// members with respect to alpha.  As spheroid_geometry_of, except that a sphere (alpha = 1)
// takes the near-sphere form at t = 0: the same Eshelby components, with the derivative from
// below.  Unsupported aspect ratios have no derivative (all zero).
void spheroid_geometry_with_derivative(double alpha, spheroid_geometry& g, spheroid_geometry& derivative);

// Independent components of the Eshelby tensor of a spheroid about x3.
template <class T>
struct eshelby_components {
    T s1111, s1122, s1133, s3311, s3333, s1212, s1313;
};

// Eshelby components for Poisson ratio nu (a double, or a batch of doubles); geometry kind
// must not be unsupported.  G is spheroid_geometry, or a struct with the same members holding
// batches (with derivatives, for the batch kernel's derivative passes).
template <class T, class G>
eshelby_components<T> eshelby_components_of(const G& g, T nu) {
    eshelby_components<T> e;
    if (g.kind == spheroid_geometry::sphere) {
        e.s1122 = (5.0 * nu - 1.0) / (15.0 * (1.0 - nu));
        e.s1133 = e.s1122;
        e.s3311 = e.s1122;
        e.s1111 = 2.0 * (4.0 - 5.0 * nu) / (15.0 * (1.0 - nu)) + e.s1122;
        e.s3333 = e.s1111;
        e.s1212 = (4.0 - 5.0 * nu) / (15.0 * (1.0 - nu));
        e.s1313 = e.s1212;
        return e;
    }
    const T v = 1.0 - 2.0 * nu;
    const T a = 1.0 / (4.0 * (1.0 - nu));
    const T d = 1.0 / (2.0 * (1.0 - nu));
    if (g.kind == spheroid_geometry::oblate) {
        // Closed forms of the oblate spheroid, evaluated as written.
        e.s1111 = (3.0 / (8.0 * (1.0 - nu))) * g.s_over_w + a * (v - g.nine_over_4w) * g.q;
        e.s1122 = a * (g.s_over_2w - (v + g.three_over_4w) * g.q);
        e.s1133 = d * ((g.three_s_over_w - v) * g.q / 2.0 - g.s_over_w);
        e.s3311 = d * (2.0 * nu - 1.0 - g.one_over_w + (g.three_over_2w + v) * g.q);
        e.s3333 = d * (g.three_s_minus_1_over_w + v - (g.three_s_over_w + v) * g.q);
        e.s1212 = a * (g.s_over_2w + (v - g.three_over_4w) * g.q);
        e.s1313 = a * (v - g.s_plus_1_over_w - (v - g.three_s_plus_1_over_w) * g.q / 2.0);
        return e;
    }
    // Near the sphere the closed forms cancel 1/t terms and lose about log10(eps / t^3)
    // digits (60 % error at alpha = 1 - 1e-6).  With q = 2/3 + t H(t) the 1/t terms cancel
    // analytically, leaving regular expressions in t and H (tools/derive_near_sphere_series.py
    // checks them symbolically).
    const T two_thirds_v = (2.0 / 3.0) * v;
    const T vt = v * g.t;
    e.s1111 = a * (1.5 + two_thirds_v + (2.25 + vt) * g.h);
    e.s1122 = a * (0.5 - two_thirds_v + (0.75 - vt) * g.h);
    e.s1133 = d * (-v / 3.0 - (1.5 - 1.5 * g.t + 0.5 * vt) * g.h);
    e.s3311 = d * (-v / 3.0 + (vt - 1.5) * g.h);
    e.s3333 = d * (1.0 + v / 3.0 + (3.0 - 3.0 * g.t - vt) * g.h);
    e.s1212 = a * (0.5 + two_thirds_v + (0.75 + vt) * g.h);
    e.s1313 = a * (two_thirds_v - (3.0 - 1.5 * g.t + 0.5 * vt) * g.h);
    return e;
}

// Live entries of G = -S H from the Eshelby components and the live entries of H:
// g[r][c] for the normal block, g_shear[k] for (3+k, 3+k).
template <class T>
void green_live_entries(const eshelby_components<T>& e, const T (&h)[3][3], const T (&h_shear)[3], T (&g)[3][3],
                        T (&g_shear)[3]) {
    // Eshelby matrix (not symmetric): rows (S1111 S1122 S1133), (S1122 S1111 S1133),
    // (S3311 S3311 S3333).
    const T s[3][3] = {{e.s1111, e.s1122, e.s1133}, {e.s1122, e.s1111, e.s1133}, {e.s3311, e.s3311, e.s3333}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g[r][c] = -(s[r][0] * h[0][c] + s[r][1] * h[1][c] + s[r][2] * h[2][c]);
    g_shear[0] = -2.0 * e.s1313 * h_shear[0];
    g_shear[1] = -2.0 * e.s1313 * h_shear[1];
    g_shear[2] = -2.0 * e.s1212 * h_shear[2];
}

// The members of a geometry, each with its derivative along a derivative pass's direction (the
// plan's seed for the family; none: every derivative zero).  A::constant makes a number of the
// arithmetic A from a value and its derivative.
template <class T>
struct seeded_geometry {
    spheroid_geometry::shape kind;
    T q, s_over_w, s_over_2w, nine_over_4w, three_over_4w, three_s_over_w, one_over_w, three_over_2w,
        three_s_minus_1_over_w, s_plus_1_over_w, three_s_plus_1_over_w, t, h;
};

template <class A>
seeded_geometry<typename A::real> seeded_geometry_of(const spheroid_geometry& g, const spheroid_geometry* seed) {
    const auto field = [seed, &g](double spheroid_geometry::*member) {
        return A::constant(g.*member, seed ? (*seed).*member : 0.0);
    };
    seeded_geometry<typename A::real> s;
    s.kind = g.kind;
    s.q = field(&spheroid_geometry::q);
    s.s_over_w = field(&spheroid_geometry::s_over_w);
    s.s_over_2w = field(&spheroid_geometry::s_over_2w);
    s.nine_over_4w = field(&spheroid_geometry::nine_over_4w);
    s.three_over_4w = field(&spheroid_geometry::three_over_4w);
    s.three_s_over_w = field(&spheroid_geometry::three_s_over_w);
    s.one_over_w = field(&spheroid_geometry::one_over_w);
    s.three_over_2w = field(&spheroid_geometry::three_over_2w);
    s.three_s_minus_1_over_w = field(&spheroid_geometry::three_s_minus_1_over_w);
    s.s_plus_1_over_w = field(&spheroid_geometry::s_plus_1_over_w);
    s.three_s_plus_1_over_w = field(&spheroid_geometry::three_s_plus_1_over_w);
    s.t = field(&spheroid_geometry::t);
    s.h = field(&spheroid_geometry::h);
    return s;
}

// The live entries of G = -S S0 into green for a spheroid of geometry g (a spheroid_geometry or
// a seeded_geometry) in a host of Poisson ratio nu and compliance S0; the zero tensor for an
// unsupported aspect ratio.
template <class T, class G>
void green_tensor_of(const G& g, T nu, const T (&comp)[3][3], const T (&comp_shear)[3], T zero, live_of<T>& green) {
    if (g.kind == spheroid_geometry::unsupported) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) green.n[r][c] = zero;
        for (int k = 0; k < 3; ++k) green.s[k] = zero;
        return;
    }
    green_live_entries(eshelby_components_of(g, nu), comp, comp_shear, green.n, green.s);
}

}  // namespace zelvix

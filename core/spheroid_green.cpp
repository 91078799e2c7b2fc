#include "core/spheroid_green.hpp"

#include <cmath>


namespace zelvix {

namespace {

// H(t) = (q - 2/3) / t = sum_k h[k] t^k, exact rationals from tools/derive_near_sphere_series.py
constexpr double near_sphere_h[24] = {
    -0.1333333333333333333333333,  // -2/15
    -0.07619047619047619047619048,  // -8/105
    -0.05079365079365079365079365,  // -16/315
    -0.03694083694083694083694084,  // -128/3465
    -0.02841602841602841602841603,  // -256/9009
    -0.02273282273282273282273282,  // -1024/45045
    -0.01872114813291283879519174,  // -2048/109395
    -0.01576517737508449582752988,  // -32768/2078505
    -0.01351300917864385356645419,  // -65536/4849845
    -0.01175044276403813353604712,  // -262144/22309287
    -0.01034038963235355751172146,  // -524288/50702925
    -0.009191457450980940010419079,  // -4194304/456326325
    -0.008240617025017394492099864,  // -8388608/1017958725
    -0.007443137958080227283186974,  // -33554432/4508102925
    -0.006766489052800206621079067,  // -67108864/9917826435
    -0.006186504276845903196415147,  // -2147483648/347123925225
    -0.005684895821966505639949054,  // -4294967296/755505013725
    -0.005247596143353697513799127,  // -17179869184/3273855059475
    -0.004863625693840012329862605,  // -34359738368/7064634602025
    -0.004524302971013964958011726,  // -274877906944/60755857577415
    -0.004222682772946367294144278,  // -549755813888/130191123380175
    -0.003953149829992343849837196,  // -2199023255552/556271163533475
    -0.003711120248564241165153286,  // -4398046511104/1185099435353925
    -0.003492819057472226978967799,  // -70368744177664/20146690401016725
};

// H(t) from its Taylor series; for t < near_sphere_switch the truncation error of 24 terms is
// below 1e-30.
double near_sphere_h_of(double t) {
    double h = 0.0;
    for (int k = static_cast<int>(sizeof(near_sphere_h) / sizeof(double)) - 1; k >= 0; --k) h = h * t + near_sphere_h[k];
    return h;
}

// H'(t), the derivative of the same series.
double near_sphere_h_derivative(double t) {
    double h = 0.0;
    for (int k = static_cast<int>(sizeof(near_sphere_h) / sizeof(double)) - 1; k >= 1; --k)
        h = h * t + k * near_sphere_h[k];
    return h;
}

}  // namespace

spheroid_geometry spheroid_geometry_of(double alpha) {
    spheroid_geometry g;
    if (alpha == 1.0) {
        g.kind = spheroid_geometry::sphere;
        return g;
    }
    if (!(alpha < 1.0)) return g;  // prolate, +inf or NaN: unsupported
    // alpha <= 0 and alpha <= -1 run through the closed forms as they stand.
    const double t = (1.0 - alpha) * (1.0 + alpha);  // 1 - alpha^2 without cancellation
    if (t < near_sphere_switch) {
        g.kind = spheroid_geometry::near_sphere;
        g.t = t;
        g.h = near_sphere_h_of(t);
        return g;
    }
    g.kind = spheroid_geometry::oblate;
    const double s = alpha * alpha;
    const double w = s - 1.0;
    g.q = alpha / std::pow(1.0 - s, 1.5) * (std::acos(alpha) - alpha * std::sqrt(1.0 - s));
    g.s_over_w = s / w;
    g.s_over_2w = s / (2.0 * w);
    g.nine_over_4w = 9.0 / (4.0 * w);
    g.three_over_4w = 3.0 / (4.0 * w);
    g.three_s_over_w = 3.0 * s / w;
    g.one_over_w = 1.0 / w;
    g.three_over_2w = 3.0 / (2.0 * w);
    g.three_s_minus_1_over_w = (3.0 * s - 1.0) / w;
    g.s_plus_1_over_w = (s + 1.0) / w;
    g.three_s_plus_1_over_w = 3.0 * (s + 1.0) / w;
    return g;
}

void spheroid_geometry_with_derivative(double alpha, spheroid_geometry& g, spheroid_geometry& derivative) {
    g = spheroid_geometry_of(alpha);
    derivative = spheroid_geometry{};
    derivative.kind = g.kind;
    const double t = (1.0 - alpha) * (1.0 + alpha);
    if (g.kind == spheroid_geometry::sphere) {
        // The sphere's formulas do not depend on alpha; the near-sphere form at t = 0 has the
        // same values and the derivative from below.
        g.kind = derivative.kind = spheroid_geometry::near_sphere;
        g.t = 0.0;
        g.h = near_sphere_h_of(0.0);
    }
    if (g.kind == spheroid_geometry::near_sphere) {
        derivative.t = -2.0 * alpha;
        derivative.h = near_sphere_h_derivative(g.t) * derivative.t;
        return;
    }
    if (g.kind != spheroid_geometry::oblate) return;
    // s = alpha^2, w = s - 1, u = 1 - s; every quotient by w changes by -k ds / w^2.
    const double s = alpha * alpha, w = s - 1.0, u = t;
    const double ds = 2.0 * alpha, ds_over_w2 = ds / (w * w);
    derivative.s_over_w = -ds_over_w2;
    derivative.s_over_2w = -0.5 * ds_over_w2;
    derivative.nine_over_4w = -2.25 * ds_over_w2;
    derivative.three_over_4w = -0.75 * ds_over_w2;
    derivative.three_s_over_w = -3.0 * ds_over_w2;
    derivative.one_over_w = -ds_over_w2;
    derivative.three_over_2w = -1.5 * ds_over_w2;
    derivative.three_s_minus_1_over_w = -2.0 * ds_over_w2;
    derivative.s_plus_1_over_w = -2.0 * ds_over_w2;
    derivative.three_s_plus_1_over_w = -6.0 * ds_over_w2;
    // q = alpha u^-3/2 g with g = acos alpha - alpha sqrt(u), whose derivative is -2 sqrt(u):
    // q' = g u^-3/2 (1 + 3 alpha^2 / u) - 2 alpha / u.
    const double acos_term = std::acos(alpha) - alpha * std::sqrt(u);
    derivative.q = acos_term / std::pow(u, 1.5) * (1.0 + 3.0 * s / u) - 2.0 * alpha / u;
}

}  // namespace zelvix

#include "core/spheroid_green.hpp"

#include <cmath>

namespace zelvix {

namespace {

// Independent components of the Eshelby tensor of a spheroid about x3.
struct eshelby_components {
    double s1111, s1122, s1133, s3311, s3333, s1212, s1313;
};

// Closed forms of the oblate spheroid (Mura), evaluated as written.
eshelby_components oblate_closed_form(double alpha, double nu) {
    const double s = alpha * alpha;
    const double w = s - 1.0;
    const double v = 1.0 - 2.0 * nu;
    const double a = 1.0 / (4.0 * (1.0 - nu));
    const double d = 1.0 / (2.0 * (1.0 - nu));
    const double q = alpha / std::pow(1.0 - s, 1.5) * (std::acos(alpha) - alpha * std::sqrt(1.0 - s));
    eshelby_components e;
    e.s1111 = (3.0 / (8.0 * (1.0 - nu))) * (s / w) + a * (v - 9.0 / (4.0 * w)) * q;
    e.s1122 = a * (s / (2.0 * w) - (v + 3.0 / (4.0 * w)) * q);
    e.s1133 = d * ((3.0 * s / w - v) * q / 2.0 - s / w);
    e.s3311 = d * (2.0 * nu - 1.0 - 1.0 / w + (3.0 / (2.0 * w) + v) * q);
    e.s3333 = d * ((3.0 * s - 1.0) / w + v - (3.0 * s / w + v) * q);
    e.s1212 = a * (s / (2.0 * w) + (v - 3.0 / (4.0 * w)) * q);
    e.s1313 = a * (v - (s + 1.0) / w - (v - 3.0 * (s + 1.0) / w) * q / 2.0);
    return e;
}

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

// Near the sphere the closed forms cancel 1/t terms (t = 1 - alpha^2) and lose about
// log10(eps / t^3) digits: 60 % error at alpha = 1 - 1e-6.  With q = 2/3 + t*H(t) the 1/t
// terms cancel analytically and every component becomes a regular expression in t and H,
// where H is summed from its Taylor series (exact coefficients above).  Both the regular
// forms and the coefficients come from tools/derive_near_sphere_series.py, which checks
// the forms symbolically.  With 24 terms and t < near_sphere_switch the truncation error is below 1e-30.
eshelby_components oblate_near_sphere(double alpha, double nu) {
    const double t = (1.0 - alpha) * (1.0 + alpha);  // 1 - alpha^2 without cancellation
    double h = 0.0;
    for (int k = static_cast<int>(sizeof(near_sphere_h) / sizeof(double)) - 1; k >= 0; --k)
        h = h * t + near_sphere_h[k];
    const double v = 1.0 - 2.0 * nu;
    const double a = 1.0 / (4.0 * (1.0 - nu));
    const double d = 1.0 / (2.0 * (1.0 - nu));
    const double two_thirds_v = (2.0 / 3.0) * v;
    const double vt = v * t;
    eshelby_components e;
    e.s1111 = a * (1.5 + two_thirds_v + (2.25 + vt) * h);
    e.s1122 = a * (0.5 - two_thirds_v + (0.75 - vt) * h);
    e.s1133 = d * (-v / 3.0 - (1.5 - 1.5 * t + 0.5 * vt) * h);
    e.s3311 = d * (-v / 3.0 + (vt - 1.5) * h);
    e.s3333 = d * (1.0 + v / 3.0 + (3.0 - 3.0 * t - vt) * h);
    e.s1212 = a * (0.5 + two_thirds_v + (0.75 + vt) * h);
    e.s1313 = a * (two_thirds_v - (3.0 - 1.5 * t + 0.5 * vt) * h);
    return e;
}

eshelby_components sphere(double nu) {
    eshelby_components e;
    e.s1122 = (5.0 * nu - 1.0) / (15.0 * (1.0 - nu));
    e.s1133 = e.s1122;
    e.s3311 = e.s1122;
    e.s1111 = 2.0 * (4.0 - 5.0 * nu) / (15.0 * (1.0 - nu)) + e.s1122;
    e.s3333 = e.s1111;
    e.s1212 = (4.0 - 5.0 * nu) / (15.0 * (1.0 - nu));
    e.s1313 = e.s1212;
    return e;
}

}  // namespace

double poisson_ratio(const tensor6& host_stiffness) {
    const double a = host_stiffness(0, 0);
    const double b = host_stiffness(3, 3);  // twice the shear modulus
    const double bulk = a - 1.3333333333333333 * (0.5 * b);
    return (1.5 * bulk - 0.5 * b) / (3.0 * bulk + 0.5 * b);
}

tensor6 spheroid_green_tensor(const tensor6& host_stiffness, const tensor6& host_compliance,
                              double aspect_ratio) {
    tensor6 g = tensor6::Zero();
    const double nu = poisson_ratio(host_stiffness);
    eshelby_components e;
    if (aspect_ratio < 1.0) {
        // alpha <= 0 and alpha <= -1 run through the closed forms as they stand.
        const double t = (1.0 - aspect_ratio) * (1.0 + aspect_ratio);
        e = (t < near_sphere_switch) ? oblate_near_sphere(aspect_ratio, nu)
                                     : oblate_closed_form(aspect_ratio, nu);
    } else if (aspect_ratio == 1.0) {
        e = sphere(nu);
    } else {
        return g;  // prolate, +inf or NaN: not supported, zero tensor
    }

    // Eshelby matrix (not symmetric): rows (S1111 S1122 S1133), (S1122 S1111 S1133),
    // (S3311 S3311 S3333).
    const double s[3][3] = {{e.s1111, e.s1122, e.s1133},
                            {e.s1122, e.s1111, e.s1133},
                            {e.s3311, e.s3311, e.s3333}};
    const tensor6& h = host_compliance;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g(r, c) = -(s[r][0] * h(0, c) + s[r][1] * h(1, c) + s[r][2] * h(2, c));
    g(3, 3) = -2.0 * e.s1313 * h(3, 3);
    g(4, 4) = -2.0 * e.s1313 * h(4, 4);
    g(5, 5) = -2.0 * e.s1212 * h(5, 5);
    return g;
}

}  // namespace zelvix

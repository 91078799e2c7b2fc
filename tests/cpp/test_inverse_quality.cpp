#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include <Eigen/Core>

#include "core/angle_terms.hpp"
#include "core/inverse_quality.hpp"

namespace zelvix {
namespace {

using complex_t = std::complex<double>;
using tensor6c = Eigen::Matrix<complex_t, 6, 6>;

// 1/Q of P, SV and SH at theta from a Kelvin-form stiffness.
inverse_quality_set<double> inverse_quality_factors(const tensor6c& c, double theta) {
    const angle_terms a = angle_terms_of(theta);
    no_flags none;
    return inverse_quality_of(c(0, 0), c(2, 2), c(0, 2), c(3, 3), c(5, 5), a.sin_theta * a.sin_theta,
                              a.cos_theta * a.cos_theta, none);
}

// Kelvin-form TI stiffness from complex Voigt constants.
tensor6c ti_stiffness(complex_t c11, complex_t c33, complex_t c13, complex_t c44, complex_t c66) {
    tensor6c c = tensor6c::Zero();
    c(0, 0) = c(1, 1) = c11;
    c(0, 1) = c(1, 0) = c11 - 2.0 * c66;
    c(0, 2) = c(2, 0) = c(1, 2) = c(2, 1) = c13;
    c(2, 2) = c33;
    c(3, 3) = c(4, 4) = 2.0 * c44;
    c(5, 5) = 2.0 * c66;
    return c;
}

// An isotropic complex medium has M_P = lambda + 2 mu and M_S = mu at every angle.
TEST(Attenuation, IsotropicMediumAtEveryAngle) {
    const complex_t lambda(20e9, 3e8), mu(30e9, 1e8);
    const tensor6c c = ti_stiffness(lambda + 2.0 * mu, lambda + 2.0 * mu, lambda, mu, mu);
    for (double theta : {0.0, 0.3, 0.7853981633974483, 1.2, 1.5707963267948966}) {
        const inverse_quality_set<double> q = inverse_quality_factors(c, theta);
        const complex_t p = lambda + 2.0 * mu;
        EXPECT_NEAR(q.p, p.imag() / p.real(), 1e-13 * (p.imag() / p.real())) << theta;
        EXPECT_NEAR(q.sv, mu.imag() / mu.real(), 1e-12 * (mu.imag() / mu.real())) << theta;
        EXPECT_NEAR(q.sh, mu.imag() / mu.real(), 1e-15) << theta;
    }
}

// Along the axis the moduli are C33 and C44, across it C11 and C44 (SV) and C66 (SH); a real
// stiffness has no loss.
TEST(Attenuation, TransverselyIsotropicAxesAndRealStiffness) {
    const complex_t c11(60e9, 6e7), c33(50e9, 1e8), c13(8e9, 2e7), c44(20e9, 4e6), c66(24e9, 3e6);
    const tensor6c c = ti_stiffness(c11, c33, c13, c44, c66);
    const inverse_quality_set<double> axial = inverse_quality_factors(c, 0.0);
    EXPECT_DOUBLE_EQ(axial.p, c33.imag() / c33.real());
    EXPECT_DOUBLE_EQ(axial.sv, c44.imag() / c44.real());
    EXPECT_DOUBLE_EQ(axial.sh, c44.imag() / c44.real());
    const inverse_quality_set<double> across = inverse_quality_factors(c, 1.5707963267948966);
    EXPECT_NEAR(across.p, c11.imag() / c11.real(), 1e-12 * across.p);
    EXPECT_NEAR(across.sv, c44.imag() / c44.real(), 1e-9 * across.sv);
    EXPECT_NEAR(across.sh, c66.imag() / c66.real(), 1e-12 * across.sh);
    const inverse_quality_set<double> lossless = inverse_quality_factors(ti_stiffness(c11.real(), c33.real(), c13.real(), c44.real(), c66.real()), 0.6);
    EXPECT_EQ(lossless.p, 0.0);
    EXPECT_EQ(lossless.sv, 0.0);
    EXPECT_EQ(lossless.sh, 0.0);
}

}  // namespace
}  // namespace zelvix

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <array>
#include <cmath>
#include <complex>
#include <limits>

#include "core/angle_terms.hpp"
#include "core/phase_velocities.hpp"
#include "core/scalar_arithmetic.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

constexpr double pi = 3.141592653589793;

// Conventional constants of a medium transversely isotropic about x3.
struct ti_constants {
    double c11, c33, c13, c44, c66;
};

// Kelvin form: shear diagonal holds 2 C44, 2 C44, 2 C66; C12 = C11 - 2 C66.
tensor6 ti_stiffness(const ti_constants& k) {
    tensor6 t = tensor6::Zero();
    t(0, 0) = t(1, 1) = k.c11;
    t(2, 2) = k.c33;
    t(0, 1) = t(1, 0) = k.c11 - 2 * k.c66;
    t(0, 2) = t(2, 0) = t(1, 2) = t(2, 1) = k.c13;
    t(3, 3) = t(4, 4) = 2 * k.c44;
    t(5, 5) = 2 * k.c66;
    return t;
}

using testing::complex_t;
using testing::tensor6c;

tensor6c complex_of(const tensor6& t) { return t.cast<complex_t>(); }

struct velocities {
    double vp, vsv, vsh, gamma, delta, epsilon;
};

// The phase velocities at theta and the Thomsen parameters of a complex stiffness (Kelvin form:
// (3,3) and (5,5) hold 2 C44 and 2 C66).
velocities run(const tensor6c& c, double rho, double theta) {
    const angle_terms a = angle_terms_of(theta);
    no_flags none;
    const phase_velocity_set<double> v = phase_velocities(c(0, 0), c(2, 2), c(0, 2), c(3, 3), c(5, 5), rho, a.sin_theta,
                                                          a.cos_theta, a.sin_2theta, none);
    const thomsen_set<double> t = thomsen_parameters(v);
    return {v.vp, v.vsv, v.vsh, t.gamma, t.delta, t.epsilon};
}

double phase_velocity_of(complex_t m, double r) {
    no_flags none;
    return phase_velocity(m, r, none);
}

// Phase velocities from the Christoffel equation, solved numerically: the full fourth-order
// tensor c_ijkl is rebuilt from the Kelvin form, Gamma_ik = c_ijkl n_j n_l for n = (sin, 0, cos),
// and the eigenvalues of Gamma are rho V^2.  The SH mode is the one polarised along x2.
struct christoffel_velocities {
    double vp, vsv, vsh;
};

christoffel_velocities christoffel(const tensor6& kelvin, double rho, double theta) {
    const int voigt[3][3] = {{0, 5, 4}, {5, 1, 3}, {4, 3, 2}};
    auto c = [&](int i, int j, int k, int l) {
        const int a = voigt[i][j], b = voigt[k][l];
        // Only the normal block and the shear diagonal are non-zero; the shear diagonal holds
        // twice the conventional constant.
        return (a < 3 && b < 3) ? kelvin(a, b) : (a == b ? kelvin(a, b) / 2 : 0.0);
    };
    const double n[3] = {std::sin(theta), 0.0, std::cos(theta)};
    Eigen::Matrix3d gamma = Eigen::Matrix3d::Zero();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                for (int l = 0; l < 3; ++l) gamma(i, k) += c(i, j, k, l) * n[j] * n[l];
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(gamma);
    int sh = 0;
    for (int m = 1; m < 3; ++m)
        if (std::abs(solver.eigenvectors()(1, m)) > std::abs(solver.eigenvectors()(1, sh))) sh = m;
    std::array<double, 2> in_plane{};
    for (int m = 0, j = 0; m < 3; ++m)
        if (m != sh) in_plane[j++] = solver.eigenvalues()(m);
    return {std::sqrt(std::max(in_plane[0], in_plane[1]) / rho), std::sqrt(std::min(in_plane[0], in_plane[1]) / rho),
            std::sqrt(solver.eigenvalues()(sh) / rho)};
}

void expect_relative(double actual, double expected, double tol, const char* what) {
    EXPECT_NEAR(actual, expected, tol * std::abs(expected)) << what;
}

TEST(PhaseVelocity, RealModulusGivesSquareRoot) {
    for (double m : {1.0, 2.0, 37e9, 1e-3})
        for (double r : {1.0, 2650.0, 0.5}) EXPECT_NEAR(phase_velocity_of(m, r), std::sqrt(m / r), 1e-15 * std::sqrt(m / r));
}

// For M = |M| exp(i phi): 1/Re(1/sqrt(M/r)) = sqrt(|M|/r) / cos(phi/2), which exceeds the real
// part sqrt(|M|/r) cos(phi/2) of the complex velocity whenever phi != 0.
TEST(PhaseVelocity, ComplexModulusFromPolarForm) {
    for (complex_t m : {complex_t(37e9, 1e9), complex_t(37e9, -3e9), complex_t(1.0, 1.0), complex_t(-1.0, 0.5)}) {
        const double r = 2650.0;
        const double expected = std::sqrt(std::abs(m) / r) / std::cos(std::arg(m) / 2);
        EXPECT_NEAR(phase_velocity_of(m, r), expected, 1e-14 * expected) << m;
        EXPECT_GT(phase_velocity_of(m, r), std::sqrt(m / r).real()) << m;
    }
}

class IsotropicVelocities : public ::testing::TestWithParam<double> {};

TEST_P(IsotropicVelocities, SameAtEveryAngleAndNoAnisotropy) {
    const double lambda = 20e9, mu = 30e9, rho = 2650.0;
    const velocities r = run(complex_of(testing::lame_stiffness(lambda, mu)), rho, GetParam());
    expect_relative(r.vp, std::sqrt((lambda + 2 * mu) / rho), 1e-13, "vp");
    expect_relative(r.vsv, std::sqrt(mu / rho), 1e-13, "vsv");
    expect_relative(r.vsh, std::sqrt(mu / rho), 1e-13, "vsh");
    EXPECT_NEAR(r.gamma, 0.0, 1e-14);
    EXPECT_NEAR(r.delta, 0.0, 1e-14);
    EXPECT_NEAR(r.epsilon, 0.0, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Angles, IsotropicVelocities, ::testing::Values(0.0, 0.3, pi / 4, 1.2, pi / 2, 2.5, -0.7));

// Real transversely isotropic media: a weakly anisotropic shale, a strongly anisotropic cracked
// rock, one with C66 < C44 and one with C13 < 0 (C13 + C44 still >= 0).
const ti_constants ti_media[] = {
    {34.3e9, 22.7e9, 10.7e9, 5.4e9, 10.6e9},
    {60e9, 25e9, 8e9, 12e9, 20e9},
    {40e9, 38e9, 12e9, 14e9, 11e9},
    {30e9, 28e9, -2e9, 9e9, 10e9},
};

class TransverselyIsotropic : public ::testing::TestWithParam<ti_constants> {};

TEST_P(TransverselyIsotropic, AxialVelocitiesRecoverTheConstants) {
    const ti_constants& k = GetParam();
    const double rho = 2400.0;
    const tensor6c c = complex_of(ti_stiffness(k));

    const velocities axial = run(c, rho, 0.0);
    expect_relative(axial.vp, std::sqrt(k.c33 / rho), 1e-14, "vp at 0");
    expect_relative(axial.vsv, std::sqrt(k.c44 / rho), 1e-14, "vsv at 0");
    expect_relative(axial.vsh, std::sqrt(k.c44 / rho), 1e-14, "vsh at 0");

    const velocities normal = run(c, rho, pi / 2);
    expect_relative(normal.vp, std::sqrt(k.c11 / rho), 1e-14, "vp at 90");
    expect_relative(normal.vsv, std::sqrt(k.c44 / rho), 1e-14, "vsv at 90");
    expect_relative(normal.vsh, std::sqrt(k.c66 / rho), 1e-14, "vsh at 90");

    // Thomsen's parameters of the constants.
    const double delta = ((k.c13 + k.c44) * (k.c13 + k.c44) - (k.c33 - k.c44) * (k.c33 - k.c44)) /
                         (2 * k.c33 * (k.c33 - k.c44));
    EXPECT_NEAR(axial.gamma, (k.c66 - k.c44) / (2 * k.c44), 1e-13);
    EXPECT_NEAR(axial.delta, delta, 1e-13);
    EXPECT_NEAR(axial.epsilon, (k.c11 - k.c33) / (2 * k.c33), 1e-13);
}

// The coupling constant C13 enters the oblique velocities only; they are compared with the
// numerical eigenvalues of the Christoffel matrix.
TEST_P(TransverselyIsotropic, ObliqueVelocitiesSolveTheChristoffelEquation) {
    const ti_constants& k = GetParam();
    const double rho = 2400.0;
    const tensor6 stiffness = ti_stiffness(k);
    for (double degrees : {30.0, 17.0, 45.0, 60.0, 75.0, 120.0}) {
        const double theta = degrees * pi / 180;
        const velocities r = run(complex_of(stiffness), rho, theta);
        const christoffel_velocities ref = christoffel(stiffness, rho, theta);
        SCOPED_TRACE(degrees);
        expect_relative(r.vp, ref.vp, 1e-12, "vp");
        expect_relative(r.vsv, ref.vsv, 1e-12, "vsv");
        expect_relative(r.vsh, ref.vsh, 1e-12, "vsh");
    }
}

INSTANTIATE_TEST_SUITE_P(Media, TransverselyIsotropic, ::testing::ValuesIn(ti_media));

// A lossy stiffness: the moduli along the axes are rho times the squared phase velocities of
// the complex moduli, and the quasi-P velocity at 45 degrees is that of the complex Christoffel
// equation, rho V^2 = (G11 + G33)/2 + sqrt(((G11 - G33)/2)^2 + G13^2) with G11 = (C11 + C44)/2,
// G33 = (C33 + C44)/2, G13 = (C13 + C44)/2.
TEST(ComplexStiffness, PhaseVelocitiesOfTheComplexModuli) {
    const double rho = 2400.0;
    tensor6c c = complex_of(ti_stiffness(ti_media[1]));
    const complex_t loss(1.0, 0.05);
    for (int r = 0; r < 6; ++r)
        for (int col = 0; col < 6; ++col) c(r, col) *= loss;
    c(2, 2) *= complex_t(1.0, 0.03);  // a different loss along the axis

    auto polar = [](complex_t m, double r) { return std::sqrt(std::abs(m) / r) / std::cos(std::arg(m) / 2); };
    const double v11 = polar(c(0, 0), rho), v33 = polar(c(2, 2), rho);
    const double v44 = polar(c(3, 3), 2 * rho), v66 = polar(c(5, 5), 2 * rho);

    const velocities axial = run(c, rho, 0.0);
    expect_relative(axial.vp, v33, 1e-14, "vp at 0");
    expect_relative(axial.vsv, v44, 1e-14, "vsv at 0");
    expect_relative(axial.vsh, v44, 1e-14, "vsh at 0");
    EXPECT_GT(axial.vp, std::sqrt(c(2, 2) / rho).real());
    EXPECT_GT(axial.vsh, std::sqrt(c(3, 3) / (2 * rho)).real());

    const velocities normal = run(c, rho, pi / 2);
    expect_relative(normal.vp, v11, 1e-14, "vp at 90");
    expect_relative(normal.vsh, v66, 1e-14, "vsh at 90");
    EXPECT_GT(normal.vp, std::sqrt(c(0, 0) / rho).real());

    const complex_t c44 = c(3, 3) / 2.0;
    const complex_t g11 = (c(0, 0) + c44) / 2.0, g33 = (c(2, 2) + c44) / 2.0, g13 = (c(0, 2) + c44) / 2.0;
    const complex_t rho_v2 = (g11 + g33) / 2.0 + std::sqrt((g11 - g33) * (g11 - g33) / 4.0 + g13 * g13);
    expect_relative(run(c, rho, pi / 4).vp, polar(rho_v2, rho), 1e-12, "vp at 45");
}

// Zero denominators and NaN inputs give non-finite values, never an error.
TEST(NonFinite, ZeroDenominatorsAndNaNPropagate) {
    const double rho = 2400.0;
    const ti_constants base = ti_media[0];
    const double nan = std::numeric_limits<double>::quiet_NaN();

    ti_constants no_shear = base;
    no_shear.c44 = 0.0;
    EXPECT_FALSE(std::isfinite(run(complex_of(ti_stiffness(no_shear)), rho, 0.5).gamma)) << "M44 = 0";

    ti_constants equal = base;
    equal.c33 = equal.c44;
    EXPECT_FALSE(std::isfinite(run(complex_of(ti_stiffness(equal)), rho, 0.5).delta)) << "M33 = M44";

    ti_constants no_axial = base;
    no_axial.c33 = 0.0;
    EXPECT_FALSE(std::isfinite(run(complex_of(ti_stiffness(no_axial)), rho, 0.5).epsilon)) << "M33 = 0";

    tensor6c with_nan = complex_of(ti_stiffness(base));
    with_nan(0, 0) = nan;
    const velocities r = run(with_nan, rho, 0.5);
    EXPECT_TRUE(std::isnan(r.vp));
    EXPECT_TRUE(std::isnan(r.epsilon));
    EXPECT_TRUE(std::isfinite(r.gamma));  // gamma reads only M44 and M66

    // A negative density makes 1/(2 rho) negative: NaN velocities.
    EXPECT_TRUE(std::isnan(run(complex_of(ti_stiffness(base)), -rho, 0.5).vp));
}

}  // namespace
}  // namespace zelvix

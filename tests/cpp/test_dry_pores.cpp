// The dry (empty) cavity of a connected pore family: its transition tensor D, the fluid-coupling
// tensor X, the normal-block sum s of its dry compliance and the flow coefficient gamma.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/dry_pores.hpp"
#include "core/flow_coupling.hpp"
#include "core/host_medium.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

const testing::quartz_host quartz;
constexpr double water = 2.25e9;
const std::vector<double> family_ratios = {1.0, 0.9, 0.5, 0.1, 0.01, 0.001};

struct cavity {
    tensor6 dry, flow;
    double trace, gamma;
};

// The dry cavity of aspect ratio alpha in the quartz host, as the pipeline forms it.
cavity dry_cavity_of(double alpha, double kf = water) {
    const live_of<double> stiff = live_entries(quartz.stiffness), comp = live_entries(quartz.compliance);
    const live_of<double> green = live_entries(testing::green_tensor(quartz.stiffness, quartz.compliance, alpha));
    live_of<double> d, x;
    cavity out;
    no_flags none;
    dry_cavity(green, stiff.n, stiff.s, comp.n, comp.s, d, x.n, out.trace, none);
    for (int k = 0; k < 3; ++k) x.s[k] = 0.0;
    out.dry = tensor6_of(d);
    out.flow = tensor6_of(x);
    const double ks = host_bulk_modulus(quartz.stiffness(0, 0), quartz.density, quartz.vs);
    out.gamma = flow_gamma(kf, out.trace, drained_ratio(kf, ks));
    return out;
}

// Entry-wise comparison relative to the largest entry of the expected tensor: small
// off-diagonal entries carry the rounding of the large ones.
::testing::AssertionResult near_in_norm(const tensor6& actual, const tensor6& expected, double tol) {
    const double norm = expected.cwiseAbs().maxCoeff();
    return testing::tensors_near(tensor6(actual / norm), tensor6(expected / norm), tol);
}

tensor6 normal_ones() {
    tensor6 j = tensor6::Zero();
    j.topLeftCorner<3, 3>().setOnes();
    return j;
}

// The dry cavity is the fluid-filled inclusion with a fluid modulus of zero.
TEST(DryCavity, EqualsTheTransitionTensorOfAnEmptyInclusion) {
    for (double alpha : family_ratios) {
        const tensor6 g = testing::green_tensor(quartz.stiffness, quartz.compliance, alpha);
        EXPECT_TRUE(near_in_norm(dry_cavity_of(alpha).dry, testing::transition_tensor(g, quartz.stiffness, 0.0, false),
                                 1e-14))
            << "aspect ratio " << alpha;
    }
}

// Per family: X = D S0 J S0 D with full 6x6 products; s = J : (I + G C0)^-1 S0 : J with the
// general inverse; gamma = 1 + Kf (s - 1/Ks).
TEST(DryCavity, FlowTensorTraceAndGammaOfEveryFamily) {
    const tensor6 j = normal_ones();
    for (double alpha : family_ratios) {
        SCOPED_TRACE(alpha);
        const cavity out = dry_cavity_of(alpha);
        const tensor6 x_ref = out.dry * quartz.compliance * j * quartz.compliance * out.dry;
        EXPECT_TRUE(near_in_norm(out.flow, x_ref, 1e-14));

        const tensor6 g = testing::green_tensor(quartz.stiffness, quartz.compliance, alpha);
        const tensor6 k_dry = (tensor6::Identity() + g * quartz.stiffness).inverse() * quartz.compliance;
        const double s = k_dry.topLeftCorner<3, 3>().sum();
        EXPECT_NEAR(out.trace, s, 1e-12 * s);
        const double gamma = 1.0 + water * (s - 1.0 / quartz.bulk);
        EXPECT_NEAR(out.gamma, gamma, 1e-12 * gamma);
    }
}

// A spherical cavity in an isotropic host has the pore compressibility 3/(4 mu), so the
// normal-block sum of its dry compliance is 1/K0 + 3/(4 mu0); the host's bulk modulus comes
// back from its stiffness.
TEST(DryCavity, SphereTraceIsThePoreCompressibility) {
    const double expected = 1.0 / quartz.bulk + 3.0 / (4.0 * quartz.shear);
    EXPECT_NEAR(dry_cavity_of(1.0).trace, expected, 1e-13 * expected);
    const double ks = host_bulk_modulus(quartz.stiffness(0, 0), quartz.density, quartz.vs);
    EXPECT_NEAR(ks, quartz.bulk, 1e-13 * quartz.bulk);
    // Host with lambda = mu = 1, density 1, vs 1: Ks = 3 - 4/3 = 5/3.
    EXPECT_NEAR(host_bulk_modulus(3.0, 1.0, 1.0), 5.0 / 3.0, 1e-15);
}

// An aspect ratio above 1 (or +inf, NaN) has a zero Green's tensor: the dry tensor is non-finite
// on every live entry and nothing is thrown.  The dry compliance of an unconstrained cavity is
// the host's: s = 1/K0, gamma = 1.
TEST(DryCavity, AspectRatioAboveOneGivesNonFiniteEntriesWithoutError) {
    const int live_rows[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 5};
    const int live_cols[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 4, 5};
    for (double bad : {2.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        cavity out;
        ASSERT_NO_THROW(out = dry_cavity_of(bad));
        for (int e = 0; e < 12; ++e) EXPECT_FALSE(std::isfinite(out.dry(live_rows[e], live_cols[e]))) << e;
        EXPECT_NEAR(out.trace, 1.0 / quartz.bulk, 1e-13 / quartz.bulk);
        EXPECT_NEAR(out.gamma, 1.0, 1e-13);
    }
}

}  // namespace
}  // namespace zelvix

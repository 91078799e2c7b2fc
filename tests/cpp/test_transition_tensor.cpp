/*
 * Checks how the transition tensor of a fluid inclusion in an isotropic host is added, weighted,
 * to a running sum. Each test takes a Green tensor, from the spheroid routine or written by hand,
 * passes it with the host stiffness and fluid modulus to the accumulator, and inspects the sum.
 * Mode 2 keeps the inclusion aligned about x3, and the other modes tested give the isotropic
 * average. The sum is added to and not reset, so the caller must zero the entries it uses before
 * the first call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/spheroid_green.hpp"
#include "core/transition_tensor.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

using testing::lame_stiffness;

const tensor6 unit_host = lame_stiffness(1.0, 1.0);
const tensor6 unit_compliance = isotropic_tensor6(0.4, -0.1, 0.5);
// Needs the two constants above already built: namespace-scope objects in one source file are
// initialised in order of declaration. The last argument is the aspect ratio, 1 for a sphere.
const tensor6 sphere_green = spheroid_green_tensor(unit_host, unit_compliance, 1.0);
const std::vector<double> unit_weight = {1.0};

struct sphere_case {
    double fluid_modulus;
    // Expected entries of the isotropic sum, in the argument order of isotropic_tensor6.
    double normal_diagonal, normal_off_diagonal, shear_diagonal;
};

class SphereTransition : public ::testing::TestWithParam<sphere_case> {};

// Host lambda = mu = 1, a sphere, weight 1: exact fractions.
TEST_P(SphereTransition, ExactSum) {
    const sphere_case& p = GetParam();
    // A sphere has no preferred axis, so the aligned and the averaged sum must agree.
    for (std::int32_t mode : {2, 0}) {
        tensor6 sum = tensor6::Zero();
        accumulate_transition_tensor(sphere_green, unit_host, sum, mode, unit_weight, 0, p.fluid_modulus);
        EXPECT_TENSOR_NEAR(sum, isotropic_tensor6(p.normal_diagonal, p.normal_off_diagonal, p.shear_diagonal), 1e-14)
            << "mode " << mode;
    }
}

// The fluid modulus moves only the normal entries. In both cases diagonal minus off-diagonal
// equals the shear entry, as isotropy demands: (-585 + 225) / 92 = -90/23 and (-531 - 369) / 230 =
// -90/23.
INSTANTIATE_TEST_SUITE_P(FluidModuli, SphereTransition,
                         ::testing::Values(sphere_case{0.0, -585.0 / 92, -225.0 / 92, -90.0 / 23},
                                           sphere_case{2.0, -531.0 / 230, 369.0 / 230, -90.0 / 23}));

TEST(TransitionTensor, ZeroGreenGivesTheContrast) {
    // G = 0 (aspect ratio above 1): t = C1 on the normal block and -C0 on the shear diagonal.
    const tensor6 host = lame_stiffness(3.0, 2.0);
    tensor6 sum = tensor6::Zero();
    accumulate_transition_tensor(tensor6::Zero(), host, sum, 2, unit_weight, 0, 1.5);
    // The host has lambda + 2 mu = 7, lambda = 3 and 2 mu = 4; the fluid contributes 1.5 to each
    // normal entry and nothing to shear.
    EXPECT_TENSOR_NEAR(sum, isotropic_tensor6(1.5 - 7.0, 1.5 - 3.0, -4.0), 1e-15);
}

tensor6 oblate_green(const tensor6& host, double alpha) { return spheroid_green_tensor(host, inverse(host), alpha); }

TEST(TransitionTensor, AlignedKeepsTransverseIsotropyAveragedIsIsotropic) {
    const tensor6 host = lame_stiffness(20.0, 30.0);
    const tensor6 g = oblate_green(host, 0.1);
    tensor6 aligned = tensor6::Zero(), averaged = tensor6::Zero();
    accumulate_transition_tensor(g, host, aligned, 2, unit_weight, 0, 2.2);
    accumulate_transition_tensor(g, host, averaged, 0, unit_weight, 0, 2.2);
    // Transversely isotropic about x3: (1,1) = (0,0), (1,2) = (0,2), (4,4) = (3,3), (5,5) = (0,0) - (0,1).
    EXPECT_NEAR(aligned(1, 1), aligned(0, 0), 1e-12 * std::abs(aligned(0, 0)));
    EXPECT_NEAR(aligned(1, 2), aligned(0, 2), 1e-12 * std::abs(aligned(0, 2)));
    EXPECT_NEAR(aligned(4, 4), aligned(3, 3), 1e-12 * std::abs(aligned(3, 3)));
    EXPECT_NEAR(aligned(5, 5), aligned(0, 0) - aligned(0, 1), 1e-12 * std::abs(aligned(5, 5)));
    EXPECT_NE(aligned(0, 0), aligned(2, 2));
    EXPECT_TENSOR_NEAR(averaged, isotropic_average(aligned), 1e-14);
    // Rebuilds the tensor from lambda = (0,1) and 2 mu = (3,3), so the other entries must follow
    // from these two.
    EXPECT_TENSOR_NEAR(averaged, isotropic_tensor6(averaged(0, 1) + averaged(3, 3), averaged(0, 1), averaged(3, 3)), 1e-12);
}

TEST(TransitionTensor, EveryModeButTwoAverages) {
    const tensor6 host = lame_stiffness(20.0, 30.0);
    const tensor6 g = oblate_green(host, 0.01);
    tensor6 reference = tensor6::Zero();
    accumulate_transition_tensor(g, host, reference, 0, unit_weight, 0, 2.2);
    for (std::int32_t mode : {1, 3, -1}) {
        tensor6 sum = tensor6::Zero();
        accumulate_transition_tensor(g, host, sum, mode, unit_weight, 0, 2.2);
        EXPECT_EQ(sum, reference) << "mode " << mode;
    }
}

TEST(TransitionTensor, WeightsAccumulateAndNonLiveEntriesAreKept) {
    const tensor6 host = lame_stiffness(20.0, 30.0);
    const tensor6 g = oblate_green(host, 0.3);
    const std::vector<double> weights = {0.5, 0.125};
    tensor6 once = tensor6::Zero();
    accumulate_transition_tensor(g, host, once, 2, weights, 1, 2.2);
    // The sentinel -9 marks entries the accumulator must not write. Only the normal block and the
    // shear diagonal, 12 entries in all, are zeroed as a starting sum.
    tensor6 twice = tensor6::Constant(-9.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) twice(r, c) = 0.0;
    for (int k = 3; k < 6; ++k) twice(k, k) = 0.0;
    accumulate_transition_tensor(g, host, twice, 2, weights, 1, 2.2);
    accumulate_transition_tensor(g, host, twice, 2, weights, 1, 2.2);
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r) {
            // r == c adds just the shear diagonal here, as the normal diagonal already lies in the
            // block.
            const bool live = (r < 3 && c < 3) || r == c;
            if (live) {
                EXPECT_DOUBLE_EQ(twice(r, c), 2.0 * once(r, c));
            } else {
                EXPECT_EQ(twice(r, c), -9.0);
            }
        }
}

TEST(TransitionTensor, FluidAsStiffAsHostAddsNothing) {
    // C1 = 0 only when the host has no shear stiffness and the fluid its bulk modulus.
    const tensor6 host = isotropic_tensor6(2.0, 2.0, 0.0);
    tensor6 sum = tensor6::Zero();
    // The Green tensor belongs to another host, which does not matter: with zero contrast any
    // finite one gives zero.
    accumulate_transition_tensor(sphere_green, host, sum, 2, unit_weight, 0, 2.0);
    EXPECT_EQ(sum, tensor6::Zero());
}

TEST(TransitionTensor, NonFiniteTensorPoisonsTheSumEvenWithZeroWeight) {
    // c g = -1 on the shear diagonal: t is infinite, 0 * inf is NaN.
    tensor6 g = tensor6::Zero();
    for (int k = 3; k < 6; ++k) g(k, k) = -0.5;
    const std::vector<double> zero_weight = {0.0};
    tensor6 sum = tensor6::Zero();
    accumulate_transition_tensor(g, unit_host, sum, 2, zero_weight, 0, 1.0);
    // A zero weight is still multiplied in and does not skip the term, so a non-finite tensor
    // stays visible in the sum.
    EXPECT_TRUE(std::isnan(sum(3, 3)));
}

}  // namespace
}  // namespace zelvix

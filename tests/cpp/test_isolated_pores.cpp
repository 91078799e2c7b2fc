// Transition tensor of a family of fluid-filled (isolated) pores: t = C1 (I - G C1)^-1, in its
// own axes or averaged over orientation, and its weighted sum.
#include <gtest/gtest.h>

#include <cmath>

#include "core/isolated_pores.hpp"
#include "core/live_entries.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

using testing::green_tensor;
using testing::lame_stiffness;
using testing::transition_tensor;

const tensor6 unit_host = lame_stiffness(1.0, 1.0);
const tensor6 unit_compliance = isotropic_tensor6(0.4, -0.1, 0.5);
const tensor6 sphere_green = green_tensor(unit_host, unit_compliance, 1.0);

struct sphere_case {
    double fluid_modulus;
    double normal_diagonal, normal_off_diagonal, shear_diagonal;
};

class SphereTransition : public ::testing::TestWithParam<sphere_case> {};

// Host lambda = mu = 1, a sphere: exact fractions, the same averaged or not.
TEST_P(SphereTransition, ExactValues) {
    const sphere_case& p = GetParam();
    for (bool averaged : {false, true})
        EXPECT_TENSOR_NEAR(transition_tensor(sphere_green, unit_host, p.fluid_modulus, averaged),
                           isotropic_tensor6(p.normal_diagonal, p.normal_off_diagonal, p.shear_diagonal), 1e-14)
            << "averaged " << averaged;
}

INSTANTIATE_TEST_SUITE_P(FluidModuli, SphereTransition,
                         ::testing::Values(sphere_case{0.0, -585.0 / 92, -225.0 / 92, -90.0 / 23},
                                           sphere_case{2.0, -531.0 / 230, 369.0 / 230, -90.0 / 23}));

TEST(TransitionTensor, ZeroGreenGivesTheContrast) {
    // G = 0 (aspect ratio above 1): t = C1 on the normal block and -C0 on the shear diagonal.
    const tensor6 host = lame_stiffness(3.0, 2.0);
    EXPECT_TENSOR_NEAR(transition_tensor(tensor6::Zero(), host, 1.5, false), isotropic_tensor6(1.5 - 7.0, 1.5 - 3.0, -4.0),
                       1e-15);
}

TEST(TransitionTensor, AlignedKeepsTransverseIsotropyAveragedIsIsotropic) {
    const tensor6 host = lame_stiffness(20.0, 30.0);
    const tensor6 g = green_tensor(host, inverse(host), 0.1);
    const tensor6 aligned = transition_tensor(g, host, 2.2, false), averaged = transition_tensor(g, host, 2.2, true);
    // Transversely isotropic about x3: (1,1) = (0,0), (1,2) = (0,2), (4,4) = (3,3), (5,5) = (0,0) - (0,1).
    EXPECT_NEAR(aligned(1, 1), aligned(0, 0), 1e-12 * std::abs(aligned(0, 0)));
    EXPECT_NEAR(aligned(1, 2), aligned(0, 2), 1e-12 * std::abs(aligned(0, 2)));
    EXPECT_NEAR(aligned(4, 4), aligned(3, 3), 1e-12 * std::abs(aligned(3, 3)));
    EXPECT_NEAR(aligned(5, 5), aligned(0, 0) - aligned(0, 1), 1e-12 * std::abs(aligned(5, 5)));
    EXPECT_NE(aligned(0, 0), aligned(2, 2));
    EXPECT_TENSOR_NEAR(averaged, isotropic_tensor6(averaged(0, 1) + averaged(3, 3), averaged(0, 1), averaged(3, 3)), 1e-12);
}

// The transition tensor is C1 (I - G C1)^-1, here with Eigen's general inverse.
TEST(TransitionTensor, EqualsTheContrastFormula) {
    const tensor6 host = lame_stiffness(20.0, 30.0);
    for (double alpha : {0.01, 0.3, 0.9}) {
        const tensor6 g = green_tensor(host, inverse(host), alpha);
        const tensor6 c1 = isotropic_tensor6(2.2, 2.2, 0.0) - host;
        const tensor6 expected = c1 * (tensor6::Identity() - g * c1).inverse();
        EXPECT_TENSOR_NEAR(transition_tensor(g, host, 2.2, false), expected, 1e-12) << alpha;
    }
}

TEST(TransitionTensor, FluidAsStiffAsHostAddsNothing) {
    // C1 = 0 only when the host has no shear stiffness and the fluid its bulk modulus.
    EXPECT_EQ(transition_tensor(sphere_green, isotropic_tensor6(2.0, 2.0, 0.0), 2.0, false), tensor6::Zero());
}

TEST(TransitionTensor, NonFiniteTensorPoisonsTheSumEvenWithZeroWeight) {
    // c g = -1 on the shear diagonal: t is infinite, and 0 * inf is NaN in the weighted sum.
    tensor6 g = tensor6::Zero();
    for (int k = 3; k < 6; ++k) g(k, k) = -0.5;
    live_of<double> sum = live_entries(tensor6(tensor6::Zero()));
    add_weighted(sum, 0.0, live_entries(transition_tensor(g, unit_host, 1.0, false)));
    EXPECT_TRUE(std::isnan(sum.s[0]));
}

}  // namespace
}  // namespace zelvix

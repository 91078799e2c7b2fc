#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/connected_pores.hpp"
#include "core/spheroid_green.hpp"
#include "core/transition_tensor.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

const testing::quartz_host quartz;
constexpr double water = 2.25e9;
const std::vector<double> family_ratios = {1.0, 0.9, 0.5, 0.1, 0.01, 0.001};

connected_pore_data lists(const std::vector<double>& ratios, std::int32_t ani_mode, double kf = water) {
    connected_pore_data out;
    connected_pore_lists(quartz.stiffness, quartz.compliance, ratios, ani_mode, kf, quartz.density, quartz.vs, out);
    return out;
}

// Entry-wise comparison relative to the largest entry of the expected tensor: small
// off-diagonal entries carry the rounding of the large ones.
::testing::AssertionResult near_in_norm(const tensor6& actual, const tensor6& expected, double tol) {
    const double norm = expected.cwiseAbs().maxCoeff();
    return testing::tensors_near(tensor6(actual / norm), tensor6(expected / norm), tol);
}

// The normal-block sum J : A : J of a tensor, J = (1, 1, 1, 0, 0, 0).
double normal_sum(const tensor6& a) { return a.topLeftCorner<3, 3>().sum(); }

tensor6 normal_ones() {
    tensor6 j = tensor6::Zero();
    j.topLeftCorner<3, 3>().setOnes();
    return j;
}

bool is_isotropic(const tensor6& t) {
    const double off = t(0, 1), shear = t(3, 3), tol = 1e-12 * t.cwiseAbs().maxCoeff();
    tensor6 iso = isotropic_tensor6(off + shear, off, shear);
    return (t - iso).cwiseAbs().maxCoeff() <= tol;
}

// The dry cavity is the fluid-filled inclusion with a fluid modulus of zero.
TEST(DryTensors, EqualTheTransitionTensorOfAnEmptyInclusion) {
    const connected_pore_data out = lists(family_ratios, 2);
    ASSERT_EQ(out.dry_tensors.size(), family_ratios.size());
    for (std::size_t i = 0; i < family_ratios.size(); ++i) {
        const tensor6 g = spheroid_green_tensor(quartz.stiffness, quartz.compliance, family_ratios[i]);
        tensor6 empty = tensor6::Zero();
        accumulate_transition_tensor(g, quartz.stiffness, empty, 2, {1.0}, 0, 0.0);
        EXPECT_TRUE(near_in_norm(out.dry_tensors[i], empty, 1e-14)) << "aspect ratio " << family_ratios[i];
    }
}

// Per family: X = D S0 J S0 D with full 6x6 products; s = J : (I + G C0)^-1 S0 : J with the
// general inverse; gamma = 1 + Kf (s - 1/Ks).
TEST(DryTensors, FlowTensorTraceAndGammaOfEveryFamily) {
    const connected_pore_data out = lists(family_ratios, 2);
    ASSERT_EQ(out.flow_tensors.size(), family_ratios.size());
    ASSERT_EQ(out.dry_trace.size(), family_ratios.size());
    ASSERT_EQ(out.flow_gamma.size(), family_ratios.size());
    const tensor6 j = normal_ones();
    for (std::size_t i = 0; i < family_ratios.size(); ++i) {
        SCOPED_TRACE(family_ratios[i]);
        const tensor6& d = out.dry_tensors[i];
        const tensor6& x = out.flow_tensors[i];
        const tensor6 x_ref = d * quartz.compliance * j * quartz.compliance * d;
        EXPECT_TRUE(near_in_norm(x, x_ref, 1e-14));
        // Only the normal block is non-zero: the shear diagonal in particular is 0.
        tensor6 normal_only = tensor6::Zero();
        normal_only.topLeftCorner<3, 3>() = x.topLeftCorner<3, 3>();
        EXPECT_EQ(x, normal_only);

        const tensor6 g = spheroid_green_tensor(quartz.stiffness, quartz.compliance, family_ratios[i]);
        const tensor6 k_dry = (tensor6::Identity() + g * quartz.stiffness).inverse() * quartz.compliance;
        const double s = normal_sum(k_dry);
        EXPECT_NEAR(out.dry_trace[i], s, 1e-12 * s);
        const double gamma = 1.0 + water * (s - 1.0 / quartz.bulk);
        EXPECT_NEAR(out.flow_gamma[i], gamma, 1e-12 * gamma);
    }
}

// A spherical cavity in an isotropic host has the pore compressibility 3/(4 mu), so the
// normal-block sum of its dry compliance is 1/K0 + 3/(4 mu0).
TEST(DryTensors, SphereTraceIsThePoreCompressibility) {
    const connected_pore_data out = lists({1.0}, 2);
    const double expected = 1.0 / quartz.bulk + 3.0 / (4.0 * quartz.shear);
    EXPECT_NEAR(out.dry_trace[0], expected, 1e-13 * expected);
    EXPECT_NEAR(out.host_bulk, quartz.bulk, 1e-13 * quartz.bulk);
}

TEST(DryTensors, NoFamiliesGiveEmptyListsAndTheHostBulkModulus) {
    const connected_pore_data out = lists({}, 1);
    EXPECT_TRUE(out.dry_tensors.empty());
    EXPECT_TRUE(out.flow_tensors.empty());
    EXPECT_TRUE(out.dry_trace.empty());
    EXPECT_TRUE(out.flow_gamma.empty());
    EXPECT_NEAR(out.host_bulk, quartz.bulk, 1e-13 * quartz.bulk);

    // Host with lambda = mu = 1, density 1, vs 1: Ks = 3 - 4/3 = 5/3.
    connected_pore_data unit;
    connected_pore_lists(testing::lame_stiffness(1.0, 1.0), isotropic_tensor6(0.4, -0.1, 0.5), {}, 2, water, 1.0, 1.0,
                         unit);
    EXPECT_NEAR(unit.host_bulk, 5.0 / 3.0, 1e-15);
}

// dry_trace and flow_gamma come from the un-averaged tensors; only the tensor lists follow
// ani_mode: mode 0 averages all, mode 1 the first half (the randomly oriented families).
TEST(DryTensors, OrientationModesAffectOnlyTheTensorLists) {
    const std::vector<double> ratios = {0.5, 0.1, 0.01, 0.2, 0.05};
    const connected_pore_data aligned = lists(ratios, 2);
    for (std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const connected_pore_data out = lists(ratios, mode);
        EXPECT_EQ(out.dry_trace, aligned.dry_trace);
        EXPECT_EQ(out.flow_gamma, aligned.flow_gamma);
        EXPECT_EQ(out.host_bulk, aligned.host_bulk);
        const std::size_t averaged = mode == 0 ? ratios.size() : ratios.size() / 2;
        for (std::size_t i = 0; i < ratios.size(); ++i) {
            if (i < averaged) {
                EXPECT_TRUE(is_isotropic(out.dry_tensors[i])) << i << "\n" << out.dry_tensors[i];
                EXPECT_TRUE(is_isotropic(out.flow_tensors[i])) << i << "\n" << out.flow_tensors[i];
                EXPECT_EQ(out.dry_tensors[i], isotropic_average(aligned.dry_tensors[i]));
                EXPECT_EQ(out.flow_tensors[i], isotropic_average(aligned.flow_tensors[i]));
            } else {
                EXPECT_FALSE(is_isotropic(out.dry_tensors[i])) << i;
                EXPECT_EQ(out.dry_tensors[i], aligned.dry_tensors[i]);
                EXPECT_EQ(out.flow_tensors[i], aligned.flow_tensors[i]);
            }
        }
    }
}

struct average_case {
    std::int32_t mode;
    std::size_t length;
    int averaged;  // number of leading elements averaged; -1: the result is empty
};

class OrientationAverageList : public ::testing::TestWithParam<average_case> {};

TEST_P(OrientationAverageList, AveragesTheLeadingElements) {
    const average_case& p = GetParam();
    tensor6_sequence input;
    for (std::size_t i = 0; i < p.length; ++i) {
        // Distinct transversely isotropic tensors about x3.
        tensor6 t = tensor6::Zero();
        const double a = 10.0 + i, z = 4.0 + 2.0 * i, q = 1.0 + 0.5 * i, w = 3.0 - 0.25 * i, m = 2.0 + 0.1 * i;
        t(0, 0) = t(1, 1) = a;
        t(2, 2) = z;
        t(0, 1) = t(1, 0) = a - m;
        t(0, 2) = t(2, 0) = t(1, 2) = t(2, 1) = q;
        t(3, 3) = t(4, 4) = w;
        t(5, 5) = m;
        input.push_back(t);
    }
    const tensor6_sequence copy = input;
    const tensor6_sequence out = orientation_average_list(input, p.mode);
    EXPECT_EQ(input, copy);
    if (p.averaged < 0) {
        EXPECT_TRUE(out.empty());
        return;
    }
    ASSERT_EQ(out.size(), p.length);
    for (std::size_t i = 0; i < p.length; ++i)
        EXPECT_EQ(out[i], static_cast<int>(i) < p.averaged ? isotropic_average(input[i]) : input[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, OrientationAverageList,
                         ::testing::Values(average_case{0, 3, 3}, average_case{1, 3, 1}, average_case{1, 4, 2},
                                           average_case{1, 1, 0}, average_case{2, 3, 0}, average_case{0, 0, 0},
                                           average_case{3, 3, -1}, average_case{-1, 3, -1},
                                           average_case{7, 0, -1}));

// An aspect ratio above 1 (or +inf, NaN) has a zero Green's tensor: that family's dry tensor is
// non-finite on every live entry, the other families are untouched, and nothing is thrown.
TEST(DryTensors, AspectRatioAboveOneGivesNonFiniteEntriesWithoutError) {
    const int live_rows[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 5};
    const int live_cols[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 4, 5};
    for (double bad : {2.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        connected_pore_data out;
        ASSERT_NO_THROW(out = lists({0.1, bad}, 2));
        for (int e = 0; e < 12; ++e) {
            const int r = live_rows[e], c = live_cols[e];
            EXPECT_FALSE(std::isfinite(out.dry_tensors[1](r, c))) << r << "," << c;
            EXPECT_TRUE(std::isfinite(out.dry_tensors[0](r, c))) << r << "," << c;
        }
        EXPECT_TRUE(out.dry_tensors[0].allFinite());
        // The dry compliance of an unconstrained cavity is the host's: s = 1/K0, gamma = 1.
        EXPECT_NEAR(out.dry_trace[1], 1.0 / quartz.bulk, 1e-13 / quartz.bulk);
        EXPECT_NEAR(out.flow_gamma[1], 1.0, 1e-13);
    }
}

}  // namespace
}  // namespace zelvix

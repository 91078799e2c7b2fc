// Six-by-six tensors: the Kelvin form, the LU inverse of the 6x6 form, the orientation average
// and the closed 3x3 inverse on the live entries.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "core/isotropic_average.hpp"
#include "core/live_entries.hpp"
#include "core/scalar_arithmetic.hpp"
#include "core/tensor6.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

using testing::complex_t;
using testing::lame_stiffness;

tensor6 averaged(const tensor6& t) { return tensor6_of(isotropic_average(live_entries(t))); }

TEST(Tensor6, StorageIsColumnMajorKelvinForm) {
    tensor6 t = tensor6::Zero();
    t(0, 2) = 7.0;  // C1133
    EXPECT_EQ(t.data()[0 + 6 * 2], 7.0);
    const tensor6 c = lame_stiffness(2.0, 3.0);
    EXPECT_EQ(c(0, 0), 8.0);
    EXPECT_EQ(c(1, 2), 2.0);
    EXPECT_EQ(c(4, 4), 6.0);  // shear diagonal holds 2 mu
    EXPECT_EQ(c(3, 0), 0.0);
    EXPECT_EQ(c(3, 4), 0.0);
    EXPECT_EQ(tensor6_of(live_entries(c)), c);
}

TEST(Tensor6, IsotropicAverageOfSingleShearEntry) {
    // Only (3,3) = 1: lambda_bar = -2/15, m_bar = 2/5.
    tensor6 t = tensor6::Zero();
    t(3, 3) = 1.0;
    EXPECT_TENSOR_NEAR(averaged(t), isotropic_tensor6(4.0 / 15.0, -2.0 / 15.0, 2.0 / 5.0), 1e-15);
}

TEST(Tensor6, IsotropicAverageKeepsIsotropicTensor) {
    const tensor6 c = lame_stiffness(1.7, 0.6);
    EXPECT_TENSOR_NEAR(averaged(c), c, 1e-15);
}

TEST(Tensor6, IsotropicAverageOfTransverselyIsotropicTensor) {
    // Conventional constants C11, C12, C13, C33, C44 about x3:
    // lambda = (C11 + C33 + 5 C12 + 8 C13 - 4 C44) / 15, mu = (7 C11 + 2 C33 - 5 C12 - 4 C13 + 12 C44) / 30.
    const double c11 = 10, c12 = 3, c13 = 2, c33 = 7, c44 = 1.5;
    tensor6 t = tensor6::Zero();
    t << c11, c12, c13, 0, 0, 0,
         c12, c11, c13, 0, 0, 0,
         c13, c13, c33, 0, 0, 0,
         0, 0, 0, 2 * c44, 0, 0,
         0, 0, 0, 0, 2 * c44, 0,
         0, 0, 0, 0, 0, c11 - c12;
    const double lambda = (c11 + c33 + 5 * c12 + 8 * c13 - 4 * c44) / 15;  // 3.4
    const double mu = (7 * c11 + 2 * c33 - 5 * c12 - 4 * c13 + 12 * c44) / 30;  // 2.9
    EXPECT_TENSOR_NEAR(averaged(t), lame_stiffness(lambda, mu), 1e-14);
}

// The average reads (0,0), (0,1), (0,2), (2,2) and (3,3), the five independent constants of a
// transversely isotropic tensor about x3, and no other live entry.
TEST(Tensor6, IsotropicAverageReadsOnlyFiveEntries) {
    const live_of<double> t = live_entries(lame_stiffness(1.0, 1.0));
    const live_of<double> reference = isotropic_average(t);
    for (int e = 0; e < 12; ++e) {
        const bool normal = e < 9;
        const int r = normal ? e / 3 : e - 6, c = normal ? e % 3 : e - 6;
        const bool read = (r == 0 && c <= 2) || (r == 2 && c == 2) || (r == 3 && c == 3);
        if (read) continue;
        live_of<double> changed = t;
        (normal ? changed.n[r][c] : changed.s[r - 3]) = 1e6 + e;
        EXPECT_EQ(tensor6_of(isotropic_average(changed)), tensor6_of(reference)) << "entry (" << r << ", " << c << ")";
    }
}

TEST(Tensor6, InverseOfUnitLameStiffness) {
    // lambda = mu = 1: 1/E = 0.4, -nu/E = -0.1, 1/(2 mu) = 0.5.
    EXPECT_TENSOR_NEAR(inverse(lame_stiffness(1.0, 1.0)), isotropic_tensor6(0.4, -0.1, 0.5), 1e-15);
}

TEST(Tensor6, InverseOfSingularStiffnessIsNotFinite) {
    const tensor6 h = inverse(lame_stiffness(1.0, 0.0));
    EXPECT_FALSE(h.allFinite());
}

// The closed 3x3 inverse, real and complex, against Eigen's; a singular block gives
// non-finite entries without an error.
template <class E>
Eigen::Matrix<E, 3, 3> block_inverse_of(const Eigen::Matrix<E, 3, 3>& m) {
    E a[3][3], inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = m(r, c);
    no_flags none;
    block_inverse(a, inv, none);
    Eigen::Matrix<E, 3, 3> out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out(r, c) = inv[r][c];
    return out;
}

TEST(BlockInverse, RealComplexAndSingular) {
    Eigen::Matrix3d m;
    m << 4, 1, 2, 0.5, 3, -1, 2, 0.25, 5;
    EXPECT_TENSOR_NEAR(block_inverse_of(m), m.inverse(), 1e-15);
    EXPECT_TENSOR_NEAR(Eigen::Matrix3d(m * block_inverse_of(m)), Eigen::Matrix3d::Identity(), 1e-15);

    using block3c = Eigen::Matrix<complex_t, 3, 3>;
    block3c z;
    z << complex_t(4, 1), 1, 2, 0.5, complex_t(3, -2), -1, 2, 0.25, complex_t(5, 0.5);
    const block3c identity = block3c::Identity();
    EXPECT_TENSOR_NEAR(block3c(z * block_inverse_of(z)), identity, 1e-15);

    EXPECT_FALSE(block_inverse_of(Eigen::Matrix3d(Eigen::Matrix3d::Ones())).allFinite());
}

}  // namespace
}  // namespace zelvix

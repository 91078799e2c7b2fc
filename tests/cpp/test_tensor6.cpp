/*
 * Pins the 6x6 Kelvin-form tensor helpers to hand-derived values, algebraic identities and Eigen's
 * own inverse. The normal block holds conventional constants and the shear diagonal twice them, so
 * an isotropic tensor is fixed by its normal diagonal, normal off-diagonal and shear diagonal.
 * Rounded results are compared within a tolerance, while exact equality is kept for stored values
 * and for inputs that must have no influence. Singular input has to come back as non-finite
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/tensor6.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

using testing::lame_stiffness;

TEST(Tensor6, StorageIsColumnMajorKelvinForm) {
    tensor6 t = tensor6::Zero();
    t(0, 2) = 7.0;  // C1133
    // Row + 6 * column puts (0, 2) at offset 12; row-major storage would put it at 2.
    EXPECT_EQ(t.data()[0 + 6 * 2], 7.0);
    const tensor6 c = lame_stiffness(2.0, 3.0);
    EXPECT_EQ(c(0, 0), 8.0);
    EXPECT_EQ(c(1, 2), 2.0);
    EXPECT_EQ(c(4, 4), 6.0);  // shear diagonal holds 2 mu
    EXPECT_EQ(c(3, 0), 0.0);
    EXPECT_EQ(c(3, 4), 0.0);
}

TEST(Tensor6, IsotropicAverageOfSingleShearEntry) {
    // Only (3,3) = 1: lambda_bar = -2/15, m_bar = 2/5.
    tensor6 t = tensor6::Zero();
    t(3, 3) = 1.0;
    // The normal diagonal is lambda_bar + m_bar = -2/15 + 6/15 = 4/15.
    EXPECT_TENSOR_NEAR(isotropic_average(t), isotropic_tensor6(4.0 / 15.0, -2.0 / 15.0, 2.0 / 5.0), 1e-15);
}

TEST(Tensor6, IsotropicAverageKeepsIsotropicTensor) {
    const tensor6 c = lame_stiffness(1.7, 0.6);
    EXPECT_TENSOR_NEAR(isotropic_average(c), c, 1e-15);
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
    EXPECT_TENSOR_NEAR(isotropic_average(t), lame_stiffness(lambda, mu), 1e-14);
}

TEST(Tensor6, IsotropicAverageReadsOnlyFiveEntries) {
    tensor6 t = lame_stiffness(1.0, 1.0);
    const tensor6 reference = isotropic_average(t);
    for (int position = 0; position < 36; ++position) {
        const int r = position % 6, c = position / 6;
        // The average relies on transverse isotropy about x3, so (0,0), (0,1), (0,2), (2,2) and
        // (3,3) suffice. The other 31 entries, lower triangle included, may hold anything without
        // changing a single bit.
        const bool read = (r == 0 && c <= 2) || (r == 2 && c == 2) || (r == 3 && c == 3);
        if (read) continue;
        tensor6 changed = t;
        changed(r, c) = 1e6 + position;
        EXPECT_EQ(isotropic_average(changed), reference) << "entry (" << r << ", " << c << ")";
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

TEST(Tensor6, NormalBlockInverseReal) {
    block3 m;
    // Unsymmetric on purpose: an inverse returned transposed would fail both checks below.
    m << 4, 1, 2, 0.5, 3, -1, 2, 0.25, 5;
    const block3 inv = normal_block_inverse(m);
    EXPECT_TENSOR_NEAR(product3(m, inv), block3::Identity(), 1e-15);
    EXPECT_TENSOR_NEAR(inv, m.inverse(), 1e-15);
}

TEST(Tensor6, NormalBlockInverseComplex) {
    block3c m;
    m << complex_t(4, 1), 1, 2, 0.5, complex_t(3, -2), -1, 2, 0.25, complex_t(5, 0.5);
    EXPECT_TENSOR_NEAR(product3(m, normal_block_inverse(m)), block3c::Identity(), 1e-15);
}

TEST(Tensor6, NormalBlockInverseOfSingularBlockIsNotFinite) {
    block3 m = block3::Ones();
    EXPECT_FALSE(normal_block_inverse(m).allFinite());
}

TEST(Tensor6, SequenceElementsAre16ByteAligned) {
    tensor6_sequence list;
    for (int i = 0; i < 9; ++i) {
        list.push_back(lame_stiffness(i, 1.0));
        // Checked again after each push_back, since growth can move earlier elements to a new
        // buffer.
        for (const tensor6& t : list) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data()) % 16, 0u);
    }
    EXPECT_EQ(list[8](1, 0), 8.0);
}

}  // namespace
}  // namespace zelvix

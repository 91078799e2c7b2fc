#pragma once
// Entry-by-entry comparison of 6x6 tensors: relative tolerance, absolute near zero; prints
// both matrices on failure.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/tensor6.hpp"

namespace zelvix::testing {

template <class A, class B>
::testing::AssertionResult tensors_near(const A& actual, const B& expected, double tolerance) {
    for (int c = 0; c < actual.cols(); ++c)
        for (int r = 0; r < actual.rows(); ++r) {
            const auto a = actual(r, c);
            const auto e = expected(r, c);
            const double scale = std::max(1.0, std::abs(e));
            if (!(std::abs(a - e) <= tolerance * scale)) {
                std::ostringstream os;
                os.precision(17);
                os << "entry (" << r << ", " << c << "): " << a << " vs " << e << "\nactual:\n"
                   << actual << "\nexpected:\n"
                   << expected;
                return ::testing::AssertionFailure() << os.str();
            }
        }
    return ::testing::AssertionSuccess();
}

// Isotropic stiffness of Lame constants lambda and mu.
inline tensor6 lame_stiffness(double lambda, double mu) { return isotropic_tensor6(lambda + 2 * mu, lambda, 2 * mu); }

// Quartz-like host in SI units, its stiffness formed from the two velocities as the pipeline
// forms it.
struct quartz_host {
    double bulk = 37e9, shear = 44e9, density = 2650.0;
    double vs = std::sqrt(shear / density);
    double vp = std::sqrt((1.3333333333333333 * shear + bulk) / density);
    tensor6 stiffness = isotropic_tensor6(density * vp * vp, density * (vp * vp - 2 * vs * vs), 2 * density * vs * vs);
    tensor6 compliance = inverse(stiffness);
};

}  // namespace zelvix::testing

#define EXPECT_TENSOR_NEAR(actual, expected, tol) EXPECT_TRUE(::zelvix::testing::tensors_near(actual, expected, tol))

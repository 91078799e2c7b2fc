#include <gtest/gtest.h>

#include <cmath>

#include "core/definiteness.hpp"

namespace zelvix {
namespace {

struct definiteness_case {
    const char* name;
    double c11, c33, c13, w44, w66;
    bool definite;
};

// Each condition alone decides: the shear entries, C11 + C12 = 2 C11 - W66, C33, and the
// determinant of [[C11 + C12, sqrt2 C13], [sqrt2 C13, C33]], strictly; NaN is never definite.
TEST(PositiveDefinite, EachConditionDecides) {
    const double nan = std::nan("");
    const definiteness_case cases[] = {
        {"isotropic, lambda = mu = 10", 30.0, 30.0, 10.0, 20.0, 20.0, true},
        {"W44 zero", 30.0, 30.0, 10.0, 0.0, 20.0, false},
        {"W66 negative", 30.0, 30.0, 10.0, 20.0, -1.0, false},
        {"determinant just positive", 2.0, 4.0, 1.9, 1.0, 2.0, true},
        {"determinant zero", 2.0, 4.0, 2.0, 1.0, 2.0, false},
        {"C11 + C12 and C33 negative, determinant positive", 0.0, -1.0, 0.0, 1.0, 1.0, false},
        {"C13 NaN", 30.0, 30.0, nan, 20.0, 20.0, false},
        {"C11 NaN", nan, 30.0, 10.0, 20.0, 20.0, false},
    };
    for (const definiteness_case& c : cases)
        EXPECT_EQ(static_cast<bool>(positive_definite(c.c11, c.c33, c.c13, c.w44, c.w66)), c.definite) << c.name;
}

}  // namespace
}  // namespace zelvix

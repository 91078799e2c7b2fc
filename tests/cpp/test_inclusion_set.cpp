// Pore description of one sample: share modes, family doubling for a mixed aligned share,
// fraction split between the randomly oriented and the aligned copy, refilling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/inclusion_set.hpp"

namespace zelvix {
namespace {

using list = std::vector<double>;

// One table row: a share and the mode expected for it. Mode 0 stands for a share of exactly zero,
// 2 for exactly one and 1 for everything else.
struct share_case {
    double share;
    std::int32_t mode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// share_case; otherwise a failing row is printed as raw bytes.
void PrintTo(const share_case& c, std::ostream* os) { *os << "share " << c.share << " -> mode " << c.mode; }

class ShareMode : public ::testing::TestWithParam<share_case> {};

TEST_P(ShareMode, ExactZeroAndOneOnlyAreNotMixed) {
    const share_case c = GetParam();
    EXPECT_EQ(share_mode(c.share), c.mode) << "share " << c.share;
    // The constructor and set_shares set both modes by the same rule.
    const inclusion_set set(c.share, c.share);
    EXPECT_EQ(set.con_mode, c.mode);
    EXPECT_EQ(set.ani_mode, c.mode);
    // Both modes start at 1, so a row expecting 0 or 2 passes only if set_shares overwrites what
    // the constructor left.
    inclusion_set refilled(0.5, 0.5);
    // The second argument is exactly 0.0 and so differs from most rows' share; swapped arguments
    // would show up in the modes.
    refilled.set_shares(c.share, 1.0 - 1.0);
    EXPECT_EQ(refilled.con_mode, c.mode);
    EXPECT_EQ(refilled.ani_mode, 0);
}

// The comparison has no tolerance: 1e-300 and 1.0000000000000002, the next double above 1, are
// already mixed. Negative zero equals zero and gives 0, while NaN equals nothing and falls through
// to 1, as do the out-of-range -0.1 and 2.0.
INSTANTIATE_TEST_SUITE_P(Table, ShareMode,
                         ::testing::Values(share_case{0.0, 0}, share_case{-0.0, 0}, share_case{1.0, 2},
                                           share_case{0.5, 1}, share_case{1e-300, 1},
                                           share_case{1.0000000000000002, 1}, share_case{-0.1, 1},
                                           share_case{2.0, 1},
                                           share_case{std::numeric_limits<double>::quiet_NaN(), 1}));

TEST(InclusionSet, MixedAlignedShareDoublesEveryFamily) {
    inclusion_set set(0.3, 0.25);
    set.set_aspect_ratios({0.9, 0.1});
    set.set_fractions({0.9, 0.1});

    EXPECT_EQ(set.aspect_ratios, (list{0.9, 0.1, 0.9, 0.1}));
    // Aligned share 0.25: the first half is 0.75 * {0.9, 0.1}, the second 0.25 * {0.9, 0.1}.
    const list expected_fractions{0.675, 0.075, 0.225, 0.025};
    ASSERT_EQ(set.fractions.size(), expected_fractions.size());
    for (std::size_t i = 0; i < expected_fractions.size(); ++i)
        EXPECT_DOUBLE_EQ(set.fractions[i], expected_fractions[i]) << "entry " << i;
    // Parentheses matter here: list(4, 1e-7) is four copies, whereas braces would make the two
    // entries 4 and 1e-7.
    EXPECT_EQ(set.relax_time, (list(4, 1e-7)));
    EXPECT_EQ(set.ani_mode, 1);
    EXPECT_EQ(set.con_mode, 1);
    EXPECT_EQ(set.per_inc_con, 0.3);
    EXPECT_EQ(set.per_inc_any, 0.25);
}

TEST(InclusionSet, SplitFractionsAddBackToTheFamily) {
    // Entry i is the randomly oriented copy of family i, entry n + i the aligned one.
    const list families{0.689, 0.3, 0.01, 0.001};
    // Shares outside 0 to 1 are split by the same formula: at 2.0 the family 0.689 becomes -0.689
    // and 1.378, which still add up to 0.689.
    for (double any : {0.25, 0.5, 0.9, -0.1, 2.0}) {
        inclusion_set set(0.0, any);
        set.set_aspect_ratios({0.9, 0.1, 0.01, 0.001});
        set.set_fractions(families);
        ASSERT_EQ(set.fractions.size(), 8u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(set.fractions[i], (1.0 - any) * families[i], 1e-15) << "any " << any;
            EXPECT_NEAR(set.fractions[4 + i], any * families[i], 1e-15) << "any " << any;
            // The bound grows with the share because the two parts can exceed their sum and then
            // cancel; at 2.0 it is 2e-15.
            EXPECT_NEAR(set.fractions[i] + set.fractions[4 + i], families[i], 1e-15 * std::max(1.0, std::abs(any)));
        }
    }
}

TEST(InclusionSet, NanAlignedShareIsMixed) {
    // NaN counts as mixed: the lists double and the NaN share reaches every fraction.
    inclusion_set set(0.0, std::numeric_limits<double>::quiet_NaN());
    set.set_aspect_ratios({0.5});
    set.set_fractions({1.0});
    EXPECT_EQ(set.aspect_ratios, (list{0.5, 0.5}));
    EXPECT_EQ(set.relax_time.size(), 2u);
    ASSERT_EQ(set.fractions.size(), 2u);
    // NaN compares unequal even to itself, so only isnan can check these entries.
    EXPECT_TRUE(std::isnan(set.fractions[0]));
    EXPECT_TRUE(std::isnan(set.fractions[1]));
}

TEST(InclusionSet, AlignedShareZeroOrOneKeepsTheListsAsGiven) {
    const list aspects{0.58, 0.027, 0.3};
    const list fractions{0.85, 0.15, 0.3};  // need not sum to 1: taken as given
    for (double any : {0.0, -0.0, 1.0}) {
        // The first share is mixed on purpose: it must not double the lists, which depends on the
        // second share alone.
        inclusion_set set(0.5, any);
        set.set_aspect_ratios(aspects);
        set.set_fractions(fractions);
        EXPECT_EQ(set.aspect_ratios, aspects) << "any " << any;
        EXPECT_EQ(set.fractions, fractions) << "any " << any;
        EXPECT_EQ(set.relax_time, list(3, 1e-7)) << "any " << any;
    }
}

TEST(InclusionSet, EmptyListsStayEmptyWhateverTheShares) {
    // 0.25 and NaN take the doubling path, where twice nothing must still be nothing.
    for (double any : {0.0, 0.25, 1.0, std::numeric_limits<double>::quiet_NaN()}) {
        inclusion_set set(0.5, any);
        EXPECT_TRUE(set.aspect_ratios.empty() && set.fractions.empty() && set.relax_time.empty());
        set.set_aspect_ratios({});
        set.set_fractions({});
        EXPECT_TRUE(set.aspect_ratios.empty()) << "any " << any;
        EXPECT_TRUE(set.fractions.empty()) << "any " << any;
        EXPECT_TRUE(set.relax_time.empty()) << "any " << any;
    }
}

// The lists go from three entries to four and then to one, so a setter that appended or left an
// old tail would fail.
TEST(InclusionSet, RefillingReplacesTheListsCompletely) {
    inclusion_set set(0.0, 0.0);
    set.set_aspect_ratios({0.9, 0.1, 0.01});
    set.set_fractions({0.8, 0.19, 0.01});
    ASSERT_EQ(set.fractions.size(), 3u);

    // Shares change alone: the lists keep their previous content until refilled.
    set.set_shares(1.0, 0.5);
    EXPECT_EQ(set.fractions.size(), 3u);
    EXPECT_EQ(set.con_mode, 2);
    EXPECT_EQ(set.ani_mode, 1);

    set.set_aspect_ratios({0.2, 0.4});
    set.set_fractions({0.6, 0.4});
    EXPECT_EQ(set.aspect_ratios, (list{0.2, 0.4, 0.2, 0.4}));
    // Halving is exact in binary, so 0.6 * 0.5 equals the literal 0.3 and exact comparison holds.
    EXPECT_EQ(set.fractions, (list{0.3, 0.2, 0.3, 0.2}));
    EXPECT_EQ(set.relax_time, list(4, 1e-7));

    set.set_shares(0.0, 1.0);
    set.set_aspect_ratios({0.7});
    set.set_fractions({1.0});
    EXPECT_EQ(set.aspect_ratios, (list{0.7}));
    EXPECT_EQ(set.fractions, (list{1.0}));
    EXPECT_EQ(set.relax_time, (list{1e-7}));
    // A share of one leaves a single undoubled copy, just as zero does; only the mode tells the
    // two apart.
    EXPECT_EQ(set.ani_mode, 2);
    EXPECT_EQ(set.con_mode, 0);
}

}  // namespace
}  // namespace zelvix

// The two exported bodies on flat array views: scenario table and selection, per-sample loop,
// the three layouts of caller-supplied lists, and the refusals (read-only output, short
// arrays, negative list lengths, counts that match no layout).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/inclusion_set.hpp"
#include "core/scenarios.hpp"
#include "raw/raw_sample.hpp"
#include "raw/scenario_number.hpp"
#include "raw/zelvix_porosity.hpp"

namespace zelvix {
namespace {

using list = std::vector<double>;

// Marks output values that must not be written.
constexpr double untouched = -12345.5;

// The views carry only a pointer and a length, so the vector passed in must outlive the call and
// must not be resized while it runs. An empty vector gives length 0, which is how the tests
// present a missing array.
input_array view(const list& v) { return {v.data(), v.size()}; }
input_int_array view(const std::vector<std::int32_t>& v) { return {v.data(), v.size()}; }
// The third value marks the array as writeable. ReadOnlyOutputIsRefusedFirst builds its own view
// with false there.
output_array out_view(list& v) { return {v.data(), v.size(), true}; }

::testing::AssertionResult mentions(const char* message, const std::string& part) {
    // A substring search lets a test pin the array name and the numbers without fixing the rest of
    // the wording.
    if (std::string(message).find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << message << "\" does not contain \"" << part << "\"";
}

// n samples with distinct minerals, fluids and porosities (Pa, kg/m^3, mD).
struct samples {
    // Flat row-major arrays as the raw functions take them: 3 values per sample in mineral, 4 in
    // fluid, 1 in phi.
    list mineral, fluid, phi;
    explicit samples(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            // The scale s makes each sample different, so a row computed from the wrong index
            // shows up as a mismatch. For i = 1, s is 1.07: the bulk modulus is 37e9 * 1.07 =
            // 39.59e9, the density 2650 * 1.07 = 2835.5 and the porosity 0.09.
            const double s = 1.0 + 0.07 * static_cast<double>(i);
            mineral.insert(mineral.end(), {37e9 * s, 44e9 / s, 2650.0 * s});
            fluid.insert(fluid.end(), {2.25e9 / s, 1030.0 * s, 100.0 * s, 1.0 / s});
            phi.push_back(0.05 + 0.04 * static_cast<double>(i));
        }
    }
    // Reads the triple back with stride 3: sample 2 takes entries 6, 7 and 8. The tests use this
    // to feed the reference computation the same numbers that the raw call gets through the flat
    // view.
    mineral_property mineral_of(std::size_t i) const { return {mineral[3 * i], mineral[3 * i + 1], mineral[3 * i + 2]}; }
    fluid_property fluid_of(std::size_t i) const {
        return {fluid[4 * i], fluid[4 * i + 1], fluid[4 * i + 2], fluid[4 * i + 3]};
    }
};

// The shares go in through the constructor, before the lists, because the aligned share in force
// decides whether the lists are stored doubled. SharesPerSampleAreSetBeforeTheLists depends on
// this order for its reference rows.
inclusion_set make_set(double con, double any, list aspects, list fractions) {
    inclusion_set set(con, any);
    set.set_aspect_ratios(std::move(aspects));
    set.set_fractions(std::move(fractions));
    return set;
}

// The row that sample i of s should get with a freshly built set.
list expected_row(const inclusion_set& set, const samples& s, std::size_t i, double frequency = 50.0,
                  double angle = 30.0) {
    // This is the scalar reference path: one sample at a time and no flat arrays, so an error in
    // offsets or layout selection cannot affect it. The returned order vp, vsv, vsh, density is
    // the column order of the output array, and the default frequency and angle equal those of
    // run_scenario and custom_call.
    effective_properties r{};
    compute_sample(r, set, s.mineral_of(i), s.fluid_of(i), s.phi[i], frequency, angle);
    return {r.vp, r.vsv, r.vsh, r.density};
}

// Copies the four columns of sample i, so out must hold at least 4 * i + 4 values. Row 2 is
// entries 8 to 11.
list row(const list& out, std::size_t i) { return list(out.begin() + 4 * i, out.begin() + 4 * i + 4); }

// The raw module computes in SIMD batches, which agree with the per-sample pipeline to rounding
// and exactly on NaN and infinity (test_batch_pipeline checks the numbers closely; here the
// point is which description and which sample each row comes from).
::testing::AssertionResult rows_match(const list& actual, const list& expected) {
    // The loop runs over expected, so actual must be at least as long; both are four-value rows
    // here.
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // NaN compares unequal to itself, so a pair of NaNs needs its own test. A NaN on one side
        // only fails both the equality and the tolerance below and is reported.
        const bool both_nan = std::isnan(actual[k]) && std::isnan(expected[k]);
        // Equality comes before the tolerance because the difference of two equal infinities is
        // NaN, which no tolerance accepts. It also lets a pair of zeros pass. For a velocity of
        // 4000 the tolerance is 4e-7.
        if (!both_nan && !(actual[k] == expected[k] || std::abs(actual[k] - expected[k]) <= 1e-10 * std::abs(expected[k])))
            return ::testing::AssertionFailure() << "value " << k << ": " << actual[k] << " vs " << expected[k];
    }
    return ::testing::AssertionSuccess();
}

bool all_untouched(const list& out, std::size_t from = 0) {
    // Exact comparison is right here, since the marker is representable exactly and is only ever
    // copied. With from at or past the end there is nothing to check and the result is true, so
    // callers that want a real check pass a longer array.
    for (std::size_t k = from; k < out.size(); ++k)
        if (out[k] != untouched) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Built-in scenario table

TEST(ScenarioTable, SelectScenario) {
    struct select_case {
        std::int32_t in;
        std::size_t row;
    };
    // Numbers 1 to 4 map to rows 0 to 3 and all others to row 0. The cases sit on both sides of
    // the range (0 and 5) and at the integer limits, where subtracting one from INT32_MIN before a
    // range check would overflow.
    for (const select_case& c : {select_case{1, 0}, select_case{0, 0}, select_case{-1, 0}, select_case{5, 0},
                                 select_case{INT32_MIN, 0}, select_case{INT32_MAX, 0}, select_case{2, 1},
                                 select_case{3, 2}, select_case{4, 3}})
        EXPECT_EQ(select_scenario(c.in), c.row) << "in_scenario " << c.in;
}

TEST(ScenarioTable, Rows) {
    // The rows are compared as doubles without tolerance, so the table must hold these very
    // literals; a value derived by arithmetic could differ in the last bit.
    const std::vector<list> aspects{{0.9, 0.1}, {0.58, 0.027}, {0.9, 0.1, 0.01}, {0.9, 0.1, 0.01, 0.001}};
    const std::vector<list> fractions{{0.9, 0.1}, {0.85, 0.15}, {0.8, 0.19, 0.01}, {0.689, 0.3, 0.01, 0.001}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(scenario_table[k].scenario_aspect_ratios, aspects[k]) << "row " << k;
        EXPECT_EQ(scenario_table[k].scenario_fractions, fractions[k]) << "row " << k;
        const list& f = scenario_table[k].scenario_fractions;
        // The tolerance is just above 2^-52, about 2.22e-16, so the sum may miss 1 by no more than
        // the rounding of a few additions.
        EXPECT_NEAR(std::accumulate(f.begin(), f.end(), 0.0), 1.0, 2.3e-16) << "row " << k;
    }
}

// ---------------------------------------------------------------------------------------------
// Refusals common to both functions of the raw module

TEST(RawModule, ReadOnlyOutputIsRefusedFirst) {
    // Every other argument is unusable: the writeability check comes before all of them.
    const output_array read_only{nullptr, 0, false};
    const list empty;
    const std::vector<std::int32_t> negative{-1};
    try {
        // N = 5 with empty arrays and a zero frequency would fail later checks with other
        // exception types, so getting std::domain_error proves that writeability is tested first.
        zelvix_porosity(read_only, 5, view(empty), view(empty), view(empty), 1, 0.0, 0.0, 0.5, 0.5);
        ADD_FAILURE() << "zelvix_porosity did not throw";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "array is not writeable");
    }
    // With a writeable output, an empty size list gives std::invalid_argument and a negative
    // length std::length_error. The counts 7 and 9 match no layout for N = 5 either, so this call
    // too has several competing reasons to fail.
    for (const std::vector<std::int32_t>& sizes : {std::vector<std::int32_t>{}, negative}) {
        try {
            zelvix_porosity_noscenario(read_only, 5, view(empty), view(empty), view(empty), view(empty), view(empty),
                                       view(sizes), 7, 0.0, 0.0, view(empty), view(empty), 9);
            ADD_FAILURE() << "zelvix_porosity_noscenario did not throw";
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "array is not writeable");
        }
    }
}

TEST(RawModule, HugeSampleCountWithSmallArraysIsRefused) {
    const samples s(1);
    list out(4, untouched);
    const list alpha{0.1}, v{1.0}, con{0.5}, ani{0.0};
    const std::vector<std::int32_t> sizes{1};
    // The counts are chosen so that 4 * n wraps around in unsigned arithmetic. For ULONG_MAX / 4 +
    // 1 the product is exactly 0, so a plain comparison of 4 * n with the array length would
    // accept the four-value output and let the loop run past it.
    for (unsigned long n : {static_cast<unsigned long>(INT64_MAX), ULONG_MAX, ULONG_MAX / 4 + 1}) {
        try {
            zelvix_porosity(out_view(out), n, view(s.mineral), view(s.fluid), view(s.phi), 1, 50.0, 30.0, 0.5, 0.5);
            ADD_FAILURE() << "no exception for dim " << n;
        } catch (const std::invalid_argument& e) {
            // The message must name the real length and the count as it was passed, not a wrapped
            // product.
            EXPECT_TRUE(mentions(e.what(), "out_np holds 4 values"));
            EXPECT_TRUE(mentions(e.what(), std::to_string(n)));
        }
        // The description is the shared one, with one list and one share pair, so the list arrays
        // are long enough and only the sample count can cause the refusal.
        EXPECT_THROW(zelvix_porosity_noscenario(out_view(out), n, view(s.mineral), view(s.fluid), view(s.phi), view(alpha),
                                                view(v), view(sizes), 1, 50.0, 30.0, view(con), view(ani), 1),
                     std::invalid_argument)
            << "out_N " << n;
        EXPECT_TRUE(all_untouched(out));
    }
}

// ---------------------------------------------------------------------------------------------
// Scenario driver

int run_scenario(list& out, std::size_t n, const samples& s, std::int32_t scenario, double frequency = 50.0,
                 double angle = 30.0, double con = 0.5, double any = 0.25) {
    // The count n is passed separately from s, so the caller must keep it within the samples that
    // s and out can hold. The default shares 0.5 and 0.25 are the ones the scenario tests give to
    // make_set; change both together.
    return zelvix_porosity(out_view(out), n, view(s.mineral), view(s.fluid), view(s.phi), scenario, frequency, angle, con,
                           any);
}

// The frequency is checked as part of the work on a sample, so with N = 0 a zero frequency raises
// nothing and the call returns 0. Moving that check in front of the loop would break this test.
TEST(ScenarioDriver, NoSamplesWritesNothingEvenAtZeroFrequency) {
    list out(8, untouched);
    const list empty;
    EXPECT_EQ(zelvix_porosity(out_view(out), 0, view(empty), view(empty), view(empty), 3, 0.0, 30.0, 0.5, 0.25), 0);
    EXPECT_TRUE(all_untouched(out));
}

TEST(ScenarioDriver, RowsAreThePipelineResultsOfTheChosenScenario) {
    const samples s(3);
    for (std::int32_t number : {1, 2, 3, 4}) {
        // The table is indexed directly instead of through select_scenario, so a fault in the
        // selection cannot hide by affecting both sides of the comparison.
        const scenario& row_k = scenario_table[static_cast<std::size_t>(number - 1)];
        const inclusion_set set = make_set(0.5, 0.25, row_k.scenario_aspect_ratios, row_k.scenario_fractions);
        list out(4 * 3 + 5, untouched);  // longer than needed: the tail stays as it was
        EXPECT_EQ(run_scenario(out, 3, s, number), 0);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(rows_match(row(out, i), expected_row(set, s, i))) << "scenario " << number << ", sample " << i;
        EXPECT_TRUE(all_untouched(out, 12));
    }
}

TEST(ScenarioDriver, OtherScenarioNumbersGiveScenarioOne) {
    const samples s(2);
    // Starts as zeros while the compared outputs start as the marker, so a call that wrote nothing
    // would not compare equal.
    list first(8);
    run_scenario(first, 2, s, 1);
    for (std::int32_t scenario : {0, -7, 5, 1000, INT32_MIN, INT32_MAX}) {
        list out(8, untouched);
        run_scenario(out, 2, s, scenario);
        // Bitwise equality is expected, not rows_match, because the same row of the table on the
        // same samples runs the same computation.
        EXPECT_EQ(out, first) << "in_scenario " << scenario;
    }
    list second(8);
    run_scenario(second, 2, s, 2);
    // Guards the loop above: if the scenario number were ignored altogether, those comparisons
    // would still hold, but this one would fail.
    EXPECT_NE(second, first);
}

TEST(ScenarioDriver, SamplesAreIndependentOfTheirOrder) {
    const samples s(2);
    samples reversed(0);
    // Rebuilds the flat arrays with sample 1 first, moving each triple and quadruple as a whole.
    for (std::size_t i : {1u, 0u}) {
        reversed.mineral.insert(reversed.mineral.end(), s.mineral.begin() + 3 * i, s.mineral.begin() + 3 * i + 3);
        reversed.fluid.insert(reversed.fluid.end(), s.fluid.begin() + 4 * i, s.fluid.begin() + 4 * i + 4);
        reversed.phi.push_back(s.phi[i]);
    }
    list out(8), out_reversed(8);
    run_scenario(out, 2, s, 4);
    run_scenario(out_reversed, 2, reversed, 4);
    // The rows must agree to the last bit, so a result may depend neither on the position of a
    // sample nor on its neighbours. The final check makes sure that the two rows differ, without
    // which the swap would prove nothing.
    EXPECT_EQ(row(out, 0), row(out_reversed, 1));
    EXPECT_EQ(row(out, 1), row(out_reversed, 0));
    EXPECT_NE(row(out, 0), row(out, 1));
}

TEST(ScenarioDriver, ShortArraysAreRefusedBeforeAnythingIsWritten) {
    struct short_case {
        const char* name;
        std::size_t out, mineral, fluid, phi;  // lengths given; N = 3 needs 12, 9, 12, 3
        std::string length_text;
    };
    const samples full(3);
    // Each case shortens one array and keeps the other three at full length, so the message can
    // only concern that one. The required lengths follow from N = 3: 4 * 3, 3 * 3, 4 * 3 and 3.
    for (const short_case& c : {short_case{"out_np", 11, 9, 12, 3, "holds 11 values, but 12 are required"},
                                short_case{"mineral_property_np", 12, 8, 12, 3, "holds 8 values, but 9 are required"},
                                short_case{"fluid_property_np", 12, 9, 0, 3, "holds 0 values, but 12 are required"},
                                short_case{"phi_vector_np", 12, 9, 12, 2, "holds 2 values, but 3 are required"}}) {
        list out(c.out, untouched);
        const list mineral(full.mineral.begin(), full.mineral.begin() + static_cast<std::ptrdiff_t>(c.mineral));
        const list fluid(full.fluid.begin(), full.fluid.begin() + static_cast<std::ptrdiff_t>(c.fluid));
        const list phi(full.phi.begin(), full.phi.begin() + static_cast<std::ptrdiff_t>(c.phi));
        try {
            zelvix_porosity(out_view(out), 3, view(mineral), view(fluid), view(phi), 1, 50.0, 30.0, 0.5, 0.25);
            ADD_FAILURE() << "no exception for short " << c.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(mentions(e.what(), std::string(c.name) + " " + c.length_text));
        }
        EXPECT_TRUE(all_untouched(out)) << c.name;
    }
}

// Unlike with N = 0, there is a sample to compute here, so the check fires. It fires before the
// first row is stored, hence the untouched output.
TEST(ScenarioDriver, NonPositiveFrequencyStopsAtTheFirstSample) {
    const samples s(2);
    for (double f : {0.0, -1.0}) {
        list out(8, untouched);
        try {
            run_scenario(out, 2, s, 3, f);
            ADD_FAILURE() << "no exception for frequency " << f;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Zelvix frequency must be positive");
        }
        EXPECT_TRUE(all_untouched(out));
    }
}

// ---------------------------------------------------------------------------------------------
// Custom-inclusion driver

struct custom_call {
    // Holds the arguments of one custom-inclusion call and owns the arrays behind the views. alpha
    // and v hold all lists end to end, and sizes gives the length of each list. The counts select
    // the layout: 1 and 1 share one description, alpha_N = N gives each sample its own lists, and
    // inc_con_N = N as well gives each its own share pair.
    list out;
    unsigned long n = 0;
    samples s{0};
    list alpha, v;
    std::vector<std::int32_t> sizes;
    unsigned long alpha_N = 1;
    list con, ani;
    unsigned long inc_con_N = 1;
    double frequency = 50.0;
    double angle = 30.0;

    // The output length is independent of the sample count, so a test can leave a tail to watch or
    // make the array too short.
    custom_call(std::size_t samples_count, std::size_t out_length)
        : out(out_length, untouched), n(samples_count), s(samples_count) {}

    void run() {
        // The views are made anew at each call, so fields may be resized freely up to this point.
        // Exceptions pass through to the test, and rows written before a throw stay visible in
        // out.
        zelvix_porosity_noscenario(out_view(out), n, view(s.mineral), view(s.fluid), view(s.phi), view(alpha), view(v),
                                   view(sizes), alpha_N, frequency, angle, view(con), view(ani), inc_con_N);
    }
};

// The second list and the second share pair hold values that would change the rows if they were
// read, for example aligned share 1.0 instead of 0.25.
TEST(CustomDriver, SharedDescriptionUsesListZeroAndPairZeroOnly) {
    custom_call call(3, 12 + 4);
    call.alpha = {0.9, 0.1, 0.5, 0.5};  // entries past list 0 are ignored
    call.v = {0.9, 0.1, 0.3, 0.7};
    call.sizes = {2, 2};
    call.con = {0.5, 1.0};
    call.ani = {0.25, 1.0};
    call.run();
    const inclusion_set set = make_set(0.5, 0.25, {0.9, 0.1}, {0.9, 0.1});
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(rows_match(row(call.out, i), expected_row(set, call.s, i))) << "sample " << i;
    EXPECT_TRUE(all_untouched(call.out, 12));
}

TEST(CustomDriver, ListPerSampleFollowsTheOffsets) {
    custom_call call(2, 8);
    call.alpha = {0.9, 0.1, 0.58, 0.027, 0.01};
    call.v = {0.7, 0.3, 0.6, 0.3, 0.1};
    // Lists of different lengths make the offsets visible: list 0 covers entries 0 and 1, list 1
    // entries 2 to 4. A fixed stride of 3 would start list 1 at 0.027 instead of 0.58.
    call.sizes = {2, 3};
    call.alpha_N = 2;
    call.con = {0.5};
    call.ani = {0.5};
    call.run();
    EXPECT_TRUE(rows_match(row(call.out, 0), expected_row(make_set(0.5, 0.5, {0.9, 0.1}, {0.7, 0.3}), call.s, 0)));
    EXPECT_TRUE(rows_match(row(call.out, 1), expected_row(make_set(0.5, 0.5, {0.58, 0.027, 0.01}, {0.6, 0.3, 0.1}), call.s, 1)));
}

TEST(CustomDriver, SharesPerSampleAreSetBeforeTheLists) {
    // Aligned share 0 -> 0.5 -> 0: the middle sample gets doubled lists, the last its own
    // length again.  Setting the lists before the shares would give the middle sample
    // undoubled lists and the last one doubled lists.
    custom_call call(3, 12);
    call.alpha = {0.9, 0.1, 0.3, 0.05, 0.2, 0.02};
    call.v = {0.8, 0.2, 0.5, 0.5, 0.4, 0.6};
    call.sizes = {2, 2, 2};
    call.alpha_N = 3;
    call.con = {0.0, 0.5, 1.0};
    call.ani = {0.0, 0.5, 0.0};
    call.inc_con_N = 3;
    call.run();
    // Each expected row comes from a freshly built set, so any state carried over from the
    // previous sample in the driver shows up as a difference.
    EXPECT_TRUE(rows_match(row(call.out, 0), expected_row(make_set(0.0, 0.0, {0.9, 0.1}, {0.8, 0.2}), call.s, 0)));
    EXPECT_TRUE(rows_match(row(call.out, 1), expected_row(make_set(0.5, 0.5, {0.3, 0.05}, {0.5, 0.5}), call.s, 1)));
    EXPECT_TRUE(rows_match(row(call.out, 2), expected_row(make_set(1.0, 0.0, {0.2, 0.02}, {0.4, 0.6}), call.s, 2)));
}

TEST(CustomDriver, SameDescriptionSharedOrPerSampleGivesTheSameRows) {
    custom_call shared(3, 12);
    shared.alpha = {0.9, 0.1, 0.01};
    shared.v = {0.8, 0.19, 0.01};
    shared.sizes = {3};
    shared.con = {0.5};
    shared.ani = {0.25};
    shared.run();

    custom_call per_sample(3, 12);
    per_sample.alpha_N = per_sample.inc_con_N = 3;
    // Repeats the one description three times, giving nine list entries at offsets 0, 3 and 6 and
    // three equal share pairs.
    for (int i = 0; i < 3; ++i) {
        per_sample.alpha.insert(per_sample.alpha.end(), shared.alpha.begin(), shared.alpha.end());
        per_sample.v.insert(per_sample.v.end(), shared.v.begin(), shared.v.end());
        per_sample.sizes.push_back(3);
        per_sample.con.push_back(0.5);
        per_sample.ani.push_back(0.25);
    }
    per_sample.run();
    // Without this check, two calls that wrote nothing would compare equal below.
    EXPECT_FALSE(all_untouched(shared.out));
    EXPECT_EQ(per_sample.out, shared.out);
}

TEST(CustomDriver, EmptyListIsARockWithoutPores) {
    custom_call call(2, 8);
    call.alpha = {0.1, 0.01};
    call.v = {0.5, 0.5};
    // A zero length consumes no entries, so list 1 starts at offset 0 and sample 1 gets both
    // values.
    call.sizes = {0, 2};
    call.alpha_N = 2;
    call.con = {0.5};
    call.ani = {0.25};
    call.run();
    const mineral_property m = call.s.mineral_of(0);
    // With no inclusions the rock is the pure isotropic mineral, for which vp = sqrt((K + 4/3 G) /
    // rho) and both shear velocities are sqrt(G / rho). For sample 0, K = 37e9, G = 44e9 and rho =
    // 2650 give about 6008 and 4075 m/s.
    const double vp = std::sqrt((m.bulk_modulus + 4.0 * m.shear_modulus / 3.0) / m.density);
    const double vs = std::sqrt(m.shear_modulus / m.density);
    EXPECT_NEAR(call.out[0], vp, 1e-12 * vp);
    EXPECT_NEAR(call.out[1], vs, 1e-12 * vs);
    EXPECT_NEAR(call.out[2], vs, 1e-12 * vs);
    // The density is exactly that of the mineral although phi is 0.05, so the fluid must not be
    // mixed in when the list is empty.
    EXPECT_EQ(call.out[3], m.density);
    EXPECT_TRUE(rows_match(row(call.out, 1), expected_row(make_set(0.5, 0.25, {0.1, 0.01}, {0.5, 0.5}), call.s, 1)));
}

TEST(CustomDriver, NegativeListLengthInTheInitialSetUp) {
    // List 0 is copied on every call, even when no sample follows or no layout matches.
    struct count_case {
        unsigned long n, alpha_N, inc_con_N;
    };
    // The first three cases have N = 0, where a valid first list would make the call return
    // silently, and {0, 5, 2} also matches no layout. The negative length must win over both.
    for (const count_case& c : {count_case{0, 1, 1}, count_case{0, 0, 0}, count_case{0, 5, 2}, count_case{2, 1, 1},
                                count_case{2, 2, 2}}) {
        // Four spare values keep the output non-empty for N = 0, so the untouched check has
        // something to look at.
        custom_call call(c.n, 4 * c.n + 4);
        call.alpha = {0.1, 0.1};
        call.v = {1.0, 1.0};
        call.sizes = {-1, 1};
        call.alpha_N = c.alpha_N;
        call.inc_con_N = c.inc_con_N;
        call.con = {0.5, 0.5};
        call.ani = {0.0, 0.0};
        try {
            call.run();
            ADD_FAILURE() << "no exception for N " << c.n << ", alpha_N " << c.alpha_N;
        } catch (const std::length_error& e) {
            // The text is the one libstdc++ uses for a vector requested with an impossible size,
            // and callers see it unchanged.
            EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
        }
        EXPECT_TRUE(all_untouched(call.out));
    }
}

TEST(CustomDriver, NegativeListLengthMidwayKeepsTheEarlierRows) {
    // The lists are checked against alpha_np and v_np only up to the negative length: list 2
    // of the second case lies past their end but is never reached.
    struct negative_case {
        std::vector<std::int32_t> sizes;
        std::size_t rows_written;
    };
    // In the first case samples 0 and 1 are finished before list 2 fails, so two rows stay. In the
    // second, list 1 fails after one row, and the 5 behind it, which would need more than the two
    // entries supplied, raises no complaint.
    for (const negative_case& c : {negative_case{{1, 1, -1}, 2}, negative_case{{1, -1, 5}, 1}}) {
        custom_call call(3, 12);
        call.alpha = {0.1, 0.2};
        call.v = {1.0, 1.0};
        call.sizes = c.sizes;
        call.alpha_N = 3;
        call.con = {0.5};
        call.ani = {0.0};
        try {
            call.run();
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
        }
        for (std::size_t i = 0; i < c.rows_written; ++i)
            EXPECT_TRUE(rows_match(row(call.out, i), expected_row(make_set(0.5, 0.0, {call.alpha[i]}, {1.0}), call.s, i)));
        EXPECT_TRUE(all_untouched(call.out, 4 * c.rows_written));
    }
}

TEST(CustomDriver, CountsMatchingNoLayoutAreRefused) {
    struct count_case {
        unsigned long n, alpha_N, inc_con_N;
    };
    // The cases include per-sample shares with shared lists (4, 1, 4), a list count between 1 and
    // N, and a count of zero, which is refused even for a single sample.
    for (const count_case& c : {count_case{4, 1, 4}, count_case{3, 2, 1}, count_case{3, 2, 2}, count_case{2, 0, 0},
                                count_case{3, 3, 2}, count_case{1, 0, 1}}) {
        custom_call call(c.n, 4 * c.n);
        // The arrays are large enough for every case, with four lists of two entries filling the
        // eight values, so the refusal can only come from the counts. The parentheses matter:
        // braces would make a list of two elements.
        call.alpha = list(8, 0.1);
        call.v = list(8, 0.5);
        call.sizes = std::vector<std::int32_t>(4, 2);
        call.alpha_N = c.alpha_N;
        call.inc_con_N = c.inc_con_N;
        call.con = list(4, 0.5);
        call.ani = list(4, 0.0);
        try {
            call.run();
            ADD_FAILURE() << "no exception for N " << c.n << ", alpha_N " << c.alpha_N << ", inc_con_N "
                          << c.inc_con_N;
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(mentions(e.what(), "alpha_N = " + std::to_string(c.alpha_N)));
            EXPECT_TRUE(mentions(e.what(), "inc_con_N = " + std::to_string(c.inc_con_N)));
            // The trailing space ends the number, so N = 3 cannot match a message that says 30.
            EXPECT_TRUE(mentions(e.what(), "for N = " + std::to_string(c.n) + " "));
            EXPECT_TRUE(mentions(e.what(), "alpha_N = N with inc_con_N = N"));
        }
        EXPECT_TRUE(all_untouched(call.out));
    }
}

TEST(CustomDriver, NoSamplesReturnsSilently) {
    // N = 0: whatever the counts, nothing is computed, not even the frequency check.
    for (unsigned long alpha_N : {0ul, 1ul, 2ul})
        for (unsigned long inc_con_N : {0ul, 1ul, 3ul}) {
            custom_call call(0, 4);
            call.alpha = {0.1};
            call.v = {1.0};
            // The length must be valid even though no sample follows, because list 0 is copied in
            // any case; a negative one would throw, as NegativeListLengthInTheInitialSetUp shows.
            call.sizes = {1};
            call.alpha_N = alpha_N;
            call.inc_con_N = inc_con_N;
            call.con = {0.5};
            call.ani = {0.5};
            call.frequency = 0.0;
            EXPECT_NO_THROW(call.run()) << "alpha_N " << alpha_N << ", inc_con_N " << inc_con_N;
            EXPECT_TRUE(all_untouched(call.out));
        }
}

TEST(CustomDriver, ShortArraysAreRefusedBeforeAnythingIsWritten) {
    // A valid three-sample call of each layout, then one array shortened at a time.
    struct short_case {
        const char* layout;  // "A", "B" or "C"
        const char* array;
        std::size_t length;
        std::string message;
    };
    // The required list length in a message is the end of the first list that does not fit, not
    // the total. With sizes 2, 3 and 1 the lists end at 2, 5 and 6: four alpha values fail at list
    // 1 with "5 are required", five v values at list 2 with "6 are required". Layout A reads list
    // 0 only, so it asks for 2.
    const std::vector<short_case> cases{
        {"A", "alpha_size_np", 0, "alpha_size_np is empty"},
        {"A", "inc_con_np", 0, "inc_con_np is empty"},
        {"A", "inc_ani_np", 0, "inc_ani_np is empty"},
        {"A", "alpha_np", 1, "alpha_np holds 1 values, but 2 are required"},
        {"A", "v_np", 1, "v_np holds 1 values, but 2 are required"},
        {"A", "out_np", 11, "out_np holds 11 values, but 12 are required"},
        {"A", "mineral_property_np", 3, "mineral_property_np holds 3 values, but 9 are required"},
        {"B", "alpha_size_np", 2, "alpha_size_np holds 2 values, but 3 are required"},
        {"B", "alpha_np", 4, "alpha_np holds 4 values, but 5 are required"},
        {"B", "v_np", 5, "v_np holds 5 values, but 6 are required"},
        {"B", "fluid_property_np", 11, "fluid_property_np holds 11 values, but 12 are required"},
        {"C", "inc_con_np", 2, "inc_con_np holds 2 values, but 3 are required"},
        {"C", "inc_ani_np", 1, "inc_ani_np holds 1 values, but 3 are required"},
        {"C", "phi_vector_np", 2, "phi_vector_np holds 2 values, but 3 are required"},
        {"C", "v_np", 3, "v_np holds 3 values, but 5 are required"},
    };
    for (const short_case& c : cases) {
        custom_call call(3, 12);
        call.alpha = {0.9, 0.1, 0.3, 0.05, 0.02, 0.2};
        call.v = {0.8, 0.2, 0.6, 0.3, 0.1, 1.0};
        call.sizes = {2, 3, 1};
        call.con = {0.5, 0.5, 0.5};
        call.ani = {0.25, 0.0, 1.0};
        // Layout A keeps both counts at 1, B raises alpha_N to the sample count, and C raises
        // both.
        if (c.layout[0] != 'A') call.alpha_N = 3;
        if (c.layout[0] == 'C') call.inc_con_N = 3;
        const std::string name = c.array;
        // Takes its argument as auto because the sizes are 32-bit integers while the other arrays
        // hold doubles.
        auto shorten = [&](auto& v) { v.resize(c.length); };
        if (name == "alpha_size_np") shorten(call.sizes);
        if (name == "inc_con_np") shorten(call.con);
        if (name == "inc_ani_np") shorten(call.ani);
        if (name == "alpha_np") shorten(call.alpha);
        if (name == "v_np") shorten(call.v);
        if (name == "out_np") call.out.assign(c.length, untouched);
        if (name == "mineral_property_np") shorten(call.s.mineral);
        if (name == "fluid_property_np") shorten(call.s.fluid);
        if (name == "phi_vector_np") shorten(call.s.phi);
        try {
            call.run();
            ADD_FAILURE() << "no exception: layout " << c.layout << ", short " << c.array;
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(mentions(e.what(), c.message)) << "layout " << c.layout;
        }
        // For the late list failures in B and C the first sample's list is complete, so this
        // requires all lengths to be checked before the loop starts, unlike a negative length,
        // which keeps the earlier rows.
        EXPECT_TRUE(all_untouched(call.out)) << "layout " << c.layout << ", short " << c.array;
    }
}

}  // namespace
}  // namespace zelvix

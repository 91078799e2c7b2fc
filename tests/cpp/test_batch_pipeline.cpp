#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/plans.hpp"
#include "core/scenarios.hpp"
#include "raw/batched_samples.hpp"
#include "raw/raw_sample.hpp"
#include "batch_isa.hpp"

namespace zelvix {
namespace {

struct sample_arrays {
    std::vector<double> mineral, fluid, phi;
    std::size_t size() const { return phi.size(); }
};

// Realistic rocks: quartz-like to calcite-like minerals, gas to brine.
sample_arrays realistic_samples(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    sample_arrays s{std::vector<double>(3 * n), std::vector<double>(4 * n), std::vector<double>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        s.mineral[3 * i] = 30e9 + 50e9 * u(rng);
        s.mineral[3 * i + 1] = 20e9 + 30e9 * u(rng);
        s.mineral[3 * i + 2] = 2500 + 400 * u(rng);
        s.fluid[4 * i] = 0.05e9 + 3e9 * u(rng);
        s.fluid[4 * i + 1] = 100 + 1000 * u(rng);
        s.fluid[4 * i + 2] = 1000 * u(rng);
        s.fluid[4 * i + 3] = 0.1 + 2 * u(rng);
        s.phi[i] = 0.35 * u(rng);
    }
    return s;
}

// Rows of the scalar pipeline; nudge != 0 perturbs the mineral's bulk modulus (1), shear
// modulus (2) or density (3) by one ulp, to measure how well conditioned each value is.
std::vector<double> scalar_rows(const inclusion_set& set, const sample_arrays& s, double frequency, double angle,
                                int nudge = 0) {
    std::vector<double> out(4 * s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        effective_properties r{};
        double m[3] = {s.mineral[3 * i], s.mineral[3 * i + 1], s.mineral[3 * i + 2]};
        if (nudge > 0) m[nudge - 1] *= 1.0 + 2.220446049250313e-16;
        compute_sample(r, set, {m[0], m[1], m[2]},
                       {s.fluid[4 * i], s.fluid[4 * i + 1], s.fluid[4 * i + 2], s.fluid[4 * i + 3]}, s.phi[i],
                       frequency, angle);
        out[4 * i] = r.vp, out[4 * i + 1] = r.vsv, out[4 * i + 2] = r.vsh, out[4 * i + 3] = r.density;
    }
    return out;
}

std::vector<double> batched_rows(const inclusion_set& set, const sample_arrays& s, double frequency, double angle) {
    std::vector<double> out(4 * s.size() + 4, -7.0);
    compute_samples_batched(set, s.mineral.data(), s.fluid.data(), s.phi.data(), s.size(), frequency, angle,
                            out.data());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[4 * s.size() + k], -7.0) << "written past the last row";
    out.resize(4 * s.size());
    return out;
}

bool same_value(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Non-finite scalar results exactly (NaN for NaN, the same infinity); finite ones to 1e-12
// (times the cancellation factor of vsv), or to four times the scalar pipeline's own response to one-ulp changes of the mineral's
// properties where it is ill-conditioned (thin cracks: the dry tensors cancel to the aspect
// ratio; aligned connected cracks amplify that).
void expect_rows_match(const std::vector<double>& batched, const inclusion_set& set, const sample_arrays& s,
                       double frequency, double angle, const std::string& context) {
    const std::vector<double> reference = scalar_rows(set, s, frequency, angle);
    std::vector<double> sensitivity(reference.size(), 0.0);
    for (int nudge = 1; nudge <= 3; ++nudge) {
        const std::vector<double> nudged = scalar_rows(set, s, frequency, angle, nudge);
        for (std::size_t j = 0; j < reference.size(); ++j)
            if (std::isfinite(nudged[j]) && std::isfinite(reference[j]))
                sensitivity[j] = std::max(sensitivity[j], std::abs(nudged[j] - reference[j]));
    }
    for (std::size_t j = 0; j < reference.size(); ++j) {
        if (!std::isfinite(reference[j]) || !std::isfinite(batched[j])) {
            ASSERT_TRUE(same_value(batched[j], reference[j]))
                << context << " sample " << j / 4 << " value " << j % 4 << ": " << batched[j] << " vs " << reference[j];
            continue;
        }
        if (batched[j] == reference[j]) continue;
        // vsv comes from P - Q, which cancels to vsv^2 / vp^2 of P: rounding grows by that ratio.
        const double cancellation = (j % 4 == 1) ? std::pow(reference[j - 1] / reference[j], 2) : 1.0;
        ASSERT_NEAR(batched[j], reference[j],
                    std::max(1e-12 * cancellation * std::abs(reference[j]), 4.0 * sensitivity[j]))
            << context << " sample " << j / 4 << " value " << j % 4;
    }
}

inclusion_set scenario_set(std::size_t row, double con, double ani) {
    inclusion_set set(con, ani);
    set.set_aspect_ratios(scenario_table[row].scenario_aspect_ratios);
    set.set_fractions(scenario_table[row].scenario_fractions);
    return set;
}

// Every instruction set the processor offers, each forced in turn.
class BatchPerInstructionSet : public ::testing::TestWithParam<const char*> {
   protected:
    void SetUp() override { force_batch_isa(GetParam()); }
    void TearDown() override { release_batch_isa(); }
};

// Realistic inputs in every scenario, share mode and frequency regime.
TEST_P(BatchPerInstructionSet, AgreesWithScalarPipeline) {
    const sample_arrays s = realistic_samples(203, 11);  // not a multiple of the batch width
    for (std::size_t row = 0; row < 4; ++row)
        for (double con : {0.0, 0.5, 1.0})
            for (double ani : {0.0, 0.25, 1.0})
                for (double frequency : {1e-2, 50.0, 1e8}) {
                    const inclusion_set set = scenario_set(row, con, ani);
                    expect_rows_match(batched_rows(set, s, frequency, 30.0), set, s, frequency, 30.0,
                                      "scenario " + std::to_string(row + 1) + " shares " + std::to_string(con) + ", " +
                                          std::to_string(ani) + " f " + std::to_string(frequency));
                }
}

// Non-finite, zero, negative and extreme inputs anywhere in a batch: where an input is NaN or
// infinite, exactly the scalar results (NaN for NaN, the same infinity); elsewhere the usual
// agreement, and the other lanes of each batch unaffected.
TEST_P(BatchPerInstructionSet, SpecialValuesMatchScalar) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {nan, inf, -inf, 0.0, -1.0, 1e300, 1e-300};
    sample_arrays s = realistic_samples(61, 5);
    std::vector<bool> non_finite_input(s.size(), false);
    std::size_t k = 0;
    for (std::size_t i = 1; i < s.size(); i += 2, ++k) {
        const double value = specials[k % 7];
        const std::size_t field = (k / 7) % 8;
        if (field < 3) s.mineral[3 * i + field] = value;
        else if (field < 7) s.fluid[4 * i + field - 3] = value;
        else s.phi[i] = value;
        non_finite_input[i] = !std::isfinite(value);
    }
    for (std::size_t row : {0u, 3u})
        for (double con : {0.0, 0.5, 1.0})
            for (double ani : {0.0, 0.25, 1.0}) {
                const inclusion_set set = scenario_set(row, con, ani);
                const std::vector<double> reference = scalar_rows(set, s, 50.0, 30.0);
                const std::vector<double> batched = batched_rows(set, s, 50.0, 30.0);
                for (std::size_t j = 0; j < reference.size(); ++j)
                    if (non_finite_input[j / 4]) {
                        ASSERT_TRUE(same_value(batched[j], reference[j]))
                            << "sample " << j / 4 << " value " << j % 4 << ": " << batched[j] << " vs " << reference[j];
                    }
                expect_rows_match(batched, set, s, 50.0, 30.0, "specials");
            }
}

// Pore descriptions the scenarios never produce: aspect ratios above 1 (NaN with connected
// pores), zero, negative and NaN fractions, no families at all, a crack of 1e-6.
TEST_P(BatchPerInstructionSet, UnusualPoreDescriptionsMatchScalar) {
    const sample_arrays s = realistic_samples(17, 3);
    const std::vector<std::vector<double>> alphas = {{2.0, 0.1}, {1.0, 1.0, 0.3}, {}, {0.5, std::nan("")}, {1e-6, 0.999999}};
    const std::vector<std::vector<double>> fractions = {{0.5, 0.5}, {0.2, 0.0, -0.3}, {}, {0.7, 0.3}, {0.4, 0.6}};
    for (std::size_t d = 0; d < alphas.size(); ++d)
        for (double con : {0.0, 0.3, 1.0})
            for (double ani : {0.0, 0.6, 1.0}) {
                inclusion_set set(con, ani);
                set.set_aspect_ratios(alphas[d]);
                set.set_fractions(fractions[d]);
                expect_rows_match(batched_rows(set, s, 1e3, 60.0), set, s, 1e3, 60.0, "description " + std::to_string(d));
            }
}

INSTANTIATE_TEST_SUITE_P(InstructionSets, BatchPerInstructionSet, ::testing::Values("avx512", "avx2", "generic"));

// Very long pore descriptions go sample by sample (exactly the scalar rows); up to the limit
// they stay batched and agree as usual.
TEST(BatchPipeline, LongDescriptionsRunSampleBySample) {
    const sample_arrays s = realistic_samples(11, 9);
    for (std::size_t families : {max_batched_families, max_batched_families + 1}) {
        std::vector<double> alphas(families), fractions(families, 1.0 / static_cast<double>(families));
        for (std::size_t f = 0; f < families; ++f) alphas[f] = 0.01 + 0.9 * static_cast<double>(f) / static_cast<double>(families);
        inclusion_set set(0.5, 0.25);
        set.set_aspect_ratios(alphas);
        set.set_fractions(fractions);
        const std::vector<double> batched = batched_rows(set, s, 50.0, 30.0);
        if (families > max_batched_families) {
            EXPECT_EQ(batched, scalar_rows(set, s, 50.0, 30.0));
        } else {
            expect_rows_match(batched, set, s, 50.0, 30.0, "families " + std::to_string(families));
        }
    }
}

TEST(BatchPipeline, FrequencyErrorBeforeAnyWriteAndNothingForNoSamples) {
    const sample_arrays s = realistic_samples(9, 1);
    const inclusion_set set = scenario_set(2, 0.5, 0.25);
    for (double frequency : {0.0, -1.0}) {
        std::vector<double> out(36, -7.0);
        try {
            compute_samples_batched(set, s.mineral.data(), s.fluid.data(), s.phi.data(), 9, frequency, 0.0, out.data());
            FAIL() << "no exception for frequency " << frequency;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Zelvix frequency must be positive");
        }
        for (double v : out) EXPECT_EQ(v, -7.0);
    }
    std::vector<double> out(4, -7.0);
    compute_samples_batched(set, s.mineral.data(), s.fluid.data(), s.phi.data(), 0, 0.0, 0.0, out.data());
    for (double v : out) EXPECT_EQ(v, -7.0);
}

// Descriptions share a plan only when they are equal bit for bit: 0 and -0 differ, a NaN
// matches its own bits, and the strides pick the values compared.
TEST(BatchPipeline, SameDescriptionIsBitwise) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double a[] = {0.9, 0.0, nan, 0.01};
    const double copy[] = {0.9, 0.0, nan, 0.01};
    const double interleaved[] = {0.9, -1.0, 0.0, -1.0, nan, -1.0, 0.01, -1.0};
    const double negative_zero[] = {0.9, -0.0, nan, 0.01};
    const auto same = [](const double* x, std::ptrdiff_t x_stride, const double* y, std::ptrdiff_t y_stride,
                         std::size_t count) {
        return same_description(reinterpret_cast<const char*>(x), x_stride * 8, reinterpret_cast<const char*>(y),
                                y_stride * 8, count);
    };
    EXPECT_TRUE(same(a, 1, copy, 1, 4));
    EXPECT_TRUE(same(a, 1, interleaved, 2, 4));
    EXPECT_FALSE(same(a, 1, interleaved, 1, 4));
    EXPECT_FALSE(same(a, 1, negative_zero, 1, 4));
    EXPECT_TRUE(same(a, 1, negative_zero, 1, 1));
    EXPECT_TRUE(same(nullptr, 1, nullptr, 1, 0));  // empty lists may have no storage
}

}  // namespace
}  // namespace zelvix

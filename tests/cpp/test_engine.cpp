#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "batch_isa.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

// Per-sample inputs of a 1-D request, one vector per engine input, and one pore description.
struct samples {
    std::vector<double> input[engine_inputs];
    std::vector<double> aspect_ratios, fractions;
    std::size_t size() const { return input[0].size(); }
};

// Realistic rocks with shares, frequencies and angles that change from sample to sample;
// about a third of the shares sit exactly on 0 or 1, so every share mode mixes with the others.
samples varied_samples(std::size_t n, unsigned seed, std::vector<double> aspect, std::vector<double> fractions) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto share = [&] {
        const double x = u(rng);
        return x < 0.15 ? 0.0 : x > 0.85 ? 1.0 : u(rng);
    };
    samples s;
    for (auto& v : s.input) v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.input[bulk_modulus_input][i] = 30e9 + 50e9 * u(rng);
        s.input[shear_modulus_input][i] = 20e9 + 30e9 * u(rng);
        s.input[mineral_density_input][i] = 2500 + 400 * u(rng);
        s.input[fluid_bulk_input][i] = 0.05e9 + 3e9 * u(rng);
        s.input[fluid_density_input][i] = 100 + 1000 * u(rng);
        s.input[permeability_input][i] = 1e-12 * u(rng);
        s.input[viscosity_input][i] = 1e-4 + 2e-3 * u(rng);
        s.input[porosity_input][i] = 0.3 * u(rng);
        s.input[connected_input][i] = share();
        s.input[aligned_input][i] = share();
        s.input[frequency_input][i] = std::pow(10.0, -2.0 + 10.0 * u(rng));
        s.input[angle_input][i] = 90.0 * u(rng);
    }
    s.aspect_ratios = std::move(aspect);
    s.fractions = std::move(fractions);
    return s;
}

struct outputs {
    std::vector<double> field[scalar_fields];
    std::vector<std::complex<double>> stiffness;
};

outputs run(const samples& s, int threads, engine_report& report) {
    engine_request request;
    request.ndim = 1;
    request.shape[0] = static_cast<std::int64_t>(s.size());
    for (int t = 0; t < engine_inputs; ++t) {
        request.inputs[t].data = reinterpret_cast<const char*>(s.input[t].data());
        request.inputs[t].strides[0] = sizeof(double);
    }
    request.pores.aspect_ratios.data = reinterpret_cast<const char*>(s.aspect_ratios.data());
    request.pores.fractions.data = reinterpret_cast<const char*>(s.fractions.data());
    request.pores.aspect_family_stride = request.pores.fraction_family_stride = sizeof(double);
    request.pores.families = s.aspect_ratios.size();
    request.pores.shared = true;
    request.threads = threads;
    outputs out;
    engine_destination destination;
    for (int k = 0; k < scalar_fields; ++k) {
        out.field[k].assign(s.size(), -7.0);
        destination.fields[k] = out.field[k].data();
    }
    out.stiffness.assign(36 * s.size(), {-7.0, -7.0});
    destination.stiffness = out.stiffness.data();
    run_engine(request, destination, [] { return false; }, report);
    return out;
}

// Sample i through the pipeline alone, every field, independently of the engine's batches.
void reference(const samples& s, std::size_t i, double (&field)[scalar_fields], testing::tensor6c& stiffness,
               bool& capped) {
    const auto v = [&](int t) { return s.input[t][i]; };
    testing::sample_in in;
    in.bulk = v(bulk_modulus_input), in.shear = v(shear_modulus_input), in.density = v(mineral_density_input);
    in.fluid_bulk = v(fluid_bulk_input), in.fluid_density = v(fluid_density_input);
    in.permeability = v(permeability_input), in.viscosity = v(viscosity_input), in.porosity = v(porosity_input);
    in.connected = v(connected_input), in.aligned = v(aligned_input), in.frequency = v(frequency_input);
    in.angle = v(angle_input);
    const testing::sample_out out = testing::run_alone(in, s.aspect_ratios, s.fractions);
    for (int k = 0; k < scalar_fields; ++k) field[k] = out.field[k];
    stiffness = out.stiffness;
    capped = (out.flags & lane_capped) != 0;
}

class EnginePerInstructionSet : public ::testing::TestWithParam<const char*> {
   protected:
    void SetUp() override { force_batch_isa(GetParam()); }
    void TearDown() override { release_batch_isa(); }
};

// Every field of the batched engine against the per-sample pipeline, with shares, frequency and
// angle varying from lane to lane.  Velocities, density and stiffness to 1e-12; vsv and the
// Thomsen parameters lose digits to the cancellation (vp/vsv)^2, and 1/Q, a ratio of small
// imaginary parts to large real ones, holds to 1e-10 relative or 1e-16 absolute.
TEST_P(EnginePerInstructionSet, EveryFieldAgreesWithThePerSamplePipeline) {
    const std::vector<std::vector<double>> aspect = {{0.9, 0.1, 0.01}, {1.0}, {0.5, 0.05, 0.002, 0.99}};
    const std::vector<std::vector<double>> fractions = {{0.8, 0.19, 0.01}, {1.0}, {0.9, 0.09, 0.002, 0.008}};
    for (std::size_t d = 0; d < aspect.size(); ++d) {
        const samples s = varied_samples(307, 5 + static_cast<unsigned>(d), aspect[d], fractions[d]);
        engine_report report;
        const outputs out = run(s, 2, report);
        std::size_t capped = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            double field[scalar_fields];
            testing::tensor6c c;
            bool sample_capped = false;
            reference(s, i, field, c, sample_capped);
            capped += sample_capped;
            const double vp = field[vp_field], vsv = field[vsv_field];
            const double cancellation = (vp / vsv) * (vp / vsv);
            for (int k = 0; k < scalar_fields; ++k) {
                double tolerance = 1e-12 * std::abs(field[k]);
                if (k == vsv_field) tolerance *= cancellation;
                if (k == epsilon_field || k == delta_field || k == gamma_field) tolerance = 1e-11 * cancellation;
                if (k >= inv_q_p_field) tolerance = 1e-10 * std::abs(field[k]) + 1e-16;
                EXPECT_NEAR(out.field[k][i], field[k], tolerance) << "description " << d << " sample " << i << " field " << k;
            }
            const std::complex<double>* m = &out.stiffness[36 * i];
            const double scale = std::abs(c(0, 0));
            for (int r = 0; r < 6; ++r)
                for (int col = 0; col < 6; ++col) {
                    // Voigt: the shear diagonal is half the Kelvin entry; nothing else is live.
                    const bool live = (r < 3 && col < 3) || r == col;
                    const std::complex<double> expected = !live ? 0.0 : r < 3 ? c(r, col) : 0.5 * c(r, col);
                    EXPECT_NEAR(m[6 * r + col].real(), expected.real(), 1e-12 * scale) << d << " " << i << " " << r << col;
                    EXPECT_NEAR(m[6 * r + col].imag(), expected.imag(), 1e-12 * scale) << d << " " << i << " " << r << col;
                    if (!live) {
                        EXPECT_EQ(m[6 * r + col], std::complex<double>(0.0, 0.0));
                    }
                }
        }
        EXPECT_EQ(report.capped.count, capped);
        EXPECT_EQ(report.not_finite.count, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(InstructionSets, EnginePerInstructionSet, ::testing::Values("avx512", "avx2", "generic"));

// The batches group samples by description and share modes, and threads take chunks in any
// order: every sample's value must not depend on either.
TEST(Engine, BitwiseTheSameForEveryThreadCount) {
    const samples s = varied_samples(5000, 3, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01});
    engine_report one_report, report;
    const outputs one = run(s, 1, one_report);
    for (int threads : {2, 3, 8}) {
        const outputs many = run(s, threads, report);
        for (int k = 0; k < scalar_fields; ++k) EXPECT_EQ(many.field[k], one.field[k]) << threads << " threads, field " << k;
        EXPECT_EQ(many.stiffness, one.stiffness);
        EXPECT_EQ(report.capped.count, one_report.capped.count);
        EXPECT_EQ(report.capped.first, one_report.capped.first);
    }
}

// A frequency that is not positive gives NaN in its sample (the package refuses it before);
// the others are computed as usual and the tally names the first such sample.
TEST(Engine, FrequencyNotPositiveGivesNaNInItsSampleOnly) {
    samples s = varied_samples(40, 9, {0.9, 0.1}, {0.9, 0.1});
    s.input[frequency_input][7] = 0.0;
    s.input[frequency_input][21] = -5.0;
    engine_report report;
    const outputs out = run(s, 2, report);
    for (std::size_t i = 0; i < s.size(); ++i)
        for (int k = 0; k < scalar_fields; ++k)
            EXPECT_EQ(std::isnan(out.field[k][i]), i == 7 || i == 21) << i << " " << k;
    EXPECT_EQ(report.not_finite.count, 2u);
    EXPECT_EQ(report.not_finite.first, 7);
}

// Samples with descriptions of their own (a stride along the sample axis), some of them sharing
// aspect ratios, give the same values as each description on its own.
TEST(Engine, DescriptionPerSampleEqualsEachDescriptionAlone) {
    const std::size_t n = 100;
    samples s = varied_samples(n, 4, {}, {});
    std::vector<double> aspect(3 * n), fraction(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // Aspect ratios repeat every few samples while the fractions change: lanes of equal
        // aspect ratios batch together, each with its own fractions.
        const double a = (i % 4 == 0) ? 0.05 : 0.01 * static_cast<double>(1 + i % 7);
        const double x = 0.001 * static_cast<double>(i % 5);
        const double row_aspect[3] = {0.9, 0.1, a}, row_fraction[3] = {0.8 - x, 0.19, 0.01 + x};
        for (int f = 0; f < 3; ++f) aspect[3 * i + f] = row_aspect[f], fraction[3 * i + f] = row_fraction[f];
    }
    engine_request request;
    request.ndim = 1;
    request.shape[0] = static_cast<std::int64_t>(n);
    for (int t = 0; t < engine_inputs; ++t) {
        request.inputs[t].data = reinterpret_cast<const char*>(s.input[t].data());
        request.inputs[t].strides[0] = sizeof(double);
    }
    request.pores.aspect_ratios = {reinterpret_cast<const char*>(aspect.data()), {3 * sizeof(double)}};
    request.pores.fractions = {reinterpret_cast<const char*>(fraction.data()), {3 * sizeof(double)}};
    request.pores.aspect_family_stride = request.pores.fraction_family_stride = sizeof(double);
    request.pores.families = 3;
    request.threads = 2;
    std::vector<double> vp(n);
    engine_destination destination;
    destination.fields[vp_field] = vp.data();
    engine_report report;
    run_engine(request, destination, [] { return false; }, report);
    for (std::size_t i = 0; i < n; ++i) {
        samples one;
        for (int t = 0; t < engine_inputs; ++t) one.input[t] = {s.input[t][i]};
        one.aspect_ratios.assign(aspect.begin() + 3 * i, aspect.begin() + 3 * i + 3);
        one.fractions.assign(fraction.begin() + 3 * i, fraction.begin() + 3 * i + 3);
        engine_report r;
        const double alone = run(one, 1, r).field[vp_field][0];
        EXPECT_TRUE(std::isfinite(alone)) << "sample " << i;
        EXPECT_EQ(alone, vp[i]) << "sample " << i;
    }
}

// The checks run four values at a time in blocks of 256: a value outside is found wherever it
// falls, for every openness of the bounds.
TEST(Engine, RangeCheckFindsTheFirstValueOutsideAnywhere) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::size_t position : {0, 1, 3, 4, 255, 256, 257, 511, 996, 998, 999})
        for (const double bad : {-0.5, 1.0, 1.5, nan, inf, -inf}) {
            std::vector<double> values(1000, 0.25);
            values[position] = bad;
            values[999] = (position == 999) ? bad : 0.75;
            for (int openness = 0; openness < 4; ++openness) {
                const bool low_open = openness & 1, high_open = openness & 2;
                // 1.0 is inside only when the upper bound is closed.
                const bool outside = !(bad == 1.0 && !high_open);
                EXPECT_EQ(first_outside(values.data(), values.size(), 0.0, low_open, 1.0, high_open),
                          outside ? static_cast<std::int64_t>(position) : -1)
                    << position << " " << bad << " " << openness;
            }
        }
    // An unbounded range closed at infinity still refuses an infinity (not finite), and a NaN.
    for (const std::size_t position : {0, 2, 3, 300, 999})
        for (const double bad : {inf, nan, -0.5}) {
            std::vector<double> values(1000, 1e300);
            values[position] = bad;
            EXPECT_EQ(first_outside(values.data(), values.size(), 0.0, false, inf, false),
                      static_cast<std::int64_t>(position))
                << position << " " << bad;
        }
}

TEST(Engine, RangeAndSumChecks) {
    const double values[] = {0.5, 1.0, 0.0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(first_outside(values, 3, 0.0, false, 1.0, false), -1);
    EXPECT_EQ(first_outside(values, 3, 0.0, false, 1.0, true), 1);
    EXPECT_EQ(first_outside(values, 3, 0.0, true, 1.0, false), 2);
    EXPECT_EQ(first_outside(values, 4, -1.0, false, 2.0, false), 3);
    const double inf = std::numeric_limits<double>::infinity();
    const double infinite[] = {1.0, inf};
    EXPECT_EQ(first_outside(infinite, 2, 0.0, true, inf, true), 1);
    const double rows[] = {0.5, 0.5, 0.3, 0.6, 0.2, 0.8};
    double sum = 0.0;
    EXPECT_EQ(first_row_sum_off_one(rows, 3, 2, 1e-6, sum), 1);
    EXPECT_NEAR(sum, 0.9, 1e-15);
}

}  // namespace
}  // namespace zelvix

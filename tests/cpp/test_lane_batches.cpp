#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/lane_batches.hpp"

namespace zelvix {
namespace {

// A stand-in kernel of width 4: vp = 10 x porosity per lane, and lane_fallback on every lane
// whose porosity is negative.  It records how many batches it ran.
int batches_run = 0;

void fake_run(const batch_plan_view&, double*, const double* in, double* out, std::int64_t* flags) {
    ++batches_run;
    for (int l = 0; l < 4; ++l) {
        const double phi = in[porosity_field * batch_stride + l];
        out[vp_output * batch_stride + l] = 10.0 * phi;
        flags[l] = phi < 0.0 ? std::int64_t{lane_fallback} : std::int64_t{0};
    }
}

batch_kernel fake_kernel() {
    batch_kernel k{};
    k.run = fake_run;
    k.width = 4;
    return k;
}

// Samples whose porosity is their number (negative for those the kernel cannot vouch for);
// records what the loop asked of them.
struct numbered_samples {
    explicit numbered_samples(std::vector<double> numbers) : porosity(numbers), vp(numbers.size(), -1.0) {}
    std::vector<double> porosity;
    std::vector<double> vp;
    std::vector<std::size_t> filled, alone, batch_sizes;
    batch_plan_view plan{};

    void fill(double* lane, std::size_t i) {
        filled.push_back(i);
        lane[porosity_field * batch_stride] = porosity[i];
    }
    const batch_plan_view& view(std::size_t, std::size_t) const { return plan; }
    void take(const double* result, std::size_t l, std::int64_t flags, std::size_t i) {
        EXPECT_EQ(flags & lane_fallback, 0);
        vp[i] = result[vp_output * batch_stride + l];
    }
    void compute_alone(std::size_t i) {
        alone.push_back(i);
        vp[i] = 100.0;
    }
    void after_batch(const lane_batch&, std::size_t first, std::size_t lanes) {
        EXPECT_EQ(first % 4, 0u);
        batch_sizes.push_back(lanes);
    }
};

// Six samples: a full batch and a part one whose two empty lanes repeat the last sample; the
// flagged lane goes to the scalar path and every other lane's result to its own sample.
TEST(LaneBatches, FullAndPartBatchesEachSampleOnce) {
    const batch_kernel kernel = fake_kernel();
    numbered_samples samples({0.0, 1.0, -2.0, 3.0, 4.0, 5.0});
    lane_batch batch;
    batches_run = 0;
    run_lane_batches(kernel, nullptr, samples.porosity.size(), batch, samples);

    EXPECT_EQ(batches_run, 2);
    EXPECT_EQ(samples.filled, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(samples.batch_sizes, (std::vector<std::size_t>{4, 2}));
    EXPECT_EQ(samples.alone, (std::vector<std::size_t>{2}));
    EXPECT_EQ(samples.vp, (std::vector<double>{0.0, 10.0, 100.0, 30.0, 40.0, 50.0}));
}

TEST(LaneBatches, NoSamplesNoBatch) {
    const batch_kernel kernel = fake_kernel();
    numbered_samples samples({});
    lane_batch batch;
    batches_run = 0;
    run_lane_batches(kernel, nullptr, 0, batch, samples);
    EXPECT_EQ(batches_run, 0);
    EXPECT_TRUE(samples.filled.empty());
}

}  // namespace
}  // namespace zelvix

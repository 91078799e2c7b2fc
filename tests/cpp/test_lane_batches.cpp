#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <cmath>

#include "core/lane_batches.hpp"
#include "core/lane_inputs.hpp"

namespace zelvix {
namespace {

// A stand-in kernel of width 4: vp = 10 x porosity per lane, and lane_fallback on every lane
// whose porosity is negative.  It records how many batches it ran.
int batches_run = 0;

void fake_run(const batch_plan_view&, double*, const batch_inputs& in, const batch_results& out, std::int64_t* flags) {
    ++batches_run;
    for (int l = 0; l < 4; ++l) {
        const double phi = in.field[porosity_field][l];
        out.field[vp_output][l] = 10.0 * phi;
        flags[l] = phi < 0.0 ? std::int64_t{lane_fallback} : std::int64_t{0};
    }
}

batch_kernel fake_kernel() {
    batch_kernel k{};
    k.run = fake_run;
    k.width = 4;
    return k;
}

// Quartz: the velocity of a rock without pores, which the pipeline gives a lane computed alone
// for the empty description of the stand-in plan.
constexpr double quartz_bulk = 37e9, quartz_shear = 44e9, quartz_density = 2650.0;
const double quartz_vp = std::sqrt((quartz_bulk + 4.0 / 3.0 * quartz_shear) / quartz_density);

// Samples of quartz whose porosity is their number (negative for those the kernel cannot vouch
// for); records what the loop asked of them.
struct numbered_samples {
    explicit numbered_samples(std::vector<double> numbers) : porosity(numbers), vp(numbers.size(), -1.0) {}
    std::vector<double> porosity;
    std::vector<double> vp;
    std::vector<std::size_t> filled, alone, batch_sizes;
    batch_plan_view plan{};

    void fill(lane_batch& batch, std::size_t first, std::size_t lanes, std::size_t width) {
        for (std::size_t l = 0; l < width; ++l) {
            const std::size_t i = first + std::min(l, lanes - 1);
            filled.push_back(i);
            fill_lane(batch.in + l, {quartz_bulk, quartz_shear, quartz_density, 2.25e9, 1000.0, 0.0, 1e-3, porosity[i], 0.0,
                               0.0, 50.0, angle_terms_of(0.0)});
        }
    }
    const batch_plan_view& view(std::size_t, std::size_t) const { return plan; }
    void take(const lane_batch& batch, std::size_t first, std::size_t lanes) {
        for (std::size_t l = 0; l < lanes; ++l) {
            if (batch.flags[l] & lane_fallback) alone.push_back(first + l);
            vp[first + l] = batch.result[vp_output * batch_stride + l];
        }
    }
    void after_batch(const lane_batch&, std::size_t first, std::size_t lanes) {
        EXPECT_EQ(first % 4, 0u);
        batch_sizes.push_back(lanes);
    }
};

// Six samples: a full batch and a part one whose two empty lanes repeat the last sample; the
// flagged lane is computed alone (the pipeline in double arithmetic: quartz's own vp for the
// empty description) and every lane's result goes to its own sample.
TEST(LaneBatches, FullAndPartBatchesEachSampleOnce) {
    const batch_kernel kernel = fake_kernel();
    numbered_samples samples({0.0, 1.0, -2.0, 3.0, 4.0, 5.0});
    lane_batch batch;
    batches_run = 0;
    double scratch[8];  // the empty description needs none
    run_lane_batches(kernel, scratch, samples.porosity.size(), batch, samples);

    EXPECT_EQ(batches_run, 2);
    EXPECT_EQ(samples.filled, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 5, 5}));
    EXPECT_EQ(samples.batch_sizes, (std::vector<std::size_t>{4, 2}));
    EXPECT_EQ(samples.alone, (std::vector<std::size_t>{2}));
    EXPECT_NEAR(samples.vp[2], quartz_vp, 1e-12 * quartz_vp);
    samples.vp[2] = 0.0;
    EXPECT_EQ(samples.vp, (std::vector<double>{0.0, 10.0, 0.0, 30.0, 40.0, 50.0}));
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

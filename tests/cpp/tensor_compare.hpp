#pragma once
// Helpers of the C++ tests: entry-by-entry comparison of 6x6 tensors (relative tolerance,
// absolute near zero; prints both matrices on failure), the stage formulas of one sample in the
// 6x6 form, and one sample through the pipeline.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <vector>

#include "core/host_medium.hpp"
#include "core/isolated_pores.hpp"
#include "core/isotropic_average.hpp"
#include "core/lane_batches.hpp"
#include "core/lane_inputs.hpp"
#include "core/plans.hpp"
#include "core/sample_alone.hpp"
#include "core/scalar_arithmetic.hpp"
#include "core/spheroid_green.hpp"
#include "core/tensor6.hpp"

namespace zelvix::testing {

using complex_t = std::complex<double>;
using tensor6c = Eigen::Matrix<complex_t, 6, 6>;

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
    tensor6 stiffness =
        isotropic_tensor6(density * (vp * vp), density * (vp * vp - 2.0 * (vs * vs)), (density + density) * (vs * vs));
    tensor6 compliance = inverse(stiffness);
};

// The Green's tensor of a spheroid of aspect ratio alpha in the isotropic host c0 (Poisson ratio
// from c0(0,0) and c0(3,3)) with compliance s0 (its live entries), in the 6x6 form.
inline tensor6 green_tensor(const tensor6& c0, const tensor6& s0, double alpha) {
    const live_of<double> comp = live_entries(s0);
    live_of<double> green;
    green_tensor_of(spheroid_geometry_of(alpha), poisson_ratio_of(c0(0, 0), c0(3, 3)), comp.n, comp.s, 0.0, green);
    return tensor6_of(green);
}

// The transition tensor of fluid-filled pores (fluid bulk modulus kf) with Green's tensor g in
// the host c0, averaged over orientation or in its own axes.
inline tensor6 transition_tensor(const tensor6& g, const tensor6& c0, double kf, bool averaged) {
    const live_of<double> host = live_entries(c0);
    double c1[3][3];
    fluid_contrast(kf, host.n, c1);
    no_flags none;
    const live_of<double> t = isolated_transition_tensor(live_entries(g), c1, host.s, none);
    return tensor6_of(averaged ? isotropic_average(t) : t);
}

// A sample's inputs in SI: a mineral, a fluid, the porosity, the shares, the frequency and the
// velocity angle in degrees (its terms for the aligned mode of `aligned`).
struct sample_in {
    double bulk = 37e9, shear = 44e9, density = 2650.0;
    double fluid_bulk = 2.25e9, fluid_density = 1030.0, permeability = 1e-13, viscosity = 1e-3;
    double porosity = 0.2, connected = 0.0, aligned = 0.0, frequency = 50.0, angle = 30.0;
};

// One sample through the pipeline alone (double arithmetic), every output: fields by
// batch_output, the stiffness's live entries, and the lane_flag bits.
struct sample_out {
    double field[batch_outputs];
    tensor6c stiffness;  // Kelvin form, zero outside the live entries
    std::int64_t flags;
};

inline sample_out run_alone(const sample_in& s, const std::vector<double>& aspect_ratios,
                            const std::vector<double>& fractions, const std::vector<double>* relax_times = nullptr) {
    batch_plan plan;
    batch_outputs_wanted wanted;
    wanted.thomsen_and_attenuation = wanted.full_stiffness = true;
    plan_description(aspect_ratios.data(), 1, fractions.data(), 1, aspect_ratios.size(), share_mode(s.connected),
                     share_mode(s.aligned), wanted, plan);
    if (relax_times) {
        plan.relax_time = *relax_times;
        plan.view.relax_time = plan.relax_time.data();
    }
    lane_batch batch;
    fill_lane(batch.in, {s.bulk, s.shear, s.density, s.fluid_bulk, s.fluid_density, s.permeability, s.viscosity,
                         s.porosity, s.connected, s.aligned, s.frequency,
                         angle_terms_of(velocity_angle(share_mode(s.aligned), s.angle))});
    std::vector<double> scratch(alone_scratch_doubles(plan.view) + 1);
    sample_out out;
    out.flags = run_lane_alone(plan.view, scratch.data(), batch.inputs, 0, batch.results);
    for (int k = 0; k < batch_outputs; ++k) out.field[k] = batch.result[k * batch_stride];
    out.stiffness = tensor6c::Zero();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.stiffness(r, c) = {out.field[normal_block_output + 2 * (3 * r + c)],
                                   out.field[normal_block_output + 2 * (3 * r + c) + 1]};
    for (int k = 0; k < 3; ++k)
        out.stiffness(3 + k, 3 + k) = {out.field[shear_diagonal_output + 2 * k], out.field[shear_diagonal_output + 2 * k + 1]};
    return out;
}

}  // namespace zelvix::testing

#define EXPECT_TENSOR_NEAR(actual, expected, tol) EXPECT_TRUE(::zelvix::testing::tensors_near(actual, expected, tol))

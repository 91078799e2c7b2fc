// Google Benchmark of the core kernels: the stages of one sample, the pipeline for one sample
// alone and in batches, per sample.  Run: make bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "core/dry_pores.hpp"
#include "core/host_medium.hpp"
#include "core/isolated_pores.hpp"
#include "core/kernel_choice.hpp"
#include "core/phase_velocities.hpp"
#include "core/plans.hpp"
#include "core/scalar_arithmetic.hpp"
#include "core/scenarios.hpp"
#include "core/spheroid_green.hpp"
#include "core/tensor6.hpp"
#include "raw/batched_samples.hpp"
#include "raw/raw_sample.hpp"

namespace {

using namespace zelvix;

// Quartz host: lambda + 2 mu, lambda, 2 mu in Pa, on its live entries.
const live_of<double> host = live_entries(isotropic_tensor6(37e9 + 4.0 / 3.0 * 44e9, 37e9 - 2.0 / 3.0 * 44e9, 88e9));
// The same moduli as the host above, inverted. The stages below take both tensors as one medium,
// so a change to one set of numbers must be made to the other.
const live_of<double> compliance =
    live_entries(inverse(isotropic_tensor6(37e9 + 4.0 / 3.0 * 44e9, 37e9 - 2.0 / 3.0 * 44e9, 88e9)));
// Constants at namespace scope in one file are initialised in the order of their definitions, so
// this must stay below host.
const double nu = poisson_ratio_of(host.n[0][0], host.s[0]);

// The row counts from zero: Scenario 3 is row 2.
inclusion_set scenario_set(std::size_t row, double con, double ani) {
    inclusion_set set(con, ani);
    set.set_aspect_ratios(scenario_table[row].scenario_aspect_ratios);
    set.set_fractions(scenario_table[row].scenario_fractions);
    return set;
}

// The benchmarks of later stages call this before their timed loops, so the Green tensor's cost
// stays out of their figures.
live_of<double> green_of(double alpha) {
    live_of<double> g;
    green_tensor_of(spheroid_geometry_of(alpha), nu, compliance.n, compliance.s, 0.0, g);
    return g;
}

// The stages of one sample in double arithmetic.
void green_tensor(benchmark::State& state) {
    // Argument 0 gives aspect ratio 0.1, argument 1 gives 0.99. The geometry is worked out once,
    // outside the timing.
    const spheroid_geometry g = spheroid_geometry_of(state.range(0) == 0 ? 0.1 : 0.99);
    live_of<double> out;
    for (auto _ : state) {
        green_tensor_of(g, nu, compliance.n, compliance.s, 0.0, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(green_tensor)->Arg(0)->Arg(1)->ArgNames({"near_sphere"});

void transition_tensor(benchmark::State& state) {
    const live_of<double> g = green_of(0.1);
    double c1[3][3];
    fluid_contrast(2.25e9, host.n, c1);
    no_flags none;
    for (auto _ : state) benchmark::DoNotOptimize(isolated_transition_tensor(g, c1, host.s, none));
}
BENCHMARK(transition_tensor);

void dry_pores(benchmark::State& state) {
    const live_of<double> g = green_of(0.1);
    live_of<double> dry;
    double flow[3][3], trace;
    no_flags none;
    for (auto _ : state) {
        dry_cavity(g, host.n, host.s, compliance.n, compliance.s, dry, flow, trace, none);
        benchmark::DoNotOptimize(trace);
    }
}
BENCHMARK(dry_pores);

void velocities(benchmark::State& state) {
    // The real moduli become complex numbers with zero imaginary part. The host is isotropic, so
    // c11 and w44 each fill two arguments below.
    const std::complex<double> c11 = host.n[0][0], c13 = host.n[0][2], w44 = host.s[0];
    no_flags none;
    for (auto _ : state) {
        // The last sine is that of the doubled angle, 1.0 = 2 * 0.5, so the three must change
        // together.
        const phase_velocity_set<double> v =
            phase_velocities(c11, c11, c13, w44, w44, 2650.0, std::sin(0.5), std::cos(0.5), std::sin(1.0), none);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(velocities);

// Scenario 3 with shares (connected, aligned): 0 = (0, 0), 1 = (0.5, 0.25), 2 = (1, 1).
const double shares[3][2] = {{0.0, 0.0}, {0.5, 0.25}, {1.0, 1.0}};

void scalar_sample(benchmark::State& state) {
    const inclusion_set set = scenario_set(2, shares[state.range(0)][0], shares[state.range(0)][1]);
    effective_properties r{};
    for (auto _ : state) {
        compute_sample(r, set, {37e9, 44e9, 2650.0}, {2.25e9, 1030.0, 100.0, 1.0}, 0.2, 50.0, 30.0);
        benchmark::DoNotOptimize(r);
    }
}
// Both ends of DenseRange are included, so 0 to 2 covers the three rows of shares.
BENCHMARK(scalar_sample)->DenseRange(0, 2)->ArgNames({"shares"});

void batched_sample(benchmark::State& state) {
    const std::size_t n = 4096;
    // The fixed seed gives every run and each shares argument the same samples.
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.9, 1.1);
    std::vector<double> mineral(3 * n), fluid(4 * n), phi(n), out(4 * n);
    // Values are interleaved by sample: sample 1 has mineral[3..5] and fluid[4..7]. Each is its
    // scalar_sample value scaled by 0.9 to 1.1, so phi lies between 0.18 and 0.22.
    for (std::size_t i = 0; i < n; ++i) {
        mineral[3 * i] = 37e9 * u(rng), mineral[3 * i + 1] = 44e9 * u(rng), mineral[3 * i + 2] = 2650 * u(rng);
        fluid[4 * i] = 2.25e9 * u(rng), fluid[4 * i + 1] = 1030 * u(rng), fluid[4 * i + 2] = 100 * u(rng);
        fluid[4 * i + 3] = u(rng), phi[i] = 0.2 * u(rng);
    }
    const inclusion_set set = scenario_set(2, shares[state.range(0)][0], shares[state.range(0)][1]);
    for (auto _ : state) {
        compute_samples_batched(set, mineral.data(), fluid.data(), phi.data(), n, 50.0, 30.0, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration handles all n samples, so the reported time is per batch and the item rate is
    // per sample: 4.096 ms an iteration means a million samples a second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.SetLabel(batch_instruction_set());
}
BENCHMARK(batched_sample)->DenseRange(0, 2)->ArgNames({"shares"});

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

// Google Benchmark of the core kernels: the scalar building blocks of one sample and the
// batched pipeline per sample.  Run: make bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/plans.hpp"
#include "core/scenarios.hpp"
#include "core/compute_sample.hpp"
#include "core/connected_pores.hpp"
#include "core/flow_stiffness.hpp"
#include "core/kernel_choice.hpp"
#include "core/spheroid_green.hpp"
#include "core/transition_tensor.hpp"
#include "core/velocities.hpp"
#include "raw/batched_samples.hpp"
#include "raw/raw_sample.hpp"

namespace {

using namespace zelvix;

// Quartz host: lambda + 2 mu, lambda, 2 mu in Pa.
const tensor6 host = isotropic_tensor6(37e9 + 4.0 / 3.0 * 44e9, 37e9 - 2.0 / 3.0 * 44e9, 88e9);
const tensor6 compliance = inverse(host);

inclusion_set scenario_set(std::size_t row, double con, double ani) {
    inclusion_set set(con, ani);
    set.set_aspect_ratios(scenario_table[row].scenario_aspect_ratios);
    set.set_fractions(scenario_table[row].scenario_fractions);
    return set;
}

void green_tensor(benchmark::State& state) {
    const double alpha = state.range(0) == 0 ? 0.1 : 0.99;
    for (auto _ : state) benchmark::DoNotOptimize(spheroid_green_tensor(host, compliance, alpha));
}
BENCHMARK(green_tensor)->Arg(0)->Arg(1)->ArgNames({"near_sphere"});

void transition_tensor(benchmark::State& state) {
    const tensor6 g = spheroid_green_tensor(host, compliance, 0.1);
    const std::vector<double> weight = {0.01};
    tensor6 sum = tensor6::Zero();
    for (auto _ : state) {
        accumulate_transition_tensor(g, host, sum, 0, weight, 0, 2.25e9);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(transition_tensor);

void connected_pores(benchmark::State& state) {
    const std::vector<double> alphas = {0.9, 0.1, 0.01, 0.9, 0.1, 0.01};
    connected_pore_data out;
    for (auto _ : state) {
        connected_pore_lists(host, compliance, alphas, 1, 2.25e9, 2650.0, 4074.0, out);
        benchmark::DoNotOptimize(out.flow_gamma.data());
    }
}
BENCHMARK(connected_pores);

void flow_stiffness(benchmark::State& state) {
    const std::vector<double> alphas = {0.9, 0.1, 0.01, 0.9, 0.1, 0.01};
    connected_pore_data pores;
    connected_pore_lists(host, compliance, alphas, 1, 2.25e9, 2650.0, 4074.0, pores);
    const std::vector<double> c = {0.04, 0.01, 0.0005, 0.013, 0.003, 0.0002};
    const std::vector<double> tau(6, 1e-7);
    const tensor6 g0 = spheroid_green_tensor(host, compliance, 1.0);
    tensor6c out;
    for (auto _ : state) {
        flow_effective_stiffness(out, c, pores.flow_gamma, tau, pores.dry_trace, host, 4074.0, 1e-13, 0.01,
                                 pores.host_bulk, 2.25e9, 50.0, compliance, tensor6::Zero(), pores.dry_tensors,
                                 pores.flow_tensors, g0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(flow_stiffness);

void velocities(benchmark::State& state) {
    const tensor6c c = host.cast<complex_t>();
    effective_properties r{};
    for (auto _ : state) {
        velocities_and_anisotropy(c, 2650.0, 0.5, 50.0, r);
        benchmark::DoNotOptimize(r);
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
BENCHMARK(scalar_sample)->DenseRange(0, 2)->ArgNames({"shares"});

void batched_sample(benchmark::State& state) {
    const std::size_t n = 4096;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.9, 1.1);
    std::vector<double> mineral(3 * n), fluid(4 * n), phi(n), out(4 * n);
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
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.SetLabel(batch_instruction_set());
}
BENCHMARK(batched_sample)->DenseRange(0, 2)->ArgNames({"shares"});

}  // namespace

BENCHMARK_MAIN();

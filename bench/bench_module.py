"""Whole-call benchmark of _zelvix: per-sample time and peak memory.

Prints, for each case, the minimum and median per-sample time over several runs, and the
process's peak resident memory against the size of the caller's arrays.  Figures only: no
pass/fail.  Run: make bench  (or: python bench/bench_module.py [--quick] [--sizes 1 1000 ...])
"""

import argparse
import resource
import statistics
import time

import numpy as np

import _zelvix

# (label, scenario, per_inc_con, per_inc_any)
CASES = [
    ("scenario 3, mixed (0.5, 0.25)", 3, 0.5, 0.25),
    ("scenario 3, none (0, 0)", 3, 0.0, 0.0),
    ("scenario 3, all (1, 1)", 3, 1.0, 1.0),
    ("scenario 4, mixed (0.5, 0.25)", 4, 0.5, 0.25),
]


def make_inputs(n, seed=1):
    rng = np.random.default_rng(seed)
    mineral = np.empty((n, 3))
    mineral[:, 0] = rng.uniform(35e9, 39e9, n)
    mineral[:, 1] = rng.uniform(40e9, 46e9, n)
    mineral[:, 2] = rng.uniform(2600, 2700, n)
    fluid = np.empty((n, 4))
    fluid[:, 0] = rng.uniform(2.0e9, 2.8e9, n)
    fluid[:, 1] = rng.uniform(1000, 1100, n)
    fluid[:, 2] = rng.uniform(10, 1000, n)
    fluid[:, 3] = rng.uniform(0.5, 2.0, n)
    phi = rng.uniform(0.05, 0.3, n)
    return mineral, fluid, phi


def time_call(n, scenario, con, ani, runs):
    mineral, fluid, phi = make_inputs(n)
    out = np.empty((n, 4))
    m, f = mineral.ravel(), fluid.ravel()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        _zelvix.zelvix_porosity(out, n, m, f, phi, scenario, 50.0, 30.0, con, ani)
        times.append(time.perf_counter() - start)
    caller_bytes = out.nbytes + mineral.nbytes + fluid.nbytes + phi.nbytes
    return min(times), statistics.median(times), caller_bytes


def runs_for(n):
    return 50 if n <= 1000 else 7 if n <= 100_000 else 3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="*", default=[1, 1_000, 100_000, 10_000_000])
    parser.add_argument("--quick", action="store_true", help="only N = 1e5 for every case")
    args = parser.parse_args()
    sizes = [100_000] if args.quick else args.sizes

    print(f"{'case':32s} {'N':>10s} {'min us/sample':>14s} {'median':>10s} {'call us':>10s}")
    for label, scenario, con, ani in CASES:
        for n in sizes:
            best, median, _ = time_call(n, scenario, con, ani, runs_for(n))
            print(f"{label:32s} {n:10d} {best / n * 1e6:14.4f} {median / n * 1e6:10.4f} {best * 1e6:10.1f}")

    # Peak memory of the largest call against the caller's own arrays.
    n = max(sizes)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    _, _, caller_bytes = time_call(n, 3, 0.5, 0.25, 1)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"\npeak RSS {after / 1024:.1f} MiB (was {before / 1024:.1f} MiB before the N = {n} call); "
          f"caller's arrays {caller_bytes / 2**20:.1f} MiB")


if __name__ == "__main__":
    main()

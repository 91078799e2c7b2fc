"""Whole-call benchmark of _zelvix: per-sample time and peak memory.

Prints, for each case, the minimum and median per-sample time over several runs, and the
process's peak resident memory against the size of the caller's arrays.  Figures only: no
pass/fail.  Run: make bench  (or: python bench/bench_module.py [--quick] [--sizes 1 1000 ...])
"""

import argparse
import statistics
import time

import _zelvix
import numpy as np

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

    # Peak memory of the largest call: the high-water mark of resident memory is reset once
    # the caller's arrays exist, so what it gains during the call is the module's own use.
    n = max(sizes)
    mineral, fluid, phi = make_inputs(n)
    m, f = mineral.ravel(), fluid.ravel()
    out = np.full((n, 4), -1.0)  # written, so every page is resident before measuring
    caller_bytes = out.nbytes + mineral.nbytes + fluid.nbytes + phi.nbytes
    reset = reset_peak_rss()
    before = status_kib("VmRSS")
    _zelvix.zelvix_porosity(out, n, m, f, phi, 3, 50.0, 30.0, 0.5, 0.25)
    peak = status_kib("VmHWM")
    print(
        f"\nN = {n}: caller's arrays {caller_bytes / 2**20:.1f} MiB; resident {before / 1024:.1f} MiB before the call, "
        f"peak {peak / 1024:.1f} MiB during it (+{(peak - before) / 1024:.2f} MiB)"
        + ("" if reset else " [peak not reset: the figure includes earlier peaks]")
    )


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} missing from /proc/self/status")


def reset_peak_rss():
    """Reset the kernel's high-water mark of resident memory (Linux clear_refs 5)."""
    try:
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
        return True
    except OSError:
        return False


if __name__ == "__main__":
    main()

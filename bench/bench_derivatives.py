"""Cost of exact derivatives: per-sample time of zelvix.model with 0, 1, 2, 4 and 8 derivative
directions (each name an input; pores.fractions one direction per family), velocities and
density, on one thread.  Figures only, no pass/fail.
Run: python bench/bench_derivatives.py [--n 100000]
"""

import argparse
import time

import numpy as np

import zelvix

NAMES = [
    "porosity",
    "connected",
    "aligned",
    "frequency",
    "angle",
    "mineral.bulk_modulus",
    "fluid.bulk_modulus",
    "permeability",
]


def best_of(runs, call):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=100_000, help="samples (default 1e5)")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    rng = np.random.default_rng(2)
    n = args.n
    mineral = zelvix.Mineral(rng.uniform(35e9, 39e9, n), rng.uniform(40e9, 46e9, n), rng.uniform(2600, 2700, n))
    fluid = zelvix.Fluid(rng.uniform(2e9, 2.8e9, n), rng.uniform(1000, 1100, n), 1e-3)
    porosity = rng.uniform(0.05, 0.3, n)
    pores = zelvix.scenario(3)

    def call(names):
        return lambda: zelvix.model(
            mineral,
            fluid,
            porosity,
            pores,
            permeability=3e-13,
            frequency=1e4,
            connected=0.5,
            aligned=0.25,
            angle=30.0,
            threads=1,
            outputs=("vp", "vsv", "vsh", "density"),
            derivatives=names or None,
        )

    print(f"N = {n:,}, scenario 3, half connected, a quarter aligned, 10 kHz, 30 degrees, 1 thread")
    base = best_of(args.runs, call([])) / n * 1e6
    print(f"  values alone              {base:7.3f} us/sample")
    for k in (1, 2, 4, 8):
        t = best_of(args.runs, call(NAMES[:k])) / n * 1e6
        per = (t - base) / k
        print(
            f"  + {k} direction(s)          {t:7.3f} us/sample  ({per:6.3f} us, {per / base:4.2f} x the values, each)"
        )
    t = best_of(args.runs, call(["pores.fractions", "pores.aspect_ratios"])) / n * 1e6
    print(f"  + every family's fraction and aspect ratio (6 directions)  {t:7.3f} us/sample")


if __name__ == "__main__":
    main()

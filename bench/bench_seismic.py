"""Benchmark of zelvix.seismic: the exact Zoeppritz coefficients of 10^6 interfaces at 30 angles.

Prints the time (best of several runs) and the time per coefficient of
  - zelvix.seismic.zoeppritz (all four coefficients, P-P and P-S reflected and transmitted) on
    N interfaces x M angles broadcast (N, 1) against (M,), once every interface below its
    critical angles and once with a quarter of them past the P critical angle (complex);
  - the linear forms (aki_richards, the two-term shuey) on the same arrays;
  - bruges.reflection.zoeppritz on the same interfaces where bruges imports (a test-only
    reference, not a dependency): it vectorises over the angles of one interface only, so it
    runs one call per interface on the first --bruges-n of them, and the figure is scaled to N;
  - backus and synthetic (Zoeppritz, 30 angles, Ricker 30 Hz, dt 2 ms) of a log of 10^4 depths.
Figures only, no pass/fail.  Run: python bench/bench_seismic.py [--n 1000000] [--angles 30]
"""

import argparse
import importlib.util
import sys
import time
import types

import numpy as np

from zelvix import seismic


def best_of(runs, call):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def interfaces(n, seed=1, steep=False):
    """N interfaces of sands and shales (vp/vs 1.6 to 2.4, vp2/vp1 0.8 to 1.3: every critical
    angle beyond 45 degrees); with steep, one in four over a layer twice as fast, whose P
    critical angle (30 degrees) the angles pass."""
    rng = np.random.default_rng(seed)
    vp1 = rng.uniform(2400.0, 3600.0, n)
    vp2 = vp1 * rng.uniform(0.8, 1.3, n)
    if steep:
        vp2[::4] = 2.0 * vp1[::4]
    return (
        vp1,
        vp1 / rng.uniform(1.6, 2.4, n),
        rng.uniform(2050.0, 2550.0, n),
        vp2,
        vp2 / rng.uniform(1.6, 2.4, n),
        rng.uniform(2050.0, 2550.0, n),
    )


def import_bruges():
    """bruges, or None; bruges 0.5 asks pkg_resources for its own version at import, which a
    stand-in answers where setuptools is not installed."""
    if importlib.util.find_spec("bruges") is None:
        return None
    if importlib.util.find_spec("pkg_resources") is None:
        stand_in = types.ModuleType("pkg_resources")
        stand_in.DistributionNotFound = type("DistributionNotFound", (Exception,), {})

        def get_distribution(name):
            raise stand_in.DistributionNotFound(name)

        stand_in.get_distribution = get_distribution
        sys.modules["pkg_resources"] = stand_in
    import bruges.reflection

    return bruges.reflection


def report(name, seconds, count):
    print(f"{name:<52} {seconds:8.3f} s  {1e9 * seconds / count:7.1f} ns per coefficient")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=1_000_000, help="interfaces (default 1e6)")
    parser.add_argument("--angles", type=int, default=30, help="angles from 0 to 45 degrees (default 30)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--bruges-n", type=int, default=2000, help="interfaces given to bruges (default 2000)")
    args = parser.parse_args()
    angle = np.linspace(0.0, 45.0, args.angles)
    count = args.n * args.angles
    print(f"{args.n} interfaces x {args.angles} angles = {count:.3g} coefficients, best of {args.runs}")

    steep = [column[:, np.newaxis] for column in interfaces(args.n, steep=True)]
    media = [column[:, np.newaxis] for column in interfaces(args.n)]
    report("zoeppritz, every wave propagating", best_of(args.runs, lambda: seismic.zoeppritz(*media, angle)), count)
    seconds = best_of(args.runs, lambda: seismic.zoeppritz(*steep, angle))
    report("zoeppritz, one in four past the P critical angle", seconds, count)
    report("aki_richards", best_of(args.runs, lambda: seismic.aki_richards(*media, angle)), count)
    report("shuey, two terms", best_of(args.runs, lambda: seismic.shuey(*media, angle, terms=2)), count)

    reflection = import_bruges()
    if reflection is None:
        print("bruges: not installed")
    else:
        few = [column[: args.bruges_n] for column in interfaces(args.n)]

        def bruges_loop():
            for row in zip(*few, strict=True):
                reflection.zoeppritz(*row, angle)

        seconds = best_of(1, bruges_loop) * args.n / args.bruges_n
        report(f"bruges zoeppritz (one call per interface, x{args.n // args.bruges_n})", seconds, count)
        ours = seismic.zoeppritz(*(column[:, np.newaxis] for column in few), angle).rpp
        theirs = np.array([reflection.zoeppritz(*row, angle) for row in zip(*few, strict=True)])
        print(f"{'largest difference from bruges':<52} {np.abs(ours - theirs).max():8.1e}")

    rng = np.random.default_rng(2)
    depth = 1000.0 + 0.15 * np.arange(10_000)
    log = seismic.Medium(
        vp=rng.uniform(2400, 3600, depth.size), vsv=1400.0, density=rng.uniform(2100, 2500, depth.size)
    )
    seconds = best_of(args.runs, lambda: seismic.backus(log, depth, 10.0))
    print(f"{'backus of 10^4 depths, 10 m window':<52} {seconds:8.3f} s")
    wavelet = seismic.ricker(30.0, 0.002)
    gather_angles = np.linspace(0.0, 45.0, 30)
    seconds = best_of(args.runs, lambda: seismic.synthetic(log, depth, gather_angles, wavelet, 0.002))
    print(f"{'synthetic of 10^4 depths, 30 angles':<52} {seconds:8.3f} s")


if __name__ == "__main__":
    main()

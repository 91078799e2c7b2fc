"""Benchmark of zelvix.model against the raw module _zelvix on the same samples.

Prints per-sample times (minimum of several runs) of
  - _zelvix.zelvix_porosity (one core, velocities and density only),
  - zelvix.model with outputs=("vp", "vsv", "vsh", "density") on 1 and 2 threads,
  - zelvix.model with every field on 1 and 2 threads,
the time of a call with N = 1, and the call's own peak memory against the size of its
outputs.  Figures only, no pass/fail.  Run: python bench/bench_package.py [--n 1000000]
"""

import argparse
import ctypes
import resource
import time

import _zelvix
import numpy as np

import zelvix
from zelvix import _engine

VELOCITIES = ("vp", "vsv", "vsh", "density")


def make_inputs(n, seed=1):
    rng = np.random.default_rng(seed)
    k0 = rng.uniform(35e9, 39e9, n)
    mu0 = rng.uniform(40e9, 46e9, n)
    rho0 = rng.uniform(2600, 2700, n)
    kf = rng.uniform(2.0e9, 2.8e9, n)
    rhof = rng.uniform(1000, 1100, n)
    perm_md = rng.uniform(10, 1000, n)
    visc_raw = rng.uniform(0.5, 2.0, n)
    phi = rng.uniform(0.05, 0.3, n)
    return k0, mu0, rho0, kf, rhof, perm_md, visc_raw, phi


def best_of(runs, call):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def peak_rss_during(call):
    """Growth of the resident high-water mark during call, MiB (the mark is reset first).  The
    memory that earlier calls freed is first handed back to the system (glibc's malloc_trim),
    and the result of a call before it is kept meanwhile: the call cannot reuse pages already
    resident, and so shows all it needs."""
    kept = call()
    ctypes.CDLL(None).malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    call()
    del kept
    return (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=1_000_000, help="samples (default 1e6)")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    n = args.n
    k0, mu0, rho0, kf, rhof, perm_md, visc_raw, phi = make_inputs(n)
    mineral_raw = np.ascontiguousarray(np.stack([k0, mu0, rho0], axis=1)).ravel()
    fluid_raw = np.ascontiguousarray(np.stack([kf, rhof, perm_md, visc_raw], axis=1)).ravel()
    out = np.empty((n, 4))
    # SI inputs of the package: permeability in m^2, viscosity in Pa s (the raw module's
    # viscosity times 0.01).
    mineral = zelvix.Mineral(k0, mu0, rho0)
    fluid = zelvix.Fluid(kf, rhof, visc_raw * 0.01)
    permeability = perm_md * 9.86923e-16
    pores = zelvix.scenario(3)

    def raw():
        _zelvix.zelvix_porosity(out, n, mineral_raw, fluid_raw, phi, 3, 50.0, 30.0, 0.5, 0.25)

    def package(threads, outputs):
        return lambda: zelvix.model(
            mineral,
            fluid,
            phi,
            pores,
            permeability=permeability,
            frequency=50.0,
            connected=0.5,
            aligned=0.25,
            angle=30.0,
            threads=threads,
            outputs=outputs,
        )

    print(
        f"N = {n:,}, scenario 3, half connected, a quarter aligned, 50 Hz, 30 degrees; "
        f"batch instruction set {_engine.instruction_set()}"
    )
    us = 1e6 / n
    t_raw = best_of(args.runs, raw) * us
    print(f"  _zelvix.zelvix_porosity                          {t_raw:8.3f} us/sample")
    rows = []
    for outputs, label in ((VELOCITIES, "vp, vsv, vsh, density"), (None, "every field")):
        for threads in (1, 2):
            t = best_of(args.runs, package(threads, outputs)) * us
            rows.append((label, threads, t))
            print(f"  zelvix.model {label:22s} {threads} thread(s) {t:8.3f} us/sample  ({t / t_raw:5.2f} x raw)")
    for label in ("vp, vsv, vsh, density", "every field"):
        one = next(t for lab, th, t in rows if lab == label and th == 1)
        two = next(t for lab, th, t in rows if lab == label and th == 2)
        print(f"  speed-up of 2 threads over 1, {label}: {one / two:.2f}")
    t_unchecked = (
        best_of(
            args.runs,
            lambda: zelvix.model(
                mineral,
                fluid,
                phi,
                pores,
                permeability=permeability,
                frequency=50.0,
                connected=0.5,
                aligned=0.25,
                angle=30.0,
                threads=1,
                outputs=VELOCITIES,
                check=False,
            ),
        )
        * us
    )
    print(f"  zelvix.model velocities, 1 thread, check=False   {t_unchecked:8.3f} us/sample")

    # Writing every field: 10 doubles and 36 complex values a sample against 4 doubles, into
    # fresh arrays as a call gets them (first touch of every page included).
    def write_fresh(shapes):
        for shape, dtype in shapes:
            np.empty(shape, dtype=dtype).fill(0.0)

    every = [((n, 6, 6), np.complex128)] + [((n,), np.float64)] * 10
    t_write = best_of(args.runs, lambda: write_fresh(every)) * us
    t_write4 = best_of(args.runs, lambda: write_fresh([((n,), np.float64)] * 4)) * us
    print(f"  writing fresh outputs: every field {t_write:.3f} us/sample, four fields {t_write4:.3f} us/sample")

    one = (zelvix.Mineral(37e9, 44e9, 2650.0), zelvix.Fluid(2.6e9, 1030.0, 5e-4), 0.2, pores)
    rock = {"permeability": 5e-13, "frequency": 50.0, "connected": 0.5, "aligned": 0.25, "angle": 30.0}
    t1 = best_of(2000, lambda: zelvix.model(*one, **rock, threads=1))
    t1_velocities = best_of(2000, lambda: zelvix.model(*one, **rock, threads=1, outputs=VELOCITIES))
    out1 = np.empty(4)
    m1, f1, p1 = np.array([37e9, 44e9, 2650.0]), np.array([2.6e9, 1030.0, 500.0, 0.05]), np.array([0.2])
    t1_raw = best_of(2000, lambda: _zelvix.zelvix_porosity(out1, 1, m1, f1, p1, 3, 50.0, 30.0, 0.5, 0.25))
    print(
        f"  N = 1: zelvix.model {t1 * 1e6:.1f} us (every field), {t1_velocities * 1e6:.1f} us (velocities); "
        f"_zelvix {t1_raw * 1e6:.1f} us"
    )

    for outputs, label in ((VELOCITIES, "vp, vsv, vsh, density"), (None, "every field")):
        size = n * 8 * (len(VELOCITIES) if outputs else 10) + (0 if outputs else n * 576)
        grown = peak_rss_during(package(2, outputs))
        print(f"  peak memory of a call, {label}: +{grown:.1f} MiB for {size / 2**20:.1f} MiB of outputs")


if __name__ == "__main__":
    main()

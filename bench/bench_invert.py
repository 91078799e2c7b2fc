"""Benchmark of zelvix.invert against scipy.optimize.least_squares driving zelvix.model.

A synthetic log of N depths (quartz, brine, porosity known at every depth, 10 kHz): vp and vsv
with Gaussian noise of 30 and 20 m/s are fitted for two unknowns per depth, in two cases:

  pore type   the fraction of the porosity in thin cracks (aspect ratio 0.01) and the connected
              share: every depth has its own pore description;
  porosity    the porosity and the connected share of scenario 3: one description for all;
  trade-off   the crack fraction and the porosity, with a known connected share per depth:
              two unknowns that soften the rock alike, along a long curved valley of chi-square.

zelvix.invert fits all N depths at once (exact derivatives, every sample iterating together).
The baseline fits one depth at a time with least_squares (trust region reflective, bounded,
Jacobian by finite differences, each residual one zelvix.model call of one sample), from the
same start, with its default tolerances; it is timed on a subset of depths and scaled.  Both misfits
(chi-square) are printed on that subset, with the largest difference of the estimates in units
of their standard errors, the depths where least_squares converged and zelvix.invert did not,
and the good fits of zelvix.invert with a chi-square above least_squares'.  Figures only, no
pass/fail.

    python bench/bench_invert.py [--n 100000] [--subset 500] [--runs 3] [--threads 2]

Needs scipy (a development dependency; the package itself needs only NumPy).
"""

import argparse
import time

import numpy as np
from scipy.optimize import least_squares

import zelvix

FREQUENCY = 1e4  # Hz
VP_ERROR, VSV_ERROR = 30.0, 20.0  # m/s
CRACKS = zelvix.Pores(aspect_ratios=[0.9, 0.01], fractions=[0.99, 0.01])


def pore_type_case(n, rng):
    porosity = rng.uniform(0.1, 0.3, n)
    crack = rng.uniform(0.002, 0.04, n)
    connected = rng.uniform(0.0, 1.0, n)
    truth = zelvix.Pores(CRACKS.aspect_ratios, np.stack([1 - crack, crack], axis=-1))
    known = {"porosity": porosity, "pores": CRACKS}
    unknowns = {"pores.fractions[1]": (0.0, 0.05), "connected": (0.0, 1.0)}
    return known, unknowns, (porosity, truth, connected)


def porosity_case(n, rng):
    porosity = rng.uniform(0.1, 0.3, n)
    connected = rng.uniform(0.0, 1.0, n)
    known = {"porosity": 0.2, "pores": zelvix.scenario(3)}
    unknowns = {"porosity": (0.0, 0.4), "connected": (0.0, 1.0)}
    return known, unknowns, (porosity, zelvix.scenario(3), connected)


def trade_off_case(n, rng):
    porosity = rng.uniform(0.1, 0.3, n)
    crack = rng.uniform(0.002, 0.04, n)
    connected = rng.uniform(0.0, 1.0, n)
    truth = zelvix.Pores(CRACKS.aspect_ratios, np.stack([1 - crack, crack], axis=-1))
    known = {"porosity": 0.2, "pores": CRACKS, "connected": connected}
    unknowns = {"pores.fractions[1]": (0.0, 0.05), "porosity": (0.0, 0.4)}
    return known, unknowns, (porosity, truth, connected)


def measured(truth, rng):
    porosity, pores, connected = truth
    r = zelvix.model(
        zelvix.minerals.quartz,
        zelvix.fluids.brine,
        porosity,
        pores,
        frequency=FREQUENCY,
        connected=connected,
        outputs=("vp", "vsv"),
    )
    n = len(porosity)
    return r.vp + rng.normal(0.0, VP_ERROR, n), r.vsv + rng.normal(0.0, VSV_ERROR, n)


def with_unknowns(known, names, x):
    """The inputs of zelvix.model for one depth, with the unknowns x set."""
    porosity, pores, connected = known["porosity"], known["pores"], known.get("connected", 0.0)
    for name, value in zip(names, x, strict=True):
        if name == "porosity":
            porosity = value
        elif name == "connected":
            connected = value
        else:  # pores.fractions[1]: the sphere family holds the rest
            pores = zelvix.Pores(pores.aspect_ratios, [1.0 - value, value])
    return porosity, pores, connected


def scipy_fit(known, unknowns, vp, vsv, subset, threads):
    """least_squares depth by depth; estimates (n, 2), chi-square (n,), whether each converged,
    model calls."""
    names = list(unknowns)
    low = np.array([unknowns[n][0] for n in names])
    high = np.array([unknowns[n][1] for n in names])
    estimates, chi2, calls = np.empty((len(subset), 2)), np.empty(len(subset)), 0
    converged = np.empty(len(subset), dtype=bool)
    for row, i in enumerate(subset):
        one = {k: (v[i] if isinstance(v, np.ndarray) else v) for k, v in known.items()}

        def residuals(x, one=one, i=i):
            porosity, pores, connected = with_unknowns(one, names, x)
            r = zelvix.model(
                zelvix.minerals.quartz,
                zelvix.fluids.brine,
                porosity,
                pores,
                frequency=FREQUENCY,
                connected=connected,
                outputs=("vp", "vsv"),
                threads=threads,
            )
            return np.array([(r.vp - vp[i]) / VP_ERROR, (r.vsv - vsv[i]) / VSV_ERROR])

        fit = least_squares(residuals, 0.5 * (low + high), bounds=(low, high))
        estimates[row], chi2[row], calls = fit.x, 2.0 * fit.cost, calls + fit.nfev
        converged[row] = fit.status > 0
    return estimates, chi2, converged, calls


def run_case(title, case, n, subset_size, threads, runs, rng):
    known, unknowns, truth = case(n, rng)
    vp, vsv = measured(truth, rng)
    names = list(unknowns)

    def ours_call():
        return zelvix.invert(
            zelvix.minerals.quartz,
            zelvix.fluids.brine,
            known["porosity"],
            known["pores"],
            unknowns=unknowns,
            frequency=FREQUENCY,
            vp=vp,
            vp_error=VP_ERROR,
            vsv=vsv,
            vsv_error=VSV_ERROR,
            connected=known.get("connected", 0.0),
            threads=threads,
        )

    ours = np.inf
    for _ in range(runs):
        start = time.perf_counter()
        fit = ours_call()
        ours = min(ours, time.perf_counter() - start)

    subset = rng.choice(n, subset_size, replace=False)
    start = time.perf_counter()
    estimates, chi2, reached, calls = scipy_fit(known, unknowns, vp, vsv, subset, threads)
    theirs = (time.perf_counter() - start) / subset_size * n

    print(f"\n{title}: unknowns {', '.join(names)}; vp and vsv at {FREQUENCY:g} Hz, N = {n}")
    print(
        f"  zelvix.invert, best of {runs} {ours:9.2f} s   {n / ours:10.0f} depths/s   "
        f"{fit.iterations.mean():.2f} model evaluations per depth after the start, "
        f"good fits {np.count_nonzero(fit.ok)} of {n}"
    )
    print(
        f"  least_squares, per depth  {theirs:9.2f} s   {n / theirs:10.0f} depths/s   "
        f"{calls / subset_size:.2f} model calls per depth (timed on {subset_size} depths, scaled to N)"
    )
    print(f"  speed-up                  {theirs / ours:9.1f} x")
    ours_chi2 = fit.misfit[subset]
    print(
        f"  misfit on the {subset_size} depths: mean chi-square {ours_chi2.mean():.6f} (zelvix.invert), "
        f"{chi2.mean():.6f} (least_squares); largest difference "
        f"{np.max(np.abs(ours_chi2 - chi2)):.2e}, least_squares lower by more than 1e-6 at "
        f"{np.count_nonzero(chi2 < ours_chi2 - 1e-6)} depths"
    )
    stalled = reached & ~fit.converged[subset]
    above = reached & fit.ok[subset] & (ours_chi2 > chi2 * (1 + 1e-12) + 1e-20)
    print(
        f"  least_squares converged at {np.count_nonzero(reached)} of the {subset_size} depths; zelvix.invert did not "
        f"at {np.count_nonzero(stalled)} of them, and reports a good fit above least_squares' chi-square at "
        f"{np.count_nonzero(above)}; not converged over all N: {np.count_nonzero(~fit.converged)}"
    )
    errors = np.stack([fit.errors[name][subset] for name in names], axis=-1)
    found = np.stack([fit.estimates[name][subset] for name in names], axis=-1)
    difference = np.abs(found - estimates) / errors
    print(f"  largest difference of the estimates: {np.max(difference):.2e} standard errors")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=100_000, help="depths (default 1e5)")
    parser.add_argument("--subset", type=int, default=500, help="depths fitted by least_squares (default 500)")
    parser.add_argument("--runs", type=int, default=3, help="runs of zelvix.invert, the best timed (default 3)")
    parser.add_argument("--threads", type=int, default=None, help="engine threads (default: every core)")
    args = parser.parse_args()
    rng = np.random.default_rng(20261216)
    run_case("pore type", pore_type_case, args.n, args.subset, args.threads, args.runs, rng)
    run_case("porosity", porosity_case, args.n, args.subset, args.threads, args.runs, rng)
    run_case("trade-off", trade_off_case, args.n, args.subset, args.threads, args.runs, rng)


if __name__ == "__main__":
    main()

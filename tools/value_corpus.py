"""A stored corpus of computed values, to prove a reorganisation of the code changed no number.

    python tools/value_corpus.py write DIR     every value, once per instruction set, into DIR
    python tools/value_corpus.py compare A B   bit-for-bit comparison of two such directories
    python tools/value_corpus.py compare --any-nan A B
                                               the same, but any NaN equals any NaN (its sign
                                               and payload bits are not compared)

The raw module _zelvix (every scenario, share mode, frequency, the NaN, infinity and extreme
cases, one and per-sample descriptions, failures by their messages) and every field and
derivative of zelvix.model are computed under each kernel (ZELVIX_BATCH_ISA avx512, avx2 and
generic, each in its own process).  Run with _zelvix and zelvix importable (PYTHONPATH).
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import numpy as np

KERNELS = ("avx512", "avx2", "generic")


def _samples(n: int, seed: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    rng = np.random.default_rng(seed)
    mineral = np.array([37e9, 44e9, 2650.0]) * rng.uniform(0.5, 2.0, (n, 3))
    fluid = np.array([2.25e9, 1030.0, 100.0, 1.0]) * rng.uniform(0.01, 3.0, (n, 4))
    phi = rng.uniform(0.0, 0.4, n)
    return mineral, fluid, phi


def _odd_samples() -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Samples the kernel hands to the scalar path: NaN, infinity, zero and extreme values."""
    mineral, fluid, phi = _samples(40, 7)
    odd = [np.nan, np.inf, -np.inf, 0.0, 1e-160, 1e160, 1e-300, 1e300, -1.0]
    k = 0
    for row in range(0, 36, 4):
        value = odd[k % len(odd)]
        column = k % 7
        if column < 3:
            mineral[row, column] = value
        else:
            fluid[row, column - 3] = value
        k += 1
    phi[1], phi[5], phi[9], phi[13] = np.nan, 0.0, 0.999, 1e-200
    return mineral, fluid, phi


def _raw_corpus(values: dict[str, np.ndarray]) -> None:
    import _zelvix

    def record(key: str, call):  # type: ignore[no-untyped-def]
        try:
            values[key] = call()
        except Exception as error:  # noqa: BLE001  (a failure is part of the behaviour)
            values[key + "!error"] = np.array(f"{type(error).__name__}: {error}")

    for seed, (mineral, fluid, phi) in enumerate([_samples(37, 1), _odd_samples()]):
        n = len(phi)
        for scenario in (1, 2, 3, 4):
            for con in (0.0, 0.5, 1.0):
                for ani in (0.0, 0.25, 1.0):
                    for frequency in (1e-3, 50.0, 1e5, 1e9):
                        for angle in (0.0, 30.0, 90.0):

                            def run() -> np.ndarray:
                                out = np.zeros((n, 4))
                                rc = _zelvix.zelvix_porosity(
                                    out, n, mineral.ravel(), fluid.ravel(), phi, scenario, frequency, angle, con, ani
                                )
                                return np.append(out.ravel(), rc)

                            record(f"raw/s{seed}/scenario{scenario}/{con}/{ani}/{frequency}/{angle}", run)
        descriptions = [
            ([0.9, 0.1, 0.01], [0.5, 0.3, 0.2]),
            ([1.0, 0.5, 0.05, 0.005, 0.0005], [0.2, 0.2, 0.2, 0.2, 0.2]),
            ([0.3], [1.0]),
            (list(np.geomspace(1.0, 1e-4, 600)), list(np.full(600, 1.0 / 600))),
        ]
        rng = np.random.default_rng(11)
        for d, (alphas, fractions) in enumerate(descriptions):
            for layout in ("one", "each"):
                copies = 1 if layout == "one" else n
                a = np.tile(alphas, copies)
                v = np.tile(fractions, copies)
                sizes = np.full(copies, len(alphas), dtype=np.int32)
                for shares in ("fixed", "mixed", "each"):
                    if shares == "fixed":
                        con = np.array([0.0])
                        ani = np.array([0.0])
                    elif shares == "mixed":
                        con = np.array([0.4])
                        ani = np.array([0.6])
                    else:
                        con = rng.choice([0.0, 0.3, 1.0], n)
                        ani = rng.choice([0.0, 0.5, 1.0], n)
                    for frequency in (1e-2, 100.0, 1e7):

                        def run_custom() -> np.ndarray:
                            out = np.full((n, 4), -999.0)
                            _zelvix.zelvix_porosity_noscenario(
                                out,
                                n,
                                mineral.ravel(),
                                fluid.ravel(),
                                phi,
                                a,
                                v,
                                sizes,
                                copies,
                                frequency,
                                40.0,
                                con,
                                ani,
                                len(con),
                            )
                            return out.ravel()

                        record(f"raw/s{seed}/custom{d}/{layout}/{shares}/{frequency}", run_custom)


def _rock_api(zelvix):  # type: ignore[no-untyped-def]
    """The fluid record and the permeability's place for the package at hand: since 0.3.0 the
    permeability is the rock's (a keyword of zelvix.model, derivative "permeability"), before it
    a field of the fluid ("fluid.permeability").  The corpus keys keep the old name, so that the
    values of both versions compare case by case."""
    import inspect

    if "permeability" not in inspect.signature(zelvix.model).parameters:
        return zelvix.Fluid, lambda permeability: {}, "fluid.permeability"

    def fluid(bulk_modulus, density, permeability, viscosity):  # type: ignore[no-untyped-def]
        return zelvix.Fluid(bulk_modulus, density, viscosity)

    return fluid, lambda permeability: {"permeability": permeability}, "permeability"


def _package_corpus(values: dict[str, np.ndarray]) -> None:
    import warnings

    import zelvix

    warnings.simplefilter("ignore")
    make_fluid, rock, permeability_name = _rock_api(zelvix)
    rng = np.random.default_rng(3)
    n = 29
    mineral = zelvix.Mineral(rng.uniform(30e9, 80e9, n), rng.uniform(20e9, 45e9, n), rng.uniform(2600, 2900, n))
    # Drawn in the order of the fluid record before 0.3.0: the same numbers for both versions.
    kf, rhof, permeability, viscosity = (
        rng.uniform(*r, n) for r in ((0.05e9, 3e9), (100, 1100), (0, 1e-12), (1e-4, 1e-2))
    )
    fluid = make_fluid(kf, rhof, permeability, viscosity)
    porosity = rng.uniform(0.01, 0.35, n)
    per_sample = zelvix.Pores(rng.uniform(1e-3, 1.0, (n, 3)), np.tile([0.6, 0.3, 0.1], (n, 1)))
    names = [
        "mineral.bulk_modulus",
        "mineral.shear_modulus",
        "mineral.density",
        "fluid.bulk_modulus",
        "fluid.density",
        permeability_name,
        "fluid.viscosity",
        "porosity",
        "connected",
        "aligned",
        "frequency",
        "angle",
        "pores.fractions[0]",
        "pores.aspect_ratios[1]",
    ]
    for p, pores in enumerate([zelvix.scenario(1), zelvix.scenario(3), zelvix.scenario(4), per_sample]):
        for con in (0.0, 0.5, 1.0, rng.uniform(0, 1, n)):
            for ani in (0.0, 0.3, 1.0, rng.uniform(0, 1, n)):
                for frequency in (0.5, 1e4, rng.uniform(1, 1e6, n)):
                    key = (
                        f"package/p{p}/{np.size(con)}:{np.ravel(con)[0]}/{np.size(ani)}:{np.ravel(ani)[0]}/"
                        f"{np.size(frequency)}:{np.ravel(frequency)[0]}"
                    )
                    result = zelvix.model(
                        mineral,
                        fluid,
                        porosity,
                        pores,
                        **rock(permeability),
                        frequency=frequency,
                        connected=con,
                        aligned=ani,
                        angle=35.0,
                        outputs=zelvix.FIELDS,
                        derivatives=names,
                    )
                    for field in zelvix.FIELDS:
                        values[f"{key}/{field}"] = np.asarray(getattr(result, field))
                        for name in names:
                            old = "fluid.permeability" if name == permeability_name else name
                            values[f"{key}/d[{old}]/{field}"] = np.asarray(getattr(result.derivatives[name], field))
    # Samples for the scalar path of the engine (check=False lets the odd values in).
    m, f, phi = _odd_samples()
    odd = zelvix.model(
        zelvix.Mineral(*m.T),
        make_fluid(f[:, 0], f[:, 1], f[:, 2] * 1e-15, f[:, 3] * 1e-3),
        phi,
        zelvix.scenario(3),
        **rock(f[:, 2] * 1e-15),
        frequency=30.0,
        connected=0.5,
        aligned=0.5,
        angle=20.0,
        check=False,
        outputs=zelvix.FIELDS,
    )
    for field in zelvix.FIELDS:
        values[f"package/odd/{field}"] = np.asarray(getattr(odd, field))


def write(directory: Path) -> None:
    directory.mkdir(parents=True, exist_ok=True)
    for kernel in KERNELS:
        env = dict(os.environ, ZELVIX_BATCH_ISA=kernel)
        subprocess.run([sys.executable, __file__, "_one", str(directory / f"{kernel}.npz")], env=env, check=True)


def _one(path: Path) -> None:
    values: dict[str, np.ndarray] = {}
    _raw_corpus(values)
    _package_corpus(values)
    np.savez_compressed(path, **values)


def _bits(a: np.ndarray) -> np.ndarray:
    a = np.ascontiguousarray(a)
    return a.view(np.uint8) if a.dtype.kind in "fc" else a


def _same(x: np.ndarray, y: np.ndarray, any_nan: bool) -> bool:
    if x.shape != y.shape or x.dtype != y.dtype:
        return False
    if any_nan and x.dtype.kind in "fc":
        x, y = x.view(np.float64), y.view(np.float64)
        both = np.isnan(x) & np.isnan(y)
        x, y = np.where(both, 0.0, x), np.where(both, 0.0, y)
    return np.array_equal(_bits(x), _bits(y))


def compare(first: Path, second: Path, any_nan: bool = False) -> int:
    total = 0
    differing = 0
    for kernel in KERNELS:
        a, b = np.load(first / f"{kernel}.npz"), np.load(second / f"{kernel}.npz")
        if sorted(a.files) != sorted(b.files):
            print(f"{kernel}: the cases differ: {sorted(set(a.files) ^ set(b.files))[:5]}")
            return 1
        count = 0
        for key in a.files:
            x, y = a[key], b[key]
            count += x.size * (2 if x.dtype.kind == "c" else 1)
            if not _same(x, y, any_nan):
                differing += 1
                if differing <= 10:
                    print(f"{kernel} {key}: differs")
        print(f"{kernel}: {count} values in {len(a.files)} cases")
        total += count
    print(f"{total} values compared, {differing} cases differ")
    return 1 if differing else 0


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "write":
        write(Path(sys.argv[2]))
    elif command == "_one":
        _one(Path(sys.argv[2]))
    elif command == "compare" and sys.argv[2] == "--any-nan":
        sys.exit(compare(Path(sys.argv[3]), Path(sys.argv[4]), any_nan=True))
    elif command == "compare":
        sys.exit(compare(Path(sys.argv[2]), Path(sys.argv[3])))
    else:
        sys.exit(__doc__)

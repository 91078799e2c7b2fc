#!/usr/bin/env python3
"""The zelvix package on the example rocks: tables, the command line, the raw module, pictures,
and the model held against the closed-form limits it must honour.

    python examples/demo.py [--data FILE] [--out DIR] [--docs DIR] [--no-plots]

1-3. Tables from zelvix.model: every rock through a built-in scenario, through one custom pore
     description, and through its own pore description (one call each).
4.   The same rocks file through the ``zelvix run`` command.
5.   One call of the raw module _zelvix, in its own units, next to zelvix.model.
6.   The model against the Hashin-Shtrikman upper bound, Gassmann's relation and the
     isolated-pore limit, with the largest relative difference of each.
7.   From velocities to pore types: a synthetic well log whose crack fraction is hidden,
     recovered from its noisy vp and vsv by zelvix.invert, with its standard errors.
8.   End to end on a well (examples/well.py): a sand-shale sequence with a gas leg over brine,
     written by zelvix.io in SI and as LAS in log units, run through ``zelvix run`` and
     ``zelvix invert`` from its own curves (clay volume, porosity, water saturation,
     temperature and pressure) through mixtures and fluids at reservoir conditions.
Then the pictures (matplotlib): dispersion and attenuation against frequency, anisotropy,
velocity against porosity, the limits of step 6, the inversion of step 7 and the well of step 8.
"""

from __future__ import annotations

import argparse
import csv
import dataclasses
import shlex
import shutil
import subprocess
import sys
import time
import warnings
from dataclasses import dataclass
from pathlib import Path

import _zelvix
import numpy as np

import zelvix
import zelvix.io
from zelvix.units import GPa, cP, mD

sys.path.insert(0, str(Path(__file__).resolve().parent))
import well as synthetic_well
from rocks import DEFAULT_PATH, Rocks, load_rocks

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUT = ROOT / "out" / "demo"
DEFAULT_DOCS = ROOT / "docs"

# Settings of the tables: seismic frequency, 45 degrees from the symmetry axis, half of the
# pore volume connected and a quarter of the pores aligned.
SCENARIO = 3
FREQUENCY = 50.0  # Hz
ANGLE = 45.0  # degrees
CONNECTED = 0.5
ALIGNED = 0.25

# One custom pore description for every rock: rounded pores, flatter pores, thin cracks.
CUSTOM_PORES = zelvix.Pores(aspect_ratios=[0.8, 0.08, 0.002], fractions=[0.9, 0.098, 0.002])

# Far below every relaxation of the flow term (pore pressure equilibrated) and far above it
# (no time for the fluid to move): the frequencies of the two flow limits, Hz.
RELAXED_FREQUENCY = 1e-9
UNRELAXED_FREQUENCY = 1e20

# The pictures the README shows, copied to docs/ by a run into the default folder.
README_PICTURES = ("dispersion.png", "anisotropy.png", "porosity.png", "limits.png", "inversion.png", "well.png")

COLOURS = ("tab:blue", "tab:orange", "tab:green", "tab:red")

# The site shows the pictures 1040 pixels wide (806 on the guide's pages, which have a side
# column): drawn at most 9 inches wide (7 for the guide's) with text of 10 points or more, their
# text is as large as the page's, and at 230 dots per inch they hold twice the pixels shown.
PICTURE_DPI = 230


# --- the rocks as zelvix records ----------------------------------------------------------


def mineral_of(rocks: Rocks) -> zelvix.Mineral:
    """Every rock's host mineral in one record: each field an array of N values."""
    k0, mu0, rho0 = rocks.mineral.T
    return zelvix.Mineral(bulk_modulus=k0, shear_modulus=mu0, density=rho0)


def fluid_of(rocks: Rocks) -> zelvix.Fluid:
    kf, rhof, viscosity = rocks.fluid.T
    return zelvix.Fluid(bulk_modulus=kf, density=rhof, viscosity=viscosity)


def own_pores(rocks: Rocks) -> zelvix.Pores:
    """Every rock's own pore description as Pores of shape (N, m), m the longest description.

    Shorter descriptions are padded with spheres (aspect ratio 1) holding none of the porosity:
    a family of fraction 0 adds nothing to the rock, so one call takes descriptions of
    different lengths.
    """
    m = max(len(a) for a in rocks.aspect_ratios)
    aspect = np.ones((len(rocks), m))
    fractions = np.zeros((len(rocks), m))
    for i, (a, f) in enumerate(zip(rocks.aspect_ratios, rocks.pore_fractions, strict=True)):
        aspect[i, : len(a)] = a
        fractions[i, : len(f)] = f
    return zelvix.Pores(aspect_ratios=aspect, fractions=fractions)


def one_rock(rocks: Rocks, i: int) -> tuple[zelvix.Mineral, zelvix.Fluid, float, float, zelvix.Pores]:
    """Host, fluid, porosity, permeability (m^2) and own pore description of rock i."""
    k0, mu0, rho0 = rocks.mineral[i]
    kf, rhof, viscosity = rocks.fluid[i]
    return (
        zelvix.Mineral(bulk_modulus=k0, shear_modulus=mu0, density=rho0),
        zelvix.Fluid(bulk_modulus=kf, density=rhof, viscosity=viscosity),
        float(rocks.porosity[i]),
        float(rocks.permeability[i]),
        zelvix.Pores(aspect_ratios=rocks.aspect_ratios[i], fractions=rocks.pore_fractions[i]),
    )


# --- tables -------------------------------------------------------------------------------


def run_model(rocks: Rocks, pores: zelvix.Pores, connected, aligned) -> tuple[zelvix.Result, list[str]]:
    """zelvix.model over every rock at the table frequency and angle, and the text of any
    ZelvixWarning (a rock outside the model's dilute range is reported, not hidden)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zelvix.ZelvixWarning)
        result = zelvix.model(
            mineral_of(rocks),
            fluid_of(rocks),
            rocks.porosity,
            pores,
            permeability=rocks.permeability,
            frequency=FREQUENCY,
            angle=ANGLE,
            connected=connected,
            aligned=aligned,
        )
    return result, [str(w.message) for w in caught]


def format_table(header: list[str], rows: list[list[str]]) -> str:
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    align = ["<"] + [">"] * (len(header) - 1)
    lines = ["  ".join(f"{text:{a}{w}}" for text, a, w in zip(header, align, widths, strict=True))]
    lines.append("  ".join("-" * w for w in widths))
    lines += ["  ".join(f"{text:{a}{w}}" for text, a, w in zip(row, align, widths, strict=True)) for row in rows]
    return "\n".join(lines)


RESULT_HEADER = ["vp m/s", "vsv m/s", "vsh m/s", "rho kg/m3", "epsilon", "delta", "gamma", "1/Q P", "1/Q SV", "1/Q SH"]


def fixed(value: float) -> str:
    """Four decimals, without the sign of a rounding residue (-0.0000)."""
    return f"{round(float(value), 4) + 0.0:.4f}"


def result_cells(r: zelvix.Result, i: int) -> list[str]:
    return [
        f"{r.vp[i]:.0f}", f"{r.vsv[i]:.0f}", f"{r.vsh[i]:.0f}", f"{r.density[i]:.0f}",
        fixed(r.epsilon[i]), fixed(r.delta[i]), fixed(r.gamma[i]),
        f"{r.inv_q_p[i]:.2e}", f"{r.inv_q_sv[i]:.2e}", f"{r.inv_q_sh[i]:.2e}",
    ]  # fmt: skip


def scenario_table(rocks: Rocks, r: zelvix.Result) -> str:
    header = [
        "rock",
        "phi",
        "K0 GPa",
        "mu0 GPa",
        "rho0 kg/m3",
        "Kf GPa",
        "rhof kg/m3",
        "k mD",
        "eta cP",
        *RESULT_HEADER,
    ]
    rows = []
    for i, name in enumerate(rocks.names):
        (k0, mu0, rho0), (kf, rhof, eta), k = rocks.mineral[i], rocks.fluid[i], rocks.permeability[i]
        rows.append([
            name, f"{rocks.porosity[i]:.2f}", f"{k0 / GPa:.1f}", f"{mu0 / GPa:.1f}", f"{rho0:.0f}",
            f"{kf / GPa:.2f}", f"{rhof:.0f}", f"{k / mD:.3g}", f"{eta / cP:g}", *result_cells(r, i),
        ])  # fmt: skip
    return format_table(header, rows)


def description_table(rocks: Rocks, r: zelvix.Result, own: bool) -> str:
    header = ["rock", "phi"] + (["aspect ratios", "fractions", "connected", "aligned"] if own else []) + RESULT_HEADER
    rows = []
    for i, name in enumerate(rocks.names):
        row = [name, f"{rocks.porosity[i]:.2f}"]
        if own:
            row += [
                " ".join(f"{a:g}" for a in rocks.aspect_ratios[i]),
                " ".join(f"{v:g}" for v in rocks.pore_fractions[i]),
                f"{rocks.connected[i]:g}",
                f"{rocks.aligned[i]:g}",
            ]
        rows.append(row + result_cells(r, i))
    return format_table(header, rows)


def print_notes(notes: list[str]) -> None:
    for note in notes:
        print(f"   ZelvixWarning: {note}")


def print_tables(rocks: Rocks) -> zelvix.Result:
    """The three tables; returns the first table's result (for the raw module's comparison)."""
    print(
        "Thomsen epsilon, delta, gamma and the attenuation 1/Q are dimensionless; the velocities and 1/Q are "
        f"those of plane waves at {ANGLE:g} degrees from the symmetry axis, {FREQUENCY:g} Hz.\n"
    )
    print(
        f"1. Built-in scenario {SCENARIO} (zelvix.scenario({SCENARIO})), connected share {CONNECTED:g}, "
        f"aligned share {ALIGNED:g}, every rock in one zelvix.model call"
    )
    scenario_result, notes = run_model(rocks, zelvix.scenario(SCENARIO), CONNECTED, ALIGNED)
    print(scenario_table(rocks, scenario_result))
    print_notes(notes)
    print()

    ratios = " ".join(f"{a:g}" for a in CUSTOM_PORES.aspect_ratios)
    fractions = " ".join(f"{v:g}" for v in CUSTOM_PORES.fractions)
    print(
        f"2. One custom pore description for every rock: aspect ratios {ratios}, fractions {fractions}, "
        f"connected share {CONNECTED:g}, aligned share {ALIGNED:g}"
    )
    result, notes = run_model(rocks, CUSTOM_PORES, CONNECTED, ALIGNED)
    print(description_table(rocks, result, own=False))
    print_notes(notes)
    print()

    pores = own_pores(rocks)
    print(
        f"3. Each rock's own pore description and shares from the data file: Pores of shape "
        f"{pores.aspect_ratios.shape}, shorter descriptions padded with families of fraction 0"
    )
    result, notes = run_model(rocks, pores, rocks.connected, rocks.aligned)
    print(description_table(rocks, result, own=True))
    print_notes(notes)
    print()
    return scenario_result


# --- the zelvix command -------------------------------------------------------------------


def shown_path(path: Path) -> str:
    """path relative to the working folder when it lies below it, as a user would type it."""
    try:
        return str(Path(path).resolve().relative_to(Path.cwd().resolve()))
    except ValueError:
        return str(path)


def run_command(data: Path, out_dir: Path, rocks: Rocks) -> None:
    """The same rocks file through ``zelvix run``; the per-row connected and aligned columns of the
    file override --connected and --aligned."""
    output = out_dir / "rocks_out.csv"
    command = [
        sys.executable,
        "-m",
        "zelvix",
        "run",
        str(data),
        "-o",
        str(output),
        "--scenario",
        str(SCENARIO),
        "--frequency",
        f"{FREQUENCY:g}",
        "--angle",
        f"{ANGLE:g}",
    ]
    shown = ["python", *command[1:4], shown_path(data), "-o", shown_path(output), *command[7:]]
    print(
        f"4. The command line on the same file (`zelvix run` is the same command as `python -m zelvix run`):\n"
        f"   $ {shlex.join(shown)}"
    )
    out_dir.mkdir(parents=True, exist_ok=True)
    completed = subprocess.run(command, capture_output=True, text=True, check=False)
    for line in completed.stderr.splitlines():
        print(f"   stderr: {line}")
    if completed.returncode != 0:
        print(
            f"   the command ended with status {completed.returncode} (reading and writing files needs the "
            "files extra: pip install 'zelvix[files]')\n"
        )
        return
    with output.open(newline="") as handle:
        rows = list(csv.DictReader(handle))
    columns = ["name", "connected", "aligned", "vp", "vsv", "vsh", "density", "epsilon", "inv_q_p"]
    units = {"vp": " m/s", "vsv": " m/s", "vsh": " m/s", "density": " kg/m3"}
    print(
        f"   wrote {shown_path(output)}: every input column, then z_vp, z_vsv, z_vsh, z_density, z_epsilon, "
        "z_delta, z_gamma, z_inv_q_p, z_inv_q_sv, z_inv_q_sh; its first rows:"
    )
    table = format_table(
        [c + units.get(c, "") for c in columns],
        [
            [row[c] if c in ("name", "connected", "aligned") else f"{float(row['z_' + c]):.6g}" for c in columns]
            for row in rows[:4]
        ],
    )
    print("\n".join("   " + line for line in table.splitlines()))
    # The command is zelvix.model row by row: the same numbers as one call with the file's shares.
    expected, _ = run_model(rocks, zelvix.scenario(SCENARIO), rocks.connected, rocks.aligned)
    written = np.array([[float(row[f"z_{c}"]) for c in ("vp", "vsv", "vsh", "density")] for row in rows])
    difference = np.abs(written / np.column_stack([expected.vp, expected.vsv, expected.vsh, expected.density]) - 1)
    print(f"   largest relative difference from zelvix.model with the file's shares: {difference.max():.1e}\n")


# --- the raw module -----------------------------------------------------------------------


def raw_scenario(
    rocks: Rocks, scenario: int, frequency: float, angle: float, connected: float, aligned: float
) -> np.ndarray:
    """One _zelvix.zelvix_porosity call over every rock: (N, 4) of vp, vsv, vsh (m/s), density (kg/m3).

    The raw module takes flat runs of per-sample records and writes into a float64 array in
    place.  Its fluid record wants the permeability in millidarcy, and it uses 0.01 x its
    viscosity entry as the viscosity in Pa s of the Darcy term, so an SI viscosity goes in x 100.
    """
    n = len(rocks)
    kf, rhof, viscosity = rocks.fluid.T
    # Kf, rhof, permeability in mD (from m^2), viscosity in the module's unit (from Pa s).
    fluid = np.column_stack([kf, rhof, rocks.permeability / 9.86923e-16, viscosity * 100.0])
    out = np.empty((n, 4))
    _zelvix.zelvix_porosity(
        out, n, rocks.mineral.ravel(), fluid.ravel(), rocks.porosity, scenario, frequency, angle, connected, aligned
    )
    return out


def print_raw_comparison(rocks: Rocks, model_result: zelvix.Result) -> None:
    raw = raw_scenario(rocks, SCENARIO, FREQUENCY, ANGLE, CONNECTED, ALIGNED)
    print(
        f"5. The raw module: _zelvix.zelvix_porosity(out, N, mineral, fluid, porosity, {SCENARIO}, {FREQUENCY:g}, "
        f"{ANGLE:g}, {CONNECTED:g}, {ALIGNED:g}), permeability in mD and 100 x viscosity, next to table 1"
    )
    model = np.column_stack([model_result.vp, model_result.vsv, model_result.vsh, model_result.density])
    header = [
        "rock",
        "vp raw m/s",
        "vp model m/s",
        "vsv raw m/s",
        "vsv model m/s",
        "vsh raw m/s",
        "vsh model m/s",
        "rho raw kg/m3",
        "rho model kg/m3",
        "largest rel. diff.",
    ]
    rows = []
    for i, name in enumerate(rocks.names):
        cells = [f"{v:.3f}" for pair in zip(raw[i], model[i], strict=True) for v in pair]
        rows.append([name, *cells, f"{np.abs(raw[i] / model[i] - 1).max():.1e}"])
    print(format_table(header, rows))
    print()


# --- the limits the model must honour -----------------------------------------------------


def hashin_shtrikman_upper(k0, mu0, kf, phi):
    """Hashin-Shtrikman upper bound (K, mu) of a host (k0, mu0) holding a volume fraction phi of
    fluid (kf, no shear stiffness): the host as the continuous phase around coated spheres."""
    k = k0 + phi / (1 / (kf - k0) + (1 - phi) / (k0 + 4 / 3 * mu0))
    mu = mu0 + phi / (-1 / mu0 + 2 * (1 - phi) * (k0 + 2 * mu0) / (5 * mu0 * (k0 + 4 / 3 * mu0)))
    return k, mu


def gassmann(k_dry, k0, kf, phi):
    """Gassmann's saturated bulk modulus of a rock of one mineral (k0) from its dry frame (k_dry)."""
    return k_dry + (1 - k_dry / k0) ** 2 / (phi / kf + (1 - phi) / k0 - k_dry / k0**2)


def isotropic_moduli(stiffness):
    """K and mu (Pa) of an isotropic Voigt stiffness (its real part)."""
    c = np.real(stiffness)
    mu = c[..., 3, 3]
    return c[..., 0, 0] - 4 / 3 * mu, mu


@dataclass
class LimitCheck:
    """The model against a closed-form limit over porosity."""

    title: str
    porosity: np.ndarray
    pairs: dict[str, tuple[np.ndarray, np.ndarray]]  # quantity -> (model, closed form)
    unit: str  # of every quantity in pairs
    context: dict[str, np.ndarray] = dataclasses.field(default_factory=dict)  # drawn for comparison only

    @property
    def largest(self) -> float:
        """Largest relative difference |model / limit - 1| over every quantity and porosity."""
        return max(float(np.max(np.abs(model / limit - 1))) for model, limit in self.pairs.values())


def hertz(frequency: float) -> str:
    """A power of ten in hertz as text: 1e-9 Hz."""
    return f"1e{round(np.log10(frequency))} Hz"


LIMIT_POROSITY = np.linspace(0.02, 0.40, 20)


def limit_checks(
    mineral: zelvix.Mineral,
    fluid: zelvix.Fluid,
    permeability: float,
    pores: zelvix.Pores,
    porosity: np.ndarray = LIMIT_POROSITY,
) -> list[LimitCheck]:
    """The model against the three limits it must honour (isotropic rock, nothing aligned), the
    rock of the given permeability (m^2)."""
    k0, mu0, rho0 = float(mineral.bulk_modulus), float(mineral.shear_modulus), float(mineral.density)
    kf, rhof = float(fluid.bulk_modulus), float(fluid.density)

    # (i) Isolated spherical pores, spread evenly in every direction: the scheme reduces to the
    # Hashin-Shtrikman upper bound of host and fluid.
    spheres = zelvix.Pores(aspect_ratios=[1.0], fractions=[1.0])
    r = zelvix.model(mineral, fluid, porosity, spheres, permeability=permeability, frequency=FREQUENCY, connected=0.0)
    k, mu = isotropic_moduli(r.stiffness)
    k_hs, mu_hs = hashin_shtrikman_upper(k0, mu0, kf, porosity)
    bound = LimitCheck(
        "spheres, nothing connected\nagainst the Hashin-Shtrikman upper bound",
        porosity,
        {"K": (k / GPa, k_hs / GPa), "mu": (mu / GPa, mu_hs / GPa)},
        "GPa",
    )

    # (ii) Every pore connected, far below every relaxation: the pore pressure is the same in
    # every pore, and Gassmann's relation takes the model's own dry rock (the same pores, empty:
    # fluid bulk modulus and density 0) to the saturated one.  Shear does not see the fluid.
    dry_fluid = dataclasses.replace(fluid, bulk_modulus=0.0, density=0.0)
    rock = {"permeability": permeability}
    dry = zelvix.model(mineral, dry_fluid, porosity, pores, **rock, frequency=FREQUENCY, connected=0.0)
    relaxed = zelvix.model(mineral, fluid, porosity, pores, **rock, frequency=RELAXED_FREQUENCY, connected=1.0)
    k_dry, mu_dry = isotropic_moduli(dry.stiffness)
    k_gassmann = gassmann(k_dry, k0, kf, porosity)
    rho_mix = (1 - porosity) * rho0 + porosity * rhof
    low = LimitCheck(
        f"all connected at {hertz(RELAXED_FREQUENCY)}\nagainst Gassmann on the model's dry rock",
        porosity,
        {
            "vp": (relaxed.vp, np.sqrt((k_gassmann + 4 / 3 * mu_dry) / rho_mix)),
            "vs": (relaxed.vsv, np.sqrt(mu_dry / rho_mix)),
        },
        "m/s",
        context={"vp of the dry rock": dry.vp},
    )

    # (iii) Every pore connected, far above every relaxation: no fluid moves between pores in a
    # wave period, so the rock is the one with nothing connected.
    unrelaxed = zelvix.model(mineral, fluid, porosity, pores, **rock, frequency=UNRELAXED_FREQUENCY, connected=1.0)
    isolated = zelvix.model(mineral, fluid, porosity, pores, **rock, frequency=UNRELAXED_FREQUENCY, connected=0.0)
    high = LimitCheck(
        f"all connected at {hertz(UNRELAXED_FREQUENCY)}\nagainst nothing connected",
        porosity,
        {"vp": (unrelaxed.vp, isolated.vp), "vs": (unrelaxed.vsv, isolated.vsv)},
        "m/s",
    )
    return [bound, low, high]


def limit_differences(
    rocks: Rocks | None = None, index: int = 0, porosity: np.ndarray = LIMIT_POROSITY
) -> dict[str, float]:
    """Largest relative difference between the model and each limit, for the host and fluid of
    rock `index` (with its own pores for the flow limits); the first example rock by default."""
    rocks = load_rocks() if rocks is None else rocks
    mineral, fluid, _, permeability, pores = one_rock(rocks, index)
    checks = limit_checks(mineral, fluid, permeability, pores, porosity)
    return {check.title.replace("\n", " "): check.largest for check in checks}


def print_limits(rocks: Rocks) -> list[LimitCheck]:
    mineral, fluid, _, permeability, pores = one_rock(rocks, 0)
    checks = limit_checks(mineral, fluid, permeability, pores)
    print(
        f"6. The model against its limits, host and fluid of {rocks.names[0]}, porosity "
        f"{LIMIT_POROSITY[0]:g} to {LIMIT_POROSITY[-1]:g} (closed forms written in this demo):"
    )
    for check in checks:
        quantities = ", ".join(check.pairs)
        print(f"   {check.title.replace(chr(10), ' ')} ({quantities}): largest relative difference {check.largest:.1e}")
    print()
    return checks


# --- from velocities to pore types ---------------------------------------------------------

# The synthetic well: sonic velocities at 10 kHz with the noise of a good sonic log, one depth
# every 0.25 m, and the thinnest pore family of the first rock (the cracks) hidden.
WELL_FREQUENCY = 1e4  # Hz
WELL_ERRORS = {"vp": 60.0, "vsv": 40.0}  # m/s, standard deviations of the noise added
CRACK_FAMILY = 2
CRACK_BOUNDS = (0.0, 0.02)


@dataclass
class Well:
    """A synthetic log, what was measured and what zelvix.invert found."""

    depth: np.ndarray  # m
    porosity: np.ndarray  # known at every depth
    crack: np.ndarray  # the hidden truth: fraction of the porosity in cracks
    measured: dict[str, np.ndarray]  # noisy vp and vsv, m/s
    fit: zelvix.Inversion
    seconds: float


def well_log(rocks: Rocks, seed: int = 20261216) -> Well:
    """The first rock's host, fluid, pore families and shares down a well whose porosity changes
    from layer to layer and whose crack fraction rises through a fractured zone; vp and vsv from
    zelvix.model with Gaussian noise, then the crack fraction fitted back at every depth from
    the porosity and the two velocities."""
    rng = np.random.default_rng(seed)
    mineral, fluid, _, permeability, pores = one_rock(rocks, 0)
    connected = float(rocks.connected[0])
    depth = np.arange(2000.0, 2150.0 + 1e-9, 0.25)
    layers = 0.2 + 0.05 * np.sin(depth / 7.0) + 0.03 * np.sign(np.sin(depth / 23.0))
    porosity = np.clip(layers + rng.normal(0.0, 0.005, depth.size), 0.05, 0.35)
    zone = np.exp(-(((depth - 2085.0) / 12.0) ** 2))
    crack = 0.001 + 0.009 * zone + 0.002 * (depth > 2120.0)
    others = np.delete(pores.fractions, CRACK_FAMILY)
    fractions = np.empty((depth.size, pores.families))
    fractions[:, CRACK_FAMILY] = crack
    fractions[:, np.arange(pores.families) != CRACK_FAMILY] = others / others.sum() * (1 - crack)[:, None]
    truth = zelvix.Pores(np.broadcast_to(pores.aspect_ratios, fractions.shape), fractions)
    r = zelvix.model(
        mineral, fluid, porosity, truth, permeability=permeability, frequency=WELL_FREQUENCY, connected=connected
    )
    measured = {name: getattr(r, name) + rng.normal(0.0, error, depth.size) for name, error in WELL_ERRORS.items()}

    start = time.perf_counter()
    fit = zelvix.invert(
        mineral,
        fluid,
        porosity,
        pores,
        permeability=permeability,
        frequency=WELL_FREQUENCY,
        connected=connected,
        unknowns={f"pores.fractions[{CRACK_FAMILY}]": CRACK_BOUNDS},
        vp=measured["vp"],
        vp_error=WELL_ERRORS["vp"],
        vsv=measured["vsv"],
        vsv_error=WELL_ERRORS["vsv"],
    )
    return Well(depth, porosity, crack, measured, fit, time.perf_counter() - start)


def crack_estimate(well: Well) -> tuple[np.ndarray, np.ndarray]:
    name = f"pores.fractions[{CRACK_FAMILY}]"
    return well.fit.estimates[name], well.fit.errors[name]


def flag_summary(fit: zelvix.Inversion) -> str:
    """' (flagged: 7 AT_BOUND)': how many fits carry each zelvix.FitFlag."""
    counts = {flag.name: int(np.count_nonzero(fit.flags & flag)) for flag in zelvix.FitFlag}
    named = ", ".join(f"{count} {name}" for name, count in counts.items() if count)
    return f" (flagged: {named})" if named else ""


def print_inversion(rocks: Rocks) -> Well:
    well = well_log(rocks)
    estimate, error = crack_estimate(well)
    within = np.mean(np.abs(estimate - well.crack) < error)
    aspect = one_rock(rocks, 0)[4].aspect_ratios[CRACK_FAMILY]
    print(
        f"7. From velocities to pore types: a synthetic well log of {well.depth.size} depths with the host, fluid, "
        f"pore families and shares of {rocks.names[0]};\n"
        f"   the porosity is known at every depth, the fraction of it in cracks (aspect ratio {aspect:g}) is hidden; "
        f"vp and vsv at {WELL_FREQUENCY:g} Hz with noise of {WELL_ERRORS['vp']:g} and {WELL_ERRORS['vsv']:g} m/s.\n"
        f"   zelvix.invert, every depth at once ({well.fit.iterations.mean():.1f} model evaluations per depth after "
        f"the start, {well.seconds * 1e3:.0f} ms): good fits at {np.count_nonzero(well.fit.ok)} of "
        f"{well.depth.size} depths{flag_summary(well.fit)},\n"
        f"   the hidden crack fraction within one standard error of the estimate at {100 * within:.1f} % of the "
        f"depths (68.3 % for Gaussian errors), median standard error {np.median(error):.2g},\n"
        f"   mean chi-square {well.fit.misfit.mean():.2f} for {int(well.fit.dof[0])} degree of freedom "
        "(two velocities, one unknown)\n"
    )
    return well


# --- end to end on a well ----------------------------------------------------------------


@dataclass
class WellRun:
    """The synthetic well of examples/well.py and what the two commands wrote for it, in SI."""

    well: synthetic_well.Well
    modelled: dict[str, np.ndarray]  # zelvix run: vp, vsv, inv_q_p, inv_q_sv
    estimate: np.ndarray  # zelvix invert: the crack share and its standard error
    error: np.ndarray
    flags: np.ndarray


def zelvix_command(name: str, arguments: list[str]) -> tuple[int, list[str]]:
    """``python -m zelvix NAME ARGUMENTS``, printed as typed; its exit status and stderr lines."""
    command = [sys.executable, "-m", "zelvix", name, *arguments]
    shown = [shown_path(Path(a)) if a.endswith((".las", ".csv")) else a for a in arguments]
    print(f"   $ {shlex.join(['python', '-m', 'zelvix', name, *shown])}")
    completed = subprocess.run(command, capture_output=True, text=True, check=False)
    for line in completed.stderr.splitlines():
        print(f"   stderr: {line}")
    return completed.returncode, completed.stderr.splitlines()


def print_well(out_dir: Path) -> WellRun | None:
    """Step 8: the synthetic well written, run and fitted by the command; None without the
    files extra."""
    well = synthetic_well.make_well()
    top, bottom = well.depth[0], well.depth[-1]
    print(
        f"8. End to end on a well: {well.depth.size} depths from {top:g} to {bottom:g} m of sand and shale, gas over "
        f"brine above {synthetic_well.GAS_WATER_CONTACT:g} m,\n"
        f"   {well.temperature[0] - 273.15:.1f} to {well.temperature[-1] - 273.15:.1f} degC; the crack share of the "
        "porosity rises through a fractured zone and is hidden"
    )
    try:
        csv_path, las_path = synthetic_well.write_well(well, out_dir)
    except (ImportError, zelvix.io.LogError) as error:
        print(f"   no files written ({error}): the files extra is needed: pip install 'zelvix[files]'\n")
        return None
    print(
        f"   written by zelvix.io.write_log: {shown_path(csv_path)} (SI) and {shown_path(las_path)} "
        "(TEMP in DEGC, PRES in MPA, DT and DTS in US/F)"
    )
    run_path, fit_path = out_dir / "well_run.las", out_dir / "well_fit.las"
    status, _ = zelvix_command("run", [str(las_path), "-o", str(run_path), *synthetic_well.ROCK_OPTIONS])
    if status == 0:
        status, _ = zelvix_command(
            "invert",
            [str(las_path), "-o", str(fit_path), *synthetic_well.ROCK_OPTIONS, *synthetic_well.FIT_OPTIONS],
        )
    if status != 0:
        print(f"   the command ended with status {status}\n")
        return None
    ran, fitted = zelvix.io.read_log(run_path), zelvix.io.read_log(fit_path)
    modelled = {name: ran[f"Z_{name.upper()}"].to_numpy() for name in ("vp", "vsv", "inv_q_p", "inv_q_sv")}
    column = f"Z_FRACTION_{synthetic_well.CRACK_FAMILY}"
    estimate, error = fitted[column].to_numpy(), fitted[f"{column}_ERROR"].to_numpy()
    result = WellRun(well, modelled, estimate, error, fitted["Z_FLAGS"].to_numpy().astype(int))

    # The command is the package: the same numbers from Mineral.mix, Fluid.mix, brine_at and
    # gas_at on the curves as zelvix.io reads them.
    frame = zelvix.io.read_log(las_path)
    host, fluid = synthetic_well.rock(
        frame["VCL"].to_numpy(), frame["SW"].to_numpy(), frame["TEMP"].to_numpy(), frame["PRES"].to_numpy()
    )
    pores = zelvix.Pores(synthetic_well.ASPECT_RATIOS, synthetic_well.BACKGROUND)
    r = zelvix.model(
        host, fluid, frame["PHIT"].to_numpy(), pores, permeability=synthetic_well.PERMEABILITY,
        frequency=synthetic_well.FREQUENCY, connected=synthetic_well.CONNECTED,
    )  # fmt: skip
    difference = max(float(np.max(np.abs(modelled[name] / getattr(r, name) - 1))) for name in ("vp", "vsv"))
    zone = np.abs(well.depth - 2160.0) < 15.0
    rms = (
        np.sqrt(np.mean((modelled["vp"] - well.vp)[~zone] ** 2)),
        np.sqrt(np.mean((modelled["vp"] - well.vp)[zone] ** 2)),
    )
    within = np.mean(np.abs(estimate - well.crack) < error)
    print(
        f"   zelvix run with the background crack share: vp differs from the measured by {rms[0]:.0f} m/s rms "
        f"(noise {synthetic_well.ERRORS['vp']:g}), {rms[1]:.0f} m/s in the fractured zone;\n"
        f"   largest relative difference of its vp and vs from zelvix.model on Mineral.mix, Fluid.mix, brine_at and "
        f"gas_at of the same curves: {difference:.1e}\n"
        f"   zelvix invert: the hidden crack share within one standard error of the fit at {100 * within:.1f} % of "
        "the depths\n"
    )
    return result


# --- pictures -----------------------------------------------------------------------------


def legend_below(fig, ax, ncol: int) -> None:
    """One legend under the panels: inside, it would hide part of a curve."""
    fig.legend(*ax.get_legend_handles_labels(), loc="outside lower center", ncol=ncol, frameon=False)


def draw_dispersion(rocks: Rocks, path: Path, plt) -> None:
    """Velocity and 1/Q against frequency.

    A wave squeezes flat pores more than round ones.  At low frequency the fluid has time to
    flow between connected pores and equalise their pressure (the relaxed, softer rock); at
    high frequency it has none and every pore keeps its fluid (unrelaxed, as stiff as isolated
    pores).  In between, the flow lags the wave: velocity rises and the loss 1/Q peaks, thin
    cracks relaxing at lower frequencies than round pores.
    """
    mineral, fluid, phi, k, pores = one_rock(rocks, 0)
    frequency = np.logspace(-2, 8, 201)
    shares = (0.0, 0.5, 1.0)
    # One call: the connected shares along axis 0, the frequencies along axis 1.
    r = zelvix.model(
        mineral, fluid, phi, pores, permeability=k, frequency=frequency, connected=np.array(shares)[:, None]
    )
    # The Darcy part of the flow term (permeability / viscosity), everything connected: no
    # permeability, the rock's own, ten times it.  It adds loss that the dispersion does not
    # mirror, and with a mobile enough fluid the P modulus dips below its relaxed value before
    # it rises; shear waves do not see it.
    permeabilities = (0.0, k, 10 * k)
    d = zelvix.model(
        mineral, fluid, phi, pores, permeability=np.array(permeabilities)[:, None], frequency=frequency, connected=1.0
    )

    fig = plt.figure(figsize=(8.7, 6.6), layout="constrained")
    flow, darcy = fig.subfigures(1, 2, width_ratios=(2.1, 1))
    axes = flow.subplots(2, 2, sharex="col")
    for i, share in enumerate(shares):
        label = f"connected share {share:g}"
        axes[0, 0].semilogx(frequency, r.vp[i], color=COLOURS[i], label=label)
        axes[0, 1].semilogx(frequency, r.vsv[i], color=COLOURS[i], label=label)
        axes[1, 0].semilogx(frequency, r.inv_q_p[i], color=COLOURS[i], label=label)
        axes[1, 1].semilogx(frequency, r.inv_q_sv[i], color=COLOURS[i], label=label)
    axes[0, 0].set_ylabel("P velocity vp (m/s)")
    axes[0, 1].set_ylabel("S velocity vs (m/s)")
    axes[1, 0].set_ylabel("P attenuation 1/Q (dimensionless)")
    axes[1, 1].set_ylabel("S attenuation 1/Q (dimensionless)")
    flow.suptitle(
        "Flow between connected pores: relaxed at low frequency, unrelaxed at high frequency", fontsize="medium"
    )
    legend_below(flow, axes[0, 0], len(shares))

    pair = darcy.subplots(2, 1, sharex=True)
    for i, permeability in enumerate(permeabilities):
        label = f"permeability {permeability / mD:g} mD" + (" (its own)" if i == 1 else "")
        pair[0].semilogx(frequency, d.vp[i], color=COLOURS[i], label=label)
        pair[1].semilogx(frequency, d.inv_q_p[i], color=COLOURS[i], label=label)
    pair[0].set_ylabel("P velocity vp (m/s)")
    pair[1].set_ylabel("P attenuation 1/Q (dimensionless)")
    darcy.suptitle("The Darcy term, everything connected", fontsize="medium")
    legend_below(darcy, pair[0], 1)

    for ax in (*axes.ravel(), *pair):
        ax.set_xlim(frequency[0], frequency[-1])
        ax.margins(y=0.08)  # keeps the flat limits off the frame
        ax.grid(True, which="major", alpha=0.3)
    for ax in (*axes[1], pair[1]):
        ax.set_xlabel("Frequency (Hz)")
    fig.suptitle(
        f"Dispersion and attenuation: {rocks.names[0]}, porosity {phi:g}, own pores "
        f"(aspect ratios {' '.join(f'{a:g}' for a in pores.aspect_ratios)}), "
        f"viscosity {float(fluid.viscosity) / cP:g} cP",
        fontsize="medium",
        wrap=True,
    )
    fig.savefig(path, dpi=PICTURE_DPI, bbox_inches="tight", pad_inches=0.05)
    plt.close(fig)


def draw_anisotropy(rocks: Rocks, path: Path, plt) -> None:
    """Aligned pores: velocities against angle, Thomsen parameters against the aligned share.

    Flat pores with their short axis along the symmetry axis x3 soften the rock most for waves
    that squeeze or shear across them: the rock is slowest along x3 (angle 0) and fastest across
    it (90 degrees).  Randomly oriented pores (aligned share 0) leave it isotropic.
    """
    mineral, fluid, phi, permeability, pores = one_rock(rocks, 0)
    angle = np.linspace(0.0, 90.0, 91)
    shares = (0.0, 0.5, 1.0)
    r = zelvix.model(
        mineral,
        fluid,
        phi,
        pores,
        permeability=permeability,
        frequency=FREQUENCY,
        connected=CONNECTED,
        aligned=np.array(shares)[:, None],
        angle=angle,
    )
    aligned = np.linspace(0.0, 1.0, 51)
    t = zelvix.model(
        mineral,
        fluid,
        phi,
        pores,
        permeability=permeability,
        frequency=FREQUENCY,
        connected=CONNECTED,
        aligned=aligned,
        outputs=("epsilon", "delta", "gamma"),
    )

    fig, axes = plt.subplots(2, 2, figsize=(8.8, 7), layout="constrained")
    panels = (
        (axes[0, 0], r.vp, "qP velocity vp"),
        (axes[0, 1], r.vsv, "qSV velocity vsv"),
        (axes[1, 0], r.vsh, "SH velocity vsh"),
    )
    for ax, values, label in panels:
        for i, share in enumerate(shares):
            ax.plot(angle, values[i], color=COLOURS[i], label=f"aligned share {share:g}")
        ax.set_xlabel("Angle from the symmetry axis (degrees)")
        ax.set_ylabel(f"{label} (m/s)")
        ax.set_xlim(0, 90)
        ax.set_xticks(range(0, 91, 15))
        ax.margins(y=0.08)
        ax.grid(True, alpha=0.3)
    ax = axes[1, 1]
    for name, colour in zip(("epsilon", "delta", "gamma"), ("black", "tab:purple", "tab:brown"), strict=True):
        ax.plot(aligned, getattr(t, name), color=colour, label=name)
    ax.set_xlabel("Aligned share of the pores")
    ax.set_ylabel("Thomsen parameter (dimensionless)")
    ax.set_xlim(0, 1)
    ax.grid(True, alpha=0.3)
    ax.legend(loc="center left", bbox_to_anchor=(1.02, 0.5), frameon=False)
    legend_below(fig, axes[0, 0], len(shares))
    fig.suptitle(
        f"Anisotropy from aligned pores: {rocks.names[0]}, porosity {phi:g}, own pores, "
        f"connected share {CONNECTED:g}, {FREQUENCY:g} Hz",
        fontsize="medium",
        wrap=True,
    )
    fig.savefig(path, dpi=PICTURE_DPI, bbox_inches="tight", pad_inches=0.05)
    plt.close(fig)


def draw_porosity(rocks: Rocks, path: Path, plt) -> None:
    """Velocity against porosity for the four built-in pore descriptions: per unit of porosity,
    flat pores soften the rock far more than round ones."""
    mineral, fluid, _, permeability, _ = one_rock(rocks, 0)
    porosity = np.linspace(0.0, 0.4, 81)
    fig, axes = plt.subplots(1, 2, figsize=(6.85, 4.6), layout="constrained")
    for k in (1, 2, 3, 4):
        pores = zelvix.scenario(k)
        r = zelvix.model(
            mineral, fluid, porosity, pores, permeability=permeability, frequency=FREQUENCY, connected=CONNECTED
        )
        label = f"scenario {k}: aspect ratios {', '.join(f'{a:g}' for a in pores.aspect_ratios)}"
        axes[0].plot(porosity, r.vp, color=COLOURS[k - 1], label=label)
        axes[1].plot(porosity, r.vsv, color=COLOURS[k - 1], label=label)
    for ax, wave in zip(axes, ("P velocity vp", "S velocity vs"), strict=True):
        ax.set_xlabel("Porosity (fraction of the rock volume)")
        ax.set_ylabel(f"{wave} (m/s)")
        ax.set_xlim(porosity[0], porosity[-1])
        ax.grid(True, alpha=0.3)
    legend_below(fig, axes[0], 2)
    fig.suptitle(
        f"Velocity against porosity for the built-in scenarios: host and fluid of {rocks.names[0]}, "
        f"connected share {CONNECTED:g}, {FREQUENCY:g} Hz",
        fontsize="medium",
        wrap=True,
    )
    fig.savefig(path, dpi=PICTURE_DPI, bbox_inches="tight", pad_inches=0.05)
    plt.close(fig)


def draw_limits(rocks: Rocks, checks: list[LimitCheck], path: Path, plt) -> None:
    """Each limit: the model as points on the closed form's line."""
    fig, axes = plt.subplots(len(checks), 1, figsize=(5.2, 9.8), layout="constrained")
    for ax, check in zip(axes, checks, strict=True):
        for i, (name, (model, limit)) in enumerate(check.pairs.items()):
            ax.plot(check.porosity, limit, color=COLOURS[i], label=f"{name}, closed form")
            ax.plot(check.porosity, model, "o", color=COLOURS[i], markersize=4, label=f"{name}, zelvix.model")
        for name, values in check.context.items():
            ax.plot(check.porosity, values, "--", color="grey", label=name)
        ax.set_title(f"{check.title}\nlargest relative difference {check.largest:.1e}", fontsize="medium")
        ax.set_xlabel("Porosity (fraction of the rock volume)")
        ax.set_ylabel(f"{', '.join(check.pairs)} ({check.unit})")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=2, frameon=False)
    fig.suptitle(
        f"The model against the limits it must honour: host and fluid of {rocks.names[0]}", fontsize="medium", wrap=True
    )
    fig.savefig(path, dpi=PICTURE_DPI, bbox_inches="tight", pad_inches=0.05)
    plt.close(fig)


def draw_inversion(rocks: Rocks, well: Well, path: Path, plt) -> None:
    """The well log, the velocities measured and fitted, and the crack fraction found with its
    error band against the hidden one, down the well."""
    estimate, error = crack_estimate(well)
    within = np.mean(np.abs(estimate - well.crack) < error)
    fig, axes = plt.subplots(1, 3, figsize=(6.8, 7), sharey=True, layout="constrained")
    axes[0].plot(well.porosity, well.depth, color="black", linewidth=1)
    axes[0].set_xlabel("Porosity (known)")
    for (name, label), colour in zip((("vp", "vp"), ("vsv", "vs")), COLOURS, strict=False):
        axes[1].plot(well.measured[name], well.depth, ".", color=colour, markersize=2.5, alpha=0.5,
                     label=f"{label} measured (noise {WELL_ERRORS[name]:g} m/s)")  # fmt: skip
        axes[1].plot(getattr(well.fit.fitted, name), well.depth, color=colour, linewidth=1.2,
                     label=f"{label} of the fitted rock")  # fmt: skip
    axes[1].set_xlabel("Velocity at 10 kHz (m/s)")
    axes[1].legend(loc="upper center", bbox_to_anchor=(0.5, -0.07), ncol=1, frameon=False)
    ax = axes[2]
    ax.fill_betweenx(well.depth, estimate - error, estimate + error, color=COLOURS[0], alpha=0.35, linewidth=0,
                     label="estimate ± one standard error")  # fmt: skip
    ax.plot(estimate, well.depth, color=COLOURS[0], linewidth=0.7, label="estimate (zelvix.invert)")
    ax.plot(well.crack, well.depth, "--", color="black", linewidth=1.4, label="hidden truth")
    flagged = ~well.fit.ok
    if flagged.any():
        held = np.all(well.fit.flags[flagged] == zelvix.FitFlag.AT_BOUND)
        why = ", held by a bound" if held else ""
        ax.plot(estimate[flagged], well.depth[flagged], "x", color=COLOURS[3],
                label=f"flagged fit ({np.count_nonzero(flagged)}{why})")  # fmt: skip
    ax.set_xlabel("Fraction of the porosity in cracks")
    # The lower bound and a margin, to the largest fraction found and a tenth more.
    ax.set_xlim(CRACK_BOUNDS[0] - 0.0005, 1.1 * max(float(np.max(estimate + error)), float(np.max(well.crack))))
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.07), ncol=1, frameon=False)
    axes[0].set_ylabel("Depth (m)")
    axes[0].invert_yaxis()
    for ax in axes:
        ax.grid(True, alpha=0.3)
    aspect = one_rock(rocks, 0)[4].aspect_ratios[CRACK_FAMILY]
    fig.suptitle(
        f"From velocities to pore types: the crack fraction (aspect ratio {aspect:g}) of {rocks.names[0]} fitted at "
        f"{well.depth.size} depths to vp and vs;\nthe hidden truth lies within one standard error at "
        f"{100 * within:.1f} % of the depths",
        fontsize="medium",
        wrap=True,
    )
    fig.savefig(path, dpi=PICTURE_DPI, bbox_inches="tight", pad_inches=0.05)
    plt.close(fig)


def draw_pictures(
    rocks: Rocks, checks: list[LimitCheck], well: Well, well_run: WellRun | None, out_dir: Path, plt
) -> list[Path]:
    out_dir.mkdir(parents=True, exist_ok=True)
    paths = [out_dir / name for name in README_PICTURES]
    draw_dispersion(rocks, paths[0], plt)
    draw_anisotropy(rocks, paths[1], plt)
    draw_porosity(rocks, paths[2], plt)
    draw_limits(rocks, checks, paths[3], plt)
    draw_inversion(rocks, well, paths[4], plt)
    if well_run is None:
        return paths[:5]
    synthetic_well.draw_well(
        well_run.well,
        well_run.modelled,
        well_run.estimate,
        well_run.error,
        paths[5],
        plt,
        "From a well's curves to velocities: zelvix run and zelvix invert on VCL, PHIT, SW, TEMP and PRES "
        f"({well_run.well.depth.size} depths);\nclay and quartz mixed, brine and gas at the well's conditions; "
        "the crack share fitted to DT and DTS",
    )
    return paths


def load_pyplot():
    """matplotlib.pyplot with a file-only backend, or None when matplotlib is not installed."""
    try:
        import matplotlib
    except ImportError:
        return None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", type=Path, default=DEFAULT_PATH, help="rocks CSV file (default: %(default)s)")
    parser.add_argument(
        "--out",
        type=Path,
        default=DEFAULT_OUT,
        help="folder for the command's output and the pictures (default: %(default)s)",
    )
    parser.add_argument(
        "--docs",
        type=Path,
        default=None,
        help="folder to copy the README's pictures into (default: docs/ of the project when "
        "--out is left at its default, else none)",
    )
    parser.add_argument("--no-plots", action="store_true", help="tables, command and limits only")
    args = parser.parse_args(argv)
    docs = args.docs if args.docs is not None else (DEFAULT_DOCS if args.out == DEFAULT_OUT else None)

    rocks = load_rocks(args.data)
    print(f"zelvix {zelvix.__version__}: {len(rocks)} rocks from {shown_path(args.data)}\n")
    scenario_result = print_tables(rocks)
    run_command(args.data, args.out, rocks)
    print_raw_comparison(rocks, scenario_result)
    checks = print_limits(rocks)
    well = print_inversion(rocks)
    well_run = print_well(args.out)

    if args.no_plots:
        return 0
    plt = load_pyplot()
    if plt is None:
        print(
            "matplotlib is not installed, so no pictures were drawn. To get them: pip install 'zelvix[examples]'\n"
            "(from a clone of the project: pip install '.[examples]', or make demo, which does it for you)."
        )
        return 0
    paths = draw_pictures(rocks, checks, well, well_run, args.out, plt)
    if docs is not None:
        docs.mkdir(parents=True, exist_ok=True)
        for path in paths:
            if path.name in README_PICTURES:
                shutil.copyfile(path, docs / path.name)
    for path in paths:
        print(f"picture: {shown_path(path)}")
    if docs is not None:
        print(f"(the README's pictures copied to {shown_path(docs)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

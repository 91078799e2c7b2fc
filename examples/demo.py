#!/usr/bin/env python3
"""Velocities of the example rocks with _zelvix: three tables and three pictures.

    python examples/demo.py [--data FILE] [--out DIR] [--no-plots]

Tables: every sample through a built-in scenario (one call for all samples), through one
custom pore description shared by all samples, and through each sample's own pore
description.  Pictures (matplotlib, optional): dispersion against frequency, anisotropy
against angle and velocities against porosity, all for the first sample of the data set.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import numpy as np

import _zelvix

sys.path.insert(0, str(Path(__file__).resolve().parent))
from rocks import DEFAULT_PATH, Rocks, load_rocks  # noqa: E402

DEFAULT_OUT = Path(__file__).resolve().parent.parent / "out" / "demo"

# Settings of the tables: seismic frequency, 45 degrees from the symmetry axis, half of the
# pore volume connected and a quarter of the pores aligned.
SCENARIO = 3
FREQUENCY_HZ = 50.0
ANGLE_DEG = 45.0
CONNECTED = 0.5
ALIGNED = 0.25

# One custom pore description for every sample: rounded pores, flatter pores, thin cracks.
SHARED_ASPECT_RATIOS = (0.8, 0.08, 0.002)
SHARED_FRACTIONS = (0.9, 0.098, 0.002)

# The pictures use built-in scenario 4, whose thinnest pores (aspect ratio 0.001) make the
# flow dispersion and the crack anisotropy plain to see.
PICTURE_SCENARIO = 4


# --- calls of the module ------------------------------------------------------------------


def scenario_velocities(mineral, fluid, porosity, scenario, frequency, angle, connected, aligned):
    """One zelvix_porosity call over all samples; returns (N, 4): vp, vsv, vsh (m/s), density (kg/m^3)."""
    n = len(porosity)
    out = np.empty((n, 4))  # C-contiguous float64: the module writes into it in place
    _zelvix.zelvix_porosity(
        out, n, mineral.ravel(), fluid.ravel(), porosity, scenario, frequency, angle, connected, aligned
    )
    return out


def shared_description_velocities(mineral, fluid, porosity, aspect_ratios, fractions, frequency, angle, connected, aligned):
    """zelvix_porosity_noscenario with one pore list and one share pair for all samples."""
    n = len(porosity)
    out = np.empty((n, 4))
    _zelvix.zelvix_porosity_noscenario(
        out, n, mineral.ravel(), fluid.ravel(), porosity,
        np.asarray(aspect_ratios, dtype=np.float64), np.asarray(fractions, dtype=np.float64),
        np.array([len(aspect_ratios)], dtype=np.int32), 1,
        frequency, angle,
        np.array([connected]), np.array([aligned]), 1,
    )  # fmt: skip
    return out


def own_description_velocities(rocks: Rocks, frequency, angle):
    """zelvix_porosity_noscenario with each sample's own pore list and shares."""
    n = len(rocks)
    out = np.empty((n, 4))
    _zelvix.zelvix_porosity_noscenario(
        out, n, rocks.mineral.ravel(), rocks.fluid.ravel(), rocks.porosity,
        np.concatenate(rocks.aspect_ratios), np.concatenate(rocks.pore_fractions),
        np.array([len(a) for a in rocks.aspect_ratios], dtype=np.int32), n,
        frequency, angle,
        rocks.connected_share, rocks.aligned_share, n,
    )  # fmt: skip
    return out


# --- tables -------------------------------------------------------------------------------


def format_table(header: list[str], rows: list[list[str]]) -> str:
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    align = ["<"] + [">"] * (len(header) - 1)
    lines = ["  ".join(f"{text:{a}{w}}" for text, a, w in zip(header, align, widths))]
    lines.append("  ".join("-" * w for w in widths))
    lines += ["  ".join(f"{text:{a}{w}}" for text, a, w in zip(row, align, widths)) for row in rows]
    return "\n".join(lines)


def result_cells(row) -> list[str]:
    return [f"{row[0]:.0f}", f"{row[1]:.0f}", f"{row[2]:.0f}", f"{row[3]:.0f}"]


RESULT_HEADER = ["vp m/s", "vsv m/s", "vsh m/s", "rho kg/m3"]


def scenario_table(rocks: Rocks, result) -> str:
    header = ["sample", "phi", "K0 GPa", "mu0 GPa", "rho0", "Kf GPa", "rhof", "k mD", "eta cP", *RESULT_HEADER]
    rows = []
    for name, m, f, phi, r in zip(rocks.names, rocks.mineral, rocks.fluid, rocks.porosity, result):
        rows.append([
            name, f"{phi:.2f}", f"{m[0] / 1e9:.1f}", f"{m[1] / 1e9:.1f}", f"{m[2]:.0f}",
            f"{f[0] / 1e9:.2f}", f"{f[1]:.0f}", f"{f[2]:g}", f"{f[3]:g}", *result_cells(r),
        ])  # fmt: skip
    return format_table(header, rows)


def description_table(rocks: Rocks, result, own: bool) -> str:
    header = ["sample", "phi"]
    if own:
        header += ["aspect ratios", "fractions", "con", "ali"]
    header += RESULT_HEADER
    rows = []
    for i, name in enumerate(rocks.names):
        row = [name, f"{rocks.porosity[i]:.2f}"]
        if own:
            row += [
                " ".join(f"{a:g}" for a in rocks.aspect_ratios[i]),
                " ".join(f"{v:g}" for v in rocks.pore_fractions[i]),
                f"{rocks.connected_share[i]:g}",
                f"{rocks.aligned_share[i]:g}",
            ]
        rows.append(row + result_cells(result[i]))
    return format_table(header, rows)


def print_tables(rocks: Rocks) -> None:
    print(
        f"1. Built-in scenario {SCENARIO}, {FREQUENCY_HZ:g} Hz, {ANGLE_DEG:g} degrees from the symmetry axis, "
        f"connected share {CONNECTED:g}, aligned share {ALIGNED:g} (one zelvix_porosity call)"
    )
    result = scenario_velocities(
        rocks.mineral, rocks.fluid, rocks.porosity, SCENARIO, FREQUENCY_HZ, ANGLE_DEG, CONNECTED, ALIGNED
    )
    print(scenario_table(rocks, result))
    print()

    print(
        "2. One custom pore description for all samples (zelvix_porosity_noscenario, alpha_N = 1, inc_con_N = 1):\n"
        f"   aspect ratios {' '.join(map(str, SHARED_ASPECT_RATIOS))}, fractions {' '.join(map(str, SHARED_FRACTIONS))}, "
        f"connected share {CONNECTED:g}, aligned share {ALIGNED:g}"
    )
    result = shared_description_velocities(
        rocks.mineral, rocks.fluid, rocks.porosity, SHARED_ASPECT_RATIOS, SHARED_FRACTIONS,
        FREQUENCY_HZ, ANGLE_DEG, CONNECTED, ALIGNED,
    )  # fmt: skip
    print(description_table(rocks, result, own=False))
    print()

    print("3. Each sample's own pore description and shares (zelvix_porosity_noscenario, alpha_N = N, inc_con_N = N)")
    result = own_description_velocities(rocks, FREQUENCY_HZ, ANGLE_DEG)
    print(description_table(rocks, result, own=True))
    print()


# --- pictures -----------------------------------------------------------------------------


def dispersion_curves(mineral, fluid, porosity, frequencies, connected_shares):
    """vp and vs (aligned share 0, so vsv = vsh) per connected share and frequency: shape (shares, freqs, 4)."""
    return np.array([
        [scenario_velocities(mineral, fluid, porosity, PICTURE_SCENARIO, f, 0.0, con, 0.0)[0] for f in frequencies]
        for con in connected_shares
    ])  # fmt: skip


def draw_pictures(rocks: Rocks, out_dir: Path, plt) -> list[Path]:
    out_dir.mkdir(parents=True, exist_ok=True)
    name = rocks.names[0]
    mineral, fluid, porosity = rocks.mineral[:1], rocks.fluid[:1], rocks.porosity[:1]
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red"]
    paths = []

    # Dispersion: isolated pores keep the unrelaxed (stiff) response at every frequency;
    # connected pores relax at low frequency and stiffen towards the isolated limit above
    # the flow's characteristic frequencies.
    frequencies = np.logspace(-2, 8, 121)
    shares = (0.0, 0.5, 1.0)
    curves = dispersion_curves(mineral, fluid, porosity, frequencies, shares)
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.5), layout="constrained")
    for share, curve, colour in zip(shares, curves, colours):
        axes[0].semilogx(frequencies, curve[:, 0], color=colour, label=f"connected share {share:g}")
        axes[1].semilogx(frequencies, curve[:, 1], color=colour, label=f"connected share {share:g}")
    for ax, wave in zip(axes, ("P", "S")):
        ax.set_xlabel("Frequency (Hz)")
        ax.set_ylabel(f"{wave}-wave velocity (m/s)")
        ax.set_xlim(frequencies[0], frequencies[-1])
        ax.grid(True, which="major", alpha=0.3)
    fig.suptitle(f"Dispersion from pore-fluid flow: {name}, porosity {porosity[0]:g}, scenario {PICTURE_SCENARIO}")
    # One legend below both panels: inside, it would hide a curve in one of them.
    fig.legend(*axes[0].get_legend_handles_labels(), loc="outside lower center", ncol=len(shares), frameon=False)
    paths.append(out_dir / "dispersion.png")
    fig.savefig(paths[-1], dpi=100)
    plt.close(fig)

    # Anisotropy: aligned thin pores soften the rock along the symmetry axis (angle 0) more
    # than across it (angle 90).  With nothing aligned the angle is ignored.
    angles = np.linspace(0.0, 90.0, 91)
    shares = (0.0, 0.5, 1.0)
    curves = np.array([
        [scenario_velocities(mineral, fluid, porosity, PICTURE_SCENARIO, FREQUENCY_HZ, a, CONNECTED, ali)[0] for a in angles]
        for ali in shares
    ])  # fmt: skip
    fig, axes = plt.subplots(1, 3, figsize=(14, 4.5), layout="constrained")
    for share, curve, colour in zip(shares, curves, colours):
        for column, ax in enumerate(axes):
            ax.plot(angles, curve[:, column], color=colour, label=f"aligned share {share:g}")
    for ax, label in zip(axes, ("qP velocity vp", "qSV velocity vsv", "SH velocity vsh")):
        ax.set_xlabel("Angle from the symmetry axis (degrees)")
        ax.set_ylabel(f"{label} (m/s)")
        ax.set_xlim(0, 90)
        ax.set_xticks(range(0, 91, 15))
        ax.grid(True, alpha=0.3)
    fig.legend(*axes[0].get_legend_handles_labels(), loc="outside lower center", ncol=len(shares), frameon=False)
    fig.suptitle(
        f"Anisotropy from aligned pores: {name}, porosity {porosity[0]:g}, scenario {PICTURE_SCENARIO}, "
        f"connected share {CONNECTED:g}, {FREQUENCY_HZ:g} Hz"
    )
    paths.append(out_dir / "anisotropy.png")
    fig.savefig(paths[-1], dpi=100)
    plt.close(fig)

    # Porosity: one call per scenario, every porosity value a sample of its own.
    phis = np.linspace(0.0, 0.4, 81)
    many_minerals = np.repeat(mineral, len(phis), axis=0)
    many_fluids = np.repeat(fluid, len(phis), axis=0)
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.5), layout="constrained")
    for scenario, colour in zip((1, 2, 3, 4), colours):
        result = scenario_velocities(many_minerals, many_fluids, phis, scenario, FREQUENCY_HZ, 0.0, CONNECTED, 0.0)
        axes[0].plot(phis, result[:, 0], color=colour, label=f"scenario {scenario}")
        axes[1].plot(phis, result[:, 1], color=colour, label=f"scenario {scenario}")
    for ax, wave in zip(axes, ("P", "S")):
        ax.set_xlabel("Porosity (fraction of rock volume)")
        ax.set_ylabel(f"{wave}-wave velocity (m/s)")
        ax.set_xlim(phis[0], phis[-1])
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper right")
    fig.suptitle(
        f"Velocity against porosity for the built-in scenarios: host and fluid of {name}, "
        f"connected share {CONNECTED:g}, {FREQUENCY_HZ:g} Hz"
    )
    paths.append(out_dir / "porosity.png")
    fig.savefig(paths[-1], dpi=100)
    plt.close(fig)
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
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT, help="folder for the pictures (default: %(default)s)")
    parser.add_argument("--no-plots", action="store_true", help="print the tables only")
    args = parser.parse_args(argv)

    rocks = load_rocks(args.data)
    print(f"{len(rocks)} samples from {args.data}; module {_zelvix.__file__}\n")
    print_tables(rocks)

    if args.no_plots:
        return 0
    plt = load_pyplot()
    if plt is None:
        print(
            "matplotlib is not installed, so no pictures were drawn. To get them, install the examples' "
            "extra from the project folder:\n    .venv/bin/python -m pip install '.[examples]'\n"
            "or run `make demo`, which does it for you."
        )
        return 0
    for path in draw_pictures(rocks, args.out, plt):
        print(f"picture: {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

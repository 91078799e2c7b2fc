"""A synthetic well, from its curves to velocities: made here, run through the ``zelvix`` command
by the demo (examples/demo.py), and drawn as a log plot.

The well: 250 m of a sand-shale sequence, one depth every 0.25 m (1,001 depths), with the
curves a petrophysicist hands over: the clay volume VCL, the total porosity PHIT, the water
saturation SW, the temperature TEMP rising with depth and the pore pressure PRES.  The upper
sand holds gas over brine (a gas-water contact); the rock is a Voigt-Reuss-Hill mixture of
clay and quartz, and the pore fluid brine and gas at the well's temperature and pressure,
mixed by Wood's law.  Its "measured" sonic slowness DT and shear slowness DTS are made by
zelvix.model from the rock with a crack fraction that rises through a fractured zone, plus
Gaussian noise of a good sonic log (fixed seed).  The crack fraction is then hidden: `zelvix
run` models the well with the background crack fraction, and `zelvix invert` fits it back at
every depth.

    python examples/well.py [--out DIR]    # writes well.csv (SI) and well.las (log units)
"""

from __future__ import annotations

import argparse
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np

import zelvix
from zelvix.units import MPa, celsius, mD, ppm

# The pore space: rounded pores, flatter pores and thin cracks (aspect ratio 0.002); half of
# each family's pore volume connected, so that the squirt flow between cracks and pores gives
# dispersion and attenuation at the sonic frequency.
ASPECT_RATIOS = (0.8, 0.05, 0.002)
BACKGROUND = (0.85, 0.146, 0.004)  # shares of the porosity in each family away from fractures
CRACK_FAMILY = 2
CRACK_BOUNDS = (0.0, 0.03)  # of the crack share fitted by zelvix invert
CONNECTED = 0.5
FREQUENCY = 1e4  # Hz, a sonic tool's
PERMEABILITY = 100 * mD  # the same for every depth: enough for the Darcy term to matter little

# Reservoir conditions: the brine's salinity and the gas's gravity are constants; temperature
# and pressure are curves.
SALINITY = 35000 * ppm
GAS_GRAVITY = 0.65
SURFACE_TEMPERATURE = 15.0  # degC
GRADIENT = 0.030  # degC per m
HYDROSTATIC = 0.0101 * MPa  # Pa per m of brine column

GAS_WATER_CONTACT = 2080.0  # m, in the sand from 2072.8 to 2086.7 m
ERRORS = {"vp": 60.0, "vsv": 40.0}  # m/s, standard deviations of the noise on the velocities

# The options of both commands on well.las: the host a mixture of clay (VCL) and quartz (the
# rest), the fluid one of brine (SW) and gas (the rest) at the well's conditions, the pore space.
ROCK_OPTIONS = [
    *("--mineral", "clay=VCL", "--mineral", "quartz=rest"),
    *("--fluid", "brine=SW", "--fluid", "gas=rest"),
    *("--map", "temperature=TEMP", "--map", "pressure=PRES"),
    *("--salinity", f"{SALINITY / ppm:g}ppm", "--gas-gravity", f"{GAS_GRAVITY:g}"),
    *("--map", "porosity=PHIT", "--set", f"permeability={PERMEABILITY / mD:g}mD"),
    *("--aspect-ratios", ",".join(f"{a:g}" for a in ASPECT_RATIOS)),
    *("--fractions", ",".join(f"{f:g}" for f in BACKGROUND)),
    *("--connected", f"{CONNECTED:g}", "--frequency", f"{FREQUENCY:g}"),
]
# zelvix invert: the crack share fitted to the sonic and shear slowness (read as velocities).
FIT_OPTIONS = [
    *("--unknown", f"fraction_{CRACK_FAMILY}={CRACK_BOUNDS[0]:g},{CRACK_BOUNDS[1]:g}"),
    *("--map", "vp=DT", "--map", "vsv=DTS"),
    *("--error", f"vp={ERRORS['vp']:g}m/s", "--error", f"vsv={ERRORS['vsv']:g}m/s"),
]


@dataclass
class Well:
    """The curves of the well in SI, and the hidden crack share they were made with."""

    depth: np.ndarray  # m
    vcl: np.ndarray  # clay volume in the solid, v/v
    phit: np.ndarray  # porosity, v/v
    sw: np.ndarray  # water saturation, v/v
    temperature: np.ndarray  # K
    pressure: np.ndarray  # Pa
    vp: np.ndarray  # "measured" velocities, m/s
    vs: np.ndarray
    crack: np.ndarray  # the hidden truth: share of the porosity in cracks


def rock(
    vcl: np.ndarray, sw: np.ndarray, temperature: np.ndarray, pressure: np.ndarray
) -> tuple[zelvix.Mineral, zelvix.Fluid]:
    """The host and the pore fluid of every depth, as the command makes them from the curves (the
    rock's permeability is PERMEABILITY at every depth)."""
    host = zelvix.Mineral.mix([zelvix.minerals.clay, zelvix.minerals.quartz], [vcl, 1.0 - vcl], method="hill")
    brine = zelvix.fluids.brine_at(temperature, pressure, SALINITY)
    gas = zelvix.fluids.gas_at(temperature, pressure, GAS_GRAVITY)
    fluid = zelvix.Fluid.mix([brine, gas], [sw, 1.0 - sw], method="wood")
    return host, fluid


def pores_with(crack: np.ndarray) -> zelvix.Pores:
    """The pore space of every depth with `crack` of its porosity in cracks, the other families
    sharing the rest in their background proportions."""
    others = np.delete(np.array(BACKGROUND), CRACK_FAMILY)
    fractions = np.empty((crack.size, len(BACKGROUND)))
    fractions[:, CRACK_FAMILY] = crack
    fractions[:, np.arange(len(BACKGROUND)) != CRACK_FAMILY] = others / others.sum() * (1.0 - crack)[:, None]
    return zelvix.Pores(np.broadcast_to(ASPECT_RATIOS, fractions.shape), fractions)


def make_well(seed: int = 20261216) -> Well:
    """The synthetic well: a sand-shale sequence, a gas leg over brine, and noisy sonic velocities."""
    rng = np.random.default_rng(seed)
    depth = np.arange(2000.0, 2250.0 + 1e-9, 0.25)
    # Beds 3 to 15 m thick, sand (VCL 0.05 to 0.2) and shale (0.55 to 0.85) in turn, their
    # boundaries smoothed over a metre as a logging tool sees them.
    tops = 2000.0 + np.cumsum(rng.uniform(3.0, 15.0, 60)) - 15.0
    bed = np.searchsorted(tops, depth)
    clay = np.where(
        np.arange(tops.size + 1) % 2 == 0, rng.uniform(0.05, 0.2, tops.size + 1), rng.uniform(0.55, 0.85, tops.size + 1)
    )
    beds = np.convolve(np.pad(clay[bed], 2, mode="edge"), np.ones(5) / 5, mode="valid")
    vcl = np.clip(beds + rng.normal(0.0, 0.03, depth.size), 0.0, 1.0)
    phit = np.clip(0.30 - 0.2 * vcl - 0.00015 * (depth - 2000.0) + rng.normal(0.0, 0.008, depth.size), 0.04, 0.35)
    # Gas in the sands above the contact, with a little water bound to the clay; brine below.
    gas_sand = (depth < GAS_WATER_CONTACT) & (vcl < 0.4)
    sw = np.where(gas_sand, np.clip(0.25 + 0.5 * vcl + rng.normal(0.0, 0.02, depth.size), 0.15, 1.0), 1.0)
    temperature = celsius(SURFACE_TEMPERATURE + GRADIENT * depth)
    pressure = HYDROSTATIC * depth
    # Cracks: the background share, and a fractured zone around 2160 m.
    crack = BACKGROUND[CRACK_FAMILY] + 0.012 * np.exp(-(((depth - 2160.0) / 15.0) ** 2))
    host, fluid = rock(vcl, sw, temperature, pressure)
    r = zelvix.model(
        host, fluid, phit, pores_with(crack), permeability=PERMEABILITY, frequency=FREQUENCY, connected=CONNECTED
    )
    vp = r.vp + rng.normal(0.0, ERRORS["vp"], depth.size)
    vs = r.vsv + rng.normal(0.0, ERRORS["vsv"], depth.size)
    return Well(depth, vcl, phit, sw, temperature, pressure, vp, vs, crack)


def write_well(well: Well, folder: Path) -> tuple[Path, Path]:
    """well.csv in SI (with a units row) and well.las in the units logs use, through zelvix.io:
    the temperature in degC, the pressure in MPa, the slowness DT and DTS in us/ft."""
    import pandas as pd

    import zelvix.io

    frame = pd.DataFrame(
        {
            "DEPT": well.depth,
            "VCL": well.vcl,
            "PHIT": well.phit,
            "SW": well.sw,
            "TEMP": well.temperature,
            "PRES": well.pressure,
            "DT": 1.0 / well.vp,  # s/m
            "DTS": 1.0 / well.vs,
        }
    )
    frame.attrs["units"] = {
        "DEPT": "m", "VCL": "", "PHIT": "", "SW": "", "TEMP": "K", "PRES": "Pa", "DT": "s/m", "DTS": "s/m",
    }  # fmt: skip
    folder.mkdir(parents=True, exist_ok=True)
    csv_path, las_path = folder / "well.csv", folder / "well.las"
    zelvix.io.write_log(frame, csv_path)
    log_units = {"VCL": "V/V", "PHIT": "V/V", "SW": "V/V", "TEMP": "DEGC", "PRES": "MPA", "DT": "US/F", "DTS": "US/F"}
    zelvix.io.write_log(frame, las_path, units=log_units)
    return csv_path, las_path


def draw_well(
    well: Well,
    modelled: dict[str, np.ndarray],
    estimate: np.ndarray,
    error: np.ndarray,
    path: Path,
    plt,
    title: str,
) -> None:
    """The log plot: depth downward; VCL, PHIT and SW; measured against modelled vp and vs;
    1/Q; the crack share fitted with its error band against the hidden one."""
    widths = {"width_ratios": [1, 1, 1, 2, 2, 1.5, 2]}
    fig, axes = plt.subplots(1, 7, figsize=(8.4, 7.5), sharey=True, layout="constrained", gridspec_kw=widths)
    d = well.depth
    gas = well.sw < 1.0
    axes[0].fill_betweenx(d, 0.0, well.vcl, color="tab:olive", alpha=0.6, linewidth=0)
    axes[0].plot(well.vcl, d, color="black", linewidth=0.6)
    axes[0].set(xlim=(0, 1), xlabel="VCL (v/v)")
    axes[1].plot(well.phit, d, color="tab:blue", linewidth=0.8)
    axes[1].set(xlim=(0.4, 0), xlabel="PHIT (v/v)")
    axes[2].fill_betweenx(d, well.sw, 1.0, where=gas, color="tab:red", alpha=0.5, linewidth=0, label="gas")
    axes[2].plot(well.sw, d, color="tab:cyan", linewidth=0.8)
    axes[2].set(xlim=(0, 1.05), xlabel="SW (v/v)")
    for ax, measured, name, label in ((axes[3], well.vp, "vp", "vp"), (axes[4], well.vs, "vsv", "vs")):
        ax.plot(
            measured,
            d,
            ".",
            color="grey",
            markersize=1.8,
            alpha=0.6,
            label=f"{label} measured (from DT{'S' if name == 'vsv' else ''})",
        )
        ax.plot(modelled[name], d, color="tab:orange", linewidth=0.9, label=f"{label} modelled (zelvix run)")
        ax.set_xlabel(f"{label} (m/s)")
    axes[5].plot(modelled["inv_q_p"], d, color="tab:purple", linewidth=0.9, label="1/Q P")
    axes[5].plot(modelled["inv_q_sv"], d, color="tab:green", linewidth=0.9, label="1/Q S")
    axes[5].set_xlabel("1/Q")
    ax = axes[6]
    ax.fill_betweenx(d, estimate - error, estimate + error, color="tab:blue", alpha=0.3, linewidth=0,
                     label="fitted ± one standard error")  # fmt: skip
    ax.plot(estimate, d, color="tab:blue", linewidth=0.6, label="fitted (zelvix invert)")
    ax.plot(well.crack, d, "--", color="black", linewidth=1.2, label="hidden truth")
    ax.set(xlim=(0, 0.025), xlabel="crack share of the porosity")
    axes[0].set_ylabel("Depth (m)")
    axes[0].set_ylim(d[-1], d[0])
    for ax in axes:
        ax.grid(True, alpha=0.3)
        ax.axhline(GAS_WATER_CONTACT, color="tab:red", linewidth=0.8, linestyle=":", label="gas-water contact")
    # One legend under the tracks, each entry once: inside a track it would hide its curves.
    legend = {}
    for ax in axes:
        handles, labels = ax.get_legend_handles_labels()
        legend.update(zip(labels, handles, strict=True))
    fig.legend(legend.values(), legend.keys(), loc="outside lower center", ncol=3, frameon=False)
    fig.suptitle(title, fontsize="medium", wrap=True)
    fig.savefig(path, dpi=230, bbox_inches="tight", pad_inches=0.05)
    plt.close(fig)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=Path("."), help="folder for well.csv and well.las")
    args = parser.parse_args(argv)
    for path in write_well(make_well(), args.out):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""
From a well's curves to velocities
==================================

A petrophysicist hands over a well as curves: a clay volume VCL, a porosity PHIT, a
water saturation SW, the temperature and the pore pressure, and the sonic slowness DT
and DTS in µs/ft. This example takes such a LAS file through :mod:`zelvix.io` into SI,
makes the rock of every depth from its curves (clay and quartz mixed with
:meth:`zelvix.Mineral.mix`, brine and gas at the well's conditions from
:func:`zelvix.fluids.brine_at` and :func:`zelvix.fluids.gas_at`, mixed with
:meth:`zelvix.Fluid.mix`), models its velocities and attenuation, fits the crack
content of every depth to the sonic log, and writes the results back as LAS. It needs
the ``files`` extra (see :ref:`extras`). The ``zelvix`` command does the same
from the command line: ``--mineral clay=VCL --mineral quartz=rest --fluid brine=SW
--fluid gas=rest --map temperature=TEMP``, and so on.
"""

# %%
# A well as it comes
# ------------------
# 250 m of sand and shale, one depth every 0.5 m. The sands above a gas–water contact at
# 2080 m hold gas; the temperature rises 30 °C per km and the pore pressure is
# hydrostatic. The "measured" DT and DTS come from the model with a crack content that
# rises through a fractured zone around 2160 m, plus the noise of a sonic tool. The file
# is written as the logging company would: temperature in DEGC, pressure in MPA, the
# slowness in US/F.

import tempfile
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import zelvix
import zelvix.io
from zelvix.units import MPa, celsius, mD, ppm

rng = np.random.default_rng(11)
depth = np.arange(2000.0, 2250.0 + 1e-9, 0.5)
tops = 2000.0 + np.cumsum(rng.uniform(3.0, 15.0, 40)) - 15.0
beds = np.searchsorted(tops, depth)
clay_of_bed = np.where(
    np.arange(tops.size + 1) % 2 == 0,
    rng.uniform(0.05, 0.2, tops.size + 1),  # sands
    rng.uniform(0.55, 0.85, tops.size + 1),  # shales
)
vcl = np.clip(clay_of_bed[beds] + rng.normal(0, 0.03, depth.size), 0, 1)
phit = np.clip(0.30 - 0.2 * vcl + rng.normal(0, 0.008, depth.size), 0.04, 0.35)
gas_sand = (depth < 2080.0) & (vcl < 0.4)
sw = np.where(gas_sand, np.clip(0.25 + 0.5 * vcl, 0.15, 1.0), 1.0)
temperature = celsius(15.0 + 0.030 * depth)  # K
pressure = 0.0101 * MPa * depth  # Pa


def rock_of(vcl, sw, temperature, pressure):
    """The host and the pore fluid of every depth from its curves, in SI (the rock's
    permeability, 100 mD, goes to the model beside the porosity)."""
    host = zelvix.Mineral.mix(
        [zelvix.minerals.clay, zelvix.minerals.quartz], [vcl, 1 - vcl], method="hill"
    )
    brine = zelvix.fluids.brine_at(temperature, pressure, 35000 * ppm)
    gas = zelvix.fluids.gas_at(temperature, pressure, gas_gravity=0.65)
    fluid = zelvix.Fluid.mix([brine, gas], [sw, 1 - sw], method="wood")
    return host, fluid


# Round pores, flatter pores and thin cracks; half of each family's pores connected.
aspect_ratios = [0.8, 0.05, 0.002]
background = np.array([0.85, 0.146, 0.004])


def pores_with(crack):
    """The pore space with a share `crack` of the porosity in cracks."""
    others = background[:2] / background[:2].sum() * (1 - crack)[:, None]
    fractions = np.column_stack([others, crack])
    return zelvix.Pores(np.broadcast_to(aspect_ratios, fractions.shape), fractions)


crack = 0.004 + 0.012 * np.exp(-(((depth - 2160.0) / 15.0) ** 2))
host, fluid = rock_of(vcl, sw, temperature, pressure)
rock = {"permeability": 100 * mD, "frequency": 1e4, "connected": 0.5}
truth = zelvix.model(host, fluid, phit, pores_with(crack), **rock)
vp_noisy = truth.vp + rng.normal(0, 60.0, depth.size)
vs_noisy = truth.vsv + rng.normal(0, 40.0, depth.size)

frame = pd.DataFrame(
    {
        "DEPT": depth,
        "VCL": vcl,
        "PHIT": phit,
        "SW": sw,
        "TEMP": temperature,
        "PRES": pressure,
        "DT": 1 / vp_noisy,
        "DTS": 1 / vs_noisy,
    }
)
frame.attrs["units"] = {
    "DEPT": "m",
    "VCL": "",
    "PHIT": "",
    "SW": "",
    "TEMP": "K",
    "PRES": "Pa",
    "DT": "s/m",
    "DTS": "s/m",
}
folder = Path(tempfile.mkdtemp())
zelvix.io.write_log(
    frame,
    folder / "well.las",
    units={"TEMP": "DEGC", "PRES": "MPA", "DT": "US/F", "DTS": "US/F"},
)
text = (folder / "well.las").read_text()
print("\n".join(text[text.index("~C") :].splitlines()[:9]))

# %%
# Read in SI
# ----------
# :func:`zelvix.io.read_log` converts every curve from the unit the file gives it: the
# temperature comes back in kelvin, the pressure in Pa, DT and DTS in s/m, so that the
# velocities are their reciprocals.

log = zelvix.io.read_log(folder / "well.las")
print(log.attrs["file_units"])
print(log[["TEMP", "PRES", "DT"]].describe().loc[["min", "max"]])

# %%
# The rock of every depth, its velocities and its cracks
# ------------------------------------------------------
# The host and the fluid are made from the curves as they were read; the model runs with
# the background crack share, and :func:`zelvix.invert` fits the crack share of every
# depth to the measured velocities (one unknown, two velocities per depth).

host, fluid = rock_of(
    log["VCL"].to_numpy(),
    log["SW"].to_numpy(),
    log["TEMP"].to_numpy(),
    log["PRES"].to_numpy(),
)
porosity = log["PHIT"].to_numpy()
pores = zelvix.Pores(aspect_ratios, background)
modelled = zelvix.model(host, fluid, porosity, pores, **rock)
fit = zelvix.invert(
    host,
    fluid,
    porosity,
    pores,
    **rock,
    unknowns={"pores.fractions[2]": (0.0, 0.03)},
    vp=1 / log["DT"].to_numpy(),
    vp_error=60.0,
    vsv=1 / log["DTS"].to_numpy(),
    vsv_error=40.0,
)
estimate = fit.estimates["pores.fractions[2]"]
error = fit.errors["pores.fractions[2]"]
within = np.mean(np.abs(estimate - crack) < error)
print(f"good fits: {np.count_nonzero(fit.ok)} of {depth.size}")
print(f"hidden crack share within one standard error: {100 * within:.0f} % of depths")

# %%
# The log plot
# ------------
# Depth downward. Where the fractured zone softens the rock, the velocities the model
# gives with the background cracks part from the measured ones, and the fitted crack
# share follows the hidden one within its error band. The gas sands have almost no
# squirt loss: the gas gives way without pushing fluid between the pores.

fig, axes = plt.subplots(
    1,
    7,
    figsize=(6.7, 7.5),
    sharey=True,
    layout="constrained",
    gridspec_kw={"width_ratios": [1, 1, 1, 2, 2, 1.5, 2]},
)
# Legends go under their track: inside, they would hide the bottom of the curves.
below = {"loc": "upper center", "bbox_to_anchor": (0.5, -0.06), "frameon": False}
axes[0].fill_betweenx(depth, 0, vcl, color="tab:olive", alpha=0.6, linewidth=0)
axes[0].set(xlim=(0, 1), xlabel="VCL")
axes[1].plot(phit, depth, color="tab:blue", linewidth=0.8)
axes[1].set(xlim=(0.4, 0), xlabel="PHIT")
axes[2].fill_betweenx(depth, sw, 1, color="tab:red", alpha=0.5, linewidth=0)
axes[2].plot(sw, depth, color="tab:cyan", linewidth=0.8)
axes[2].set(xlim=(0, 1.05), xlabel="SW")
for ax, measured, model, name in (
    (axes[3], 1 / log["DT"], modelled.vp, "vp"),
    (axes[4], 1 / log["DTS"], modelled.vsv, "vs"),
):
    ax.plot(measured, depth, ".", color="grey", markersize=2, label="measured")
    ax.plot(model, depth, color="tab:orange", linewidth=0.9, label="modelled")
    ax.set_xlabel(f"{name} (m/s)")
    ax.legend(**below)
axes[5].plot(modelled.inv_q_p, depth, color="tab:purple", linewidth=0.8, label="P")
axes[5].plot(modelled.inv_q_sv, depth, color="tab:green", linewidth=0.8, label="S")
axes[5].set_xlabel("1/Q")
axes[5].legend(**below)
axes[6].fill_betweenx(
    depth,
    estimate - error,
    estimate + error,
    color="tab:blue",
    alpha=0.3,
    linewidth=0,
    label="± one error",
)
axes[6].plot(estimate, depth, color="tab:blue", linewidth=0.6, label="fitted")
axes[6].plot(crack, depth, "--", color="black", label="hidden")
axes[6].set(xlim=(0, 0.025), xlabel="crack share")
axes[6].legend(**below)
axes[0].set_ylabel("Depth (m)")
axes[0].set_ylim(depth[-1], depth[0])
for ax in axes:
    ax.grid(True, alpha=0.3)
fig.suptitle("From a well's curves to velocities and fitted cracks")
plt.show()

# %%
# The results back into the log
# -----------------------------
# The modelled velocities, the attenuation and the fitted crack share go back into the
# frame and out as LAS, the velocities as slowness in US/F beside the measured ones.

log["ZX_DT"] = 1 / modelled.vp
log["ZX_DTS"] = 1 / modelled.vsv
log["ZX_INV_Q_P"] = modelled.inv_q_p
log["CRACK"] = estimate
log["CRACK_ERROR"] = error
log.attrs["units"] |= dict.fromkeys(("ZX_DT", "ZX_DTS"), "s/m")
log.attrs["units"] |= dict.fromkeys(("ZX_INV_Q_P", "CRACK", "CRACK_ERROR"), "")
log_units = {"TEMP": "DEGC", "PRES": "MPA"}
log_units |= dict.fromkeys(("DT", "DTS", "ZX_DT", "ZX_DTS"), "US/F")
zelvix.io.write_log(log, folder / "well_out.las", units=log_units)
print(zelvix.io.read_log(folder / "well_out.las").attrs["file_units"])

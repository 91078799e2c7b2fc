"""
What the seismic sees: AVO at 30 Hz and at 10 kHz
=================================================

A sonic log is measured at about 10 kHz, the seismic at about 30 Hz. Where the pore
fluid flows between thin cracks and rounder pores, the rock is stiffer at the sonic
frequency than at the seismic one, so a log's velocities are not quite the velocities
the seismic sees. This example makes a well's rock, models it at both frequencies with
:func:`zelvix.model`, and takes it to what a geophysicist compares with the seismic:
reflection coefficients against the angle of incidence (AVO) from
:mod:`zelvix.seismic`, synthetic angle gathers, and Backus averages of thin beds; then
the same sand with brine in place of gas, for the AVO class of a gas sand.
"""

# %%
# The well
# --------
# 200 m, one depth every 0.25 m: a shale, a gas sand (water saturation 0.3), a shale,
# a brine sand, and at the base a metre-by-metre alternation of sand and shale. The
# rock is made as in :ref:`the well example <sphx_glr_gallery_plot_8_well.py>`: clay
# and quartz mixed by :meth:`zelvix.Mineral.mix`, brine and gas at the well's
# temperature and pressure mixed by Wood's law. Half of each pore family is connected,
# and a few very thin cracks (aspect ratio 0.0003) make the squirt flow relax between
# the two frequencies. The clay's platelets are partly aligned: the shales are
# anisotropic.

import matplotlib.pyplot as plt
import numpy as np

import zelvix
from zelvix import seismic
from zelvix.units import MPa, celsius, ppm

depth = np.arange(2000.0, 2200.0, 0.25)  # m
tops = {"shale": 2000.0, "gas sand": 2060.0, "shale 2": 2090.0, "brine sand": 2130.0}
thin_beds = depth >= 2160.0
sand = ((depth >= 2060.0) & (depth < 2090.0)) | ((depth >= 2130.0) & (depth < 2160.0))
sand |= thin_beds & ((depth - 2160.0) // 1.0 % 2 == 0)
vcl = np.where(sand, 0.08, 0.75)
phit = np.where(sand, 0.26, 0.12)
gas_leg = (depth >= 2060.0) & (depth < 2090.0)
sw = np.where(gas_leg, 0.3, 1.0)
temperature = celsius(15.0 + 0.030 * depth)  # K
pressure = 0.0101 * MPa * depth  # Pa

host = zelvix.Mineral.mix(
    [zelvix.minerals.clay, zelvix.minerals.quartz], [vcl, 1 - vcl], method="hill"
)
brine = zelvix.fluids.brine_at(temperature, pressure, 35000 * ppm)
gas = zelvix.fluids.gas_at(temperature, pressure, gas_gravity=0.65)
fluid = zelvix.Fluid.mix([brine, gas], [sw, 1 - sw], method="wood")
pores = zelvix.Pores(aspect_ratios=[0.8, 0.05, 0.0003], fractions=[0.85, 0.149, 0.001])
rock = {"connected": 0.5, "aligned": 0.8 * vcl}

# %%
# The rock at the seismic and at the sonic frequency
# --------------------------------------------------
# Two calls, one per frequency. Each :class:`zelvix.Result` holds the vertical
# velocities (the model's angle is 0), the density and the Thomsen parameters of every
# depth, all that :mod:`zelvix.seismic` reads.

frequencies = (30.0, 1e4)  # Hz
at = {
    f: zelvix.model(host, fluid, phit, pores, frequency=f, **rock) for f in frequencies
}
seismic_band, sonic = at[30.0], at[1e4]
for name, where in (("shale", depth < 2060), ("gas sand", gas_leg)):
    faster = 100 * (sonic.vp[where] / seismic_band.vp[where] - 1).mean()
    print(f"{name:>8}: vp at 10 kHz is {faster:.1f} % above vp at 30 Hz")

fig, axes = plt.subplots(1, 4, figsize=(6.7, 7), sharey=True, layout="constrained")
axes[0].fill_betweenx(depth, 0, vcl, color="tab:olive", alpha=0.6, linewidth=0)
axes[0].fill_betweenx(depth, sw, 1, color="tab:red", alpha=0.5, linewidth=0)
axes[0].set(xlim=(0, 1), xlabel="VCL (olive), gas (red)")
for f, color in ((30.0, "tab:blue"), (1e4, "tab:orange")):
    label, line = f"{f:g} Hz", {"color": color, "linewidth": 0.9}
    axes[1].plot(at[f].vp, depth, label=label, **line)
    axes[2].plot(at[f].vsv, depth, label=label, **line)
    axes[3].plot(at[f].epsilon, depth, label=f"ε, {label}", **line)
    axes[3].plot(at[f].delta, depth, "--", label=f"δ, {label}", **line)
axes[1].set_xlabel("vp (m/s)")
axes[2].set_xlabel("vs (m/s)")
axes[3].set_xlabel("Thomsen ε and δ")
for ax in axes[1:]:
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.07), frameon=False)
axes[0].set_ylabel("Depth (m)")
axes[0].set_ylim(depth[-1], depth[0])
for ax in axes:
    ax.grid(True, alpha=0.3)
fig.suptitle("The same well at the seismic and at the sonic frequency")
plt.show()

# %%
# The brine-filled shales are about 3.5 % faster at 10 kHz: their fluid has no time to
# flow out of the thin cracks, which then stiffen the rock. The gas sand hardly changes,
# since gas gives way without pushing fluid between pores. The anisotropy of the shales
# changes with the frequency too: the cracks that soften the rock across the layering at
# 30 Hz are stiffened by their trapped fluid at 10 kHz.
#
# Brine in place of gas
# ---------------------
# For the AVO class of the gas sand, the same rock with brine everywhere: here the model
# itself substitutes the fluid. A measured log would instead go through a fluid
# substitution of the log (this is the place for it).

with_brine = {
    f: zelvix.model(host, brine, phit, pores, frequency=f, **rock) for f in frequencies
}

# %%
# AVO at the top of the sand
# --------------------------
# :func:`zelvix.seismic.reflectivity` takes a log's result and gives the exact
# (Zoeppritz) P-P coefficient of every interface between consecutive depths at each
# angle; :func:`zelvix.seismic.shuey` gives the intercept A and the gradient B of the
# same interface. The top of the sand is the interface between depth k and k + 1.

angle = np.arange(0.0, 41.0, 1.0)  # degrees
k = int(np.searchsorted(depth, tops["gas sand"])) - 1
cases = {
    "gas, 30 Hz": at[30.0],
    "gas, 10 kHz": at[1e4],
    "brine, 30 Hz": with_brine[30.0],
    "brine, 10 kHz": with_brine[1e4],
}
curves, intercepts, gradients = [], [], []
for name, r in cases.items():
    curves.append(seismic.reflectivity(r, angle=angle)[k].real)
    shale_above = (r.vp[k], r.vsv[k], r.density[k])
    sand_below = (r.vp[k + 1], r.vsv[k + 1], r.density[k + 1])
    terms = seismic.shuey(*shale_above, *sand_below, angle)
    intercepts.append(float(terms.intercept))
    gradients.append(float(terms.gradient))
    print(f"{name:>13}: A = {intercepts[-1]:+.4f}, B = {gradients[-1]:+.4f}")

axes = seismic.plot_avo(
    angle, np.array(curves), intercepts, gradients, labels=list(cases)
)
axes[0].set_title("Top of the sand, exact coefficients")
axes[1].set_title("Intercept and gradient (Shuey)")
plt.show()

# %%
# With brine the sand is a class II sand: a small positive intercept and a negative
# gradient, the coefficient changing sign near 20°. With gas it is class III: negative
# at every angle and growing in magnitude with the angle, the bright spot. At the sonic
# frequency the shale above is faster while the gas sand is not, so the same gas sand
# has an intercept about a quarter stronger than at the seismic frequency: a synthetic
# made from the sonic log as it is overstates the bright spot.
#
# Synthetic angle gathers
# -----------------------
# :func:`zelvix.seismic.synthetic` takes each log to two-way time with its vertical P
# velocity, takes the coefficients between consecutive time samples and convolves them
# with a 30 Hz Ricker wavelet. The gathers come back as :class:`xarray.DataArray`
# objects with their times, angles and depths.

dt = 0.002  # s
wavelet = seismic.ricker(30.0, dt)
angles = np.arange(0.0, 41.0, 5.0)
gathers = {
    name: seismic.synthetic(r, depth, angles, wavelet, dt) for name, r in cases.items()
}
difference = gathers["gas, 10 kHz"] - gathers["gas, 30 Hz"].interp_like(
    gathers["gas, 10 kHz"]
)
# One amplitude scale for the four panels, so that they compare.
peak = max(float(np.abs(g).max()) for g in gathers.values())
fig, axes = plt.subplots(2, 2, figsize=(6.7, 8), sharey=True, layout="constrained")
axes = axes.ravel()
for ax, name in zip(axes, ("gas, 30 Hz", "gas, 10 kHz", "brine, 30 Hz"), strict=False):
    seismic.plot_gather(gathers[name], ax=ax, gain=1.5, peak=peak)
    ax.set_title(name)
seismic.plot_gather(difference, ax=axes[3], gain=1.5, peak=peak, color="tab:red")
axes[3].set_title("gas: 10 kHz − 30 Hz")
for ax in axes[1::2]:
    ax.set_ylabel("")
plt.show()

for name in ("gas, 30 Hz", "gas, 10 kHz"):
    top = gathers[name].sel(twt=slice(0.02, 0.05))
    when = float(top.twt[top.sel(angle=0).argmin("twt")])
    normal, far = float(top.sel(angle=0).min()), float(top.sel(angle=30).min())
    print(f"{name:>12}: trough at {when:.3f} s, {normal:+.4f} at 0°, {far:+.4f} at 30°")

# %%
# The sonic log's gather reaches the gas sand earlier (its shale is faster) and its
# trough is stronger at every angle: the difference between the two gathers, from the
# earlier arrival mostly, is as large as the brine sand's whole reflection.
#
# Thin beds: Backus's average
# ---------------------------
# The 1 m sand-shale alternation at the base is far below the seismic's resolution
# (a wavelength is about 100 m at 30 Hz). The seismic sees its long-wavelength average,
# the transversely isotropic medium of :func:`zelvix.seismic.backus`, slower
# vertically than the plain mean of the velocities (:func:`zelvix.seismic.blocked`), and
# anisotropic by its layering alone.

window = 20.0  # m, about a fifth of the wavelength
averaged = seismic.backus(seismic_band, depth, window)
blocky = seismic.blocked(seismic_band, depth, window)
# The same beds with their own anisotropy taken away: the layering's alone.
isotropic = seismic.Medium(seismic_band.vp, seismic_band.vsv, seismic_band.density)
layering = seismic.backus(isotropic, depth, window)
deep = depth > 2170.0
print(f"vertical vp, Backus: {averaged.vp[deep].mean():.0f} m/s, "
      f"mean: {blocky.vp[deep].mean():.0f} m/s")  # fmt: skip
print(f"horizontal vp, Backus: {averaged.vp_horizontal[deep].mean():.0f} m/s")
stack, alone = averaged.epsilon[deep].mean(), layering.epsilon[deep].mean()
print(f"epsilon: shale {seismic_band.epsilon[0]:.3f}, stack {stack:.3f}, ", end="")
print(f"layering alone {alone:.3f}")

fig, axes = plt.subplots(1, 2, figsize=(6.7, 6), sharey=True, layout="constrained")
axes[0].plot(seismic_band.vp, depth, color="grey", linewidth=0.6, label="log")
axes[0].plot(blocky.vp, depth, color="tab:green", label="window mean")
axes[0].plot(averaged.vp, depth, color="tab:blue", label="Backus, vertical")
axes[0].plot(averaged.vp_horizontal, depth, "--", color="tab:blue", label="horizontal")
axes[0].set_xlabel("vp (m/s)")
axes[1].plot(seismic_band.epsilon, depth, color="grey", linewidth=0.6, label="ε, log")
axes[1].plot(averaged.epsilon, depth, color="tab:blue", label="ε, Backus")
axes[1].plot(layering.epsilon, depth, ":", color="tab:blue", label="ε, layering alone")
axes[1].plot(averaged.gamma, depth, color="tab:purple", label="γ, Backus")
axes[1].set_xlabel("Thomsen parameter")
axes[0].set_ylabel("Depth (m)")
axes[0].set_ylim(2200.0, 2140.0)
for ax in axes:
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.07), frameon=False)
fig.suptitle(f"The thin beds at the base, Backus average over {window:g} m at 30 Hz")
plt.show()

# %%
# The stack is slower vertically than the mean of its velocities (by 0.4 % here) and
# 8 % faster horizontally than vertically. Its ε and γ are mostly its shales' own,
# diluted by the isotropic sands: the layering alone (the same beds made isotropic,
# dotted) adds little, sand and shale differing by 14 % in vp.
# ``synthetic(..., backus=20.0)`` makes the gather of the averaged log, and
# ``method="ruger"`` takes the Thomsen parameters of both sides of each interface into
# its coefficients.

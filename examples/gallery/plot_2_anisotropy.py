"""
Anisotropy from aligned pores
=============================

Flat pores whose short axis lies along the symmetry axis x3 soften the rock most for
waves that squeeze or shear across them: the rock becomes transversely isotropic,
slowest along x3 and fastest across it. This example draws the three phase velocities
against the angle from x3 and the Thomsen parameters against the aligned share.
"""

# %%
# The rock
# --------
# Quartz with brine, porosity 0.15, built-in scenario 4 (round pores, flatter pores and
# two crack families), half of the pore volume connected, at a seismic 50 Hz.

import matplotlib.pyplot as plt
import numpy as np

import zelvix

quartz, brine = zelvix.minerals.quartz, zelvix.fluids.brine
pores = zelvix.scenario(4)
common = {"frequency": 50.0, "connected": 0.5}

# %%
# Velocities against angle
# ------------------------
# Three aligned shares along axis 0, 91 angles along axis 1: one call of shape (3, 91).
# With nothing aligned the rock is isotropic and the angle is ignored.

angle = np.linspace(0.0, 90.0, 91)  # degrees from x3
shares = np.array([0.0, 0.5, 1.0])
r = zelvix.model(
    quartz, brine, 0.15, pores, aligned=shares[:, None], angle=angle, **common
)

fig, axes = plt.subplots(3, 1, figsize=(6.4, 8), sharex=True, layout="constrained")
names = ("qP: vp", "qSV: vsv", "SH: vsh")
for values, ax, name in zip((r.vp, r.vsv, r.vsh), axes, names, strict=True):
    for i, share in enumerate(shares):
        ax.plot(angle, values[i], label=f"aligned share {share:g}")
    ax.set_title(name)
    ax.set_xlabel("angle from the symmetry axis (degrees)")
    ax.set_xticks(range(0, 91, 15))
    ax.grid(True, alpha=0.3)
axes[0].set_ylabel("phase velocity (m/s)")
axes[0].legend(loc="upper left", bbox_to_anchor=(1.02, 1))
plt.show()

# %%
# Along the axis (angle 0) the two shear waves travel at the same speed; across it they
# split, SH being the faster. Without aligned pores there is no split at any angle:

split = r.vsh - r.vsv
print(f"everything aligned, |vsh - vsv| at 0 degrees: {abs(split[2, 0]):.1e} m/s")
print(f"everything aligned, vsh - vsv at 90 degrees:  {split[2, -1]:.1f} m/s")
print(f"nothing aligned, largest |vsh - vsv|:         {np.abs(split[0]).max():.3g} m/s")

# %%
# Phase-velocity surfaces
# -----------------------
# The same velocities in polar form, everything aligned, x3 pointing up: the P surface
# is flattened along the axis, and the qSV surface bulges between the axes.

theta = np.radians(angle)
fig, ax = plt.subplots(figsize=(6.4, 4.6), layout="constrained")
for name in ("vp", "vsv", "vsh"):
    values = getattr(r, name)[2]
    # one quadrant, mirrored to the other three
    x, z = values * np.sin(theta), values * np.cos(theta)
    line = ax.plot(x, z, label=name)[0]
    for sx, sz in ((-1, 1), (-1, -1), (1, -1)):
        ax.plot(sx * x, sz * z, color=line.get_color())
ax.set_aspect("equal")
ax.set_xlabel("across x3 (m/s)")
ax.set_ylabel("along x3 (m/s)")
ax.grid(True, alpha=0.3)
ax.legend(loc="upper right")
ax.set_title("Phase velocities, everything aligned")
plt.show()

# %%
# Thomsen parameters against the aligned share
# --------------------------------------------
# ``outputs`` restricts the call to the fields asked for. ε measures the P anisotropy, γ
# the SH anisotropy and δ the curvature of the P surface near the axis; all three are 0
# (to rounding) for an isotropic rock and grow with the aligned share.

aligned = np.linspace(0.0, 1.0, 51)
thomsen = ("epsilon", "delta", "gamma")
t = zelvix.model(quartz, brine, 0.15, pores, aligned=aligned, outputs=thomsen, **common)
print(t)

fig, ax = plt.subplots(figsize=(6, 4), layout="constrained")
for name in thomsen:
    ax.plot(aligned, getattr(t, name), label=name)
ax.set_xlabel("aligned share of the pores")
ax.set_ylabel("Thomsen parameter")
ax.grid(True, alpha=0.3)
ax.legend()
plt.show()

# sphinx_gallery_thumbnail_number = 2

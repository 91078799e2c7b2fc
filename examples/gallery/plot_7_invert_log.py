"""
Fitting the pore space to a log
===============================

A sonic log measures velocities; what a geologist wants is the rock behind them. This
example makes a synthetic log whose crack content changes with depth, adds the noise of
a sonic tool, and fits the crack fraction of every depth back with
:func:`zelvix.invert`: the estimates, their standard errors as a band around them, and
the flags that say where a fit is not to be trusted.
"""

# %%
# A synthetic well
# ----------------
# 300 m of a quartz sandstone with brine, one sample every metre. The porosity wanders
# between 0.12 and 0.24. The pore space is two families: round pores (aspect ratio 0.9)
# and cracks (aspect ratio 0.01). The cracks hold 1 % of the porosity in the intact rock
# and up to 4 % in two fractured intervals: this crack fraction is what the fit has to
# find.

import matplotlib.pyplot as plt
import numpy as np

import zelvix

depth = np.arange(2000.0, 2300.0, 1.0)  # m
porosity = 0.18 + 0.05 * np.sin(depth / 23.0) + 0.01 * np.sin(depth / 5.0)


def interval(top, base, ramp=6.0):
    """1 inside [top, base], 0 outside, with smooth edges ramp metres wide."""
    rise = 1 / (1 + np.exp(-4 * (depth - top) / ramp))
    fall = 1 / (1 + np.exp(4 * (depth - base) / ramp))
    return rise * fall


crack = 0.01 + 0.03 * interval(2060, 2110) + 0.02 * interval(2190, 2230)

quartz, brine = zelvix.minerals.quartz, zelvix.fluids.brine
aspect_ratios = [0.9, 0.01]
truth = zelvix.Pores(aspect_ratios, np.stack([1 - crack, crack], axis=-1))
frequency = 1e4  # Hz, a sonic tool

# %%
# The measured velocities
# -----------------------
# The model gives the velocities of the true rock; the "measured" log adds the noise of
# the tool: a standard deviation of 30 m/s on vp and 20 m/s on vs. These are also the
# uncertainties the fit is told, so a good fit should leave a chi-square misfit of about
# one per measurement not explained by an unknown.

true = zelvix.model(quartz, brine, porosity, truth, frequency=frequency)
rng = np.random.default_rng(7)
vp_error, vs_error = 30.0, 20.0  # m/s
vp = true.vp + rng.normal(0.0, vp_error, depth.size)
vs = true.vsv + rng.normal(0.0, vs_error, depth.size)

# %%
# The fit
# -------
# One unknown per depth, the crack fraction ``pores.fractions[1]``, bounded to
# [0, 0.08]; the porosity is taken as known (from a density or neutron log). Every depth
# is fitted on its own, all depths at once: one model call per iteration.

start = zelvix.Pores(aspect_ratios, [0.99, 0.01])
fit = zelvix.invert(
    quartz,
    brine,
    porosity,
    start,
    frequency=frequency,
    vp=vp,
    vp_error=vp_error,
    vsv=vs,
    vsv_error=vs_error,
    unknowns={"pores.fractions[1]": (0.0, 0.08)},
)
estimate = fit.estimates["pores.fractions[1]"]
error = fit.errors["pores.fractions[1]"]
print(f"depths fitted: {depth.size}, good fits: {int(fit.ok.sum())}")
print(f"median standard error of the crack fraction: {np.median(error):.4f}")
print(f"median misfit {np.median(fit.misfit):.2f}, degrees of freedom {fit.dof[0]}")

# %%
# Are the error bars honest?
# --------------------------
# With Gaussian noise a standard error is honest when about 68 % of the estimates lie
# within one error of the truth and about 95 % within two.

within_1 = np.mean(np.abs(estimate - crack) <= error)
within_2 = np.mean(np.abs(estimate - crack) <= 2 * error)
print(f"truth within one standard error: {within_1:.0%}, within two: {within_2:.0%}")

# %%
# Flags
# -----
# :attr:`Inversion.flags <zelvix.Inversion.flags>` holds the bits of
# :class:`~zelvix.FitFlag` for every depth. In this log every depth fits: no bit is set.
# A depth whose best fit lay beyond a bound would end on it with
# :attr:`~zelvix.FitFlag.AT_BOUND`; measurements in another unit than the fit assumes
# give :attr:`~zelvix.FitFlag.POOR_FIT` nearly everywhere.

for flag in zelvix.FitFlag:
    count = int(np.count_nonzero(fit.flags & flag))
    print(f"{flag.name:14s} {count} depths")

# %%
# The log
# -------
# Left, the porosity the fit was given. Middle, the measured velocities against the
# velocities of the fitted rock. Right, the fitted crack fraction with its band of one
# standard error, against the truth: the fractured intervals stand out, and the band
# widens where the cracks are few and the velocities barely feel them. Depths with a
# flag are marked.

fig, axes = plt.subplots(1, 3, figsize=(6.7, 7), sharey=True, layout="constrained")
axes[0].plot(porosity, depth, color="tab:blue")
axes[0].set_xlabel("porosity")
axes[0].set_ylabel("depth (m)")

axes[1].plot(vp, depth, ".", color="tab:gray", markersize=3, label="measured")
axes[1].plot(fit.fitted.vp, depth, color="tab:red", label="fitted")
axes[1].plot(vs, depth, ".", color="tab:gray", markersize=3)
axes[1].plot(fit.fitted.vsv, depth, color="tab:red")
axes[1].set_xlabel("vs and vp (m/s)")
axes[1].legend(loc="upper center", bbox_to_anchor=(0.5, -0.07), ncol=1, frameon=False)

ax = axes[2]
ax.fill_betweenx(
    depth,
    estimate - error,
    estimate + error,
    color="tab:orange",
    alpha=0.35,
    linewidth=0,
    label="± one standard error",
)
ax.plot(estimate, depth, color="tab:orange", label="fitted")
ax.plot(crack, depth, color="black", linestyle="--", label="true")
flagged = fit.flags != 0
if flagged.any():
    ax.plot(estimate[flagged], depth[flagged], "x", color="tab:purple", label="flagged")
ax.set_xlabel("crack fraction of the porosity")
ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.07), ncol=1, frameon=False)
ax.invert_yaxis()
for ax in axes:
    ax.grid(True, alpha=0.3)
fig.suptitle("The crack fraction of every depth from vp and vs")
plt.show()

# %%
# More measurements narrow the band: with some pores connected the dispersion depends
# on the crack shape, and velocities at several frequencies, given along a last axis
# with ``measurement_axis=True``, pin down both the fraction and the aspect ratio of the
# cracks (see :doc:`/guide/invert`). On the command line the same fit is
# ``zelvix invert`` (see :doc:`/guide/cli`).

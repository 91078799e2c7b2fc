"""
Dispersion and attenuation
==========================

A clean brine sandstone whose pores are partly connected: velocity and attenuation 1/Q
against frequency, from the relaxed rock at low frequency to the unrelaxed rock at high
frequency. Then what the Darcy term of the flow model adds, and the Kramers–Kronig check
that tells the two apart.
"""

# %%
# The rock
# --------
# Quartz with brine, porosity 0.22, and three pore families: round pores holding most of
# the porosity, flatter pores, and a few thin cracks. The rock's permeability is 800 mD,
# the brine's viscosity 0.5 cP.

import matplotlib.pyplot as plt
import numpy as np

import zelvix
from zelvix.units import GPa, cP, mD

quartz = zelvix.minerals.quartz
brine = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
pores = zelvix.Pores(aspect_ratios=[0.5, 0.05, 0.002], fractions=[0.9, 0.098, 0.002])
porosity, permeability = 0.22, 800 * mD

# %%
# One call for three connected shares and 201 frequencies
# -------------------------------------------------------
# The connected shares go along axis 0 and the frequencies along axis 1: they broadcast
# to the sample shape (3, 201), and every field of the result has that shape.

frequency = np.logspace(-2, 8, 201)  # Hz
shares = np.array([0.0, 0.5, 1.0])
r = zelvix.model(
    quartz,
    brine,
    porosity,
    pores,
    permeability=permeability,
    frequency=frequency,
    connected=shares[:, None],
)
print(r.vp.shape, r.inv_q_p.shape)

# %%
# With nothing connected the fluid is trapped in every pore: the rock is stiff at every
# frequency and loses nothing (1/Q is exactly 0). With connected pores the fluid has
# time to flow between pores of different shapes at low frequency and the rock is
# softer; at high frequency the flow falls behind the wave, the velocities climb to the
# unrelaxed values and the loss peaks where they climb fastest. The thin cracks relax
# first (the lower of the two humps), the flatter pores next.

fig, axes = plt.subplots(2, 2, figsize=(6.7, 5.4), sharex=True, layout="constrained")
for i, share in enumerate(shares):
    label = f"connected share {share:g}"
    axes[0, 0].semilogx(frequency, r.vp[i], label=label)
    axes[0, 1].semilogx(frequency, r.vsv[i], label=label)
    axes[1, 0].semilogx(frequency, r.inv_q_p[i], label=label)
    axes[1, 1].semilogx(frequency, r.inv_q_sv[i], label=label)
axes[0, 0].set_ylabel("vp (m/s)")
axes[0, 1].set_ylabel("vs (m/s)")
axes[1, 0].set_ylabel("1/Q of the P wave")
axes[1, 1].set_ylabel("1/Q of the S wave")
for ax in axes[1]:
    ax.set_xlabel("frequency (Hz)")
for ax in axes.flat:
    ax.grid(True, alpha=0.3)
# One legend under the panels: inside one, it would hide the step of a curve.
fig.legend(*axes[0, 0].get_legend_handles_labels(), loc="outside lower center", ncol=3)
fig.suptitle("Quartz and brine, porosity 0.22: dispersion and attenuation")
plt.show()

# %%
# Between the limits
# ------------------
# At the ends of the frequency range the rock sits on its two flow limits. With
# everything connected, the velocity at 1e-2 Hz is the relaxed one; at 1e8 Hz it has
# reached the rock with nothing connected.

print(f"vp, everything connected: {r.vp[2, 0]:.1f} m/s at 1e-2 Hz")
print(f"                           {r.vp[2, -1]:.1f} m/s at 1e8 Hz")
print(f"vp, nothing connected:    {r.vp[0, 0]:.1f} m/s at every frequency")

# %%
# The Darcy term
# --------------
# With a permeability :math:`\kappa` above 0 the flow model adds a Darcy term,
# :math:`(\omega/V_s^2)\,(\kappa/\eta)\,K_f` (angular frequency :math:`\omega`, shear
# velocity of the mineral :math:`V_s`, viscosity :math:`\eta` and bulk modulus
# :math:`K_f` of the fluid), to the coupling of the connected pores. It grows with
# frequency and adds loss that the dispersion does not mirror; with a mobile enough
# fluid the P modulus dips below its relaxed value before it rises. Shear waves do not
# see it.
#
# The permeabilities go along axis 0: the permeability broadcasts like every other
# input.

permeabilities = np.array([0.0, 800.0, 8000.0]) * mD
d = zelvix.model(
    quartz,
    brine,
    porosity,
    pores,
    permeability=permeabilities[:, None],
    frequency=frequency,
    connected=1.0,
)

fig, axes = plt.subplots(2, 1, figsize=(6.2, 6), sharex=True, layout="constrained")
for i, k in enumerate(permeabilities):
    axes[0].semilogx(frequency, d.vp[i], label=f"{k / mD:g} mD")
    axes[1].semilogx(frequency, d.inv_q_p[i], label=f"{k / mD:g} mD")
axes[0].set_ylabel("vp (m/s)")
axes[1].set_ylabel("1/Q of the P wave")
axes[1].set_xlabel("frequency (Hz)")
for ax in axes:
    ax.grid(True, alpha=0.3)
handles = axes[0].get_legend_handles_labels()
fig.legend(*handles, title="permeability", loc="outside lower center", ncol=3)
fig.suptitle("Everything connected: the Darcy term at three permeabilities")
plt.show()

# %%
# Kramers–Kronig
# --------------
# Without the Darcy term the model is a sum of relaxations, and loss and dispersion are
# tied (see :ref:`the theory <theory-kramers-kronig>`): the step of :math:`\Re C_{33}`
# between low and high frequency equals
# :math:`\frac{2}{\pi}\int \Im C_{33}\,\d(\ln\omega)`. The stiffness over a wide band
# of frequencies gives both sides of the relation. With the Darcy term the integral of
# the loss is far larger than the step.

wide = np.logspace(-6, 16, 2201)  # Hz, far past both relaxations


def kramers_kronig_ratio(permeability):
    """(2/π) ∫ Im C33 d(ln ω) over the step of Re C33."""
    kw = {"frequency": wide, "connected": 1.0, "outputs": "stiffness"}
    r = zelvix.model(quartz, brine, porosity, pores, permeability=permeability, **kw)
    c33 = r.stiffness[:, 2, 2]
    step = c33.real[-1] - c33.real[0]
    integral = 2 / np.pi * np.trapezoid(c33.imag, np.log(2 * np.pi * wide))
    return integral / step


for k in (0.0, 800 * mD):
    ratio = kramers_kronig_ratio(k)
    print(f"permeability {k / mD:4g} mD: Kramers–Kronig integral / step = {ratio:.6f}")

# %%
# At zero permeability the ratio is 1 to the accuracy of the trapezoid sum; at 800 mD
# the loss is almost twice what the dispersion accounts for. The project's tests hold
# the first to 3e-11 with a finer integration. See :doc:`/guide/attenuation` for what
# the term is and when it matters.

"""
Fluid substitution against Gassmann
===================================

At low frequency the fluid of connected pores has all the time it needs to even out its
pressure, and the saturated rock follows Gassmann's relation from its dry frame. This
example swaps brine for oil and gas in a sandstone, at 1e-9 Hz with every pore
connected, and holds the model against Gassmann's closed form written out below.
"""

# %%
# Gassmann's relation
# -------------------
# For a rock of one mineral (bulk modulus :math:`K_0`), dry-frame moduli
# :math:`K_\text{dry}` and :math:`\mu_\text{dry}`, porosity :math:`\phi` and a fluid of
# bulk modulus :math:`K_f`, the saturated moduli are
#
# .. math::
#
#    K_\text{sat} = K_\text{dry} + \frac{(1 - K_\text{dry}/K_0)^2}
#                   {\phi/K_f + (1 - \phi)/K_0 - K_\text{dry}/K_0^2},
#    \qquad \mu_\text{sat} = \mu_\text{dry},
#
# and the density is the volume average :math:`(1 - \phi)\rho_0 + \phi\rho_f`. The
# relation needs only the dry frame, not how the pores look; the model supplies the
# frame: the same pores filled with nothing (a fluid of bulk modulus and density 0).

import dataclasses

import matplotlib.pyplot as plt
import numpy as np

import zelvix


def gassmann(k_dry, k0, kf, phi):
    """Gassmann's saturated bulk modulus of a one-mineral rock from its dry frame."""
    return k_dry + (1 - k_dry / k0) ** 2 / (phi / kf + (1 - phi) / k0 - k_dry / k0**2)


def isotropic_moduli(stiffness):
    """Bulk and shear modulus (Pa) of an isotropic Voigt stiffness (its real part)."""
    c = np.real(stiffness)
    mu = c[..., 3, 3]
    return c[..., 0, 0] - 4 / 3 * mu, mu


# %%
# The rock and its dry frame
# --------------------------
# Quartz, built-in scenario 2 (rounded pores holding 85 % of the porosity, flat pores of
# aspect ratio 0.027 the rest), porosities from 0.02 to 0.35. The frame is the rock with
# empty pores; nothing is connected, so nothing flows.

quartz = zelvix.minerals.quartz
pores = zelvix.scenario(2)
phi = np.linspace(0.02, 0.35, 34)
empty = dataclasses.replace(zelvix.fluids.brine, bulk_modulus=0.0, density=0.0)

dry = zelvix.model(quartz, empty, phi, pores, frequency=50.0, connected=0.0)
k_dry, mu_dry = isotropic_moduli(dry.stiffness)
k0, rho0 = float(quartz.bulk_modulus), float(quartz.density)

# %%
# Three fluids, low frequency, everything connected
# -------------------------------------------------
# The presets of :mod:`zelvix.fluids` in turn. At 1e-9 Hz every relaxation of the flow
# is complete: the model should be Gassmann's rock.

RELAXED = 1e-9  # Hz
fluids = {name: getattr(zelvix.fluids, name) for name in ("brine", "oil", "gas")}
model, closed = {}, {}
print("largest relative difference from Gassmann's rock:")
for name, fluid in fluids.items():
    kf, rhof = float(fluid.bulk_modulus), float(fluid.density)
    r = zelvix.model(quartz, fluid, phi, pores, frequency=RELAXED, connected=1.0)
    rho = (1 - phi) * rho0 + phi * rhof
    k_sat = gassmann(k_dry, k0, kf, phi)
    model[name] = r
    closed[name] = (np.sqrt((k_sat + 4 / 3 * mu_dry) / rho), np.sqrt(mu_dry / rho), rho)
    differences = [
        np.max(np.abs(r.vp / closed[name][0] - 1)),
        np.max(np.abs(r.vsv / closed[name][1] - 1)),
        np.max(np.abs(r.density / closed[name][2] - 1)),
    ]
    vp, vs, density = differences
    print(f"{name:5s}: vp {vp:.1e}, vs {vs:.1e}, density {density:.1e}")

# %%
# The differences are rounding: the model's low-frequency limit is Gassmann's relation
# applied to its own dry frame.

fig, axes = plt.subplots(1, 2, figsize=(6.7, 4.2), layout="constrained")
for name in fluids:
    vp, vs, _ = closed[name]
    line = axes[0].plot(phi, vp, label=f"{name}, Gassmann")[0]
    colour = line.get_color()
    label = f"{name}, zelvix.model"
    axes[0].plot(phi, model[name].vp, "o", ms=3, color=colour, label=label)
    axes[1].plot(phi, vs, color=colour)
    axes[1].plot(phi, model[name].vsv, "o", ms=3, color=colour)
axes[0].plot(phi, dry.vp, "--", color="grey", label="dry frame")
axes[1].plot(phi, dry.vsv, "--", color="grey")
axes[0].set_ylabel("vp (m/s)")
axes[1].set_ylabel("vs (m/s)")
for ax in axes:
    ax.set_xlabel("porosity")
    ax.grid(True, alpha=0.3)
fig.legend(*axes[0].get_legend_handles_labels(), loc="outside lower center", ncol=3)
fig.suptitle("Quartz, scenario 2, everything connected at 1e-9 Hz")
plt.show()

# %%
# Brine to gas
# ------------
# The usual fluid-substitution question: what happens to a brine sand's velocities when
# gas replaces the brine? The P velocity drops, the S velocity rises a little (shear
# does not feel the fluid, but the rock gets lighter), and vp/vs falls, which is what
# gas indicators look for. How much vp drops depends on the frame: the softer the dry
# frame, the more the fluid's stiffness counts. In a stiff frame of round pores only,
# the lighter gas rock can even be the faster one.

i = int(np.argmin(np.abs(phi - 0.25)))
for name in ("brine", "gas"):
    r = model[name]
    vp, vs, rho = r.vp[i], r.vsv[i], r.density[i]
    print(
        f"porosity {phi[i]:.2f}, {name:5s}: vp {vp:6.1f} m/s, vs {vs:6.1f} m/s, "
        f"rho {rho:6.1f} kg/m3, vp/vs {vp / vs:.3f}"
    )

# %%
# Gassmann is the low-frequency limit only
# ----------------------------------------
# At higher frequency the fluid cannot follow the wave and the rock stiffens above
# Gassmann's prediction, up to the unrelaxed rock (as if nothing were connected). Where
# that happens depends on the pores: thin cracks relax at lower frequencies than round
# pores. Scenario 2, whose flattest pores have an aspect ratio of 0.027, stays on
# Gassmann up to about 100 kHz; scenario 4, with cracks of aspect ratio 0.001, leaves it
# near 10 kHz. Seismic frequencies see Gassmann's rock in both, ultrasonic core
# measurements at 1 MHz a stiffer one.


def gassmann_vp(pores, phi, fluid):
    """P velocity of Gassmann's rock on the model's dry frame of these pores."""
    dry = zelvix.model(quartz, empty, phi, pores, frequency=50.0, connected=0.0)
    k_dry, mu_dry = isotropic_moduli(dry.stiffness)
    kf, rhof = float(fluid.bulk_modulus), float(fluid.density)
    rho = (1 - phi) * rho0 + phi * rhof
    return np.sqrt((gassmann(k_dry, k0, kf, phi) + 4 / 3 * mu_dry) / rho)


frequency = np.logspace(-2, 8, 121)
brine = zelvix.fluids.brine
fig, ax = plt.subplots(figsize=(6.4, 4), layout="constrained")
for k in (2, 4):
    rock = zelvix.scenario(k)
    r = zelvix.model(quartz, brine, 0.25, rock, frequency=frequency, connected=1.0)
    ax.semilogx(frequency, r.vp / gassmann_vp(rock, 0.25, brine), label=f"scenario {k}")
ax.axhline(1.0, color="black", ls=":", label="Gassmann")
# The bands of the measurements, named above the frame where no curve runs.
for f, what in ((50.0, "seismic"), (1e4, "sonic log"), (1e6, "ultrasonic")):
    ax.axvline(f, color="grey", alpha=0.4)
    above = ax.get_xaxis_transform()
    ax.text(f, 1.02, what, transform=above, ha="center", va="bottom", color="grey")
ax.set_xlabel("frequency (Hz)")
ax.set_ylabel("vp / vp of Gassmann's rock")
ax.set_title("Brine, porosity 0.25, everything connected", pad=22)
ax.grid(True, alpha=0.3)
ax.legend(loc="center left")
plt.show()

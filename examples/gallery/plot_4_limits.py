"""
The limits the model honours
============================

Three closed forms fence the model in, and it meets each of them where it must:

* spherical pores, nothing connected: the Hashin–Shtrikman upper bound of mineral and
  fluid;
* everything connected, far below every relaxation: Gassmann's relation on the model's
  own dry rock;
* everything connected, far above every relaxation: the unrelaxed rock, as stiff as the
  one with nothing connected.

Every closed form is written out in this example; nothing is taken from the model but
the numbers being checked.
"""

# %%
# The closed forms
# ----------------
# For a host of bulk and shear moduli :math:`K_0` and :math:`\mu_0` holding a volume
# fraction :math:`\phi` of a fluid of bulk modulus :math:`K_f` (and no shear stiffness),
# the Hashin–Shtrikman upper bounds are
#
# .. math::
#
#    K_{HS+} = K_0 + \frac{\phi}{1/(K_f - K_0) + (1 - \phi)/(K_0 + \frac43\mu_0)},
#
#    \mu_{HS+} = \mu_0 + \frac{\phi}{-1/\mu_0
#                + 2(1 - \phi)(K_0 + 2\mu_0)/\big(5\mu_0(K_0 + \frac43\mu_0)\big)},
#
# with the host as the continuous phase around coated spheres, and the lower bound, with
# the fluid around the grains, is the suspension:
# :math:`K_{HS-} = 1/\big(\phi/K_f + (1 - \phi)/K_0\big)`, :math:`\mu_{HS-} = 0`.
# Gassmann's relation takes a dry frame (:math:`K_\text{dry}`, :math:`\mu_\text{dry}`)
# to the saturated rock:
#
# .. math::
#
#    K_\text{sat} = K_\text{dry} + \frac{(1 - K_\text{dry}/K_0)^2}
#                   {\phi/K_f + (1 - \phi)/K_0 - K_\text{dry}/K_0^2},
#    \qquad \mu_\text{sat} = \mu_\text{dry}.

import dataclasses

import matplotlib.pyplot as plt
import numpy as np

import zelvix


def hashin_shtrikman_upper(k0, mu0, kf, phi):
    k = k0 + phi / (1 / (kf - k0) + (1 - phi) / (k0 + 4 / 3 * mu0))
    z = 2 * (1 - phi) * (k0 + 2 * mu0) / (5 * mu0 * (k0 + 4 / 3 * mu0))
    mu = mu0 + phi / (-1 / mu0 + z)
    return k, mu


def suspension(k0, kf, phi):
    """Hashin–Shtrikman lower bound of a solid and a fluid: the Reuss average."""
    return 1 / (phi / kf + (1 - phi) / k0)


def gassmann(k_dry, k0, kf, phi):
    return k_dry + (1 - k_dry / k0) ** 2 / (phi / kf + (1 - phi) / k0 - k_dry / k0**2)


def isotropic_moduli(stiffness):
    """Bulk and shear modulus (Pa) of an isotropic Voigt stiffness (its real part)."""
    c = np.real(stiffness)
    mu = c[..., 3, 3]
    return c[..., 0, 0] - 4 / 3 * mu, mu


quartz, brine = zelvix.minerals.quartz, zelvix.fluids.brine
k0, mu0 = float(quartz.bulk_modulus), float(quartz.shear_modulus)
rho0 = float(quartz.density)
kf, rhof = float(brine.bulk_modulus), float(brine.density)
phi = np.linspace(0.02, 0.40, 20)
rho = (1 - phi) * rho0 + phi * rhof

# %%
# Spheres against the upper bound
# -------------------------------
# Isolated spherical pores, spread evenly, are the coated-sphere geometry of the upper
# bound.

spheres = zelvix.Pores(aspect_ratios=[1.0], fractions=[1.0])
r = zelvix.model(quartz, brine, phi, spheres, frequency=50.0, connected=0.0)
k, mu = isotropic_moduli(r.stiffness)
k_hs, mu_hs = hashin_shtrikman_upper(k0, mu0, kf, phi)


def largest(model, limit):
    """Largest relative difference |model / limit - 1|."""
    return np.max(np.abs(model / limit - 1))


print(f"spheres against Hashin–Shtrikman:  K {largest(k, k_hs):.1e}")
print(f"                                   mu {largest(mu, mu_hs):.1e}")

# %%
# The two flow limits
# -------------------
# Built-in scenario 3 (round pores, flatter pores, cracks), everything connected. At
# 1e-9 Hz the pore pressure is even everywhere: Gassmann on the model's dry rock (the
# same pores, empty). At 1e20 Hz no fluid moves in a wave period: the rock with nothing
# connected.

pores = zelvix.scenario(3)
empty = dataclasses.replace(brine, bulk_modulus=0.0, density=0.0)
dry = zelvix.model(quartz, empty, phi, pores, frequency=50.0, connected=0.0)
k_dry, mu_dry = isotropic_moduli(dry.stiffness)
vp_gassmann = np.sqrt((gassmann(k_dry, k0, kf, phi) + 4 / 3 * mu_dry) / rho)

frequencies = np.array([1e-9, 1e6, 1e20])[:, None]  # relaxed, in between, unrelaxed
flow = zelvix.model(quartz, brine, phi, pores, frequency=frequencies, connected=1.0)
isolated = zelvix.model(quartz, brine, phi, pores, frequency=50.0, connected=0.0)
print(f"1e-9 Hz against Gassmann:          vp {largest(flow.vp[0], vp_gassmann):.1e}")
print(f"1e20 Hz against nothing connected: vp {largest(flow.vp[2], isolated.vp):.1e}")

# %%
# The picture
# -----------
# Left: the model's spheres on the bound. Right: P velocity against porosity for
# scenario 3, between the bounds, with the relaxed rock on Gassmann, the unrelaxed rock
# on the isolated one, and the rock at 1 MHz between them.

vp_upper = np.sqrt((k_hs + 4 / 3 * mu_hs) / rho)
vp_lower = np.sqrt(suspension(k0, kf, phi) / rho)

fig, axes = plt.subplots(1, 2, figsize=(6.7, 6), layout="constrained")
ax = axes[0]
ax.plot(phi, k_hs / 1e9, color="tab:blue", label="K, Hashin–Shtrikman upper bound")
ax.plot(phi, k / 1e9, "o", ms=4, color="tab:blue", label="K, zelvix.model")
ax.plot(phi, mu_hs / 1e9, color="tab:orange", label="μ, Hashin–Shtrikman upper bound")
ax.plot(phi, mu / 1e9, "o", ms=4, color="tab:orange", label="μ, zelvix.model")
ax.set_ylabel("modulus (GPa)")
ax.set_title("Isolated spherical pores")

ax = axes[1]
ax.plot(phi, vp_upper, color="black", label="Hashin–Shtrikman upper bound")
ax.plot(phi, isolated.vp, color="tab:red", label="nothing connected (unrelaxed limit)")
ax.plot(phi, flow.vp[2], "o", ms=4, color="tab:red", label="all connected, 1e20 Hz")
ax.plot(phi, flow.vp[1], "s", ms=4, color="tab:purple", label="all connected, 1 MHz")
label = "Gassmann on the dry rock (relaxed limit)"
ax.plot(phi, vp_gassmann, color="tab:green", label=label)
ax.plot(phi, flow.vp[0], "o", ms=4, color="tab:green", label="all connected, 1e-9 Hz")
ax.plot(phi, vp_lower, color="grey", ls="--", label="Hashin–Shtrikman lower bound")
ax.set_ylabel("vp (m/s)")
ax.set_title("Scenario 3 between its limits")
for ax in axes:
    ax.set_xlabel("porosity")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.12), frameon=False)
fig.suptitle("Quartz and brine")
plt.show()

# %%
# Every P velocity of the model lies between the bounds, and the frequency moves it from
# one flow limit to the other:

inside = np.all((vp_lower <= flow.vp) & (flow.vp <= vp_upper))
ordered = np.all((flow.vp[0] <= flow.vp[1]) & (flow.vp[1] <= flow.vp[2]))
print(f"between the Hashin–Shtrikman bounds: {inside}")
print(f"relaxed <= 1 MHz <= unrelaxed: {ordered}")

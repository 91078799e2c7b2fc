"""
A well log through the command line
===================================

The ``zelvix`` command runs the model on every depth of a LAS file and writes the log
back with velocities, density, Thomsen parameters and attenuation. This example writes a
small synthetic log with lasio, runs ``python -m zelvix run`` on it twice, once with
brine in every pore and once with the fluids the well holds (gas in the upper sands),
and plots the logs it wrote. It needs the ``files`` extra (see :ref:`extras`).
"""

# %%
# A synthetic log
# ---------------
# 200 m of a sand–shale sequence, one sample every 0.5 m: a clay volume VCL, a porosity
# PHIT that is high in the clean sands and low in the shales, and the host mineral of
# each depth as a Voigt–Reuss–Hill mixture of quartz and clay (K0, MU0, RHO0, in SI).
# The sands above a gas–water contact at 1600 m hold gas, everything else brine: the
# fluid's bulk modulus, density and viscosity at each depth are the curves KF, RHOF and
# VISC. A gamma-ray curve GR goes along; the command copies every input curve to its
# output unchanged.

import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import lasio
import matplotlib.pyplot as plt
import numpy as np

import zelvix

depth = np.arange(1500.0, 1700.0, 0.5)  # m
rng = np.random.default_rng(3)
# Blocky sands and shales, smoothed over a couple of metres, with some noise.
layers = np.where(np.sin(depth / 9.0) + 0.6 * np.sin(depth / 3.7) > 0.2, 0.1, 0.8)
smooth = np.convolve(layers, np.ones(5) / 5, mode="same")
smooth[:2], smooth[-2:] = smooth[2], smooth[-3]  # the ends of the smoothing window
vcl = np.clip(smooth + rng.normal(0, 0.03, depth.size), 0.0, 1.0)
phit = np.clip(0.30 - 0.22 * vcl + rng.normal(0, 0.01, depth.size), 0.03, 0.35)
gr = 20.0 + 110.0 * vcl  # API units


def vrh(a, b, share_b):
    """Voigt-Reuss-Hill average of two moduli, share_b of the second."""
    voigt = (1 - share_b) * a + share_b * b
    reuss = 1 / ((1 - share_b) / a + share_b / b)
    return (voigt + reuss) / 2


quartz, clay = zelvix.minerals.quartz, zelvix.minerals.clay
k0 = vrh(float(quartz.bulk_modulus), float(clay.bulk_modulus), vcl)
mu0 = vrh(float(quartz.shear_modulus), float(clay.shear_modulus), vcl)
rho0 = (1 - vcl) * float(quartz.density) + vcl * float(clay.density)

gas_zone = (depth < 1600.0) & (vcl < 0.4)
brine, gas = zelvix.fluids.brine, zelvix.fluids.gas
kf = np.where(gas_zone, float(gas.bulk_modulus), float(brine.bulk_modulus))
rhof = np.where(gas_zone, float(gas.density), float(brine.density))
visc = np.where(gas_zone, float(gas.viscosity), float(brine.viscosity))

las = lasio.LASFile()
las.well["WELL"].value = "SYNTHETIC-1"
curves = [
    ("DEPT", depth, "M", "measured depth"),
    ("GR", gr, "API", "gamma ray"),
    ("VCL", vcl, "V/V", "clay volume"),
    ("PHIT", phit, "V/V", "total porosity"),
    ("K0", k0, "PA", "host mineral bulk modulus"),
    ("MU0", mu0, "PA", "host mineral shear modulus"),
    ("RHO0", rho0, "KG/M3", "host mineral density"),
    ("KF", kf, "PA", "pore fluid bulk modulus"),
    ("RHOF", rhof, "KG/M3", "pore fluid density"),
    ("VISC", visc, "PA.S", "pore fluid viscosity"),
]
for mnemonic, values, unit, description in curves:
    las.append_curve(mnemonic, values, unit=unit, descr=description)

folder = Path(tempfile.mkdtemp(prefix="zelvix-las-"))
well = folder / "well.las"
las.write(str(well), version=2.0)
# The curve section and the first three depths of the file:
lines = well.read_text().splitlines()
start = next(i for i, line in enumerate(lines) if line.startswith("~C"))
data = next(i for i, line in enumerate(lines) if line.startswith("~A"))
print("\n".join(lines[start : start + len(curves) + 1] + lines[data : data + 4]))

# %%
# The command
# -----------
# The curves do not carry the input names of the command, so ``--map`` says which curve
# is which input. The permeability, which the log lacks, comes from ``--set`` in m². The
# pores are built-in scenario 2 (rounded pores and flat pores of aspect ratio 0.027)
# with half of the pore volume connected, at the 10 kHz of a sonic tool.
#
# The first run takes the fluid from a preset, ``--fluid brine`` (bulk modulus, density
# and viscosity), for every depth; the second reads the well's own fluid curves.

ROCK = shlex.split("""
    --map porosity=PHIT --map mineral_bulk_modulus=K0
    --map mineral_shear_modulus=MU0 --map mineral_density=RHO0
    --set permeability=2e-13 --scenario 2 --connected 0.5 --frequency 10000
""")
IN_SITU = shlex.split("""
    --map fluid_bulk_modulus=KF --map fluid_density=RHOF --map viscosity=VISC
""")

ZELVIX = [sys.executable, "-m", "zelvix"]


def zelvix_run(output, *options):
    """Runs the command on the well and reads the LAS file it writes."""
    command = [*ZELVIX, "run", str(well), "-o", str(output), *options]
    shown = " ".join(command[3:]).replace(str(folder) + "/", "")
    print(f"$ python -m zelvix {shown}")
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    print(f"exit status {done.returncode}", done.stderr.strip())
    done.check_returncode()
    return lasio.read(str(output))


wet = zelvix_run(folder / "well_brine.las", *ROCK, "--fluid", "brine")
in_situ = zelvix_run(folder / "well_in_situ.las", *ROCK, *IN_SITU)
print(in_situ.curves)

# %%
# The output keeps the well header and every input curve, and adds ``Z_VP``, ``Z_VSV``,
# ``Z_VSH``, ``Z_DENSITY``, the Thomsen parameters and the three 1/Q with their units
# (``Z_`` keeps them apart from a log's own curves, such as ``VSH``, the shale volume).
# Nothing is aligned here, so the rock is isotropic and vsv equals vsh.
#
# The logs
# --------
# In the gas sands the P velocity drops by hundreds of metres per second, the S velocity
# rises a little as the rock gets lighter, and vp/vs falls: the signature a geophysicist
# looks for on a sonic log. Below the contact and in the shales the two runs agree to
# the last digit.

change = in_situ["Z_VP"] - wet["Z_VP"]
print(f"vp in situ minus vp with brine, gas sands: {change[gas_zone].mean():.0f} m/s")
print(f"largest change elsewhere: {np.abs(change[~gas_zone]).max():.1f} m/s")

fig, axes = plt.subplots(1, 5, figsize=(6.7, 6.5), sharey=True, layout="constrained")
axes[0].plot(wet["GR"], depth, color="tab:green")
axes[0].set_xlabel("GR (API)")
axes[1].plot(wet["PHIT"], depth, color="tab:blue")
axes[1].set_xlabel("PHIT")
for log, name in ((wet, "brine everywhere"), (in_situ, "in situ: gas above 1600 m")):
    axes[2].plot(log["Z_VP"], depth, label=name)
    axes[3].plot(log["Z_VSV"], depth, label=name)
    axes[4].plot(log["Z_VP"] / log["Z_VSV"], depth, label=name)
axes[2].set_xlabel("vp (m/s)")
axes[3].set_xlabel("vs (m/s)")
axes[4].set_xlabel("vp / vs")
axes[0].set_ylabel("depth (m)")
axes[0].invert_yaxis()
for ax in axes:
    ax.grid(True, alpha=0.3)
    ax.fill_betweenx(
        depth,
        0,
        1,
        where=gas_zone,
        color="gold",
        alpha=0.3,
        transform=ax.get_yaxis_transform(),
        label="gas sand",
    )
fig.legend(*axes[2].get_legend_handles_labels(), loc="outside lower center", ncol=3)
fig.suptitle("SYNTHETIC-1 through zelvix run: scenario 2, half connected, 10 kHz")
plt.show()

# %%
# Errors name the place
# ---------------------
# A depth whose porosity is out of range stops the run with exit status 1 and one line
# naming the file, the depth and the curve; no output file is left behind.

las["PHIT"][10] = 1.2
bad = folder / "bad.las"
las.write(str(bad), version=2.0)
out = folder / "bad_out.las"
command = [*ZELVIX, "run", str(bad), "-o", str(out), *ROCK, "--fluid", "brine"]
done = subprocess.run(command, capture_output=True, text=True, check=False)
message = done.stderr.strip().replace(str(folder) + "/", "")
print(f"exit status {done.returncode}: {message}")
print("output written:", out.exists())

# %%
# The temporary folder goes at the end.

shutil.rmtree(folder)

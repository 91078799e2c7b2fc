"""
A run on a Dask cluster
=======================

:func:`zelvix.model` takes dask arrays as well as NumPy arrays. The result's fields are
then dask arrays chunked like the samples, and the compiled engine runs once per block
on the worker that holds it. This example starts a small cluster inside this process,
models a million porosities in blocks, reduces them to a histogram and a few statistics
without ever holding the whole result, and shuts the cluster down.
"""

# %%
# A cluster
# ---------
# ``LocalCluster(processes=False)`` runs the scheduler and two single-threaded workers
# as threads of this process: nothing to install or start, no port opened. Each worker
# runs one block at a time on one engine thread (``threads=1``), so the cluster uses two
# cores.
#
# On a real cluster, start ``dask scheduler`` on one machine and ``dask worker
# tcp://SCHEDULER:8786`` on each of the others (every worker needs zelvix installed for
# the same Python), then connect with ``Client("tcp://SCHEDULER:8786")`` instead: the
# rest of this example does not change. See :doc:`/guide/dask`.

import dask
import dask.array as da
import matplotlib.pyplot as plt
import numpy as np
from dask.distributed import Client, LocalCluster

import zelvix
from zelvix.units import mD

cluster = LocalCluster(
    processes=False, n_workers=2, threads_per_worker=1, dashboard_address=None
)
client = Client(cluster)
print(f"{len(client.scheduler_info()['workers'])} workers")

# %%
# A million porosities
# --------------------
# The porosities are made on the workers, block by block: a seeded random field around
# 0.18, kept within 0.02–0.35, in ten blocks of 10⁵ samples (scheduling takes about 10 %
# of the time at 10⁵ samples per block, about 3 % at 10⁶: see :doc:`/guide/dask`).
# Mineral, fluid and pores are the same for every sample and stay scalars: the engine
# reads them where they lie.

n, block = 1_000_000, 100_000
rng = da.random.default_rng(7)
porosity = da.clip(rng.normal(0.18, 0.05, size=n, chunks=block), 0.02, 0.35)
brine = zelvix.Fluid(bulk_modulus=2.6e9, density=1030.0, viscosity=0.5e-3)

r = zelvix.model(
    zelvix.minerals.quartz,
    brine,
    porosity,
    zelvix.scenario(3),
    permeability=500 * mD,
    frequency=50.0,
    connected=0.5,
    threads=1,
    outputs=("vp", "vsv", "density"),
)
print(r)
print(r.vp)

# %%
# Nothing has run yet: ``r.vp`` is a dask array with one block per porosity block.
# Compute what you need in one ``dask.compute`` call, so that each block's engine call
# serves every field: here a histogram of vp, the mean vp/vs and the range of the
# density. Only these small results come back to the client.

edges = np.linspace(4000.0, 6000.0, 201)  # m/s, 10 m/s bins over the whole range
counts, _ = da.histogram(r.vp, bins=edges)
ratio = (r.vp / r.vsv).mean()
lightest, heaviest = r.density.min(), r.density.max()
counts, ratio, lightest, heaviest = dask.compute(counts, ratio, lightest, heaviest)
print(f"mean vp/vs {ratio:.4f}")
print(f"density from {lightest:.1f} to {heaviest:.1f} kg/m3")
print(f"{counts.sum():,} samples binned")

# %%
# The same numbers as in memory
# -----------------------------
# Each block runs through the same engine as an in-memory call: the numbers are equal to
# the last bit. One block is enough to see it.

first = porosity.blocks[0].compute()
in_memory = zelvix.model(
    zelvix.minerals.quartz,
    brine,
    first,
    zelvix.scenario(3),
    permeability=500 * mD,
    frequency=50.0,
    connected=0.5,
    outputs="vp",
)
same = np.array_equal(r.vp.blocks[0].compute(), in_memory.vp)
print("first block equal to the in-memory call:", same)

fig, ax = plt.subplots(figsize=(6.4, 4), layout="constrained")
ax.stairs(counts, edges, fill=True, alpha=0.6)
ax.set_xlabel("vp (m/s)")
ax.set_ylabel("samples per bin")
ax.set_title(f"{n:,} samples of quartz and brine, scenario 3, in {n // block} blocks")
ax.grid(True, alpha=0.3)
plt.show()

# %%
# Without a cluster
# -----------------
# Dask arrays do not need a cluster: without a client, ``dask.compute`` runs the blocks
# on the threaded scheduler of this process, which is already a way to compute more
# samples than memory holds. Here with the scheduler chosen explicitly, after the client
# is closed.

client.close()
cluster.close()

with dask.config.set(scheduler="threads"):
    vp_mean = r.vp.mean().compute()
print(f"mean vp on the threaded scheduler: {vp_mean:.2f} m/s")

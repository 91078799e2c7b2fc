"""zelvix run on a Zarr cube, and the memory of an in-memory zelvix.model call.

Prints figures only (no pass/fail):

1. cells per second of ``zelvix run`` on a generated Zarr cube of --cells cells (porosity and
   clay volume cubes, a mixture of clay and quartz, brine, scenario 2, 30 Hz; every field into
   a Zarr store), on this process's threads and on local clusters of each of --workers worker
   processes of one thread; the wall time, the cells per second, the speed-up over one
   worker, and the peak resident memory of the command and of each worker;
2. with --budget MIB: the same command on this process's threads on a cube whose inputs and
   results hold twice MIB, in blocks of --block cells: its peak, against MIB, shows the memory
   bounded by the blocks in flight, not by the cube;
3. with --memory: the peak resident memory of one in-memory zelvix.model call of 10^6 and
   1.2 x 10^7 samples, for every field (the stiffness included), the default (every field, and above
   10^7 samples every field but the stiffness) and four fields.

Each run is a process of its own: its peak is read from the kernel (wait4), the workers' from
the cluster (their own getrusage) before it closes.

    PYTHONPATH=build/python python bench/bench_cubes.py --cells 1e8 --workers 1,2,4
    PYTHONPATH=build/python python bench/bench_cubes.py --cells 1e6 --workers 2 --memory   # quick
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROCK = [
    "--mineral", "clay=VCL", "--mineral", "quartz=rest", "--fluid", "brine",
    "--map", "porosity=PHI", "--scenario", "2", "--frequency", "30",
]  # fmt: skip

MAKE = """
import sys, numpy as np, xarray as xr, dask.array as da
cells, path, chunk = int(float(sys.argv[1])), sys.argv[2], int(sys.argv[3])
samples = 250
side = max(1, round((cells / samples) ** 0.5))
shape = (side, max(1, cells // (side * samples)), samples)
chunks = (max(1, chunk // (shape[1] * samples)), shape[1], samples)
phi = da.random.default_rng(1).uniform(0.05, 0.3, shape, chunks=chunks)
vcl = da.random.default_rng(2).uniform(0.0, 0.4, shape, chunks=chunks)
dims = ("iline", "xline", "twt")
coords = {"iline": np.arange(shape[0]), "xline": np.arange(shape[1]), "twt": 4.0 * np.arange(samples)}
data = xr.Dataset({"PHI": (dims, phi, {"units": "1"}), "VCL": (dims, vcl, {"units": "1"})}, coords=coords)
data.to_zarr(path, zarr_format=2)
print(int(np.prod(shape)))
"""

# The command in a child that reports the peak of every worker of its cluster before it closes.
RUN = """
import json, resource, sys
import distributed
from zelvix import cli
from zelvix.cli import _cube

peaks = []
close = _cube._Cluster.close

def closing(self):
    peaks.extend(self.client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024).values())
    close(self)

_cube._Cluster.close = closing
status = cli.main(sys.argv[1:])
own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps({"status": status, "workers": peaks, "own": own}), file=sys.stderr)
"""

MEMORY = """
import sys, numpy as np, zelvix
n, outputs = int(float(sys.argv[1])), sys.argv[2]
porosity = np.linspace(0.05, 0.3, n)
asked = {"every": list(zelvix.FIELDS), "default": None, "four": ["vp", "vsv", "vsh", "density"]}[outputs]
import warnings
warnings.simplefilter("ignore")
zelvix.model(zelvix.minerals.quartz, zelvix.fluids.brine, porosity, zelvix.scenario(2), frequency=30.0,
             outputs=asked, threads=2)
"""


def child(code: str, *arguments: str) -> tuple[float, float, str]:
    """Wall time, peak resident memory (MiB) and stderr of a Python child."""
    start = time.perf_counter()
    process = subprocess.Popen([sys.executable, "-c", code, *arguments], stderr=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(process.pid, 0)
    err = process.stderr.read() if process.stderr else ""
    if os.waitstatus_to_exitcode(status):
        raise SystemExit(f"child failed: {err[-2000:]}")
    return time.perf_counter() - start, usage.ru_maxrss / 1024, err


def make_cube(folder: Path, cells: float, chunk: int) -> tuple[Path, int]:
    path = folder / f"cube_{cells:.0e}.zarr"
    out = subprocess.run(
        [sys.executable, "-c", MAKE, str(cells), str(path), str(chunk)], capture_output=True, text=True, check=True
    )
    return path, int(out.stdout)


def run_command(cube: Path, output: Path, options: list[str]) -> tuple[float, float, list[float]]:
    seconds, _, err = child(RUN, "run", str(cube), "-o", str(output), *ROCK, *options)
    report = json.loads(err.strip().splitlines()[-1])
    if report["status"] != 0:
        raise SystemExit(f"zelvix run failed: {err}")
    # The command's own peak: the kernel's figure for the child counts its workers too.
    return seconds, report["own"], report["workers"]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cells", type=float, default=1e8, help="cells of the cube (default 1e8)")
    parser.add_argument("--workers", default="1,2,4", help="worker counts of the local clusters (default 1,2,4)")
    parser.add_argument("--chunk", type=int, default=2**20, help="cells of a chunk of the input (default 2^20)")
    parser.add_argument("--budget", type=float, help="MiB: also a cube of twice this, in --block cells")
    parser.add_argument("--block", type=int, default=2**18, help="cells a block under --budget (default 2^18)")
    parser.add_argument("--threads", action="store_true", help="also the default: this process's threads")
    parser.add_argument("--memory", action="store_true", help="the peak of in-memory calls of 1e6 and 1.2e7 samples")
    parser.add_argument("--keep", type=Path, help="a folder for the cubes (default: a temporary one)")
    args = parser.parse_args()
    print(f"zelvix run on a Zarr cube; {os.cpu_count()} CPUs")

    with tempfile.TemporaryDirectory(dir=args.keep) as folder_name:
        folder = Path(folder_name)
        cube, cells = make_cube(folder, args.cells, args.chunk)
        print(f"\n{cells:.3g} cells in chunks of {args.chunk} ({cube.name}), every field of zelvix run")
        print(f"{'run':<20} {'time (s)':>9} {'cells/s':>10} {'speed-up':>9} {'command MiB':>12} {'per worker MiB':>15}")
        runs = [("threads", [])] if args.threads else []
        runs += [(f"{n} worker(s)", ["--workers", n]) for n in args.workers.split(",") if n]
        first = None
        for label, options in runs:
            seconds, peak, workers = run_command(cube, folder / "out.zarr", options)
            first = first or seconds
            per_worker = f"{max(workers):.0f}" if workers else "-"
            rate = cells / seconds
            print(f"{label:<20} {seconds:9.1f} {rate:10.3g} {first / seconds:9.2f} {peak:12.0f} {per_worker:>15}")

        if args.budget:
            # Inputs (2 x 8 bytes) and the ten results (10 x 8 bytes) of every cell.
            big = args.budget * 2**20 / 96 * 2
            cube, cells = make_cube(folder, big, args.chunk)
            size = cells * 96 / 2**20
            seconds, peak, _ = run_command(cube, folder / "big.zarr", ["--chunk-size", str(args.block)])
            print(
                f"\n{cells:.3g} cells ({size:.0f} MiB of inputs and results, budget {args.budget:.0f} MiB) in blocks "
                f"of {args.block}: {seconds:.1f} s, {cells / seconds:.3g} cells/s, peak {peak:.0f} MiB"
            )

    if args.memory:
        print("\nin-memory zelvix.model, peak resident MiB (2 threads)")
        print(f"{'samples':>10} {'every field':>12} {'default':>10} {'four fields':>12}")
        for n in ("1e6", "1.2e7"):
            peaks = [child(MEMORY, n, outputs)[1] for outputs in ("every", "default", "four")]
            print(f"{n:>10} {peaks[0]:12.0f} {peaks[1]:10.0f} {peaks[2]:12.0f}")


if __name__ == "__main__":
    main()

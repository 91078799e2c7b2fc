"""zelvix.model on a local dask.distributed cluster: throughput, scheduling overhead, memory.

Prints figures only (no pass/fail):

1. on --samples samples: one in-process call on arrays in memory (one engine thread, then
   every core), and the same samples through --workers worker processes of one thread each,
   in chunks of each of --chunks samples, the inputs made and the outputs reduced on the
   workers; the speed-up over the one-thread call alone and over making the inputs and the
   call in one process (the same work); best of --repeat runs; the cluster's numbers are
   checked bitwise against the call;
2. a run of --big samples in chunks of --big-chunk samples on a fresh cluster: inputs made
   chunk by chunk on the workers, outputs reduced there (or written to disk chunk by chunk with
   --write DIR), never held whole anywhere; throughput, peak memory of each worker and the
   chunk size.

Scheduling overhead is the share of the worker threads' time not spent running tasks:
1 - (sum of task compute times) / (wall time x worker threads), from the task stream.

    PYTHONPATH=build/python python bench/bench_dask.py                       # 1e7 and 1e8 samples
    PYTHONPATH=build/python python bench/bench_dask.py --samples 1e6 --big 1e7 --repeat 1   # quick
"""

from __future__ import annotations

import argparse
import os
import resource
import time

import dask
import dask.array as da
import numpy as np
from distributed import Client, LocalCluster, get_task_stream

import zelvix
from zelvix import _engine

OUTPUTS = ("vp", "vsv", "vsh", "density")


# The per-sample inputs: uniform on [low, high), each from its own seed.
RANGES = {
    "bulk_modulus": (30e9, 75e9, 1),
    "shear_modulus": (20e9, 45e9, 2),
    "porosity": (0.02, 0.25, 3),
    "fluid_modulus": (0.05e9, 3e9, 4),
}


def uniform_block(block: np.ndarray, low: float, high: float, seed: int, block_id: tuple[int, ...]) -> np.ndarray:
    """Uniform values for one block, the same whichever worker makes them."""
    return np.random.default_rng((seed, *block_id)).uniform(low, high, block.shape)


def inputs(samples: int, chunk: int) -> dict[str, da.Array]:
    """The inputs made on the workers chunk by chunk; dask fuses making them into the engine's
    task (about 7 % of its time)."""
    shape = da.empty(samples, chunks=chunk)
    return {name: shape.map_blocks(uniform_block, *spec, dtype=np.float64) for name, spec in RANGES.items()}


def inputs_in_memory(samples: int, chunk: int) -> dict[str, np.ndarray]:
    """The same values made in this process."""
    sizes = da.empty(samples, chunks=chunk).chunks[0]
    return {
        name: np.concatenate([uniform_block(np.empty(size), *spec, (i,)) for i, size in enumerate(sizes)])
        for name, spec in RANGES.items()
    }


def model(v: dict, **options) -> zelvix.Result:
    return zelvix.model(
        zelvix.Mineral(bulk_modulus=v["bulk_modulus"], shear_modulus=v["shear_modulus"], density=2650.0),
        zelvix.Fluid(bulk_modulus=v["fluid_modulus"], density=1030.0, viscosity=1e-3),
        v["porosity"],
        zelvix.scenario(3),
        permeability=1e-13,
        frequency=50.0,
        connected=0.5,
        aligned=0.25,
        angle=30.0,
        outputs=OUTPUTS,
        **options,
    )


def peak_rss_mib() -> float:
    """Peak resident memory of the calling process, MiB.

    VmHWM of this process image; getrusage's ru_maxrss would also count the memory of the
    process that started it (Linux carries it over fork and exec).
    """
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def cluster(workers: int) -> LocalCluster:
    return LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    )


def timed(client: Client, *collections):
    """Compute on the cluster; (results, wall seconds, scheduling overhead)."""
    with get_task_stream(client) as stream:
        start = time.perf_counter()
        results = dask.compute(*collections, scheduler=client)
        wall = time.perf_counter() - start
    busy = sum(s["stop"] - s["start"] for task in stream.data for s in task["startstops"] if s["action"] == "compute")
    threads = sum(w["nthreads"] for w in client.scheduler_info()["workers"].values())
    return results, wall, 1.0 - busy / (wall * threads)


def block_stats(*blocks: np.ndarray) -> np.ndarray:
    """Sum and maximum of every output over one block: a row of 2 x outputs values."""
    return np.array([[b.sum() for b in blocks] + [b.max() for b in blocks]])


def stats(fields: list[da.Array]) -> da.Array:
    # One task per block for every field at once: dask fuses the fields' steps into it, and the
    # engine's task into it too when nothing else needs the fields.
    return da.map_blocks(
        block_stats, *fields, chunks=(fields[0].chunks[0], (2 * len(fields),)), new_axis=1, dtype=np.float64
    )


def save(*blocks: np.ndarray, folder: str, block_id: tuple[int, ...]) -> np.ndarray:
    """Write one block of every output to folder/<block>.npz; the number of samples written."""
    np.savez(os.path.join(folder, f"{block_id[0]:06d}.npz"), **dict(zip(OUTPUTS, blocks, strict=True)))
    return np.array([blocks[0].size])


def warm_up(client: Client, chunk: int) -> None:
    # Workers import zelvix (and the engine) with their first task; keep that out of the timings.
    dask.compute(model(inputs(2 * chunk, chunk)).vp.sum(), scheduler=client)


def compare(args: argparse.Namespace) -> None:
    n = args.samples
    print(f"{n:.0e} samples, outputs {', '.join(OUTPUTS)}, best of {args.repeat} runs")
    # One process, one thread: the same inputs made in memory, then one call.
    start = time.perf_counter()
    values = inputs_in_memory(n, args.chunks[0])
    making = time.perf_counter() - start
    for threads in (1, os.cpu_count()):
        walls = []
        for _ in range(args.repeat):
            start = time.perf_counter()
            expected = model(values, threads=threads)
            walls.append(time.perf_counter() - start)
        wall = min(walls)
        print(f"  one in-process call, {threads} engine thread(s): {wall:7.2f} s  {n / wall:12.4g} samples/s")
        if threads == 1:
            call = wall
    print(f"  making the inputs in that process: {making:.2f} s")

    with cluster(args.workers) as local, Client(local) as client:
        warm_up(client, args.chunks[0])
        results = []
        for chunk in args.chunks:
            result = model(inputs(n, chunk))
            results.append(result)
            runs = [timed(client, stats([getattr(result, name) for name in OUTPUTS])) for _ in range(args.repeat)]
            _, wall, overhead = min(runs, key=lambda run: run[1])
            print(
                f"  {args.workers} worker processes x 1 thread, chunks of {chunk:.0e}, inputs made and outputs "
                f"reduced on the workers: {wall:7.2f} s  {n / wall:12.4g} samples/s"
            )
            print(
                f"    speed-up {call / wall:.2f}x over the one-thread call alone, {(making + call) / wall:.2f}x over "
                f"making the inputs and the call in one process; scheduling overhead {100 * overhead:.1f} %"
            )
        for name in OUTPUTS:  # the cluster's numbers are the call's numbers (same inputs; not timed)
            np.testing.assert_array_equal(getattr(results[0], name).compute(scheduler=client), getattr(expected, name))
        print("  cluster result equals the in-process call bitwise")


def big(args: argparse.Namespace) -> None:
    n, chunk = args.big, args.big_chunk
    block_mib = chunk * 8 * (len(RANGES) + len(OUTPUTS)) / 2**20
    print(
        f"{n:.0e} samples in chunks of {chunk:.0e} ({block_mib:.1f} MiB of inputs and outputs per block), "
        f"{'written to ' + args.write if args.write else 'reduced'} chunk by chunk"
    )
    with cluster(args.workers) as local, Client(local) as client:
        warm_up(client, chunk)
        base = client.run(peak_rss_mib)
        result = model(inputs(n, chunk))
        fields = [getattr(result, name) for name in OUTPUTS]
        if args.write:
            os.makedirs(args.write, exist_ok=True)
            work = [
                da.map_blocks(save, *fields, folder=args.write, chunks=((1,) * fields[0].numblocks[0],), dtype=np.int64)
            ]
        else:
            work = [stats(fields)]
        (results,), wall, overhead = timed(client, *work)
        peaks = client.run(peak_rss_mib)
    print(
        f"  {wall:.1f} s  {n / wall:.4g} samples/s on {args.workers} workers, "
        f"scheduling overhead {100 * overhead:.1f} %"
    )
    for address in sorted(peaks):
        print(f"  worker {address}: peak memory {peaks[address]:.0f} MiB (after warm-up {base[address]:.0f} MiB)")
    if args.write:
        print(f"  {results.sum():.4g} samples written to {args.write}")
    else:
        k = len(OUTPUTS)
        means, maxima = results[:, :k].sum(axis=0) / n, results[:, k:].max(axis=0)
        print(
            "  "
            + ", ".join(f"{name} mean {m:.6g} max {x:.6g}" for name, m, x in zip(OUTPUTS, means, maxima, strict=True))
        )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--samples", type=float, default=1e7, help="samples of the comparison (0 skips it)")
    parser.add_argument("--big", type=float, default=1e8, help="samples of the large run (0 skips it)")
    parser.add_argument(
        "--chunks", type=float, nargs="+", default=[1e5, 1e6], help="samples per chunk of the comparison, one run each"
    )
    parser.add_argument("--big-chunk", type=float, default=1e5, help="samples per chunk of the large run")
    parser.add_argument("--workers", type=int, default=2, help="worker processes, one thread each")
    parser.add_argument("--repeat", type=int, default=3, help="runs of the comparison; the best counts")
    parser.add_argument("--write", metavar="DIR", help="write the large run's outputs to DIR, one .npz file per block")
    args = parser.parse_args()
    args.samples, args.big, args.big_chunk = int(args.samples), int(args.big), int(args.big_chunk)
    args.chunks = [int(chunk) for chunk in args.chunks]
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}, engine {_engine.instruction_set()}")
    if args.samples:
        compare(args)
    if args.big:
        big(args)


if __name__ == "__main__":
    main()

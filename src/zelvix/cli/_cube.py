"""``zelvix run`` on a cube: the inputs opened, the plan of the model's inputs made from their
variables as a log's from its columns, the blocks run on this process's threads or a Dask
cluster (a bounded number of them in flight, so that the memory does not grow with the cube),
the output written beside OUTPUT and put in place, and what is said on stderr."""

from __future__ import annotations

import argparse
import math
import os
import signal
import sys
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import Any

from zelvix._checkpoints import checkpoint
from zelvix.cli._cube_block import BlockReport, CubeSource, Job, run_block
from zelvix.cli._interrupt import Interrupt
from zelvix.cli._output import Added, added_columns
from zelvix.cli._plan import Plan, input_plan
from zelvix.cli._report import EmptyLog, WarningLog
from zelvix.cli._settings import Settings
from zelvix.cubes import Cube, CubeLayout, CubeSink, block_shape, blocks, cube_format, open_cube, require_volumes
from zelvix.io.stream import LogError

#: Blocks in flight for each thread that runs them: one running, one read or written meanwhile.
IN_FLIGHT = 2


def run_cube(args: argparse.Namespace, settings: Settings, interrupt: Interrupt) -> int:
    """Run the model on every cell of a cube; the exit status."""
    interrupt.check()
    show = args.progress if args.progress is not None else sys.stderr.isatty()
    tqdm = require_volumes("tqdm").tqdm if show else None
    cube = open_cube(
        list(args.input), iline_byte=args.iline_byte, xline_byte=args.xline_byte, samples=args.segy_samples
    )
    label = Path(", ".join(str(path) for path in args.input))
    source = CubeSource(cube, label)
    if settings.unit_of:
        source.override_units(settings.unit_of)
    plan = input_plan(source, settings)
    added = added_columns(args, settings, None)
    kind = cube_format(args.output)
    assert kind is not None
    inputs = _inputs(source, plan)
    block = block_shape(cube, args.chunk_size, first=inputs)
    layout, passed = _layout(cube, block, added, kind, label)
    targets = _targets(args.output, kind, added, settings.prefix is not None)
    segy = {"iline_byte": args.iline_byte, "xline_byte": args.xline_byte}
    if kind == "segy":
        from zelvix.cubes import output_dims

        output_dims(cube)  # refused before anything runs
    regions = list(blocks(cube.shape, block))
    with _pool(args) as pool:
        sink: CubeSink | None = None
        bar = None
        try:
            interrupt.hold()  # Ctrl-C while the temporary store is made waits until `sink` holds it
            try:
                sink = CubeSink(targets, kind, layout, segy)
            finally:
                interrupt.release()
            writer = sink.create()
            job = Job(source, plan, settings, added, inputs, passed, writer)
            if tqdm is not None:
                bar = tqdm(
                    total=math.prod(cube.shape),
                    unit=" cells",
                    unit_scale=True,
                    desc=args.input[0].name,
                    file=sys.stderr,
                )
            reports = _run_blocks(pool, job, regions, interrupt, bar)
            sink.finish()
            interrupt.settle()  # OUTPUT replaces the old one now: Ctrl-C no longer stops it
            sink.commit()
        except BaseException:
            if sink is not None:
                sink.discard()
            raise
        finally:
            if bar is not None:
                bar.close()
    for line in _lines(reports, source):
        print(f"zelvix: {line}", file=sys.stderr)
    return 0


def _inputs(source: CubeSource, plan: Plan) -> tuple[str, ...]:
    """The variables the plan reads, each over the cube's dimensions or some of them."""
    cube = source.cube
    columns = (*plan.columns.values(), *plan.shares.values(), *plan.conditions.values())
    inputs = tuple(dict.fromkeys(source.names[column.index] for column in columns))
    for name in inputs:
        if not cube.on_grid(name):
            raise LogError(
                f"{source.path}: variable {name} is over {', '.join(cube.variables[name].dims)}, not over the "
                f"cube's dimensions {', '.join(cube.dims)}"
            )
    return inputs


def _layout(
    cube: Cube, block: tuple[int, ...], added: Added, kind: str, label: Path
) -> tuple[CubeLayout, tuple[str, ...]]:
    """What the output holds, and the variables of INPUT passed through block by block (the
    numbers over the cube's dimensions; the others, times or text, are written whole at the
    start through xarray, which encodes them)."""
    import numpy as np
    import xarray as xr

    layout = CubeLayout(cube=cube, block=block, attrs=dict(cube.attrs))
    passed: list[str] = []
    if kind != "segy":  # a SEG-Y output holds the results alone, one a file
        for name, variable in cube.variables.items():
            attrs = {**variable.attrs, **({"units": variable.units} if variable.units else {})}
            if set(variable.dims) == set(cube.dims) and variable.dtype.kind in "biuf":  # numbers, as read
                layout.blockwise[name] = (variable.dtype, attrs)
                passed.append(name)
            else:
                values = variable.file.read({name: (slice(None),) * len(variable.dims)})[name]
                layout.whole[name] = xr.Variable(variable.dims, values, attrs)
    for name, column in added.names.items():
        if kind != "segy" and (column in cube.variables or column in cube.coords):
            raise LogError(
                f"{label}: variable {column} has the name of a result that the output adds; rename it or give the "
                "results a prefix with --prefix TEXT"
            )
        attrs = {"long_name": added.descriptions[name]}
        if added.units[name]:
            attrs["units"] = added.units[name]
        layout.blockwise[column] = (np.dtype(np.float64), attrs)
    return layout, tuple(passed)


def _targets(output: Path, kind: str, added: Added, prefixed: bool) -> dict[str, Path]:
    """Where the output goes: OUTPUT, or for SEG-Y one file per result, {field} in its name
    replaced by the field's (with the prefix only when --prefix gives one: files need none to
    meet no variable)."""
    if kind != "segy":
        return {"": output}
    return {
        column: output.with_name(output.name.replace("{field}", column if prefixed else name))
        for name, column in added.names.items()
    }


# ---------------------------------------------------------------------------------------------
# Where the blocks run


class _Threads:
    """The blocks on this process's threads: the engine releases the interpreter's lock, and a
    block's engine call takes one core."""

    def __init__(self) -> None:
        from concurrent.futures import ThreadPoolExecutor

        self.slots = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
        self.executor = ThreadPoolExecutor(self.slots, thread_name_prefix="zelvix-block")

    def share(self, job: Job) -> Any:
        return job

    def submit(self, *task: Any) -> Any:
        return self.executor.submit(*task)

    def wait(self, futures: set[Any]) -> set[Any]:
        from concurrent.futures import FIRST_COMPLETED, wait

        return set(wait(futures, return_when=FIRST_COMPLETED).done)

    def close(self) -> None:
        self.executor.shutdown(wait=True, cancel_futures=True)


class _Cluster:
    """The blocks on a Dask cluster: a local one of N worker processes, or one at an address."""

    def __init__(self, args: argparse.Namespace) -> None:
        import logging

        distributed = require_volumes("distributed")
        self.cluster = None
        try:
            if args.workers:
                # The workers start with Ctrl-C blocked (a terminal sends it to every process of
                # the command's group): the command stops them once their blocks are done.
                blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
                try:
                    self.cluster = distributed.LocalCluster(
                        n_workers=args.workers,
                        threads_per_worker=1,
                        processes=True,
                        host="127.0.0.1",
                        dashboard_address="127.0.0.1:0",  # None would still serve metrics at 8787
                        silence_logs=logging.ERROR,
                    )
                finally:
                    signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
                self.client = distributed.Client(self.cluster, set_as_default=False)
            else:
                self.client = distributed.Client(args.scheduler, set_as_default=False, timeout=30)
        except OSError as error:
            if self.cluster is not None:
                self.cluster.close()
            where = f"the Dask scheduler at {args.scheduler}" if args.scheduler else "a local Dask cluster"
            raise LogError(f"cannot reach {where}: {error}") from None
        self.slots = max(1, sum(w["nthreads"] for w in self.client.scheduler_info()["workers"].values()))
        self.completed = distributed.as_completed(loop=self.client.loop)

    def share(self, job: Job) -> Any:
        """The job on every worker once, not with every block (a SEG-Y's geometry is megabytes)."""
        return self.client.scatter(job, broadcast=True, hash=False)

    def submit(self, function: Any, *arguments: Any) -> Any:
        future = self.client.submit(function, *arguments, pure=False)
        self.completed.add(future)
        return future

    def wait(self, futures: set[Any]) -> set[Any]:
        # Every future submitted is in `futures` until it is done: the first done, and any others.
        done = {next(self.completed)}
        return done | set(self.completed.next_batch(block=False))

    def close(self) -> None:
        self.client.close()
        if self.cluster is not None:
            self.cluster.close()


@contextmanager
def _pool(args: argparse.Namespace) -> Iterator[Any]:
    pool = _Cluster(args) if args.workers or args.scheduler else _Threads()
    try:
        yield pool
    finally:
        pool.close()


def _run_blocks(pool: Any, job: Job, regions: list[Any], interrupt: Interrupt, bar: Any) -> list[BlockReport]:
    """Every block run, at most IN_FLIGHT per thread at a time; the reports in block order.

    After an error or Ctrl-C no block is started and those running are waited for, so that
    none writes into the store once it is removed; the error reported is that of the first
    block (in the grid's order) that failed."""
    reports: list[BlockReport] = []
    pending: dict[Any, int] = {}
    failed: dict[int, BaseException] = {}
    limit = IN_FLIGHT * pool.slots
    queue = iter(enumerate(regions))
    shared = pool.share(job)
    try:
        while True:
            while not failed and len(pending) < limit:
                item = next(queue, None)
                if item is None:
                    break
                checkpoint("block")
                interrupt.check()
                pending[pool.submit(run_block, shared, *item)] = item[0]
            if not pending:
                break
            for future in pool.wait(set(pending)):
                number = pending.pop(future)
                error = future.exception()
                if error is not None:
                    failed[number] = error
                    continue
                report = future.result()
                reports.append(report)
                if bar is not None:
                    bar.update(report.cells)
        interrupt.check()
    except BaseException:
        _drain(pool, pending)
        raise
    if failed:
        raise failed[min(failed)]
    return sorted(reports, key=lambda report: report.number)


def _drain(pool: Any, pending: dict[Any, int]) -> None:
    """Wait for the blocks in flight (their results dropped)."""
    while pending:
        for future in pool.wait(set(pending)):
            del pending[future]


def _lines(reports: list[BlockReport], source: CubeSource) -> Iterator[str]:
    """The lines for stderr: cells given null results, the model's warnings, over the cube."""
    empty = EmptyLog(source, item="cell")
    log = WarningLog()
    for report in reports:
        empty.merge(report.empty)
        log.merge(report.log)
    yield from empty.lines()
    yield from (f"warning: {line}" for line in log.lines())

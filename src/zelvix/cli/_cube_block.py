"""One block of a cube through the command, in whichever process runs it (this one's threads,
or a Dask worker): its variables read and broadcast over the block, checked and converted into
SI like a log's chunk, the command's step (the model) on the cells that have their inputs,
and the results (with the variables passed through) written into the output's store.

A cell without a value of an input (a fill value, a dead trace, a --null value, NaN) gets
null results, counted like a log's empty rows: the cells go to the step only where every input
is present (see :func:`missing_cells`)."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from zelvix.cli._cells import Chunk, read_chunk
from zelvix.cli._output import Added, in_unit
from zelvix.cli._plan import Plan
from zelvix.cli._report import EmptyLog, WarningLog
from zelvix.cli._settings import Settings
from zelvix.cli._step import compute, derive
from zelvix.cubes import BlockWriter, Cube, Region
from zelvix.io.stream import Source

#: The command's step on one block: the cells read (a Chunk over the block's cells, flat), the
#: block as a source of places and the warnings' log; the results by field, flat.  zelvix run
#: derives the inputs and runs the model; a fit or a substitution is another step.
Step = Callable[[Chunk, Plan, Settings, Source, WarningLog], dict[str, np.ndarray]]


def model_step(chunk: Chunk, plan: Plan, settings: Settings, source: Source, log: WarningLog) -> dict[str, np.ndarray]:
    """zelvix run's step: the mixtures and fluids of the cells, then the model."""
    derive(chunk, 0, plan, settings.mixture, source, log)
    return compute(chunk, 0, settings, source, log)


class CubeSource(Source):
    """A cube's variables as a source of columns: their names and units for the plan of the
    inputs, and, for one block, the places of its cells (flat, in C order) for messages."""

    what = "variable"

    def __init__(self, cube: Cube, label: Path) -> None:
        super().__init__(label)
        self.cube = cube
        self.names = list(cube.variables)
        self.units = [variable.units for variable in cube.variables.values()]
        self.descriptions = ["" for _ in self.names]
        self.start: tuple[int, ...] = (0,) * len(cube.dims)
        self.shape: tuple[int, ...] = cube.shape

    def at(self, region: Region) -> CubeSource:
        """The same source for the cells of one block."""
        block = object.__new__(CubeSource)
        block.__dict__.update(self.__dict__)
        block.start = tuple(r.start for r in region)
        block.shape = tuple(r.stop - r.start for r in region)
        return block

    def place(self, row: int) -> str:
        index = np.unravel_index(row, self.shape)
        return self.cube.place(tuple(int(s + i) for s, i in zip(self.start, index, strict=True)))

    def where(self, row: int) -> str:
        return f"{self.path} at {self.place(row)}"


class _Cells:
    """A block's values as the log reader's cells: NaN and the null values are missing."""

    def __init__(self, nulls: tuple[float, ...]) -> None:
        self.nulls = np.asarray(nulls, dtype=np.float64)

    def floats(self, values: np.ndarray) -> tuple[np.ndarray, np.ndarray, None]:
        missing = missing_cells(values, self.nulls)
        return np.where(missing, np.nan, values) if self.nulls.size else values, missing, None


def missing_cells(values: np.ndarray, nulls: np.ndarray) -> np.ndarray:
    """The cells without a value: NaN (a fill value or a dead trace read as NaN) or a null
    value.  Where the model takes NaN itself (nan_policy="propagate"), this is the one place
    that changes."""
    missing = np.isnan(values)
    if nulls.size:
        missing |= np.isin(values, nulls)
    return np.asarray(missing, dtype=bool)


@dataclass
class _Batch:
    """A block's variables as the log reader's record batch: flat float64 columns by index."""

    arrays: dict[int, np.ndarray]
    num_rows: int
    columns = ()

    def column(self, index: int) -> np.ndarray:
        return self.arrays[index]


class _NoColumns:
    """The log reader's sink: a cube's variables pass through block by block, not as columns."""

    def prepare(self, columns: Any, values: Any) -> tuple[list[Any], None]:
        return [], None


@dataclass(frozen=True)
class Job:
    """What every block of a run needs; pickles to a Dask worker."""

    source: CubeSource
    plan: Plan
    settings: Settings
    added: Added
    inputs: tuple[str, ...]  # the variables the plan reads
    passed: tuple[str, ...]  # the variables written through block by block
    writer: BlockWriter
    step: Step = model_step


@dataclass
class BlockReport:
    """What a block says: its number, its cells, the empty cells and the warnings."""

    number: int
    cells: int
    empty: EmptyLog
    log: WarningLog


def _broadcast(
    values: np.ndarray, dims: tuple[str, ...], cube_dims: tuple[str, ...], shape: tuple[int, ...]
) -> np.ndarray:
    """A variable's block over its own dimensions, laid over the block's."""
    order = [dims.index(dim) for dim in cube_dims if dim in dims]
    values = np.transpose(values, order)
    expanded = values.reshape([shape[k] if dim in dims else 1 for k, dim in enumerate(cube_dims)])
    return np.broadcast_to(expanded, shape)


def run_block(job: Job, number: int, region: Region) -> BlockReport:
    """Read, check, compute and write one block."""
    cube = job.source.cube
    dims = cube.dims
    source = job.source.at(region)
    shape = source.shape
    cells = int(np.prod(shape))
    by_file: dict[Any, dict[str, Region]] = {}
    for name in (*job.inputs, *job.passed):
        variable = cube.variables[name]
        own = tuple(region[dims.index(dim)] for dim in variable.dims)
        by_file.setdefault(variable.file, {})[name] = own
    values: dict[str, np.ndarray] = {}
    for file, regions in by_file.items():
        values.update(file.read(regions))

    index = {name: k for k, name in enumerate(source.names)}
    arrays = {}
    for name in job.inputs:
        block = _broadcast(np.asarray(values[name], dtype=np.float64), cube.variables[name].dims, dims, shape)
        arrays[index[name]] = np.ascontiguousarray(block).reshape(-1)
    empty = EmptyLog(source, item="cell")
    log = WarningLog()
    settings = job.settings
    source.cells = _Cells(settings.nulls[0])  # type: ignore[assignment]
    chunk = read_chunk(_Batch(arrays, cells), 0, job.plan, source, _NoColumns(), settings, empty)  # type: ignore[arg-type]
    results = job.step(chunk, job.plan, settings, source, log)

    added = job.added
    written = {}
    for name, column in added.names.items():
        field = results[name]
        if name in added.convert:
            field = in_unit(field, added.convert[name], False)
        written[column] = np.asarray(field).reshape(shape)
    for name in job.passed:  # over the cube's dimensions, in the cube's order
        written[name] = _broadcast(values[name], cube.variables[name].dims, dims, shape)
    job.writer.write(region, written)
    return BlockReport(number, cells, empty, log)

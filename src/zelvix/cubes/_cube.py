"""A cube: variables over named dimensions with their coordinates and units, read block by
block from the files that hold them, and the grid of blocks a run goes through."""

from __future__ import annotations

import itertools
import math
from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Protocol

import numpy as np

from zelvix.io.stream import LogError

#: The cells of a block when the input has no chunks of its own (a SEG-Y, a contiguous NetCDF)
#: or chunks larger than this: 8 MiB a float64 variable, and about 100 MiB of arrays for the
#: inputs and every result of one block.
BLOCK_CELLS = 2**20

Region = tuple[slice, ...]


class CubeFile(Protocol):
    """A file of a cube, read by region in whichever process runs a block: it holds the path
    and what reading needs, never an open handle, so that it pickles to a Dask worker."""

    @property
    def path(self) -> Path: ...

    def read(self, regions: dict[str, Region]) -> dict[str, np.ndarray]:
        """The values of each variable named in `regions` over its region, decoded (a fill
        value or a dead trace as NaN)."""
        ...


@dataclass(frozen=True)
class Variable:
    """A variable of a cube: its dimensions, the unit its `units` attribute gives ("" for
    none), its other attributes, and the file it is read from."""

    name: str
    dims: tuple[str, ...]
    units: str
    attrs: dict[str, Any]
    dtype: np.dtype[Any]
    chunks: tuple[int, ...] | None  # the file's own chunks, if any
    file: CubeFile


@dataclass(frozen=True)
class Coordinate:
    """A coordinate of a cube: its dimensions, values and attributes (its `units` among them)."""

    dims: tuple[str, ...]
    values: np.ndarray
    attrs: dict[str, Any]


@dataclass
class Cube:
    """The variables of one or more inputs on one grid.

    Attributes
    ----------
    paths : list of Path
        The inputs, in the order given.
    variables : dict of str to Variable
        Every data variable, by name (a SEG-Y's by the stem of its file name).
    coords : dict of str to Coordinate
    sizes : dict of str to int
        The length of every dimension.
    attrs : dict
        The inputs' global attributes (the first input's where two disagree).
    segy : object or None
        The geometry and headers of a SEG-Y input (zelvix.cubes._segy.SegyGeometry), which a
        SEG-Y output takes for its traces.
    """

    paths: list[Path]
    variables: dict[str, Variable] = field(default_factory=dict)
    coords: dict[str, Coordinate] = field(default_factory=dict)
    sizes: dict[str, int] = field(default_factory=dict)
    attrs: dict[str, Any] = field(default_factory=dict)
    segy: Any = None

    @property
    def dims(self) -> tuple[str, ...]:
        """The cube's dimensions: those of its first variable with the most of them.  A
        variable over some of them (a temperature over twt alone) broadcasts over the others."""
        if not self.variables:
            return ()
        return max((variable.dims for variable in self.variables.values()), key=len)

    @property
    def shape(self) -> tuple[int, ...]:
        return tuple(self.sizes[dim] for dim in self.dims)

    def on_grid(self, name: str) -> bool:
        """Whether a variable's dimensions are among the cube's (it can be an input)."""
        return set(self.variables[name].dims) <= set(self.dims)

    def add(self, other: Cube) -> None:
        """Take in the variables of another input on the same grid."""
        where = other.paths[0]
        for dim, size in other.sizes.items():
            if self.sizes.get(dim, size) != size:
                raise LogError(f"{where}: dimension {dim} has {size} cells, {self.sizes[dim]} in {self.paths[0]}")
        for name, coordinate in other.coords.items():
            mine = self.coords.get(name)
            if mine is not None and not (
                mine.dims == coordinate.dims and np.array_equal(mine.values, coordinate.values)
            ):
                raise LogError(f"{where}: coordinate {name} differs from that of {self.paths[0]}")
        for name in other.variables:
            if name in self.variables or name in self.coords:
                raise LogError(f"{where}: {self.paths[0]} has a variable {name} already; rename one")
        self.paths += other.paths
        self.sizes.update(other.sizes)
        self.coords.update({name: c for name, c in other.coords.items() if name not in self.coords})
        self.variables.update(other.variables)
        self.attrs = {**other.attrs, **self.attrs}
        if self.segy is None:
            self.segy = other.segy

    def place(self, index: tuple[int, ...]) -> str:
        """A cell of the cube as a message names it: "iline 1203, xline 455, twt 1204 ms"."""
        parts = []
        for dim, i in zip(self.dims, index, strict=True):
            coordinate = self.coords.get(dim)
            if coordinate is None or coordinate.dims != (dim,):
                parts.append(f"{dim} {i}")
                continue
            value = coordinate.values[i]
            text = f"{value:g}" if isinstance(value, (float, np.floating)) else str(value)
            unit = coordinate.attrs.get("units")
            parts.append(f"{dim} {text}{f' {unit}' if unit else ''}")
        return ", ".join(parts)


def block_shape(cube: Cube, cells: int | None, first: Sequence[str] = ()) -> tuple[int, ...]:
    """The shape of the blocks a run goes through: the chunks of the cube's first variable
    over all its dimensions (of those named in `first`, the inputs, if one is; the whole
    dimension where it has none), halved along their longest side while they hold more than
    `cells` cells (BLOCK_CELLS by default)."""
    dims = cube.dims
    shape = list(cube.shape)
    for name in (*first, *cube.variables):
        variable = cube.variables[name]
        if variable.dims == dims and variable.chunks is not None:
            shape = [min(c, n) for c, n in zip(variable.chunks, shape, strict=True)]
            break
    limit = cells or BLOCK_CELLS
    while math.prod(shape) > limit and max(shape) > 1:
        longest = int(np.argmax(shape))
        shape[longest] = -(-shape[longest] // 2)
    return tuple(shape)


def blocks(shape: tuple[int, ...], block: tuple[int, ...]) -> Iterator[Region]:
    """The regions of a regular grid of blocks over `shape`, in C order."""
    starts = [range(0, n, b) for n, b in zip(shape, block, strict=True)]
    for corner in itertools.product(*starts):
        yield tuple(slice(s, min(s + b, n)) for s, b, n in zip(corner, block, shape, strict=True))

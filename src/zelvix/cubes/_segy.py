"""SEG-Y files as cubes, through segyio: one property a file, on the grid of inline and
crossline numbers its trace headers give, its samples in two-way time or depth; and results
written as SEG-Y, one file a field, with the traces of a SEG-Y input (every header kept) or
made from the cube's coordinates.

The geometry is read from every trace header (no sorting is assumed): the grid is every
inline number by every crossline number found, a cell without a trace is null, two traces at
one cell are refused.  A trace whose identification code (bytes 29-30) is 2, dead, is null.
The samples are segyio's: the delay recording time (bytes 109-110) plus the binary header's
sample interval (bytes 3217-3218), in ms for a time; for a depth the same fields are read with
metres (or feet, as the binary header's measurement system, bytes 3255-3256, says) in place
of milliseconds, so that an interval of 4000 is 4 m.
"""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from zelvix.cubes._cube import Coordinate, Cube, Region, Variable
from zelvix.cubes._require import require_volumes
from zelvix.io.stream import LogError

#: The standard byte locations (SEG-Y rev 1) of a trace's inline and crossline numbers.
INLINE_BYTE = 189
CROSSLINE_BYTE = 193
# Trace header bytes, from 1: the identification code, the delay recording time (ms), the
# number of samples and the sample interval (us).
IDENTIFICATION_BYTE = 29
DELAY_BYTE = 109
SAMPLE_COUNT_BYTE = 115
SAMPLE_INTERVAL_BYTE = 117
DEAD = 2  # the identification code of a dead trace
IEEE_FLOAT = 5  # the binary header's format code of 4-byte IEEE floats
FEET = 2  # the binary header's measurement system: 1 metres, 2 feet
#: Traces a SEG-Y output is written by at a time.
TRACE_BATCH = 4096


def _segyio() -> Any:
    return require_volumes("segyio")


@dataclass(frozen=True, eq=False)  # by identity: it holds arrays
class SegyGeometry:
    """Where each trace of a SEG-Y lies on the grid, and what a SEG-Y output takes from it."""

    path: Path
    ilines: np.ndarray
    xlines: np.ndarray
    samples: np.ndarray
    traces: np.ndarray  # (inlines, crosslines): the trace at each cell, -1 where none
    dead: np.ndarray  # each trace: dead by its identification code
    iline_byte: int
    xline_byte: int
    dim: str  # "twt" or "depth"
    unit: str  # of the samples: ms, m or ft

    @property
    def tracecount(self) -> int:
        return len(self.dead)


def _geometry(path: Path, iline_byte: int, xline_byte: int, dim: str) -> SegyGeometry:
    segyio = _segyio()
    try:
        with segyio.open(path, "r", ignore_geometry=True) as f:
            ilines = np.asarray(f.attributes(iline_byte)[:], dtype=np.int64)
            xlines = np.asarray(f.attributes(xline_byte)[:], dtype=np.int64)
            dead = np.asarray(f.attributes(IDENTIFICATION_BYTE)[:]) == DEAD
            samples = np.asarray(f.samples, dtype=np.float64)
            feet = int(f.bin[segyio.BinField.MeasurementSystem]) == FEET
    except FileNotFoundError:
        raise LogError(f"{path}: No such file or directory") from None
    except (OSError, RuntimeError, ValueError, IndexError) as error:
        raise LogError(f"{path}: not a SEG-Y file zelvix can read: {' '.join(str(error).split())}") from None
    if not len(ilines):
        raise LogError(f"{path}: no trace")
    il_values, il_index = np.unique(ilines, return_inverse=True)
    xl_values, xl_index = np.unique(xlines, return_inverse=True)
    traces = np.full((len(il_values), len(xl_values)), -1, dtype=np.int64)
    traces[il_index, xl_index] = np.arange(len(ilines))
    if np.count_nonzero(traces >= 0) < len(ilines):
        cell = il_index * len(xl_values) + xl_index
        _, first, counts = np.unique(cell, return_index=True, return_counts=True)
        twice = int(np.sort(first[counts > 1])[0])
        raise LogError(
            f"{path}: two traces at inline {ilines[twice]}, crossline {xlines[twice]} (bytes {iline_byte} and "
            f"{xline_byte}): give the byte locations of the inline and crossline numbers with --iline-byte and "
            "--xline-byte"
        )
    unit = "ms" if dim == "twt" else "ft" if feet else "m"
    return SegyGeometry(path, il_values, xl_values, samples, traces, dead, iline_byte, xline_byte, dim, unit)


@dataclass(frozen=True, eq=False)
class SegyFile:
    """A SEG-Y file of one property, opened for every block it is read for."""

    path: Path
    name: str
    geometry: SegyGeometry

    def read(self, regions: dict[str, Region]) -> dict[str, np.ndarray]:
        segyio = _segyio()
        lines, columns, samples = regions[self.name]
        traces = self.geometry.traces[lines, columns]
        values = np.full((traces.size, len(self.geometry.samples)), np.nan, dtype=np.float32)
        flat = traces.ravel()
        have = np.flatnonzero(flat >= 0)
        order = have[np.argsort(flat[have], kind="stable")]
        numbers = flat[order]
        # Runs of consecutive traces are read in one call each.
        breaks = np.flatnonzero(np.diff(numbers) != 1) + 1
        try:
            with segyio.open(self.path, "r", ignore_geometry=True) as f:
                for run, cells in zip(np.split(numbers, breaks), np.split(order, breaks), strict=True):
                    if len(run):
                        values[cells] = f.trace.raw[int(run[0]) : int(run[-1]) + 1]
        except (OSError, RuntimeError) as error:
            raise LogError(f"{self.path}: cannot read: {error}") from None
        values[have[self.geometry.dead[flat[have]]]] = np.nan
        return {self.name: values.reshape((*traces.shape, -1))[..., samples]}


def open_segy(path: Path, iline_byte: int, xline_byte: int, dim: str) -> Cube:
    """The cube of a SEG-Y file: one variable, named by the file's stem, over (iline, xline,
    twt or depth)."""
    geometry = _geometry(path, iline_byte, xline_byte, dim)
    dims = ("iline", "xline", dim)
    coords = {
        "iline": Coordinate(("iline",), geometry.ilines, {"long_name": f"inline number (trace byte {iline_byte})"}),
        "xline": Coordinate(("xline",), geometry.xlines, {"long_name": f"crossline number (trace byte {xline_byte})"}),
        dim: Coordinate(
            (dim,),
            geometry.samples,
            {"units": geometry.unit, "long_name": "two-way time" if dim == "twt" else "depth"},
        ),
    }
    name = path.stem
    variable = Variable(
        name=name,
        dims=dims,
        units="",
        attrs={},
        dtype=np.dtype(np.float32),
        chunks=None,
        file=SegyFile(path, name, geometry),
    )
    sizes = {"iline": len(geometry.ilines), "xline": len(geometry.xlines), dim: len(geometry.samples)}
    return Cube(paths=[path], variables={name: variable}, coords=coords, sizes=sizes, segy=geometry)


# ---------------------------------------------------------------------------------------------
# Writing


def output_dims(cube: Cube) -> tuple[str, str, str]:
    """The dimensions a SEG-Y output is written over, or a LogError saying what it needs."""
    dims = cube.dims
    sample = [dim for dim in ("twt", "depth") if dim in dims]
    if len(dims) != 3 or not {"iline", "xline"} <= set(dims) or len(sample) != 1:
        raise LogError(
            f"{cube.paths[0]}: a SEG-Y output needs a cube over iline, xline and twt or depth; the cube's "
            f"dimensions are {', '.join(dims) or 'none'}"
        )
    return "iline", "xline", sample[0]


def _made_geometry(cube: Cube, dims: tuple[str, str, str], iline_byte: int, xline_byte: int) -> SegyGeometry:
    """The traces of a SEG-Y output made from the cube's coordinates: every cell of the grid,
    inline by inline, with regularly spaced samples."""
    values = {}
    for dim in dims:
        coordinate = cube.coords.get(dim)
        if coordinate is None or coordinate.dims != (dim,):
            raise LogError(f"{cube.paths[0]}: a SEG-Y output needs the coordinate {dim}")
        values[dim] = np.asarray(coordinate.values)
    for dim in ("iline", "xline"):
        if values[dim].dtype.kind not in "iu" and not np.array_equal(values[dim], np.round(values[dim])):
            raise LogError(f"{cube.paths[0]}: a SEG-Y output needs whole {dim} numbers")
    samples = values[dims[2]].astype(np.float64)
    step = np.diff(samples)
    interval = round(float(step[0]) * 1000) if len(step) else 1000
    if len(step) and (interval <= 0 or not np.allclose(step, interval / 1000, rtol=0, atol=5e-7)):
        raise LogError(
            f"{cube.paths[0]}: a SEG-Y output needs samples at a regular interval of whole microseconds "
            f"(or thousandths of a metre); {dims[2]} is not"
        )
    if samples[0] != round(samples[0]) or not -32768 <= samples[0] <= 32767:
        raise LogError(
            f"{cube.paths[0]}: a SEG-Y output's first sample is a whole number; {dims[2]} starts at {samples[0]:g}"
        )
    n_il, n_xl = len(values["iline"]), len(values["xline"])
    unit = str(cube.coords[dims[2]].attrs.get("units", "ms" if dims[2] == "twt" else "m"))
    return SegyGeometry(
        path=Path(),
        ilines=values["iline"].astype(np.int64),
        xlines=values["xline"].astype(np.int64),
        samples=samples,
        traces=np.arange(n_il * n_xl, dtype=np.int64).reshape(n_il, n_xl),
        dead=np.zeros(n_il * n_xl, dtype=bool),
        iline_byte=iline_byte,
        xline_byte=xline_byte,
        dim=dims[2],
        unit=unit,
    )


def write_segy(target: Path, values: Any, cube: Cube, iline_byte: int, xline_byte: int, text: str) -> None:
    """One field as a SEG-Y of 4-byte IEEE floats (a null as NaN) at `target`.

    `values` is indexed like an array over the output dimensions (a Zarr array or a lazy
    xarray variable); it is read a few inlines at a time.  A SEG-Y input on the same grid
    gives the textual, binary and trace headers, each trace as it was and in its order;
    otherwise the traces are made from the coordinates, `text` the textual header.
    """
    segyio = _segyio()
    dims = output_dims(cube)
    template = cube.segy if cube.segy is not None and cube.segy.dim == dims[2] else None
    geometry = template or _made_geometry(cube, dims, iline_byte, xline_byte)
    spec = segyio.spec()
    spec.format = IEEE_FLOAT
    spec.samples = geometry.samples
    spec.tracecount = geometry.tracecount
    spec.endian = "big"
    if template is not None:
        source = segyio.open(template.path, "r", ignore_geometry=True)
        spec.ext_headers = source.ext_headers
    else:
        source = None
        spec.ext_headers = 0
    try:
        with segyio.create(target, spec) as f:
            if source is not None:
                for k in range(source.ext_headers + 1):
                    f.text[k] = source.text[k]
                f.bin = source.bin
                f.bin.update(format=IEEE_FLOAT)
                f.header = source.header
            else:
                f.text[0] = segyio.tools.create_text_header({1: text})
                if geometry.unit == "ft":
                    f.bin.update({segyio.BinField.MeasurementSystem: FEET})
                _write_headers(f, geometry)
            _write_traces(f, values, geometry)
    finally:
        if source is not None:
            source.close()


def _write_headers(f: Any, geometry: SegyGeometry) -> None:
    n_xl = len(geometry.xlines)
    interval = round(float(geometry.samples[1] - geometry.samples[0]) * 1000) if len(geometry.samples) > 1 else 1000
    common = {
        IDENTIFICATION_BYTE: 1,
        DELAY_BYTE: round(geometry.samples[0]),
        SAMPLE_COUNT_BYTE: len(geometry.samples),
        SAMPLE_INTERVAL_BYTE: interval,
    }
    for trace in range(geometry.tracecount):
        f.header[trace] = {
            **common,
            geometry.iline_byte: int(geometry.ilines[trace // n_xl]),
            geometry.xline_byte: int(geometry.xlines[trace % n_xl]),
        }


def _write_traces(f: Any, values: Any, geometry: SegyGeometry) -> None:
    n_xl, n_samples = len(geometry.xlines), len(geometry.samples)
    lines = max(1, TRACE_BATCH // max(n_xl, 1))
    for start in range(0, len(geometry.ilines), lines):
        stop = min(start + lines, len(geometry.ilines))
        block = np.asarray(values[start:stop], dtype=np.float32).reshape(-1, n_samples)
        traces = geometry.traces[start:stop].ravel()
        for cell in np.flatnonzero(traces >= 0):
            f.trace[int(traces[cell])] = block[cell]

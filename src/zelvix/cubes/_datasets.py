"""Zarr stores and NetCDF files as cubes, through xarray: the variables take the place of a
log's columns, their ``units`` attributes that of its units."""

from __future__ import annotations

import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from zelvix.cubes._cube import Coordinate, Cube, Region, Variable
from zelvix.io.stream import LogError

#: xarray's backend of each format: Zarr, and NetCDF-4 (HDF5) through h5netcdf.
ENGINES = {"zarr": "zarr", "netcdf": "h5netcdf"}


def open_xarray(path: Path, kind: str) -> Any:
    """The dataset at path, lazily (nothing is read before it is indexed), decoded by CF's
    conventions (a fill value as NaN, scale and offset applied)."""
    import xarray as xr

    options: dict[str, Any] = {"engine": ENGINES[kind], "chunks": None}
    if kind == "zarr":
        options["consolidated"] = None
    with warnings.catch_warnings():
        # A store without consolidated metadata is read all the same, a little slower.
        warnings.filterwarnings("ignore", "Failed to open Zarr store with consolidated metadata", RuntimeWarning)
        return xr.open_dataset(path, **options)


@dataclass(frozen=True)
class DatasetFile:
    """A Zarr store or a NetCDF file, opened for every block it is read for: the path is all
    a Dask worker needs."""

    path: Path
    kind: str  # a key of ENGINES

    def read(self, regions: dict[str, Region]) -> dict[str, np.ndarray]:
        try:
            with open_xarray(self.path, self.kind) as dataset:
                return {name: np.asarray(dataset[name][region].values) for name, region in regions.items()}
        except (OSError, ValueError, KeyError) as error:
            raise LogError(f"{self.path}: cannot read: {error}") from None


def _chunks(encoding: dict[str, Any]) -> tuple[int, ...] | None:
    chunks = encoding.get("chunks") or encoding.get("chunksizes")
    return tuple(int(c) for c in chunks) if chunks else None


def open_dataset(path: Path, kind: str) -> Cube:
    """The cube of a Zarr store or a NetCDF file: every data variable, every coordinate."""
    try:
        dataset = open_xarray(path, kind)
    except FileNotFoundError:
        raise LogError(f"{path}: No such file or directory") from None
    except (OSError, ValueError) as error:
        what = "a Zarr store" if kind == "zarr" else "a NetCDF-4 file"
        raise LogError(f"{path}: not {what} zelvix can read: {' '.join(str(error).split())}") from None
    with dataset:
        file = DatasetFile(path, kind)
        cube = Cube(paths=[path], sizes={str(d): int(n) for d, n in dataset.sizes.items()}, attrs=dict(dataset.attrs))
        for name, coordinate in dataset.coords.items():
            cube.coords[str(name)] = Coordinate(
                tuple(str(d) for d in coordinate.dims), np.asarray(coordinate.values), dict(coordinate.attrs)
            )
        for name, variable in dataset.data_vars.items():
            attrs = dict(variable.attrs)
            units = attrs.pop("units", "")
            cube.variables[str(name)] = Variable(
                name=str(name),
                dims=tuple(str(d) for d in variable.dims),
                units=str(units).strip(),
                attrs=attrs,
                dtype=variable.dtype,
                chunks=_chunks(variable.encoding),
                file=file,
            )
    if not cube.variables:
        raise LogError(f"{path}: no data variable")
    return cube

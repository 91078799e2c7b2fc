"""The formats of cubes by a path's extension, and what reading them needs."""

from __future__ import annotations

from pathlib import Path

from zelvix.cubes._cube import Cube
from zelvix.cubes._require import require_volumes
from zelvix.io.stream import LogError

#: Extension -> format.  NetCDF is NetCDF-4 (HDF5), as h5netcdf reads and writes it.
CUBE_FORMATS = {".zarr": "zarr", ".nc": "netcdf", ".nc4": "netcdf", ".sgy": "segy", ".segy": "segy"}

#: What each format needs besides dask and xarray.
NEEDS = {"zarr": ("zarr",), "netcdf": ("h5netcdf", "h5py"), "segy": ("segyio",)}


def cube_format(path: Path) -> str | None:
    """The format of a cube at `path` ("zarr", "netcdf", "segy"), or None for another file."""
    return CUBE_FORMATS.get(path.suffix.lower())


def require_format(kind: str) -> None:
    """Import what a format needs (and dask and xarray), or a LogError naming the extra."""
    for module in ("dask", "xarray", *NEEDS[kind]):
        require_volumes(module)


def open_cube(paths: list[Path], *, iline_byte: int, xline_byte: int, samples: str) -> Cube:
    """The cube of one or more inputs on one grid: the variables of each Zarr store and NetCDF
    file, one variable for each SEG-Y (named by its file's stem)."""
    cube: Cube | None = None
    for path in paths:
        kind = cube_format(path)
        if kind is None:
            raise LogError(f"{path}: not a cube; cubes are {', '.join(CUBE_FORMATS)}")
        require_format(kind)
        if kind == "segy":
            from zelvix.cubes._segy import open_segy

            one = open_segy(path, iline_byte, xline_byte, samples)
        else:
            from zelvix.cubes._datasets import open_dataset

            one = open_dataset(path, kind)
        if cube is None:
            cube = one
        else:
            cube.add(one)
    assert cube is not None
    return cube

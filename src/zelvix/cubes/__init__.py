"""Seismic cubes for the ``zelvix`` command: Zarr stores and NetCDF files (through xarray) and
SEG-Y files (through segyio) read block by block as variables over named dimensions, and an
output written block by block into a store beside OUTPUT, put in place when complete.

Conventions: a SEG-Y is one variable, named by its file's stem, over the dimensions ``iline``,
``xline`` and ``twt`` (ms) or ``depth`` (m or ft), with the inline and crossline numbers at the
trace header's bytes 189 and 193 unless told otherwise (see zelvix.cubes._segy); a Zarr store or
NetCDF file keeps its own dimensions, coordinates and attributes, and a variable's ``units``
attribute is read through the unit table of :mod:`zelvix.io`, like a log curve's unit.

Not a stable interface: what the command needs, in one place.  Needs the ``volumes`` extra:
``pip install 'zelvix[volumes]'`` (dask, xarray, zarr, h5netcdf, segyio).
"""

from zelvix.cubes._cube import BLOCK_CELLS, Coordinate, Cube, Region, Variable, block_shape, blocks
from zelvix.cubes._formats import CUBE_FORMATS, cube_format, open_cube
from zelvix.cubes._require import require_volumes
from zelvix.cubes._segy import CROSSLINE_BYTE, INLINE_BYTE, output_dims
from zelvix.cubes._store import BlockWriter, CubeLayout, CubeSink

__all__ = [
    "BLOCK_CELLS",
    "CROSSLINE_BYTE",
    "CUBE_FORMATS",
    "INLINE_BYTE",
    "BlockWriter",
    "Coordinate",
    "Cube",
    "CubeLayout",
    "CubeSink",
    "Region",
    "Variable",
    "block_shape",
    "blocks",
    "cube_format",
    "open_cube",
    "output_dims",
    "require_volumes",
]

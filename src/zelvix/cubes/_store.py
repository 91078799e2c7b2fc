"""A cube's output: a Zarr store made under a temporary name beside OUTPUT, which the blocks
are written into by whichever process runs them, then put in place whole: renamed into a
Zarr OUTPUT, or exported into a NetCDF file or one SEG-Y a field.  Until then OUTPUT (an
old one included) is untouched; after a failure or Ctrl-C nothing is left."""

from __future__ import annotations

import os
import shutil
import tempfile
import warnings
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix.cubes._cube import Cube, Region
from zelvix.io.stream import LogError


def _fast() -> Any:
    """LZ4 over shuffled bytes: a third of Zstandard's time to write a block of doubles, and
    smaller than it for the noisy numbers of a cube."""
    from zarr.codecs import BloscCodec

    return BloscCodec(cname="lz4", clevel=5, shuffle="shuffle")


@dataclass
class CubeLayout:
    """What an output holds: the variables written block by block (over the cube's dimensions,
    chunked like the blocks) and those written whole at the start, the coordinates and the
    global attributes."""

    cube: Cube
    block: tuple[int, ...]
    blockwise: dict[str, tuple[np.dtype[Any], dict[str, Any]]] = field(default_factory=dict)  # name -> dtype, attrs
    whole: dict[str, Any] = field(default_factory=dict)  # name -> xarray.Variable
    attrs: dict[str, Any] = field(default_factory=dict)


def _mode(path: Path, default: int) -> int:
    """The mode of the file replaced, or what a new one gets under the umask."""
    try:
        return path.stat().st_mode & 0o7777
    except OSError:
        umask = os.umask(0)
        os.umask(umask)
        return default & ~umask


def _remove(path: Path) -> None:
    if path.is_dir() and not path.is_symlink():
        shutil.rmtree(path, ignore_errors=True)
    else:
        path.unlink(missing_ok=True)


def _replace(made: Path, target: Path) -> None:
    """Put `made` (a file or a directory) in place of `target`: an old directory is moved aside
    first and removed once the new one is in place (put back if that fails)."""
    os.chmod(made, _mode(target, 0o777 if made.is_dir() else 0o666))
    if not (target.is_dir() and not target.is_symlink()):
        os.replace(made, target)
        return
    old = Path(tempfile.mktemp(prefix=f".{target.name}.", suffix=".old", dir=target.parent))
    os.rename(target, old)
    try:
        os.rename(made, target)
    except OSError:
        os.rename(old, target)
        raise
    _remove(old)


@dataclass(frozen=True)
class BlockWriter:
    """Writes a block's variables into the temporary store; pickles to a Dask worker."""

    store: Path
    dims: tuple[str, ...]

    def write(self, region: Region, arrays: dict[str, np.ndarray]) -> None:
        import zarr

        checkpoint("write")
        try:
            # Straight into the arrays xarray laid out (its encoding: NaN the fill value of a
            # float), a block a chunk of each.
            group = zarr.open_group(self.store, mode="r+")
            for name, values in arrays.items():
                array = group[name]
                assert isinstance(array, zarr.Array)
                array[region] = values
        except (OSError, ValueError, KeyError) as error:
            raise LogError(f"{self.store}: cannot write: {error}") from None


class CubeSink:
    """OUTPUT of a cube run: a Zarr store, a NetCDF file, or SEG-Y files (one a field).

    Parameters
    ----------
    targets : dict of str to Path
        Where the output goes: for a Zarr or NetCDF output one entry (key ""), for SEG-Y one
        a field, by the field's variable name.
    kind : str
        "zarr", "netcdf" or "segy".
    layout : CubeLayout
    segy : dict
        For a SEG-Y output: iline_byte, xline_byte and the textual header's text.
    """

    def __init__(self, targets: dict[str, Path], kind: str, layout: CubeLayout, segy: dict[str, Any]) -> None:
        self.targets = targets
        self.kind = kind
        self.layout = layout
        self.segy = segy
        self.made: list[Path] = []  # every temporary, removed by discard
        first = next(iter(targets.values()))
        try:
            self.store = Path(tempfile.mkdtemp(prefix=f".{first.name}.", suffix=".zarr.part", dir=first.parent))
        except OSError as error:
            raise LogError(f"{first}: cannot write: {error.strerror or error}") from None
        self.made.append(self.store)
        checkpoint("temporary")

    def create(self) -> BlockWriter:
        """Make the store: the coordinates and whole variables written, the blockwise ones
        laid out (chunked like the blocks, NaN until written); the writer of the blocks."""
        import dask.array as da
        import xarray as xr

        layout = self.layout
        cube = layout.cube
        dims = cube.dims
        variables: dict[str, Any] = dict(layout.whole)
        encoding = {}
        fast = _fast()
        for name, (dtype, attrs) in layout.blockwise.items():
            lazy = da.full(cube.shape, np.nan, chunks=layout.block, dtype=dtype)  # type: ignore[no-untyped-call]
            variables[name] = xr.Variable(dims, lazy, attrs)
            encoding[name] = {"chunks": layout.block, "compressors": [fast]}
        coords = {name: xr.Variable(c.dims, c.values, c.attrs) for name, c in cube.coords.items()}
        dataset = xr.Dataset(variables, coords=coords, attrs=layout.attrs)
        try:
            with warnings.catch_warnings():
                # Consolidated metadata, which readers look for first, is not yet part of Zarr 3.
                warnings.filterwarnings("ignore", "Consolidated metadata", UserWarning)
                dataset.to_zarr(self.store, mode="w", compute=False, encoding=encoding, consolidated=True)
        except (OSError, ValueError) as error:
            raise LogError(f"{self.store}: cannot write: {error}") from None
        return BlockWriter(self.store, dims)

    def finish(self) -> None:
        """Export the store into the output's format beside OUTPUT (a Zarr output is the store)."""
        checkpoint("export")
        if self.kind == "netcdf":
            self._export_netcdf()
        elif self.kind == "segy":
            self._export_segy()

    def _temporary(self, target: Path) -> Path:
        try:
            descriptor, name = tempfile.mkstemp(prefix=f".{target.name}.", suffix=".part", dir=target.parent)
        except OSError as error:
            raise LogError(f"{target}: cannot write: {error.strerror or error}") from None
        os.close(descriptor)
        self.made.append(Path(name))
        return Path(name)

    def _open_store(self) -> Any:
        from zelvix.cubes._datasets import open_xarray

        return open_xarray(self.store, "zarr")

    def _export_netcdf(self) -> None:
        target = self.targets[""]
        made = self._temporary(target)
        with self._open_store() as stored:
            dataset = stored.chunk(dict(zip(self.layout.cube.dims, self.layout.block, strict=True)))
            for name, variable in dataset.variables.items():
                keep = {key: variable.encoding[key] for key in ("dtype", "_FillValue") if key in variable.encoding}
                if name in self.layout.blockwise:
                    keep["chunksizes"] = self.layout.block
                variable.encoding = keep
            try:
                # Block by block on this process's threads, whatever cluster ran the blocks.
                dataset.to_netcdf(made, engine="h5netcdf", compute=True, invalid_netcdf=False)
            except (OSError, ValueError) as error:
                raise LogError(f"{target}: cannot write: {error}") from None

    def _export_segy(self) -> None:
        from zelvix.cubes._segy import output_dims, write_segy

        dims = output_dims(self.layout.cube)
        with self._open_store() as stored:
            for name, target in self.targets.items():
                made = self._temporary(target)
                values = stored[name].transpose(*dims).variable  # lazily indexed: read as it is written
                try:
                    write_segy(made, values, self.layout.cube, text=f"zelvix {name}", **self.segy)
                except (OSError, RuntimeError) as error:
                    raise LogError(f"{target}: cannot write: {error}") from None

    def commit(self) -> None:
        """Put the output in place of OUTPUT (every SEG-Y, each by its own rename)."""
        checkpoint("commit")
        target = next(iter(self.targets.values()))
        try:
            if self.kind == "zarr":
                _replace(self.store, target)
                self.made.remove(self.store)
                return
            for target, made in zip(self.targets.values(), self.made[1:], strict=True):
                _replace(made, target)
                self.made.remove(made)
        except OSError as error:
            raise LogError(f"{target}: cannot write: {error.strerror or error}") from None
        finally:
            self.discard()

    def discard(self) -> None:
        """Remove every temporary."""
        for path in self.made:
            _remove(path)
        self.made.clear()

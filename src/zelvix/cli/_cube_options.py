"""The options of the ``zelvix`` command for cubes (Zarr, NetCDF, SEG-Y): where the blocks run
and how a SEG-Y's trace headers are read."""

from __future__ import annotations

import argparse
from collections.abc import Callable

from zelvix.cubes import CROSSLINE_BYTE, CUBE_FORMATS, INLINE_BYTE, cube_format

CUBES_HELP = """\
cubes:
  .zarr     a Zarr store (a directory), read and written through xarray
  .nc .nc4  a NetCDF-4 file (HDF5), through xarray and h5netcdf
  .sgy .segy
            a SEG-Y file of one property, through segyio: the variable named by its file's
            stem (phi.sgy gives phi: --map porosity=phi), over the dimensions iline and xline
            (the numbers at the trace header's bytes 189 and 193, or --iline-byte and
            --xline-byte) and twt (ms) or depth (--segy-samples depth: m, or ft when the binary
            header's measurement system says feet); give several SEG-Y, one per property, as
            INPUT INPUT ...; a trace whose identification code is 2 (dead) is null.
  The variables of a Zarr store or NetCDF file take the place of a log's columns, over any
  dimensions (iline, xline, twt or depth by convention), their "units" attribute that of a
  column's unit; a variable over some of the cube's dimensions (a temperature over twt)
  is laid over the others. A fill value, NaN, a dead trace or --null VALUE is a missing
  cell: its results are null (NaN), counted on stderr.
  OUTPUT: a Zarr store or NetCDF file holds every variable of INPUT, then the results
  (z_vp, ... with their "units" and "long_name"), the coordinates and the attributes, chunked
  like the blocks; a SEG-Y OUTPUT is one file per result, its name with {field} in place of
  the result's (out_{field}.sgy gives out_vp.sgy, ...), 4-byte IEEE floats, a null as NaN,
  with the textual, binary and trace headers of a SEG-Y INPUT (else made from the iline,
  xline and twt or depth coordinates). The blocks are written into a Zarr store beside
  OUTPUT, which is renamed (or exported) when complete: after an error or Ctrl-C there is no
  OUTPUT and an existing one is left untouched. The blocks are the chunks of INPUT (at most
  --chunk-size cells, 2^20 by default); they run on this machine's cores, or on a Dask
  cluster with --workers or --scheduler (whose workers must see INPUT and OUTPUT at the same
  paths)."""


def add_cube_options(command: argparse.ArgumentParser, whole: Callable[[str], int]) -> None:
    """The options of cubes; `whole` reads a positive whole number, as the command's other options do."""
    cubes = command.add_argument_group("cubes", "For Zarr, NetCDF and SEG-Y input and output (see cubes below).")
    where = cubes.add_mutually_exclusive_group()
    where.add_argument(
        "--workers",
        metavar="N",
        type=whole,
        help="run the blocks on a local Dask cluster of N worker processes of one thread each, on the loopback "
        "address (default: on every core of this process, in threads)",
    )
    where.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="run the blocks on the Dask cluster whose scheduler is at ADDRESS, e.g. tcp://10.0.0.5:8786",
    )
    cubes.add_argument(
        "--iline-byte",
        metavar="BYTE",
        type=_byte,
        default=INLINE_BYTE,
        help=f"the trace header byte (from 1) of a SEG-Y's inline number (default {INLINE_BYTE})",
    )
    cubes.add_argument(
        "--xline-byte",
        metavar="BYTE",
        type=_byte,
        default=CROSSLINE_BYTE,
        help=f"the trace header byte (from 1) of a SEG-Y's crossline number (default {CROSSLINE_BYTE})",
    )
    cubes.add_argument(
        "--segy-samples",
        choices=("twt", "depth"),
        default="twt",
        help="whether a SEG-Y's samples are two-way times in ms (twt, the default) or depths (depth)",
    )


def is_cube_run(args: argparse.Namespace) -> bool:
    """Whether the command reads or writes a cube."""
    return any(cube_format(path) for path in (*args.input, args.output))


def check_cube_run(args: argparse.Namespace, parser: argparse.ArgumentParser) -> None:
    """Refuse what a cube run cannot do: a table with a cube, a fit, options of tables."""
    formats = ", ".join(CUBE_FORMATS)
    for path in (*args.input, args.output):
        if cube_format(path) is None:
            parser.error(f"{path}: a cube goes with cubes ({formats}); a table goes with tables (.csv, .parquet, .las)")
    if args.command != "run":
        parser.error(f"zelvix {args.command} reads tables (.csv, .parquet, .las); cubes are for zelvix run")
    segy_output = cube_format(args.output) == "segy"
    if segy_output and "{field}" not in args.output.name:
        parser.error(
            f"{args.output}: a SEG-Y output is one file per result: put {{field}} in its name, e.g. out_{{field}}.sgy"
        )
    if len({str(path) for path in args.input}) < len(args.input):
        parser.error("an INPUT is given twice")


def _byte(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 1 <= value <= 237:
        raise argparse.ArgumentTypeError(f"{text!r} is not a trace header byte from 1 to 237")
    return value

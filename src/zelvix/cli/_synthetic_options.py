"""The options of ``zelvix synthetic``: its parser and help text, the columns of the log it
reads, and the settings the options give, checked."""

from __future__ import annotations

import argparse
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._rules import Rule
from zelvix.cli._file_options import add_input_options, check_input, pair, read_unit_of
from zelvix.cli._units import quantity
from zelvix.io.stream import parse_nulls, split_quantity

inf = float("inf")

# The columns of the log: the kind of unit each may be in, its allowed range, its help text.  A
# velocity may be given as a slowness (DT in us/ft is read as its reciprocal).
VELOCITY: Rule = (0.0, True, inf, True, "must be > 0 (m/s)")
THOMSEN: Rule = (-inf, True, inf, True, "must be finite")
LOG_COLUMNS: dict[str, tuple[str, Rule, str]] = {
    "depth": ("length", (-inf, True, inf, True, "must be finite (m)"), "depth, m"),
    "vp": ("velocity", VELOCITY, "vertical P velocity, m/s, or a slowness (DT, us/ft)"),
    "vsv": ("velocity", VELOCITY, "vertical S velocity, m/s, or a slowness (DTS)"),
    "density": ("density", (0.0, True, inf, True, "must be > 0 (kg/m³)"), "bulk density, kg/m3 (RHOB, g/cm3)"),
    "epsilon": ("fraction", THOMSEN, "Thomsen's epsilon of VTI layers (default 0)"),
    "delta": ("fraction", THOMSEN, "Thomsen's delta of VTI layers (default 0)"),
}
# The columns a log may lack: its layers are then isotropic.
OPTIONAL_COLUMNS = ("epsilon", "delta")

# The P-P coefficients, as zelvix.seismic.synthetic names them (aki-richards is its aki_richards).
METHODS = ("zoeppritz", "aki-richards", "shuey", "ruger")


@dataclass(frozen=True)
class SyntheticSettings:
    """What the options of ``zelvix synthetic`` ask for, checked, in SI."""

    columns: dict[str, str]  # log column -> the column of INPUT that --map names for it
    angles: np.ndarray  # angles of incidence of the traces, degrees
    wavelet: str  # the wavelet as --wavelet names it, "ricker:30"
    frequency: float  # the Ricker wavelet's peak frequency, Hz
    dt: float  # time sample interval, s
    method: str
    backus: float | None  # length of the Backus window, m; None: the log as it is
    top_twt: float  # two-way time of the log's first depth, s
    unit_of: dict[str, str]  # INPUT's column -> the unit it is in, in place of the file's (--unit-of)
    nulls: tuple[tuple[float, ...], tuple[str, ...]]  # null values besides the file's (--null)


def add_synthetic(commands: Any) -> None:
    """The parser of ``zelvix synthetic`` among the command's subparsers."""
    command = commands.add_parser(
        "synthetic",
        help="the synthetic angle gather of a well log, written as NetCDF",
        description=(
            "Make the synthetic angle gather of the well log INPUT with zelvix.seismic.synthetic and "
            "write it to GATHER, a NetCDF file: the log's depths in two-way time from its P velocity, "
            "the P-P reflection coefficient at every time sample and angle of incidence, convolved "
            "with a wavelet. INPUT is a .csv, .parquet or .las file."
        ),
        epilog=_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    command.add_argument("input", metavar="INPUT", type=Path, help="the log: .csv, .parquet or .las")
    command.add_argument(
        "-o", "--output", metavar="GATHER", type=Path, required=True, help="the gather: a .nc file (NetCDF-4)"
    )

    gather = command.add_argument_group("the gather")
    gather.add_argument(
        "--angles",
        metavar="A,B,...|START:STOP:STEP",
        type=_angles,
        default="0:40:5",
        help="angles of incidence of the traces, degrees, each in [0, 90): a list, or from START to STOP "
        "(included) every STEP (default 0:40:5)",
    )
    gather.add_argument(
        "--wavelet",
        metavar="ricker:FREQ",
        default="ricker:30",
        help="the wavelet: the Ricker wavelet of peak frequency FREQ, Hz, below the Nyquist frequency "
        "1/(2 dt) (default ricker:30); the one form for now: in Python, zelvix.seismic.synthetic takes any "
        "wavelet as an array",
    )
    gather.add_argument(
        "--dt",
        metavar="SECONDS",
        default="0.002",
        help="time sample interval of the traces and the wavelet, s, > 0, or with a unit: 2ms (default 0.002)",
    )
    gather.add_argument(
        "--method",
        choices=METHODS,
        default="zoeppritz",
        help="the P-P reflection coefficient: zoeppritz (exact, the default), aki-richards (linear in the "
        "contrasts), shuey (its two-term form) or ruger (VTI layers, with their epsilon and delta); the "
        "linear forms give NaN past a critical angle",
    )
    gather.add_argument(
        "--backus",
        metavar="LENGTH",
        help="average the log over a running window of LENGTH, m, > 0, or with a unit: 60ft, before the "
        "gather (zelvix.seismic.backus: the long-wavelength medium of its layers); default: the log as it is",
    )
    gather.add_argument(
        "--top-twt",
        metavar="SECONDS",
        default="0",
        help="two-way time of the log's first depth, s, or with a unit: 850ms (default 0)",
    )

    columns = command.add_argument_group("columns")
    columns.add_argument(
        "--map",
        metavar="NAME=COLUMN",
        action="append",
        default=[],
        dest="mapping",
        type=pair,
        help=f"read NAME ({', '.join(LOG_COLUMNS)}) from the column (LAS: curve mnemonic) COLUMN, "
        "e.g. --map vp=DT --map vsv=DTS --map density=RHOB; repeatable",
    )

    add_input_options(command.add_argument_group("files"), "--unit-of DT=us/ft for a column that gives none")


def _epilog() -> str:
    columns = "\n".join(f"  {name:<9} {text}" for name, (_, _, text) in LOG_COLUMNS.items())
    return f"""\
log columns (SI units, or the unit of the column):
{columns}
  Each is read from INPUT's column of that name (LAS: ignoring case) or the one --map
  names; the depth, without either, from INPUT's first column (a LAS file's index curve).
  The depths give the times: for a deviated well, map the true vertical depth (--map
  depth=TVD). A column's unit (a LAS curve's, a CSV units row's, a Parquet field's "unit")
  converts it into SI: us/ft and us/m are slownesses, read as their velocity; g/cm3, ft,
  km/s, ... as zelvix run reads them. A column without a unit is SI. Without epsilon and
  delta columns the layers are isotropic (--backus still makes the anisotropy of their
  layering, which ruger sees).

missing values:
  Rows at the top or the bottom of INPUT without a value of a column read (an empty cell,
  LAS NULL, Parquet null, --null VALUE) are left out of the gather, and a line on stderr
  counts them:
    zelvix: the first 212 rows had no value of DTS (vsv), from line 40, DEPT 1500.0 M: the
    gather leaves them out
  A row without one between rows that have every value is an error: the times of the
  gather run down through every depth, and a gap cannot be cut out of them; fill the gap,
  or cut the log there. A cell that is not a number, a velocity or density <= 0 and depths
  that do not increase row by row (or all decrease: a log recorded upward) are errors too.

output: GATHER, NetCDF-4 written by xarray with h5netcdf, holding the DataArray amplitude of
dimensions (twt, angle): the traces, dimensionless (a wavelet of peak 1), with coordinates
twt (two-way time, s, on multiples of dt), angle (degrees) and depth (m, along twt), and
attributes method, wavelet, dt (s), top_twt (s), backus (m, when given), log (INPUT) and
columns (the column read for each name). Read it back with
xarray.open_dataarray(GATHER). It is written beside itself under a temporary name and
renamed when complete: after an error there is no GATHER, and an existing one is left
untouched.

{_FILES}

exit status: 0 done (lines about rows left out, if any, on stderr), 1 bad input (one line on
stderr naming the file, the line, row or depth, and the column), 2 bad usage, 130 Ctrl-C."""


_FILES = """\
files:
  .csv      a header line, then one row per line; lines starting with '#' and blank lines
            are skipped; the separator (',' ';' tab '|') is the one the header has most of,
            or --delimiter; with --units-row the line after the header holds the units
  .parquet  errors name the row, counting from 0
  .las      LAS 1.2, 2.0 and the log data set of 3.0; errors name the line of the file
            and the depth
  Reading INPUT needs pyarrow (and lasio), writing GATHER xarray and h5netcdf (with h5py):
  all come with pip install 'zelvix[files]'."""


def _angles(text: str) -> list[float]:
    """--angles: A,B,... or START:STOP:STEP (STOP included), degrees in [0, 90)."""
    usage = f"{text!r} is not A,B,... or START:STOP:STEP (degrees)"
    parts = text.split(":")
    try:
        if len(parts) == 3:
            start, stop, step = (float(part) for part in parts)
            if not (np.isfinite([start, stop, step]).all() and step > 0 and stop >= start):
                raise argparse.ArgumentTypeError(f"{text!r}: STEP must be > 0 and STOP at least START")
            # STOP is included when it lies on the grid, to rounding.
            count = int(np.floor((stop - start) / step + 1e-9)) + 1
            angles = [start + step * k for k in range(count)]
        elif len(parts) == 1:
            angles = [float(item) for item in text.split(",")]
        else:
            raise argparse.ArgumentTypeError(usage)
    except ValueError:
        raise argparse.ArgumentTypeError(usage) from None
    for angle in angles:
        if not 0.0 <= angle < 90.0:
            raise argparse.ArgumentTypeError(f"{text!r}: the angle {angle!r} is not in [0, 90) degrees")
    return angles


# The SI unit of an option's kind of quantity, for its messages.
_SI = {"time": "s", "length": "m", "frequency": "Hz"}


def _in_si(label: str, text: str, kind: str, parser: argparse.ArgumentParser, positive: bool = True) -> float:
    """A number with an optional unit, in SI: > 0 (or, not `positive`, any finite value)."""
    value, unit = quantity(label, text, kind, parser)
    si = float(unit.to_si(value)) if unit is not None else value
    if not np.isfinite(si) or (positive and si <= 0):
        parser.error(f"{label}: must be {'> 0' if positive else 'finite'} ({_SI[kind]})")
    return si


def _ricker(text: str, dt: float, parser: argparse.ArgumentParser) -> float:
    """--wavelet ricker:FREQ: the peak frequency, Hz, below the Nyquist frequency of dt."""
    form, sep, frequency = text.partition(":")
    if form.strip().lower() != "ricker" or not sep or split_quantity(frequency) is None:
        parser.error(f"--wavelet {text}: not ricker:FREQ (Hz), the one wavelet the command makes")
    peak = _in_si(f"--wavelet {text}", frequency, "frequency", parser)
    nyquist = 0.5 / dt
    if peak >= nyquist:
        parser.error(f"--wavelet {text}: {peak!r} Hz is not below the Nyquist frequency {nyquist!r} Hz of --dt")
    return peak


def read_synthetic_settings(args: argparse.Namespace, parser: argparse.ArgumentParser) -> SyntheticSettings:
    """The options of ``zelvix synthetic`` checked and in SI."""
    check_input(args, parser)
    if args.output.suffix.lower() != ".nc":
        parser.error(f"{args.output}: the gather is written as NetCDF: give it a .nc name")
    columns: dict[str, str] = {}
    for name, column in args.mapping:
        if name not in LOG_COLUMNS:
            parser.error(f"--map {name}: not a column of the log; those are {', '.join(LOG_COLUMNS)}")
        if name in columns:
            parser.error(f"--map {name} is given twice")
        columns[name] = column
    dt = _in_si(f"--dt {args.dt}", args.dt, "time", parser)
    return SyntheticSettings(
        columns=columns,
        angles=np.array(args.angles),
        wavelet=args.wavelet,
        frequency=_ricker(args.wavelet, dt, parser),
        dt=dt,
        method=args.method,
        backus=None if args.backus is None else _in_si(f"--backus {args.backus}", args.backus, "length", parser),
        top_twt=_in_si(f"--top-twt {args.top_twt}", args.top_twt, "time", parser, positive=False),
        unit_of=read_unit_of(args.unit_of, parser),
        nulls=parse_nulls(args.nulls),
    )

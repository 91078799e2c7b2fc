"""The ``zelvix`` command: :func:`zelvix.model` and :func:`zelvix.invert` over every row of a CSV,
Parquet or LAS file.

``zelvix run INPUT -o OUTPUT`` reads the rock properties of each row (each depth of a log),
computes velocities, density, Thomsen parameters and attenuation chunk by chunk, and writes
every input column followed by the results.  ``zelvix invert INPUT -o OUTPUT`` reads the same
properties less the unknowns, and the measured velocities with their uncertainties, fits the
unknowns of every row and writes every input column followed by the estimates, their standard
errors, the misfit, the convergence flag, the iterations and the fit flags.

Reading and writing files needs the ``zelvix[files]`` extra (pyarrow, lasio, tqdm); ``import
zelvix`` itself needs only NumPy, so those packages are imported here, inside the command, when
it runs.
"""

from __future__ import annotations

import argparse
import csv
import importlib
import io
import itertools
import logging
import os
import re
import shutil
import sys
import tempfile
import warnings
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

import zelvix
from zelvix._model import FRACTION_SUM_TOLERANCE, RULES

__all__ = ["main"]

# The model's inputs as file columns: rule in zelvix._model.RULES, LAS unit, LAS description,
# help text with the unit.
INPUTS = {
    "mineral_bulk_modulus": (
        "mineral.bulk_modulus",
        "Pa",
        "host mineral bulk modulus",
        "host mineral bulk modulus K0, Pa",
    ),
    "mineral_shear_modulus": (
        "mineral.shear_modulus",
        "Pa",
        "host mineral shear modulus",
        "host mineral shear modulus mu0, Pa",
    ),
    "mineral_density": ("mineral.density", "kg/m3", "host mineral density", "host mineral density, kg/m3"),
    "fluid_bulk_modulus": ("fluid.bulk_modulus", "Pa", "pore fluid bulk modulus", "pore fluid bulk modulus Kf, Pa"),
    "fluid_density": ("fluid.density", "kg/m3", "pore fluid density", "pore fluid density, kg/m3"),
    "permeability": ("fluid.permeability", "m2", "rock permeability", "rock permeability, m2 (1 mD = 9.86923e-16 m2)"),
    "viscosity": ("fluid.viscosity", "Pa.s", "pore fluid viscosity", "pore fluid viscosity, Pa s (1 cP = 1e-3 Pa s)"),
    "porosity": ("porosity", "v/v", "porosity", "pore volume / rock volume, in [0, 1)"),
    "connected": (
        "connected",
        "v/v",
        "connected share of the pore volume",
        "connected share of the pore volume, 0 to 1",
    ),
    "aligned": (
        "aligned",
        "v/v",
        "aligned share of the pores",
        "share of the pores aligned with the symmetry axis, 0 to 1",
    ),
    "frequency": ("frequency", "Hz", "wave frequency", "wave frequency, Hz, > 0"),
    "angle": ("angle", "deg", "angle from the symmetry axis", "angle between propagation and symmetry axis, degrees"),
}

# The results, in the order they are written: LAS unit and description.
OUTPUTS = {
    "vp": ("m/s", "quasi-P phase velocity"),
    "vsv": ("m/s", "quasi-SV phase velocity"),
    "vsh": ("m/s", "SH phase velocity"),
    "density": ("kg/m3", "bulk density of the saturated rock"),
    "epsilon": ("", "Thomsen epsilon"),
    "delta": ("", "Thomsen delta"),
    "gamma": ("", "Thomsen gamma"),
    "inv_q_p": ("", "attenuation 1/Q of the qP wave"),
    "inv_q_sv": ("", "attenuation 1/Q of the qSV wave"),
    "inv_q_sh": ("", "attenuation 1/Q of the SH wave"),
}

# The measured columns of zelvix invert: LAS unit and description.
MEASURED = {
    "vp": ("m/s", "measured quasi-P phase velocity"),
    "vsv": ("m/s", "measured quasi-SV phase velocity"),
    "vsh": ("m/s", "measured SH phase velocity"),
}
MEASURED_COLUMNS = {
    **MEASURED,
    **{f"{name}_error": ("m/s", f"uncertainty of the {name} measured") for name in MEASURED},
}

# LAS unit and description of every column a command reads as numbers, by its input name.
COLUMN_UNITS = {
    **{name: (unit, description) for name, (_, unit, description, _) in INPUTS.items()},
    **MEASURED_COLUMNS,
}

# The unknowns of zelvix invert that are not input columns: a pore family's number.
FAMILY_UNKNOWN = re.compile(r"(fraction|aspect_ratio)_(\d+)")

#: Rows per model call unless --chunk-size says otherwise: a few MiB of arrays per chunk.
DEFAULT_CHUNK_ROWS = 65536

# A CSV file is read, and parsed by Arrow, in blocks of whole lines of about this many bytes.
CSV_BLOCK_BYTES = 1 << 20

# The NULL value of a LAS file that does not come with its own (the usual LAS 2.0 one).
LAS_NULL = -999.25

FORMATS = (".csv", ".parquet", ".las")

# The inputs a --fluid preset gives besides its permeability of 0.
FLUID_INPUTS = ("fluid_bulk_modulus", "fluid_density", "viscosity")

FILES_EXTRA = "pip install 'zelvix[files]'"


class BadInput(Exception):
    """Bad input, or a file that cannot be read or written: one line on stderr, exit status 1."""


# ---------------------------------------------------------------------------------------------
# Command line


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="zelvix",
        description=(
            "Effective elastic properties of porous, fluid-saturated rock for every row of a "
            "well-log or table file: phase velocities, density, Thomsen parameters and attenuation; "
            "or the pore space fitted to measured velocities."
        ),
        epilog=(
            "commands:\n"
            "  zelvix run INPUT -o OUTPUT [options]      run the model on every row of INPUT\n"
            "  zelvix invert INPUT -o OUTPUT [options]   fit the pore space to the velocities of every row\n"
            "\n"
            "'zelvix run --help' and 'zelvix invert --help' explain every option with its unit, the input\n"
            "columns and the output.\n"
            "examples:\n"
            "  zelvix run log.las -o out.csv --mineral quartz --fluid brine --map porosity=PHIT \\\n"
            "      --set permeability=1e-13 --frequency 50 --scenario 3\n"
            "  zelvix invert log.las -o fit.csv --mineral quartz --fluid brine --map porosity=PHIT \\\n"
            "      --aspect-ratios 0.9,0.01 --fractions 0.99,0.01 --frequency 10000 \\\n"
            "      --unknown fraction_1=0,0.05 --error vp=40 --error vsv=30"
        ),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--version", action="version", version=f"zelvix {zelvix.__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    run = commands.add_parser(
        "run",
        help="run the model on every row of a CSV, Parquet or LAS file",
        description=(
            "Run zelvix.model on every row of INPUT, chunk by chunk, and write every input column "
            "followed by the results to OUTPUT. Formats are chosen by extension: .csv, .parquet, .las."
        ),
        epilog=_run_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    _rock_options(run, fitting=False)
    invert = commands.add_parser(
        "invert",
        help="fit unknowns of the pore space to the measured velocities of every row",
        description=(
            "Fit the unknowns (--unknown) of every row of INPUT to its measured velocities with "
            "zelvix.invert, chunk by chunk, and write every input column followed by each unknown's "
            "estimate and standard error, the misfit, the convergence flag, the iterations and the "
            "fit flags to OUTPUT. Formats are chosen by extension: .csv, .parquet, .las."
        ),
        epilog=_invert_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    _rock_options(invert, fitting=True)
    return parser


def _rock_options(command: argparse.ArgumentParser, fitting: bool) -> None:
    """The options of both commands: files, pore space, conditions, inputs without a column and
    running; with `fitting`, the unknowns and the measurements of zelvix invert."""
    command.add_argument("input", metavar="INPUT", type=Path, help="input file: .csv, .parquet or .las")
    command.add_argument(
        "-o", "--output", metavar="OUTPUT", type=Path, required=True, help="output file: .csv, .parquet or .las"
    )

    if fitting:
        fit = command.add_argument_group(
            "the fit", "What is unknown in every row, and the measured velocities it is fitted to."
        )
        fit.add_argument(
            "--unknown",
            metavar="NAME=LOW,HIGH",
            action="append",
            required=True,
            dest="unknowns",
            type=_pair,
            help="an unknown and its bounds, in its unit: porosity, connected, aligned, fraction_K (the "
            "share of the porosity in pore family K, counting from 0), aspect_ratio_K, or an input column "
            "such as fluid_bulk_modulus (Pa); repeatable, at least one",
        )
        fit.add_argument(
            "--start",
            metavar="NAME=VALUE",
            action="append",
            default=[],
            dest="starts",
            type=_pair,
            help="where the fit of an unknown starts (default: the middle of its bounds); repeatable",
        )
        fit.add_argument(
            "--measured",
            metavar="V,...",
            type=_name_list,
            help="the velocities to fit, of vp, vsv, vsh, m/s (default: each of them that INPUT has as a "
            "column); an empty cell is a velocity not measured at that row",
        )
        fit.add_argument(
            "--error",
            metavar="V=M/S",
            action="append",
            default=[],
            dest="errors",
            type=_pair,
            help="the uncertainty (standard deviation, m/s) of measured velocity V for every row without a "
            "V_error column, e.g. --error vp=40; repeatable",
        )
        fit.add_argument(
            "--max-iterations",
            metavar="N",
            type=_positive_int,
            default=50,
            help="model evaluations allowed per row after the start (default 50)",
        )

    pores = command.add_argument_group(
        "pore space", "One description for every row: a built-in scenario or your own pore families."
    )
    pores.add_argument(
        "--scenario",
        metavar="K",
        type=int,
        choices=(1, 2, 3, 4),
        help="built-in pore description 1-4 (default 1: aspect ratios 0.9, 0.1 holding "
        "0.9, 0.1 of the porosity; see zelvix.scenario)",
    )
    pores.add_argument(
        "--aspect-ratios",
        metavar="A,B,...",
        type=_number_list,
        help="aspect ratios (short / long axis, in (0, 1]) of your own pore families; "
        "needs --fractions, excludes --scenario",
    )
    pores.add_argument(
        "--fractions",
        metavar="F,G,...",
        type=_number_list,
        help="share of the porosity held by each of those families (>= 0, summing to 1)"
        + ("; when fraction_K is unknown, the other families share the rest in these proportions" if fitting else ""),
    )

    shares = command.add_argument_group("conditions", "Used for every row without its own column of the same name.")
    shares.add_argument(
        "--connected",
        metavar="X",
        type=float,
        help="connected share of each family's pore volume, 0 to 1 (default 0: no flow)",
    )
    shares.add_argument(
        "--aligned",
        metavar="X",
        type=float,
        help="share of the pores aligned with the symmetry axis, 0 to 1 (default 0: isotropic)",
    )
    shares.add_argument(
        "--frequency",
        metavar="HZ",
        type=float,
        help="wave frequency, Hz, > 0; no default: needed unless INPUT has a frequency "
        "column (it sets the dispersion of rocks with connected pores)",
    )
    shares.add_argument(
        "--angle",
        metavar="DEG",
        type=float,
        help="angle between the propagation direction and the symmetry axis, degrees (default 0)",
    )

    values = command.add_argument_group("inputs without a column", "For logs that carry porosity but not the moduli.")
    values.add_argument(
        "--mineral",
        choices=zelvix.minerals.__all__,
        help="host mineral preset from zelvix.minerals (its bulk and shear modulus, Pa, and density, kg/m3)",
    )
    values.add_argument(
        "--fluid",
        choices=zelvix.fluids.__all__,
        help="pore fluid preset from zelvix.fluids (bulk modulus, Pa, density, kg/m3, "
        "viscosity, Pa s; its permeability is 0 m2: give the rock's with a "
        "permeability column or --set)",
    )
    values.add_argument(
        "--set",
        metavar="NAME=VALUE",
        action="append",
        default=[],
        dest="set_values",
        type=_pair,
        help="a constant for input NAME in SI units (see the input columns "
        "below), e.g. --set permeability=5e-13; repeatable",
    )
    values.add_argument(
        "--map",
        metavar="NAME=COLUMN",
        action="append",
        default=[],
        dest="mapping",
        type=_pair,
        help="read input NAME from the column (LAS: curve mnemonic) COLUMN, e.g. --map porosity=PHIT"
        + ("; also for the velocities and their errors, e.g. --map vp=VP_SONIC" if fitting else "")
        + "; repeatable",
    )

    running = command.add_argument_group("running")
    running.add_argument(
        "--chunk-size",
        metavar="ROWS",
        type=_positive_int,
        default=DEFAULT_CHUNK_ROWS,
        help=f"at most ROWS rows per model {'fit' if fitting else 'call'}, and rows per Parquet row group "
        f"(default {DEFAULT_CHUNK_ROWS})",
    )
    running.add_argument(
        "--progress",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="progress bar on stderr with rows done, rate and time left (default: only when stderr is a terminal)",
    )


def _input_help() -> str:
    inputs = "\n".join(f"  {name:<23} {text}" for name, (*_, text) in INPUTS.items())
    return f"""\
input columns (SI units):
{inputs}
  The first eight are needed, the last four are optional per-row values that override the
  options of the same name. Each input is taken, first found first: from INPUT's column of
  that name (or the column named by --map), from --set, from its option (--connected,
  --aligned, --frequency, --angle), from the preset (--mineral, --fluid). A column and
  --set for the same input is an error."""


FILES_HELP = """\
files:
  .csv      a header line, then one row per line; lines starting with '#' and blank lines
            are skipped wherever they are; errors name the line of the file
  .parquet  errors name the row, counting from 0
  .las      LAS 2.0 through lasio; curves match names and --map ignoring case; errors name
            the depth; NULL values are empty cells in CSV and null in Parquet. A LAS OUTPUT
            has INPUT's first column as its index curve and the units of the known curves."""


def _run_epilog() -> str:
    return f"""\
{_input_help()}

output: every column of INPUT, unchanged and in order, then
  vp, vsv, vsh              phase velocities at the angle, m/s
  density                   bulk density of the saturated rock, kg/m3
  epsilon, delta, gamma     Thomsen parameters, dimensionless
  inv_q_p, inv_q_sv, inv_q_sh  attenuation 1/Q of the qP, qSV and SH waves, dimensionless
  Numbers are written with every digit (the shortest text that reads back to the same
  double). OUTPUT is written beside itself under a temporary name and renamed when
  complete: after an error there is no OUTPUT, and an existing OUTPUT is left untouched.

{FILES_HELP}

exit status: 0 done (warnings of the model, if any, on stderr), 1 bad input (one line on
stderr naming the file, the line, row or depth, and the column), 2 bad usage."""


def _invert_epilog() -> str:
    return f"""\
{_input_help()}
  An unknown needs no column: its input is what is fitted.

measured columns (m/s):
  vp, vsv, vsh              measured quasi-P, quasi-SV and SH phase velocities at the angle;
                            an empty cell (LAS: NULL) is a velocity not measured at that row
  vp_error, vsv_error, vsh_error  their uncertainties (standard deviations), > 0; or --error

output: every column of INPUT, unchanged and in order, then for each unknown NAME
  NAME, NAME_error          the estimate and its standard error, in the unknown's unit
                            (inf: the data do not determine it)
  misfit                    chi-square: sum of ((model - measured) / error)^2 over the row's velocities
  converged                 1 when the fit reached a stationary point, else 0
  iterations                model evaluations after the one at the start
  flags                     0 for a good fit, else the sum of: 1 an unknown is held by a bound
                            (the best fit lies outside the bounds), 2 the data do not determine
                            the unknowns, 4 the misfit is far above what the errors allow
                            (probability below 1e-6), 8 not converged
  Numbers are written with every digit. OUTPUT is written beside itself under a temporary
  name and renamed when complete: after an error there is no OUTPUT, and an existing OUTPUT
  is left untouched.

{FILES_HELP}

exit status: 0 done (warnings of the model at the estimates, if any, on stderr), 1 bad input
(one line on stderr naming the file, the line, row or depth, and the column), 2 bad usage."""


def _number_list(text: str) -> list[float]:
    try:
        return [float(item) for item in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a comma-separated list of numbers") from None


def _name_list(text: str) -> list[str]:
    names = [item.strip() for item in text.split(",")]
    if not all(names):
        raise argparse.ArgumentTypeError(f"{text!r} is not a comma-separated list of names")
    return names


def _pair(text: str) -> tuple[str, str]:
    name, sep, value = text.partition("=")
    if not sep or not name.strip() or not value.strip():
        raise argparse.ArgumentTypeError(f"{text!r} is not NAME=VALUE")
    return name.strip(), value.strip()


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive whole number")
    return value


def _outside(values: np.ndarray, name: str) -> np.ndarray:
    """Where values break the range the model checks for input `name` (a RULES key)."""
    low, low_open, high, high_open, _ = RULES[name]
    bad = ~np.isfinite(values)
    bad |= (values <= low) if low_open else (values < low)
    bad |= (values >= high) if high_open else (values > high)
    return np.asarray(bad, dtype=bool)


def _problem(value: float, name: str) -> str:
    """Why value is refused for the RULES key `name`, in the words of zelvix.model."""
    return f"{value!r} is not finite" if not np.isfinite(value) else f"{value!r} {RULES[name][4]}"


@dataclass(frozen=True)
class Settings:
    """What the options ask for, checked: the pore space, the constants and the column names."""

    pores: zelvix.Pores
    constants: dict[str, float]  # input name -> value, from --set, the options and the presets
    from_set: frozenset[str]  # inputs given by --set, which a column may not also give
    columns: dict[str, str]  # input name -> the column to read it from


def _settings(args: argparse.Namespace, parser: argparse.ArgumentParser) -> Settings:  # noqa: PLR0912, PLR0915 (one check per option, in the order --help lists them)
    for path in (args.input, args.output):
        if path.suffix.lower() not in FORMATS:
            parser.error(f"{path}: unknown format {path.suffix!r}; use {', '.join(FORMATS)}")

    own = args.aspect_ratios is not None or args.fractions is not None
    if own and args.scenario is not None:
        parser.error("--scenario and --aspect-ratios/--fractions exclude each other")
    if own:
        if args.aspect_ratios is None or args.fractions is None:
            parser.error("--aspect-ratios and --fractions go together")
        if len(args.aspect_ratios) != len(args.fractions):
            parser.error(f"{len(args.aspect_ratios)} aspect ratios but {len(args.fractions)} fractions")
        for option, name, values in (
            ("--aspect-ratios", "pores.aspect_ratios", args.aspect_ratios),
            ("--fractions", "pores.fractions", args.fractions),
        ):
            for value in values:
                if _outside(np.array([value]), name)[0]:
                    parser.error(f"{option}: {_problem(value, name)}")
        total = sum(args.fractions)
        if abs(total - 1.0) > FRACTION_SUM_TOLERANCE:
            parser.error(f"--fractions sum to {total!r}, not 1")
        pores = zelvix.Pores(aspect_ratios=args.aspect_ratios, fractions=args.fractions)
    else:
        pores = zelvix.scenario(args.scenario or 1)

    # Lowest first: presets, then the options, then --set.
    constants: dict[str, float] = {}
    if args.mineral:
        preset = getattr(zelvix.minerals, args.mineral)
        for field in ("bulk_modulus", "shear_modulus", "density"):
            constants[f"mineral_{field}"] = float(getattr(preset, field))
    if args.fluid:
        preset = getattr(zelvix.fluids, args.fluid)
        for field in ("bulk_modulus", "density"):
            constants[f"fluid_{field}"] = float(getattr(preset, field))
        constants["permeability"] = float(preset.permeability)
        constants["viscosity"] = float(preset.viscosity)
    options = {name: getattr(args, name) for name in ("connected", "aligned", "frequency", "angle")}
    constants.update({name: value for name, value in options.items() if value is not None})

    given: set[str] = set()
    for name, text in args.set_values:
        if name not in INPUTS:
            parser.error(f"--set {name}: unknown input; the inputs are {', '.join(INPUTS)}")
        if name in given:
            parser.error(f"--set {name} is given twice")
        if options.get(name) is not None:
            parser.error(f"--set {name} and --{name} both give {name}")
        try:
            constants[name] = float(text)
        except ValueError:
            parser.error(f"--set {name}={text}: not a number")
        given.add(name)

    for name, value in constants.items():
        if _outside(np.array([value]), INPUTS[name][0])[0]:
            parser.error(f"{name}: {_problem(value, INPUTS[name][0])}")

    readable = [*INPUTS, *MEASURED_COLUMNS] if args.command == "invert" else list(INPUTS)
    columns = {name: name for name in readable}
    mapped: set[str] = set()
    for name, column in args.mapping:
        if name not in readable:
            parser.error(f"--map {name}: unknown input; the inputs are {', '.join(readable)}")
        if name in mapped:
            parser.error(f"--map {name} is given twice")
        if name in given:
            parser.error(f"--map {name} and --set {name} both give {name}")
        columns[name] = column
        mapped.add(name)
    return Settings(pores=pores, constants=constants, from_set=frozenset(given), columns=columns)


@dataclass(frozen=True)
class FitSettings:
    """What the options of zelvix invert ask for, checked."""

    unknowns: dict[str, tuple[float, float]]  # zelvix.invert name -> bounds
    outputs: dict[str, str]  # zelvix.invert name -> its column in OUTPUT (its name in --unknown)
    inputs: dict[str, str]  # input column name -> zelvix.invert name, for unknowns that are inputs
    starts: dict[str, float]  # zelvix.invert name -> starting value
    measured: list[str] | None  # the velocities to fit, or None: every one INPUT has
    errors: dict[str, float]  # velocity -> its uncertainty for every row, m/s
    max_iterations: int

    def columns(self) -> dict[str, tuple[str, str]]:
        """The columns the fit adds to OUTPUT, with their LAS unit and description."""
        added: dict[str, tuple[str, str]] = {}
        for name, column in self.outputs.items():
            unit = next((INPUTS[c][1] for c, n in self.inputs.items() if n == name), "")
            if name.startswith("pores.fractions"):
                unit = "v/v"
            added[column] = (unit, f"estimate of {name}")
            added[f"{column}_error"] = (unit, f"standard error of {name}")
        added["misfit"] = ("", "chi-square of the measured velocities")
        added["converged"] = ("", "1 when the fit converged")
        added["iterations"] = ("", "model evaluations after the start")
        added["flags"] = ("", "fit flags: 1 at bound, 2 not unique, 4 poor fit, 8 not converged")
        return added


def _unknown(name: str, args: argparse.Namespace, parser: argparse.ArgumentParser, settings: Settings) -> str:
    """The zelvix.invert name of the unknown --unknown calls `name`, checked against the other
    options that would give the same input."""
    family = FAMILY_UNKNOWN.fullmatch(name)
    if family:
        kind = "fractions" if family.group(1) == "fraction" else "aspect_ratios"
        return f"pores.{kind}[{int(family.group(2))}]"
    if name not in INPUTS or name in ("frequency", "angle"):
        parser.error(
            f"--unknown {name}: cannot be fitted; the unknowns are fraction_K, aspect_ratio_K and the inputs "
            f"{', '.join(n for n in INPUTS if n not in ('frequency', 'angle'))}"
        )
    if name in settings.from_set:
        parser.error(f"--unknown {name} and --set {name} both give {name}")
    if name in ("connected", "aligned") and getattr(args, name) is not None:
        parser.error(f"--unknown {name} and --{name} both give {name}")
    if settings.columns[name] != name:
        parser.error(f"--unknown {name} and --map {name} both give {name}")
    return INPUTS[name][0]


def _fit_settings(args: argparse.Namespace, parser: argparse.ArgumentParser, settings: Settings) -> FitSettings:  # noqa: PLR0912, PLR0915 (one check per option, in the order --help lists them)
    from zelvix._invert import _check_bounds, _parse_unknowns

    unknowns: dict[str, tuple[float, float]] = {}
    outputs: dict[str, str] = {}
    for name, text in args.unknowns:
        api = _unknown(name, args, parser, settings)
        if api in unknowns:
            parser.error(f"--unknown {name} is given twice")
        try:
            bounds = [float(item) for item in text.split(",")]
        except ValueError:
            bounds = []
        if len(bounds) != 2:
            parser.error(f"--unknown {name}={text}: the bounds are two numbers LOW,HIGH")
        try:
            parsed = _parse_unknowns({api: None}, settings.pores.families)[0]
            _check_bounds(parsed, np.array(bounds[0]), np.array(bounds[1]))
        except ValueError as error:
            parser.error(f"--unknown {name}={text}: {str(error).split(': ', 1)[-1]}")
        unknowns[api] = (bounds[0], bounds[1])
        outputs[api] = name
    inputs = {name: api for api, name in outputs.items() if name in INPUTS}

    fitted = [int(FAMILY_UNKNOWN.fullmatch(c).group(2)) for c in outputs.values() if c.startswith("fraction_")]  # type: ignore[union-attr]
    if fitted:
        highs = sum(unknowns[f"pores.fractions[{k}]"][1] for k in fitted)
        if highs > 1.0 + FRACTION_SUM_TOLERANCE:
            parser.error(f"the high bounds of the unknown fractions sum to {highs!r}, above 1")
        rest = [float(f) for k, f in enumerate(np.asarray(settings.pores.fractions)) if k not in fitted]
        if not sum(rest) > 0:
            parser.error(
                "the families whose fraction is not unknown hold none of the porosity: at least one of them "
                "must have a fraction above 0 to take up the rest"
            )

    starts: dict[str, float] = {}
    columns = {column: api for api, column in outputs.items()}
    for name, text in args.starts:
        if name not in columns:
            parser.error(f"--start {name}: not one of the unknowns ({', '.join(columns)})")
        try:
            value = float(text)
        except ValueError:
            parser.error(f"--start {name}={text}: not a number")
        low, high = unknowns[columns[name]]
        if not low <= value <= high:
            parser.error(f"--start {name}={text}: not within its bounds [{low!r}, {high!r}]")
        starts[columns[name]] = value

    if args.measured is not None:
        for name in args.measured:
            if name not in MEASURED:
                parser.error(f"--measured {name}: the velocities are {', '.join(MEASURED)}")
        if len(set(args.measured)) < len(args.measured):
            parser.error("--measured names a velocity twice")
    errors: dict[str, float] = {}
    for name, text in args.errors:
        if name not in MEASURED:
            parser.error(f"--error {name}: the velocities are {', '.join(MEASURED)}")
        if name in errors:
            parser.error(f"--error {name} is given twice")
        try:
            value = float(text)
        except ValueError:
            parser.error(f"--error {name}={text}: not a number")
        if not (np.isfinite(value) and value > 0):
            parser.error(f"--error {name}={text}: must be finite and > 0 (m/s)")
        if settings.columns[f"{name}_error"] != f"{name}_error":
            parser.error(f"--error {name} and --map {name}_error both give the uncertainty of {name}")
        errors[name] = value
    return FitSettings(
        unknowns=unknowns,
        outputs=outputs,
        inputs=inputs,
        starts=starts,
        measured=args.measured,
        errors=errors,
        max_iterations=args.max_iterations,
    )


def main(argv: Sequence[str] | None = None) -> int:
    """Run the ``zelvix`` command.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments after the program name; ``sys.argv[1:]`` by default.

    Returns
    -------
    int
        Exit status: 0 done, 1 bad input or a file that cannot be read or written (one line on
        stderr), 2 bad usage (argparse's message).
    """
    parser = _parser()
    try:
        args = parser.parse_args(argv)
        settings = _settings(args, parser)
        fit = _fit_settings(args, parser, settings) if args.command == "invert" else None
    except SystemExit as done:  # --help, --version and usage errors
        return done.code if isinstance(done.code, int) else 0 if done.code is None else 2
    try:
        return _run(args, settings, fit)
    except BadInput as error:
        message = " ".join(str(error).split("\n"))
        print(f"zelvix: error: {message}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("zelvix: interrupted", file=sys.stderr)
        return 130


# ---------------------------------------------------------------------------------------------
# Optional packages


def _require(module: str) -> Any:
    try:
        return importlib.import_module(module)
    except ImportError:
        package = module.partition(".")[0]
        raise BadInput(f"zelvix needs {package} to read and write files: {FILES_EXTRA}") from None


# ---------------------------------------------------------------------------------------------
# Columns to numbers


def _first(mask: Any) -> int:
    """Index of the first True of a boolean Arrow or NumPy array (which has one)."""
    return int(np.argmax(np.asarray(mask)))


def _to_float(array: Any, blank_is_missing: bool) -> tuple[Any, tuple[int, str] | None]:
    """array as a float64 Arrow array (nulls kept), or the first cell that is not a number.

    Parameters
    ----------
    array : pyarrow.Array
        Numbers, or text holding numbers (blanks around a number allowed, as in "0.2, 0.3").
    blank_is_missing : bool
        Whether an empty text cell is a missing value (null) rather than a bad cell.

    Returns
    -------
    tuple
        (array, None), or (None, (index, problem)) for the first cell that does not read as a
        number.
    """
    import pyarrow as pa
    import pyarrow.compute as pc

    text = pa.types.is_string(array.type) or pa.types.is_large_string(array.type)
    if not text or not blank_is_missing:
        try:
            return pc.cast(array, pa.float64(), safe=False), None
        except pa.ArrowNotImplementedError:
            return None, (0, f"holds {array.type} values, not numbers")
        except pa.ArrowInvalid as error:
            if not text:
                return None, (0, f"cannot be read as numbers: {error}")
    trimmed = pc.utf8_trim_whitespace(array)
    if blank_is_missing:
        trimmed = pc.if_else(pc.equal(trimmed, ""), pa.scalar(None, trimmed.type), trimmed)
    try:
        return pc.cast(trimmed, pa.float64()), None
    except pa.ArrowInvalid:
        pass
    # Bisect for the first cell the cast refuses: cells [0, low) read, [low, high) hold a failure.
    low, high = 0, len(trimmed)
    while high - low > 1:
        middle = (low + high) // 2
        try:
            pc.cast(trimmed.slice(low, middle - low), pa.float64())
            low = middle
        except pa.ArrowInvalid:
            high = middle
    cell = array[low].as_py()
    return None, (low, "is empty" if not cell.strip() else f"{cell!r} is not a number")


def _floats(array: Any, allow_missing: bool) -> tuple[np.ndarray, tuple[int, str] | None]:
    """array as float64 NumPy values (missing cells as NaN when allowed), or an empty array and
    its first bad cell."""
    converted, error = _to_float(array, blank_is_missing=allow_missing)
    if error:
        return np.empty(0), error
    if converted.null_count and not allow_missing:
        return np.empty(0), (_first(converted.is_null()), "has no value")
    return np.asarray(converted.to_numpy(zero_copy_only=False), dtype=np.float64), None


# ---------------------------------------------------------------------------------------------
# Inputs


class _CsvLines:
    """The lines of a CSV file in blocks of whole lines, without '#' comment lines and blank lines.

    Arrow's CSV reader has no comment character, so the lines are filtered here; the numbers
    of the dropped lines map a kept line back to its line in the file.  Most blocks have no
    line to drop and pass through without being split.
    """

    def __init__(self, raw: Any) -> None:
        self._raw = raw
        self._carry = b""
        self._lines = 0  # lines of the file seen so far
        self._start = True
        self.dropped: list[int] = []  # line numbers (from 1) of the dropped lines, ascending
        self.bytes_read = 0

    def __iter__(self) -> Iterator[bytes]:
        """Blocks of kept lines, each line ending with a newline."""
        while True:
            block = self._raw.read(CSV_BLOCK_BYTES)
            self.bytes_read += len(block)
            if self._start:
                block = block.removeprefix(b"\xef\xbb\xbf")  # a UTF-8 byte order mark
                self._start = False
            if not block:
                if self._carry:
                    kept = self._clean(self._carry + b"\n")
                    self._carry = b""
                    if kept:
                        yield kept
                return
            data = self._carry + block
            cut = data.rfind(b"\n") + 1  # whole lines only; the rest waits for the next block
            self._carry = data[cut:]
            kept = self._clean(data[:cut])
            if kept:
                yield kept

    def line_of(self, kept: int) -> int:
        """Line number in the file of kept line number `kept` (both from 1)."""
        line = kept
        for dropped in self.dropped:
            if dropped > line:
                break
            line += 1
        return line

    def _clean(self, body: bytes) -> bytes:
        if not (body[:1] in (b"#", b"\n", b"\r") or b"\n#" in body or b"\n\n" in body or b"\n\r\n" in body):
            self._lines += body.count(b"\n")
            return body
        kept = []
        for line in body.split(b"\n")[:-1]:
            self._lines += 1
            if line.startswith(b"#") or not line.rstrip(b"\r"):
                self.dropped.append(self._lines)
            else:
                kept.append(line)
        return b"\n".join(kept) + b"\n" if kept else b""


class Source:
    """An input file read chunk by chunk as Arrow record batches.

    Attributes
    ----------
    path : Path
    names : list of str
        The column names, in order.
    what : str
        What the format calls a column ("column", or "curve" in LAS).
    total : int or None
        The number of rows, when known before reading them.
    """

    what = "column"
    fold_case = False  # whether names match ignoring case
    total: int | None = None

    def __init__(self, path: Path) -> None:
        self.path = path
        self.names: list[str] = []

    def batches(self, rows: int) -> Iterator[Any]:
        """Record batches of at most `rows` rows, in file order."""
        raise NotImplementedError

    def where(self, row: int) -> str:
        """The file and the place of data row `row` (from 0) for a message."""
        raise NotImplementedError

    def estimate(self, rows_done: int) -> int | None:
        """The expected number of rows, from what has been read."""
        return self.total

    def find(self, column: str) -> int | None:
        """Index of the column named `column`, or None."""
        for index, name in enumerate(self.names):
            if name == column:
                return index
        if self.fold_case:
            folded = [i for i, name in enumerate(self.names) if name.casefold() == column.casefold()]
            if len(folded) == 1:
                return folded[0]
        return None

    def close(self) -> None:
        """Release the file."""


class CsvSource(Source):
    """A CSV file: a header line, then one row per line; '#' lines and blank lines skipped.

    The file is read in blocks of whole lines, each parsed by Arrow from memory, so a file of
    any length streams.  Every column is read as text: the columns pass through to a CSV
    output exactly as they are, and the model's inputs are converted chunk by chunk, so that
    a bad cell is found with its line.
    """

    def __init__(self, path: Path) -> None:
        super().__init__(path)
        self._size = _open_check(path, lambda: path.stat().st_size)
        self._raw = _open_check(path, lambda: open(path, "rb"))  # noqa: SIM115 (open while the source lives; closed by close())
        self._lines = _CsvLines(self._raw)
        self._blocks = iter(self._lines)
        self._kept = 0  # kept lines handed to the parser, the header included
        first = next(self._blocks, None)
        if first is None:
            self._raw.close()
            raise BadInput(f"{path}: empty file: no header line")
        end = first.index(b"\n")
        header, self._rest = first[:end].rstrip(b"\r"), first[end + 1 :]
        self._kept = 1
        where = f"{path} line {self._lines.line_of(1)}"
        try:
            self.names = next(csv.reader([header.decode("utf-8")]))
        except (UnicodeDecodeError, csv.Error) as error:
            self._raw.close()
            raise BadInput(f"{where}: cannot read the header: {error}") from None
        if len(set(self.names)) < len(self.names):
            twice = next(name for name in self.names if self.names.count(name) > 1)
            self._raw.close()
            raise BadInput(f"{where}: column {twice} appears twice in the header")

    def find(self, column: str) -> int | None:
        # A header written "a, b" names its columns " b": match without the blanks.
        found = super().find(column)
        if found is None:
            stripped = [i for i, name in enumerate(self.names) if name.strip() == column]
            found = stripped[0] if len(stripped) == 1 else None
        return found

    def batches(self, rows: int) -> Iterator[Any]:
        blocks = self._blocks
        if self._rest:
            blocks = itertools.chain([self._rest], blocks)
        for block in blocks:
            table = self._parse(block)
            self._kept += block.count(b"\n")
            for batch in table.combine_chunks().to_batches():
                for start in range(0, batch.num_rows, rows):
                    yield batch.slice(start, rows)

    def _parse(self, block: bytes) -> Any:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        # An in-memory block: Arrow's threads are done with it when read_csv returns.
        try:
            table = pa_csv.read_csv(
                pa.py_buffer(block),
                read_options=pa_csv.ReadOptions(column_names=self.names, block_size=max(len(block), 1 << 20)),
                convert_options=pa_csv.ConvertOptions(column_types={name: pa.string() for name in self.names}),
            )
        except pa.ArrowInvalid as error:
            raise BadInput(self._parse_error(block, error)) from None
        return table

    def _parse_error(self, block: bytes, error: Exception) -> str:
        # Arrow's message has no line number: find the line in the block with the same rules.
        for offset, line in enumerate(block.split(b"\n")[:-1], 1):
            where = f"{self.path} line {self._lines.line_of(self._kept + offset)}"
            try:
                fields = next(csv.reader([line.rstrip(b"\r").decode("utf-8")]))
            except (UnicodeDecodeError, csv.Error) as problem:
                return f"{where}: cannot read the line: {problem}"
            if len(fields) != len(self.names):
                return f"{where}: {len(fields)} fields where the header has {len(self.names)}"
        first = self._lines.line_of(self._kept + 1)
        return f"{self.path}: cannot read the lines from line {first} on: {error}"

    def where(self, row: int) -> str:
        return f"{self.path} line {self._lines.line_of(row + 2)}"  # kept line 1 is the header

    def estimate(self, rows_done: int) -> int | None:
        read = self._lines.bytes_read
        return max(rows_done, round(rows_done * self._size / read)) if read else None

    def close(self) -> None:
        self._raw.close()


class ParquetSource(Source):
    """A Parquet file, read in record batches."""

    def __init__(self, path: Path) -> None:
        super().__init__(path)
        import pyarrow as pa
        import pyarrow.parquet as pq

        _open_check(path, path.stat)
        try:
            self._file = pq.ParquetFile(path)
        except (pa.ArrowException, OSError) as error:
            raise BadInput(f"{path}: cannot read as Parquet: {error}") from None
        self.names = list(self._file.schema_arrow.names)
        self.total = self._file.metadata.num_rows

    def batches(self, rows: int) -> Iterator[Any]:
        import pyarrow as pa

        try:
            yield from self._file.iter_batches(batch_size=rows)
        except (pa.ArrowException, OSError) as error:
            raise BadInput(f"{self.path}: cannot read as Parquet: {error}") from None

    def where(self, row: int) -> str:
        return f"{self.path} row {row} (counting from 0)"

    def close(self) -> None:
        self._file.close()


class LasSource(Source):
    """A LAS file through lasio, which reads it whole; it is then handed on in chunks."""

    what = "curve"
    fold_case = True  # LAS mnemonics are usually upper case, the input names lower case

    def __init__(self, path: Path) -> None:
        super().__init__(path)
        lasio = _require("lasio")

        _open_check(path, lambda: open(path, "rb").close())  # lasio would read a missing path as LAS text
        # lasio logs what it cannot convert ("Could not convert curve #1"); the checks here
        # name the cell instead, in the one line an error gets.
        logger = logging.getLogger("lasio")
        level = logger.level
        logger.setLevel(logging.ERROR)
        try:
            self.las = lasio.read(str(path), mnemonic_case="preserve")
        except Exception as error:  # lasio raises many kinds for a malformed file
            raise BadInput(f"{path}: cannot read as LAS: {error}") from None
        finally:
            logger.setLevel(level)
        curves = list(self.las.curves)
        if not curves:
            raise BadInput(f"{path}: no curves")
        self.names = [curve.mnemonic for curve in curves]
        self.units = [curve.unit for curve in curves]
        self.descriptions = [curve.descr for curve in curves]
        self._data = [np.asarray(curve.data) for curve in curves]
        self.total = len(self._data[0])
        try:
            self.null = float(self.las.well["NULL"].value)
        except (KeyError, TypeError, ValueError):
            self.null = LAS_NULL

    def batches(self, rows: int) -> Iterator[Any]:
        import pyarrow as pa

        for start in range(0, len(self._data[0]), rows):
            # lasio gives NULL as NaN: a missing value, like an empty CSV cell.
            arrays = [pa.array(data[start : start + rows], from_pandas=True) for data in self._data]
            yield pa.RecordBatch.from_arrays(arrays, names=self.names)

    def where(self, row: int) -> str:
        depth = self._data[0][row]
        try:
            depth_text = repr(float(depth))
        except (TypeError, ValueError):
            depth_text = repr(depth)
        unit = f" {self.units[0]}" if self.units[0] else ""
        return f"{self.path} at {self.names[0]} {depth_text}{unit}"


def _open_check(path: Path, action: Any) -> Any:
    try:
        return action()
    except OSError as error:
        raise BadInput(f"{path}: {error.strerror or error}") from None


def _open_source(path: Path) -> Source:
    kind = path.suffix.lower()
    if kind == ".csv":
        return CsvSource(path)
    if kind == ".parquet":
        return ParquetSource(path)
    return LasSource(path)


# ---------------------------------------------------------------------------------------------
# Outputs


def _temporary(path: Path, suffix: str) -> Path:
    """A new empty file beside path, so that a rename to path stays on one file system."""
    descriptor, name = tempfile.mkstemp(prefix=f".{path.name}.", suffix=suffix, dir=path.parent)
    os.close(descriptor)
    return Path(name)


class Sink:
    """An output file written under a temporary name beside it, renamed when complete.

    Subclasses turn the input columns of a chunk into what their format holds
    (:meth:`columns`) and append a chunk (:meth:`write`).
    """

    def __init__(
        self, path: Path, source: Source, model_columns: dict[int, str], outputs: dict[str, tuple[str, str]]
    ) -> None:
        self.path = path
        self.source = source
        self.model_columns = model_columns  # column index -> input name, for the columns read as numbers
        self.outputs = outputs  # the columns added after the input's: name -> (LAS unit, description)
        try:
            self.temporary = _temporary(path, ".part")
        except OSError as error:
            raise BadInput(f"{path}: cannot write: {error.strerror or error}") from None

    def columns(self, batch: Any, values: dict[int, np.ndarray]) -> tuple[list[Any], tuple[int, int, str] | None]:
        """The chunk's input columns as this format writes them, or the first cell it cannot hold.

        `values` has the float64 values of the model's input columns, by column index.  An
        error is (row, column index, problem).
        """
        return list(batch.columns), None

    def write(self, columns: list[Any], results: dict[str, np.ndarray]) -> None:
        raise NotImplementedError

    def finish(self) -> None:
        """Complete the temporary file (footer, header)."""

    def discard(self) -> None:
        """Close and remove what was written."""
        self.temporary.unlink(missing_ok=True)

    def commit(self) -> None:
        self.finish()
        try:
            mode = self.path.stat().st_mode & 0o7777  # keep the mode of the file replaced
        except OSError:
            umask = os.umask(0)
            os.umask(umask)
            mode = 0o666 & ~umask  # mkstemp made it 0600; give it what open() would have
        try:
            os.chmod(self.temporary, mode)
            os.replace(self.temporary, self.path)
        except OSError as error:
            raise BadInput(f"{self.path}: cannot write: {error.strerror or error}") from None


def _write_error(path: Path, error: Exception) -> BadInput:
    return BadInput(f"{path}: cannot write: {error}")


class CsvSink(Sink):
    """CSV through Arrow's writer, which formats a double as the shortest text that reads back
    to the same bits."""

    def __init__(
        self, path: Path, source: Source, model_columns: dict[int, str], outputs: dict[str, tuple[str, str]]
    ) -> None:
        super().__init__(path, source, model_columns, outputs)
        self._file = open(self.temporary, "wb")  # noqa: SIM115 (written chunk by chunk; closed by finish() or abort())
        self._quote = False
        header = io.StringIO()
        csv.writer(header, lineterminator="\n").writerow([*source.names, *outputs])
        self._file.write(header.getvalue().encode("utf-8"))

    def columns(self, batch: Any, values: dict[int, np.ndarray]) -> tuple[list[Any], tuple[int, int, str] | None]:
        import pyarrow as pa
        import pyarrow.compute as pc

        # Quote only chunks whose text needs it, so that plain text passes through unchanged.
        # A column that read as numbers has no delimiter, quote or newline in it.
        self._quote = any(
            index not in values
            and (pa.types.is_string(array.type) or pa.types.is_large_string(array.type))
            and bool(pc.any(pc.match_substring_regex(array, '[,"\r\n]')).as_py())
            for index, array in enumerate(batch.columns)
        )
        return list(batch.columns), None

    def write(self, columns: list[Any], results: dict[str, np.ndarray]) -> None:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        arrays = [*columns, *(pa.array(values) for values in results.values())]
        batch = pa.RecordBatch.from_arrays(arrays, names=[f"c{i}" for i in range(len(arrays))])
        options = pa_csv.WriteOptions(include_header=False, quoting_style="needed" if self._quote else "none")
        try:
            pa_csv.write_csv(batch, self._file, options)
        except (pa.ArrowException, OSError) as error:
            raise _write_error(self.path, error) from None

    def finish(self) -> None:
        self._file.close()

    def discard(self) -> None:
        self._file.close()
        super().discard()


def _numbers_only(array: Any) -> bool:
    """Whether every cell of a text column is a number or empty, and one at least a number."""
    converted, error = _to_float(array, blank_is_missing=True)
    return error is None and converted.null_count < len(converted)


class ParquetSink(Sink):
    """Parquet, in row groups of about the chunk size (CSV blocks give smaller chunks, which
    are gathered).  Text columns of a CSV input that hold numbers in the first chunk become
    float64 columns (a Parquet column has one type)."""

    def __init__(
        self,
        path: Path,
        source: Source,
        model_columns: dict[int, str],
        outputs: dict[str, tuple[str, str]],
        group_rows: int,
    ) -> None:
        super().__init__(path, source, model_columns, outputs)
        self._writer: Any = None  # a pyarrow.parquet.ParquetWriter once the first chunk has its types
        self._numeric: set[int] | None = None  # text columns written as numbers
        self._group_rows = group_rows
        self._pending: list[Any] = []  # tables of the row group being gathered
        self._pending_rows = 0

    def columns(self, batch: Any, values: dict[int, np.ndarray]) -> tuple[list[Any], tuple[int, int, str] | None]:
        import pyarrow as pa

        if not isinstance(self.source, CsvSource):
            return list(batch.columns), None
        if self._numeric is None:
            self._numeric = {
                index for index, array in enumerate(batch.columns) if index not in values and _numbers_only(array)
            }
        columns = []
        for index, column in enumerate(batch.columns):
            array = column
            if index in values:
                array = pa.array(values[index])
            elif index in self._numeric:
                array, error = _to_float(column, blank_is_missing=True)
                if error:
                    row, problem = error
                    return [], (row, index, f"{problem}, but the rows above in this column are numbers")
            columns.append(array)
        return columns, None

    def write(self, columns: list[Any], results: dict[str, np.ndarray]) -> None:
        import pyarrow as pa
        import pyarrow.parquet as pq

        names = [*self.source.names, *self.outputs]
        arrays = [*columns, *(pa.array(values) for values in results.values())]
        try:
            if self._writer is None:
                table = pa.Table.from_arrays(arrays, names=names)
                self._writer = pq.ParquetWriter(self.temporary, table.schema)
            else:
                table = pa.Table.from_arrays(arrays, schema=self._writer.schema)
        except (pa.ArrowException, OSError) as error:
            raise _write_error(self.path, error) from None
        self._pending.append(table)
        self._pending_rows += table.num_rows
        if self._pending_rows >= self._group_rows:
            self._flush()

    def _flush(self) -> None:
        import pyarrow as pa

        if self._pending:
            try:
                self._writer.write_table(pa.concat_tables(self._pending), row_group_size=self._pending_rows)
            except (pa.ArrowException, OSError) as error:
                raise _write_error(self.path, error) from None
            self._pending, self._pending_rows = [], 0

    def finish(self) -> None:
        if self._writer is not None:
            self._flush()
            self._writer.close()

    def discard(self) -> None:
        if self._writer is not None:
            self._writer.close()
        super().discard()


class LasSink(Sink):
    """LAS 2.0: the header through lasio, the data section through Arrow's CSV writer.

    The header needs the first and last depth, so the data go to a second temporary file
    first and are appended to the header at the end.  Every curve holds numbers; the first
    column of the input is the index curve.
    """

    def __init__(
        self, path: Path, source: Source, model_columns: dict[int, str], outputs: dict[str, tuple[str, str]]
    ) -> None:
        bad = [name for name in source.names if not name or re.search(r"[\s.:]", name)]
        if bad:
            raise BadInput(
                f"{source.path}: {source.what} {bad[0]!r} cannot be a LAS mnemonic (it has a blank, '.' or ':')"
            )
        super().__init__(path, source, model_columns, outputs)
        self.null = source.null if isinstance(source, LasSource) else LAS_NULL
        try:
            self.spool = _temporary(path, ".data")
        except OSError as error:
            self.temporary.unlink(missing_ok=True)
            raise BadInput(f"{path}: cannot write: {error.strerror or error}") from None
        self._data = open(self.spool, "wb")  # noqa: SIM115 (written chunk by chunk; closed by finish() or abort())
        self._first: float | None = None
        self._last: float | None = None
        self._step: float | None = None
        self._even = True
        self._rows = 0

    def columns(self, batch: Any, values: dict[int, np.ndarray]) -> tuple[list[Any], tuple[int, int, str] | None]:
        columns = []
        for index, array in enumerate(batch.columns):
            if index in values:
                columns.append(values[index])
                continue
            numbers, error = _floats(array, allow_missing=True)
            if error:
                row, problem = error
                return [], (row, index, f"{problem}: a LAS curve holds numbers")
            columns.append(numbers)
        return columns, None

    def write(self, columns: list[Any], results: dict[str, np.ndarray]) -> None:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        self._track(columns[0])
        arrays = []
        for values in [*columns, *results.values()]:
            missing = np.isnan(values)
            arrays.append(pa.array(np.where(missing, self.null, values) if missing.any() else values))
        batch = pa.RecordBatch.from_arrays(arrays, names=[f"c{i}" for i in range(len(arrays))])
        options = pa_csv.WriteOptions(include_header=False, delimiter=" ", quoting_style="none")
        try:
            pa_csv.write_csv(batch, self._data, options)
        except (pa.ArrowException, OSError) as error:
            raise _write_error(self.path, error) from None

    def _track(self, index: np.ndarray) -> None:
        # STRT, STOP and STEP of the header: STEP is 0 unless the index is evenly spaced.
        if self._first is None:
            self._first = float(index[0])
        steps = np.diff(index if self._last is None else np.concatenate(([self._last], index)))
        if steps.size:
            if self._step is None:
                self._step = float(steps[0])
            self._even = self._even and bool(np.allclose(steps, self._step, rtol=1e-6, atol=0.0))
        self._last = float(index[-1])
        self._rows += len(index)

    def finish(self) -> None:
        import lasio

        self._data.close()
        las = lasio.LASFile()
        if isinstance(self.source, LasSource):
            for section in ("Well", "Parameter", "Other"):
                las.sections[section] = self.source.las.sections[section]
        else:
            for item in ("STRT", "STOP", "STEP"):
                las.well[item].unit = ""  # lasio would say metres; the index's unit is not known
        las.well["NULL"] = lasio.HeaderItem("NULL", "", self.null, "NULL VALUE")
        for index, name in enumerate(self.source.names):
            unit, description = self._describe(index, name)
            las.append_curve(name, np.empty(0), unit=unit, descr=description)
        for name, (unit, description) in self.outputs.items():
            las.append_curve(name, np.empty(0), unit=unit, descr=description)
        step = 0.0
        if (
            self._even
            and self._step is not None
            and self._first is not None
            and self._last is not None
            and self._rows > 1
        ):
            step = float(f"{(self._last - self._first) / (self._rows - 1):.12g}")
        try:
            with open(self.temporary, "w", encoding="utf-8") as file:
                las.write(file, version=2, wrap=False, STRT=self._first, STOP=self._last, STEP=step)
            with open(self.temporary, "ab") as file, open(self.spool, "rb") as data:
                shutil.copyfileobj(data, file)
        except OSError as error:
            raise _write_error(self.path, error) from None
        finally:
            self.spool.unlink(missing_ok=True)

    def _describe(self, index: int, name: str) -> tuple[str, str]:
        if isinstance(self.source, LasSource):
            return self.source.units[index], self.source.descriptions[index]
        if index in self.model_columns:
            return COLUMN_UNITS[self.model_columns[index]]
        return "", ""

    def discard(self) -> None:
        self._data.close()
        self.spool.unlink(missing_ok=True)
        super().discard()


def _open_sink(
    path: Path, source: Source, model_columns: dict[int, str], outputs: dict[str, tuple[str, str]], chunk_rows: int
) -> Sink:
    kind = path.suffix.lower()
    if kind == ".csv":
        return CsvSink(path, source, model_columns, outputs)
    if kind == ".parquet":
        return ParquetSink(path, source, model_columns, outputs, group_rows=chunk_rows)
    return LasSink(path, source, model_columns, outputs)


# ---------------------------------------------------------------------------------------------
# The run


@dataclass(frozen=True)
class Plan:
    """Where each of the model's inputs comes from for one file."""

    columns: dict[str, int]  # input name -> column index
    constants: dict[str, float]  # input name -> value
    labels: dict[str, str]  # input name -> how a message names its column


def _plan(source: Source, settings: Settings, outputs: dict[str, Any], unknown: Sequence[str] = ()) -> Plan:
    """Where each input comes from; the inputs in `unknown` are fitted, not read."""
    clash = [name for name in source.names if name in outputs]
    if clash:
        raise BadInput(
            f"{source.path}: {source.what} {clash[0]} has the name of a result that the output adds; rename it"
        )
    columns, constants, labels = {}, {}, {}
    for name in INPUTS:
        if name in unknown:
            continue
        column = settings.columns[name]
        index = source.find(column)
        if index is not None:
            if name in settings.from_set:
                raise BadInput(
                    f"{source.path}: {source.what} {source.names[index]} and --set {name} both give {name}; drop one"
                )
            columns[name] = index
            found = source.names[index]
            labels[name] = found if found == name else f"{found} ({name})"
        elif name in settings.constants:
            constants[name] = settings.constants[name]
        elif name in ("connected", "aligned", "angle"):
            constants[name] = 0.0
        elif column != name:
            raise BadInput(f"{source.path}: no {source.what} {column} (--map {name}={column})")
        elif name == "frequency":
            raise BadInput(f"{source.path}: no frequency: give --frequency HZ or a frequency {source.what}")
        else:
            preset = "mineral" if name.startswith("mineral_") else "fluid" if name in FLUID_INPUTS else None
            hint = f" or --{preset} NAME" if preset else ""
            raise BadInput(
                f"{source.path}: no {source.what} {name}; give it with --map {name}=COLUMN, --set {name}=VALUE{hint}"
            )
    return Plan(columns=columns, constants=constants, labels=labels)


class WarningLog:
    """The model's warnings over all chunks: one line per kind, with the total count and the
    place in the file of the first sample concerned."""

    def __init__(self) -> None:
        self._kinds: dict[str, list[Any]] = {}

    def add(self, message: str, where: Any, rows: int | None = None) -> None:
        """Count a warning of one chunk.

        Parameters
        ----------
        message : str
            The warning, which counts samples and names the first as an index in the chunk.
        where : callable
            The place in the file of a row of the chunk.
        rows : int, optional
            The chunk's row count when the model gave one result for all of them (every
            input constant): the warning then concerns every row.
        """
        counted = re.search(r"(\d+) sample\(s\)", message)
        first = re.search(r"first at sample (\d+)\b", message)
        kind = re.sub(r"\d+", "#", message)
        count = rows if rows is not None else int(counted.group(1)) if counted else 1
        place = where(0) if rows is not None else where(int(first.group(1))) if first else None
        if kind in self._kinds:
            self._kinds[kind][0] += count
        else:
            self._kinds[kind] = [count, place, message]

    def lines(self) -> Iterator[str]:
        """One line per kind of warning."""
        for count, place, message in self._kinds.values():
            text = re.sub(r"\d+ sample\(s\)", f"{count} sample(s)", message, count=1)
            if place and re.search(r"first at sample \d+\b", text):
                text = re.sub(r"first at sample \d+\b", f"first at {place}".replace("\\", "\\\\"), text, count=1)
            elif place:
                text = re.sub(r"sample\(s\)", f"sample(s), first at {place},".replace("\\", "\\\\"), text, count=1)
            yield " ".join(text.split("\n"))


def _read_chunk(
    batch: Any,
    offset: int,
    plan: Plan,
    source: Source,
    sink: Sink,
    measures: MeasurePlan | None = None,
) -> tuple[dict[str, Any], list[Any], dict[str, np.ndarray]]:
    """Check one chunk and read it: the model's inputs (columns and constants), the columns as
    the sink writes them, and for a fit the measured velocities and their errors (NaN where a
    velocity is not measured)."""
    errors: list[tuple[int, int, str]] = []  # (row, column index, problem)
    inputs: dict[str, Any] = dict(plan.constants)
    values: dict[int, np.ndarray] = {}
    labels = {index: plan.labels[name] for name, index in plan.columns.items()}
    for name, index in plan.columns.items():
        numbers, error = _floats(batch.column(index), allow_missing=False)
        if error is None:
            rule = INPUTS[name][0]
            bad = _outside(numbers, rule)
            if bad.any():
                row = _first(bad)
                error = (row, _problem(float(numbers[row]), rule))
        if error:
            errors.append((error[0], index, error[1]))
        else:
            inputs[name] = values[index] = numbers
    measured: dict[str, np.ndarray] = {}
    if measures is not None:
        labels.update({index: measures.labels[name] for name, index in measures.columns.items()})
        errors += _read_measured(batch, measures, measured)
    if not errors:
        columns, column_error = sink.columns(batch, values)
        if column_error:
            errors.append(column_error)
    if errors:
        row, index, problem = min(errors, key=lambda e: e[0])  # the first in the file
        label = labels.get(index, source.names[index])
        raise BadInput(f"{source.where(offset + row)}, {source.what} {label}: {problem}")
    return inputs, columns, measured


def _read_measured(batch: Any, measures: MeasurePlan, measured: dict[str, np.ndarray]) -> list[tuple[int, int, str]]:
    """Read the velocities and their errors of a chunk into `measured`; the problems found."""
    errors = []
    for name in measures.fields:
        index = measures.columns[name]
        numbers, error = _velocities(batch.column(index))
        if error:
            errors.append((error[0], index, error[1]))
            continue
        measured[name] = numbers
        key = f"{name}_error"
        if key in measures.constants:
            measured[key] = np.full(batch.num_rows, measures.constants[key])
            continue
        index = measures.columns[key]
        sigma, error = _uncertainties(batch.column(index), np.isfinite(numbers), name)
        if error:
            errors.append((error[0], index, error[1]))
        else:
            measured[key] = sigma
    return errors


def _velocities(array: Any) -> tuple[np.ndarray, tuple[int, str] | None]:
    """A measured velocity column: m/s, > 0, NaN where a cell is empty (not measured)."""
    numbers, error = _floats(array, allow_missing=True)
    if error is None:
        bad = (numbers <= 0) | np.isinf(numbers)
        if bad.any():
            row = _first(bad)
            error = (row, f"{float(numbers[row])!r} must be > 0 (m/s)")
    return numbers, error


def _uncertainties(array: Any, needed: np.ndarray, name: str) -> tuple[np.ndarray, tuple[int, str] | None]:
    """An uncertainty column, finite and > 0 wherever its velocity is measured."""
    sigma, error = _floats(array, allow_missing=True)
    if error is None:
        missing = needed & np.isnan(sigma)
        bad = needed & ~((sigma > 0) & np.isfinite(sigma))
        if missing.any():
            error = (_first(missing), f"has no value where {name} is measured")
        elif bad.any():
            row = _first(bad)
            error = (row, f"{float(sigma[row])!r} must be finite and > 0 (m/s)")
    return sigma, error


def _records(inputs: dict[str, Any]) -> tuple[zelvix.Mineral, zelvix.Fluid]:
    mineral = zelvix.Mineral(
        bulk_modulus=inputs["mineral_bulk_modulus"],
        shear_modulus=inputs["mineral_shear_modulus"],
        density=inputs["mineral_density"],
    )
    fluid = zelvix.Fluid(
        bulk_modulus=inputs["fluid_bulk_modulus"],
        density=inputs["fluid_density"],
        permeability=inputs["permeability"],
        viscosity=inputs["viscosity"],
    )
    return mineral, fluid


def _compute(
    batch: Any, offset: int, plan: Plan, settings: Settings, source: Source, sink: Sink, log: WarningLog
) -> None:
    """Check one chunk, run the model on it and hand it to the sink."""
    inputs, columns, _ = _read_chunk(batch, offset, plan, source, sink)
    mineral, fluid = _records(inputs)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zelvix.ZelvixWarning)
        try:
            result = zelvix.model(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                outputs=list(OUTPUTS),
            )
        except ValueError as error:  # the checks above should have caught it first
            raise BadInput(f"{source.path}: rows from {source.where(offset)}: {error}") from None
    rows = batch.num_rows
    scalar = np.ndim(result.vp) == 0
    for warning in caught:
        log.add(str(warning.message), lambda row: source.where(offset + row), rows if scalar else None)
    # All-constant inputs give scalars: one value for every row.
    results = {
        name: np.ascontiguousarray(np.broadcast_to(np.asarray(getattr(result, name), dtype=np.float64), (rows,)))
        for name in OUTPUTS
    }
    sink.write(columns, results)


@dataclass(frozen=True)
class MeasurePlan:
    """Where the velocities of a fit and their errors come from for one file."""

    fields: list[str]  # the velocities fitted
    columns: dict[str, int]  # velocity or velocity_error -> column index
    constants: dict[str, float]  # velocity_error -> its value for every row, from --error
    labels: dict[str, str]  # how a message names the column


def _measure_plan(source: Source, settings: Settings, fit: FitSettings) -> MeasurePlan:
    found = {name: source.find(settings.columns[name]) for name in MEASURED}
    if fit.measured is None:
        fields = [name for name in MEASURED if found[name] is not None]
        if not fields:
            raise BadInput(
                f"{source.path}: no measured velocity: give a vp, vsv or vsh {source.what} (m/s), "
                "or name yours with --map vp=COLUMN"
            )
    else:
        fields = fit.measured
        for name in fields:
            if found[name] is None:
                column = settings.columns[name]
                hint = f" (--map {name}={column})" if column != name else ""
                raise BadInput(f"{source.path}: no {source.what} {column}{hint} for the measured {name}")
    columns: dict[str, int] = {}
    constants: dict[str, float] = {}
    labels: dict[str, str] = {}
    for name in fields:
        for key in (name, f"{name}_error"):
            index = source.find(settings.columns[key])
            if key != name and index is None:
                if name not in fit.errors:
                    raise BadInput(
                        f"{source.path}: no uncertainty for {name}: give --error {name}=M/S or a {key} {source.what}"
                    )
                constants[key] = fit.errors[name]
                continue
            if key != name and name in fit.errors:
                raise BadInput(
                    f"{source.path}: {source.what} {source.names[index]} and --error {name} both give the "  # type: ignore[index]
                    f"uncertainty of {name}; drop one"
                )
            columns[key] = index  # type: ignore[assignment]
            column = source.names[index]  # type: ignore[index]
            labels[key] = column if column == key else f"{column} ({key})"
    return MeasurePlan(fields=fields, columns=columns, constants=constants, labels=labels)


def _compute_fit(
    batch: Any,
    offset: int,
    plan: Plan,
    measures: MeasurePlan,
    settings: Settings,
    fit: FitSettings,
    source: Source,
    sink: Sink,
    log: WarningLog,
) -> None:
    """Check one chunk, fit its rows and hand them to the sink."""
    inputs, columns, measured = _read_chunk(batch, offset, plan, source, sink, measures)
    # An unknown's own input is not used by the fit: any allowed value does, its low bound.
    for column, name in fit.inputs.items():
        inputs[column] = fit.unknowns[name][0]
    mineral, fluid = _records(inputs)
    velocities: dict[str, Any] = {key: measured[key] for name in measures.fields for key in (name, f"{name}_error")}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zelvix.ZelvixWarning)
        try:
            found = zelvix.invert(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                unknowns=fit.unknowns,
                start=fit.starts,
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                max_iterations=fit.max_iterations,
                **velocities,
            )
        except ValueError as error:
            raise BadInput(f"{source.path}: rows from {source.where(offset)}: {error}") from None
    for warning in caught:
        log.add(str(warning.message), lambda row: source.where(offset + row))
    rows = batch.num_rows
    results: dict[str, np.ndarray] = {}
    for name, column in fit.outputs.items():
        results[column] = np.broadcast_to(found.estimates[name], (rows,))
        results[f"{column}_error"] = np.broadcast_to(found.errors[name], (rows,))
    results["misfit"] = np.broadcast_to(found.misfit, (rows,))
    results["converged"] = np.broadcast_to(found.converged, (rows,)).astype(np.int64)
    results["iterations"] = np.broadcast_to(found.iterations, (rows,)).astype(np.int64)
    results["flags"] = np.broadcast_to(found.flags, (rows,)).astype(np.int64)
    sink.write(columns, {name: np.ascontiguousarray(values) for name, values in results.items()})


def _require_files(args: argparse.Namespace) -> Any:
    """Import what reading and writing the files needs; tqdm's bar, or None without a bar."""
    kinds = {args.input.suffix.lower(), args.output.suffix.lower()}
    for module in ("pyarrow", "pyarrow.csv", "pyarrow.compute"):
        _require(module)
    if ".parquet" in kinds:
        _require("pyarrow.parquet")
    if ".las" in kinds:
        _require("lasio")
    show = args.progress if args.progress is not None else sys.stderr.isatty()
    return _require("tqdm").tqdm if show else None


def _progress_bar(tqdm: Any, source: Source, args: argparse.Namespace) -> Any:
    """tqdm's bar on stderr for the rows of source, or None without one."""
    if not tqdm:
        return None
    return tqdm(
        total=source.total, unit=" rows", unit_scale=True, desc=args.input.name, file=sys.stderr, dynamic_ncols=True
    )


def _run(args: argparse.Namespace, settings: Settings, fit: FitSettings | None = None) -> int:
    tqdm = _require_files(args)

    source = _open_source(args.input)
    try:
        outputs = OUTPUTS if fit is None else fit.columns()
        plan = _plan(source, settings, outputs, unknown=list(fit.inputs) if fit else ())
        model_columns = {i: name for name, i in plan.columns.items()}
        measures = None
        if fit is not None:
            measures = _measure_plan(source, settings, fit)
            model_columns.update({i: name for name, i in measures.columns.items()})
        sink = _open_sink(args.output, source, model_columns, outputs, args.chunk_size)
        log = WarningLog()
        bar = None
        try:
            # From here on the sink's temporary files go if anything fails, Ctrl-C included.
            bar = _progress_bar(tqdm, source, args)
            done = 0
            for batch in source.batches(args.chunk_size):
                if fit is None:
                    _compute(batch, done, plan, settings, source, sink, log)
                else:
                    assert measures is not None
                    _compute_fit(batch, done, plan, measures, settings, fit, source, sink, log)
                done += batch.num_rows
                if bar is not None:
                    if source.total is None:
                        bar.total = source.estimate(done)
                    bar.update(batch.num_rows)
            if done == 0:
                raise BadInput(f"{args.input}: no data rows")
            sink.commit()
        except BaseException:
            sink.discard()
            raise
        finally:
            if bar is not None:
                bar.close()
    finally:
        source.close()
    for line in log.lines():
        print(f"zelvix: warning: {line}", file=sys.stderr)
    return 0

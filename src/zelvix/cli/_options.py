"""The options of the ``zelvix`` command, checked: the parser, the inputs and results as
columns, and the settings a run or a fit takes from the options."""

from __future__ import annotations

import argparse
import re
from dataclasses import dataclass
from pathlib import Path

import numpy as np

import zelvix
from zelvix._batzle_wang import RULES as CONDITION_RULES
from zelvix._rules import RULES, leaves_room, outside, problem, sums_to_one, within
from zelvix.cli import DEFAULT_CHUNK_ROWS
from zelvix.io._source import FORMATS
from zelvix.io._units import Unit, lookup, split_quantity

# The model's inputs as file columns: rule in zelvix._rules.RULES, LAS unit, LAS description,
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

# The inputs a --fluid preset gives besides its permeability of 0.
FLUID_INPUTS = ("fluid_bulk_modulus", "fluid_density", "viscosity")

# The conditions the fluid presets are computed at: kind of unit ("number": none), SI unit,
# LAS description, help text.
CONDITIONS = {
    "temperature": (
        "temperature",
        "K",
        "temperature",
        "temperature, K or with a unit: 80degC, 176degF, 353.15K",
    ),
    "pressure": ("pressure", "Pa", "pore pressure", "pore pressure, Pa or with a unit: 25MPa, 3600psi, 250bar"),
    "salinity": (
        "fraction",
        "v/v",
        "NaCl mass fraction of the brine",
        "NaCl mass fraction of the brine, or with a unit: 35000ppm, 3.5%%",
    ),
    "api": ("number", "", "API gravity of the oil", "API gravity of the stock-tank oil, degrees"),
    "gas_oil_ratio": (
        "fraction",
        "m3/m3",
        "gas dissolved in the oil",
        "gas dissolved in the oil, m3/m3 (the same number as L/L; default 0, a dead oil)",
    ),
    "gas_gravity": ("number", "", "gas gravity relative to air", "gas gravity relative to air (oil's default 0.6)"),
}

# What each fluid preset needs to be computed at reservoir conditions.
NEEDS = {
    "brine": ("temperature", "pressure", "salinity"),
    "oil": ("temperature", "pressure", "api"),
    "gas": ("temperature", "pressure", "gas_gravity"),
}
OIL_DEFAULTS = {"gas_oil_ratio": 0.0, "gas_gravity": 0.6}

MINERAL_MIXES = ("hill", "voigt", "reuss", "hashin-shtrikman")
FLUID_MIXES = ("wood", "voigt", "brie")
#: The fraction column of a phase that takes one minus the others.
REST = "rest"

# The kinds of unit (zelvix.io._units.KINDS) each column read as numbers may be in, and how a
# message names them; a velocity may also be given as a slowness (its reciprocal).
KIND_OF = {
    "mineral_bulk_modulus": "modulus",
    "mineral_shear_modulus": "modulus",
    "mineral_density": "density",
    "fluid_bulk_modulus": "modulus",
    "fluid_density": "density",
    "permeability": "permeability",
    "viscosity": "viscosity",
    "porosity": "fraction",
    "connected": "fraction",
    "aligned": "fraction",
    "frequency": "frequency",
    "angle": "angle",
    **dict.fromkeys(MEASURED_COLUMNS, "velocity"),
}
EXPECTED = {
    "modulus": "a modulus (Pa, kPa, MPa, GPa, psi, bar)",
    "density": "a density (kg/m3, g/cm3)",
    "permeability": "a permeability (m2, mD, D)",
    "viscosity": "a viscosity (Pa.s, cP)",
    "fraction": "a fraction (v/v, %, PU)",
    "frequency": "a frequency (Hz, kHz)",
    "angle": "an angle (deg)",
    "velocity": "a velocity (m/s, km/s, ft/s) or a slowness (us/ft, us/m)",
    "temperature": "a temperature (K, degC, degF)",
    "pressure": "a pressure (Pa, kPa, MPa, psi, bar)",
    "number": "a number without a unit",
}
# The kind of unit of each result of zelvix run.
OUTPUT_KINDS = {
    name: "velocity" if unit == "m/s" else "density" if unit == "kg/m3" else "fraction"
    for name, (unit, _) in OUTPUTS.items()
}


def fits(unit: Unit, kind: str) -> bool:
    """Whether values in `unit` can stand for a quantity of `kind` (a slowness for a velocity)."""
    if not unit.convert:
        return False
    if kind == "pressure":
        return unit.kind == "modulus"  # one kind of unit: Pa, MPa, psi, bar
    return unit.kind == kind or (kind == "velocity" and unit.kind == "slowness")


def unit_problem(text: str, unit: Unit | None, kind: str) -> str:
    """Why a unit does not fit a kind, for a message: "US/F is a slowness, ..."."""
    found = f"{text} is {unit.describe()}" if unit is not None else f"{text!r} is not a unit zelvix knows"
    return f"{found}; expected {EXPECTED[kind]}"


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
            help="the velocities to fit, of vp, vsv, vsh (default: each of them that INPUT has as a "
            "column); an empty cell is a velocity not measured at that row",
        )
        fit.add_argument(
            "--error",
            metavar="V=VALUE",
            action="append",
            default=[],
            dest="errors",
            type=_pair,
            help="the uncertainty (standard deviation) of measured velocity V for every row without a "
            "V_error column, m/s or with a unit, e.g. --error vp=40 or --error vp=0.04km/s; repeatable",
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
        metavar="NAME[=COLUMN]",
        action="append",
        default=[],
        dest="minerals",
        type=_phase,
        help=f"host mineral preset from zelvix.minerals ({', '.join(_presets(zelvix.minerals, zelvix.Mineral))}: "
        "bulk and shear modulus, Pa, density, kg/m3); repeat it with the column of each one's volume "
        "fraction in the solid for a mixture, one of them with 'rest' for one minus the others, e.g. "
        "--mineral clay=VCL --mineral quartz=rest",
    )
    values.add_argument(
        "--mineral-mix",
        choices=MINERAL_MIXES,
        default="hill",
        help="how the minerals of a mixture are averaged (zelvix.Mineral.mix): hill (Voigt-Reuss-Hill, the "
        "default), voigt, reuss, or hashin-shtrikman (the mean of the Hashin-Shtrikman bounds)",
    )
    values.add_argument(
        "--fluid",
        metavar="NAME[=COLUMN]",
        action="append",
        default=[],
        dest="fluids",
        type=_phase,
        help=f"pore fluid preset from zelvix.fluids ({', '.join(_presets(zelvix.fluids, zelvix.Fluid))}: bulk "
        "modulus, Pa, density, kg/m3, viscosity, Pa s; its permeability is 0 m2: give the rock's with a "
        "permeability column or --set); repeat it with the column of each one's saturation for a mixture, "
        "one of them with 'rest', e.g. --fluid brine=SW --fluid gas=rest; with reservoir conditions "
        "(below) brine, oil and gas are computed at them (zelvix.fluids.brine_at, oil_at, gas_at)",
    )
    values.add_argument(
        "--fluid-mix",
        metavar="METHOD",
        type=_fluid_mix,
        default=("wood", 3.0),
        help="how the fluids of a mixture are averaged (zelvix.Fluid.mix): wood (uniform saturation, the "
        "default), voigt (patchy) or brie[:EXPONENT] (two fluids, the liquid first and the gas second; "
        "exponent 3 by default)",
    )
    values.add_argument(
        "--set",
        metavar="NAME=VALUE",
        action="append",
        default=[],
        dest="set_values",
        type=_pair,
        help="a constant for input NAME, in SI units (see the input columns below) or with a unit, "
        "e.g. --set permeability=5e-13, --set permeability=500mD, --set viscosity=0.5cP, "
        "--set fluid_bulk_modulus=2.6GPa; repeatable",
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

    reservoir = command.add_argument_group(
        "reservoir conditions",
        "Given any of them, the fluid presets brine, oil and gas are computed at them: brine needs\n"
        "the temperature, pressure and salinity; oil the temperature, pressure and API gravity\n"
        "(gas-oil ratio 0 and gas gravity 0.6 by default); gas the temperature, pressure and gas\n"
        "gravity. Each is a constant with an optional unit, or a column through --map, e.g.\n"
        "--map temperature=TEMP (converted by its unit).",
    )
    for name, (_, _, _, text) in CONDITIONS.items():
        reservoir.add_argument(f"--{name.replace('_', '-')}", metavar="VALUE", dest=f"condition_{name}", help=text)

    files = command.add_argument_group("files")
    files.add_argument(
        "--units-row",
        action="store_true",
        help="a CSV INPUT's line after the header holds the unit of each column (an empty cell: none)",
    )
    files.add_argument(
        "--delimiter",
        metavar="CHAR",
        type=_delimiter,
        help="the separator of a CSV INPUT: ',', ';', '|' or 'tab' (default: the one of these its header "
        "line has most of); a CSV OUTPUT uses the same",
    )
    files.add_argument(
        "--prefix",
        metavar="TEXT",
        default="",
        help="put TEXT before the name of every column the output adds (as in --prefix ZX_ for ZX_VP), "
        "for an INPUT that already has a column of a result's name",
    )
    files.add_argument(
        "--unit",
        metavar="FIELD=UNIT",
        action="append",
        default=[],
        dest="units",
        type=_pair,
        help=(
            "write an estimate (and its error) in UNIT instead of its input's SI unit, e.g. --unit porosity=%%"
            if fitting
            else "write result FIELD in UNIT: a velocity as m/s, km/s or ft/s, or as a slowness in us/ft or us/m; "
            "density as kg/m3 or g/cm3, e.g. --unit vp=us/ft"
        )
        + "; a LAS curve or the units row carries it; repeatable",
    )

    values_checks = command.add_argument_group(
        "missing and invalid values",
        "A row with a missing input (an empty cell, LAS NULL, Parquet null) gets empty results, counted on stderr.",
    )
    values_checks.add_argument(
        "--strict",
        action="store_true",
        help="make a missing input an error (exit status 1, naming the place)",
    )
    values_checks.add_argument(
        "--skip-invalid",
        action="store_true",
        help="give a row with an input out of its range empty results, counted on stderr, instead of an error",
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


def _presets(module: object, record: type) -> list[str]:
    """The preset records of a module (zelvix.fluids also holds functions that make fluids)."""
    return [name for name in getattr(module, "__all__", []) if isinstance(getattr(module, name), record)]


def _input_help() -> str:
    inputs = "\n".join(f"  {name:<23} {text}" for name, (*_, text) in INPUTS.items())
    return f"""\
input columns (SI units, or the unit of the column):
{inputs}
  The first eight are needed, the last four are optional per-row values that override the
  options of the same name. Each input is taken, first found first: from INPUT's column of
  that name (or the column named by --map), from --set, from its option (--connected,
  --aligned, --frequency, --angle), from the preset (--mineral, --fluid). A column and
  --set for the same input is an error.
  Several --mineral NAME=COLUMN make the host's moduli and density of every row from
  the minerals' volume fractions (--mineral-mix), several --fluid NAME=COLUMN the fluid's
  from their saturations (--fluid-mix); one NAME=rest takes one minus the others. The
  share columns are read like the inputs (%, PU divided by 100; empty cells give empty
  results); shares out of [0, 1], or summing to other than 1, are out of range. With
  reservoir conditions, brine, oil and gas are computed at them row by row.
  A column's unit (a LAS curve's, a CSV units row's, a Parquet field's "unit") converts
  it into SI: GPa, MPa, psi, g/cm3 (G/C3, G/CC), mD, cP, % and PU (divided by 100), ...;
  a slowness (us/ft, US/F, us/m) read as a velocity becomes its reciprocal. A column of
  another kind (a density for a modulus, GAPI for anything) is refused; one without a
  unit is SI."""


FILES_HELP = """\
files:
  .csv      a header line, then one row per line; lines starting with '#' and blank lines
            are skipped wherever they are; the separator (',' ';' tab '|') is the one the
            header has most of, or --delimiter; with --units-row the line after the header
            holds the units; errors name the line of the file
  .parquet  errors name the row, counting from 0
  .las      LAS 2.0 (wrapped or not) and 1.2 through lasio; curves match names and --map
            ignoring case; errors name the depth; NULL values are empty cells in CSV and
            null in Parquet. A LAS OUTPUT has INPUT's first column as its index curve, the
            units of the curves, and the results' mnemonics in upper case.

missing and invalid values:
  A row whose input is missing (an empty cell, LAS NULL, Parquet null) gets empty results
  (NULL in LAS), and one line on stderr counts such rows per input with the first place:
    zelvix: 12 rows had no porosity (first at DEPT 1560.0 M): their results are empty
  --strict makes it an error. A value outside its input's range is an error unless
  --skip-invalid, which gives the row empty results and counts it the same way. A cell
  that is not a number is an error.

names:
  A result whose name is that of an input column (ignoring case when INPUT or OUTPUT is
  LAS) is refused: --prefix TEXT puts TEXT before the name of every result."""


def _run_epilog() -> str:
    return f"""\
{_input_help()}

output: every column of INPUT, unchanged and in order, then
  vp, vsv, vsh              phase velocities at the angle, m/s (or --unit vp=us/ft, ...)
  density                   bulk density of the saturated rock, kg/m3 (or --unit density=g/cm3)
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

measured columns (m/s, or the unit of the column: a slowness such as us/ft is read as
its velocity):
  vp, vsv, vsh              measured quasi-P, quasi-SV and SH phase velocities at the angle;
                            an empty cell (LAS: NULL) is a velocity not measured at that row;
                            a row with none of them gets empty estimates
  vp_error, vsv_error, vsh_error  their uncertainties (standard deviations), > 0; or --error

output: every column of INPUT, unchanged and in order, then for each unknown NAME
  NAME, NAME_error          the estimate and its standard error, in the unknown's unit
                            (SI, or --unit NAME=UNIT; inf: the data do not determine it)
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

stderr: one line counting the fits by flag over the file, and a hint when more than half
of them are held by a bound or fit poorly.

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


def _phase(text: str) -> tuple[str, str | None]:
    """NAME or NAME=COLUMN of --mineral and --fluid."""
    name, sep, column = text.partition("=")
    if not name.strip() or (sep and not column.strip()):
        raise argparse.ArgumentTypeError(f"{text!r} is not NAME or NAME=COLUMN")
    return name.strip(), column.strip() if sep else None


def _fluid_mix(text: str) -> tuple[str, float]:
    """--fluid-mix METHOD, with brie's exponent after a colon (3 by default)."""
    method, sep, exponent = text.partition(":")
    if method not in FLUID_MIXES or (sep and method != "brie"):
        raise argparse.ArgumentTypeError(f"{text!r} is not one of wood, voigt, brie or brie:EXPONENT")
    try:
        value = float(exponent) if sep else 3.0
    except ValueError:
        value = float("nan")
    if not 1.0 <= value < float("inf"):
        raise argparse.ArgumentTypeError(f"{text!r}: Brie's exponent must be a number >= 1 (1 is the Voigt average)")
    return method, value


def _delimiter(text: str) -> str:
    named = {"tab": "\t", "\\t": "\t", "comma": ",", "semicolon": ";", "pipe": "|"}
    delimiter = named.get(text.lower(), text)
    if len(delimiter) != 1 or delimiter in '"\r\n':
        raise argparse.ArgumentTypeError(f"{text!r} is not one character (or 'tab')")
    return delimiter


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive whole number")
    return value


@dataclass(frozen=True)
class Phase:
    """A mineral or fluid preset of --mineral or --fluid and where its share comes from."""

    preset: str
    column: str | None  # the column of its volume fraction or saturation, REST, or None: the only one


@dataclass(frozen=True)
class Mixture:
    """The host mineral and the pore fluid as the presets give them: one each, or mixtures whose
    shares are columns, and the fluids at reservoir conditions."""

    minerals: tuple[Phase, ...]
    mineral_method: str
    fluids: tuple[Phase, ...]
    fluid_method: str
    exponent: float  # Brie's
    conditions: dict[str, float]  # condition -> its value for every row, SI
    condition_columns: dict[str, str]  # condition -> the column it is read from (--map)

    @property
    def mixes_minerals(self) -> bool:
        """Whether the mineral inputs are made row by row (a mixture)."""
        return len(self.minerals) > 1

    @property
    def at_conditions(self) -> bool:
        return bool(self.conditions or self.condition_columns)

    @property
    def mixes_fluids(self) -> bool:
        """Whether the fluid inputs are made row by row (a mixture, or fluids at conditions)."""
        return len(self.fluids) > 1 or (bool(self.fluids) and self.at_conditions)

    @property
    def derived(self) -> tuple[str, ...]:
        """The inputs made row by row from the presets."""
        return (("mineral_bulk_modulus", "mineral_shear_modulus", "mineral_density") if self.mixes_minerals else ()) + (
            FLUID_INPUTS if self.mixes_fluids else ()
        )


def _phases(
    pairs: list[tuple[str, str | None]], option: str, what: str, presets: list[str], parser: argparse.ArgumentParser
) -> tuple[Phase, ...]:
    """The presets of --mineral or --fluid, checked: names, each share's column, one rest at most."""
    phases: list[Phase] = []
    for name, column in pairs:
        if name not in presets:
            parser.error(f"{option} {name}: not a preset; the {what}s are {', '.join(presets)}")
        if any(phase.preset == name for phase in phases):
            parser.error(f"{option} {name} is given twice")
        phases.append(Phase(name, column))
    if len(phases) == 1 and phases[0].column not in (None, REST):
        parser.error(
            f"{option} {phases[0].preset}={phases[0].column}: a single {what} fills the whole "
            f"{'solid' if what == 'mineral' else 'pore space'}; give it without a column, or the other {what}s too"
        )
    if len(phases) > 1:
        for phase in phases:
            if phase.column is None:
                parser.error(
                    f"{option} {phase.preset}: a mixture needs each {what}'s share: {option} NAME=COLUMN, "
                    f"or NAME={REST} for one of them"
                )
        rest = [phase.preset for phase in phases if phase.column == REST]
        if len(rest) > 1:
            parser.error(f"{option}: {' and '.join(rest)} both take the rest; one {what} at most does")
    return tuple(phases)


def _mixture(args: argparse.Namespace, parser: argparse.ArgumentParser) -> Mixture:
    minerals = _phases(args.minerals, "--mineral", "mineral", _presets(zelvix.minerals, zelvix.Mineral), parser)
    fluids = _phases(args.fluids, "--fluid", "fluid", _presets(zelvix.fluids, zelvix.Fluid), parser)
    method, exponent = args.fluid_mix
    if method == "brie" and len(fluids) != 2:
        parser.error(
            f"--fluid-mix brie mixes two fluids, the liquid first and the gas second; --fluid gives {len(fluids)}"
        )
    if method == "brie" and fluids[0].preset == "gas":
        # Brie's law is not symmetric in the two fluids: the gas preset is the gas wherever it is named.
        fluids = (fluids[1], fluids[0])
    conditions: dict[str, float] = {}
    for name, (kind, _, _, _) in CONDITIONS.items():
        text = getattr(args, f"condition_{name}")
        if text is None:
            continue
        option = f"--{name.replace('_', '-')}"
        value, unit = _quantity(f"{option} {text}", text, kind, parser)
        value = float(unit.to_si(value)) if unit is not None else value
        if outside(np.array([value]), CONDITION_RULES[name])[0]:
            parser.error(f"{option} {text}: {problem(value, CONDITION_RULES[name])}")
        conditions[name] = value
    condition_columns: dict[str, str] = {}
    for name, column in args.mapping:
        if name in CONDITIONS:
            if name in conditions:
                parser.error(f"--map {name} and --{name.replace('_', '-')} both give {name}")
            condition_columns[name] = column
    given = {*conditions, *condition_columns}
    if given and not fluids:
        parser.error(
            f"--{sorted(given)[0].replace('_', '-')}: reservoir conditions are for the fluid presets brine, oil "
            "and gas: give --fluid NAME"
        )
    if given:
        for phase in fluids:
            missing = [name for name in NEEDS[phase.preset] if name not in given]
            if missing:
                options = " and ".join(f"--{name.replace('_', '-')}" for name in missing)
                parser.error(
                    f"--fluid {phase.preset} at reservoir conditions needs {' and '.join(missing)}: give {options} "
                    f"(or --map {missing[0]}=COLUMN)"
                )
    return Mixture(
        minerals=minerals,
        mineral_method=args.mineral_mix,
        fluids=fluids,
        fluid_method=method,
        exponent=exponent,
        conditions=conditions,
        condition_columns=condition_columns,
    )


@dataclass(frozen=True)
class Settings:
    """What the options ask for, checked: the pore space, the constants and the column names."""

    pores: zelvix.Pores
    mixture: Mixture  # the presets of --mineral and --fluid, their shares and the reservoir conditions
    constants: dict[str, float]  # input name -> value, from --set, the options and the presets
    from_set: frozenset[str]  # inputs given by --set, which a column may not also give
    columns: dict[str, str]  # input name -> the column to read it from
    units: dict[str, tuple[str, Unit]]  # result -> the unit it is written in (--unit)
    prefix: str  # put before the name of every result
    strict: bool  # a missing input is an error
    skip_invalid: bool  # a value out of range gives empty results


def _settings(args: argparse.Namespace, parser: argparse.ArgumentParser) -> Settings:  # noqa: PLR0912, PLR0915 (one check per option, in the order --help lists them)
    for path in (args.input, args.output):
        if path.suffix.lower() not in FORMATS:
            parser.error(f"{path}: unknown format {path.suffix!r}; use {', '.join(FORMATS)}")

    csv_input = args.input.suffix.lower() == ".csv"
    if args.units_row and not csv_input:
        parser.error(f"--units-row: {args.input} is not a CSV file (LAS and Parquet carry their units)")
    if args.delimiter is not None and not csv_input:
        parser.error(f"--delimiter: {args.input} is not a CSV file")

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
                if outside(np.array([value]), RULES[name])[0]:
                    parser.error(f"{option}: {problem(value, RULES[name])}")
        total = sum(args.fractions)
        if not sums_to_one(total):
            parser.error(f"--fractions sum to {total!r}, not 1")
        pores = zelvix.Pores(aspect_ratios=args.aspect_ratios, fractions=args.fractions)
    else:
        pores = zelvix.scenario(args.scenario or 1)

    mixture = _mixture(args, parser)
    # Lowest first: presets, then the options, then --set.  A mixture or a fluid at reservoir
    # conditions gives its inputs row by row instead (Mixture.derived).
    constants: dict[str, float] = {}
    if len(mixture.minerals) == 1 and not mixture.mixes_minerals:
        preset = getattr(zelvix.minerals, mixture.minerals[0].preset)
        for field in ("bulk_modulus", "shear_modulus", "density"):
            constants[f"mineral_{field}"] = float(getattr(preset, field))
    if mixture.fluids:
        constants["permeability"] = 0.0  # every preset's, and every fluid's at conditions
        if not mixture.mixes_fluids:
            preset = getattr(zelvix.fluids, mixture.fluids[0].preset)
            for name, field in zip(FLUID_INPUTS, ("bulk_modulus", "density", "viscosity"), strict=True):
                constants[name] = float(getattr(preset, field))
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
        value, unit = _quantity(f"--set {name}={text}", text, KIND_OF[name], parser)
        constants[name] = float(unit.to_si(value)) if unit is not None else value
        given.add(name)

    for name, value in constants.items():
        if outside(np.array([value]), RULES[INPUTS[name][0]])[0]:
            parser.error(f"{name}: {problem(value, RULES[INPUTS[name][0]])}")

    readable = [*INPUTS, *MEASURED_COLUMNS] if args.command == "invert" else list(INPUTS)
    columns = {name: name for name in readable}
    mapped: set[str] = set()
    for name, column in args.mapping:
        if name not in readable and name not in CONDITIONS:
            parser.error(f"--map {name}: unknown input; the inputs are {', '.join([*readable, *CONDITIONS])}")
        if name in mapped:
            parser.error(f"--map {name} is given twice")
        if name in given:
            parser.error(f"--map {name} and --set {name} both give {name}")
        if name in CONDITIONS:
            continue  # read by _mixture
        columns[name] = column
        mapped.add(name)
    units = _result_units(args.units, OUTPUT_KINDS, parser) if args.command == "run" else {}
    return Settings(
        pores=pores,
        mixture=mixture,
        constants=constants,
        from_set=frozenset(given),
        columns=columns,
        units=units,
        prefix=args.prefix,
        strict=args.strict,
        skip_invalid=args.skip_invalid,
    )


def _quantity(option: str, text: str, kind: str, parser: argparse.ArgumentParser) -> tuple[float, Unit | None]:
    """The number of an option's VALUE and its unit (None: SI), checked against the kind."""
    parsed = split_quantity(text)
    if parsed is None:
        parser.error(f"{option}: not a number")
    value, unit_text = parsed
    if not unit_text:
        return value, None
    unit = lookup(unit_text)
    if unit is None or not fits(unit, kind):
        parser.error(f"{option}: {unit_problem(unit_text, unit, kind)}")
    return value, unit


def _result_units(
    pairs: list[tuple[str, str]], kinds: dict[str, str], parser: argparse.ArgumentParser
) -> dict[str, tuple[str, Unit]]:
    """--unit FIELD=UNIT, checked: field -> (the unit as written, the unit)."""
    units: dict[str, tuple[str, Unit]] = {}
    for field, text in pairs:
        if field not in kinds:
            parser.error(f"--unit {field}: not a result written in a unit; those are {', '.join(kinds)}")
        if field in units:
            parser.error(f"--unit {field} is given twice")
        unit = lookup(text)
        if unit is None or not fits(unit, kinds[field]):
            parser.error(f"--unit {field}={text}: {unit_problem(text, unit, kinds[field])}")
        units[field] = (text, unit)
    return units


@dataclass(frozen=True)
class FitSettings:
    """What the options of zelvix invert ask for, checked."""

    unknowns: dict[str, tuple[float, float]]  # zelvix.invert name -> bounds
    outputs: dict[str, str]  # zelvix.invert name -> its column in OUTPUT (its name in --unknown)
    inputs: dict[str, str]  # input column name -> zelvix.invert name, for unknowns that are inputs
    starts: dict[str, float]  # zelvix.invert name -> starting value
    measured: list[str] | None  # the velocities to fit, or None: every one INPUT has
    # velocity -> its uncertainty for every row, in SI, and whether it is one of the slowness
    # (s/m, turned into one of the velocity row by row)
    errors: dict[str, tuple[float, bool]]
    max_iterations: int
    units: dict[str, tuple[str, Unit]]  # unknown's column -> the unit it is written in (--unit)

    def columns(self) -> dict[str, tuple[str, str]]:
        """The columns the fit adds to OUTPUT, with their unit and description."""
        added: dict[str, tuple[str, str]] = {}
        for name, column in self.outputs.items():
            unit = next((INPUTS[c][1] for c, n in self.inputs.items() if n == name), "")
            if name.startswith("pores.fractions"):
                unit = "v/v"
            if column in self.units:
                unit = self.units[column][0]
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
    from zelvix._invert._unknowns import _check_bounds, _parse_unknowns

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
        if not leaves_room(highs):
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
        if not within(value, low, high):
            parser.error(f"--start {name}={text}: not within its bounds [{low!r}, {high!r}]")
        starts[columns[name]] = value

    if args.measured is not None:
        for name in args.measured:
            if name not in MEASURED:
                parser.error(f"--measured {name}: the velocities are {', '.join(MEASURED)}")
        if len(set(args.measured)) < len(args.measured):
            parser.error("--measured names a velocity twice")
    errors: dict[str, tuple[float, bool]] = {}
    for name, text in args.errors:
        if name not in MEASURED:
            parser.error(f"--error {name}: the velocities are {', '.join(MEASURED)}")
        if name in errors:
            parser.error(f"--error {name} is given twice")
        value, unit = _quantity(f"--error {name}={text}", text, "velocity", parser)
        if not (np.isfinite(value) and value > 0):
            parser.error(f"--error {name}={text}: must be finite and > 0 (m/s)")
        if settings.columns[f"{name}_error"] != f"{name}_error":
            parser.error(f"--error {name} and --map {name}_error both give the uncertainty of {name}")
        errors[name] = (value * unit.factor, unit.kind == "slowness") if unit is not None else (value, False)
    return FitSettings(
        unknowns=unknowns,
        outputs=outputs,
        inputs=inputs,
        starts=starts,
        measured=args.measured,
        errors=errors,
        max_iterations=args.max_iterations,
        units=_result_units(args.units, {column: _unknown_kind(column) for column in outputs.values()}, parser),
    )


def _unknown_kind(column: str) -> str:
    """The kind of unit of an unknown: a pore family's number is a fraction."""
    return KIND_OF.get(column, "fraction")

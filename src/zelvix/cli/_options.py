"""The options of the ``zelvix`` command: the parser, its help texts and the types of the
options' values."""

from __future__ import annotations

import argparse
from pathlib import Path

import zelvix
from zelvix.cli._columns import CONDITIONS, INPUTS, OUTPUTS
from zelvix.cli._cube_options import CUBES_HELP, add_cube_options
from zelvix.cli._file_options import add_input_options, pair
from zelvix.cli._mixture import FLUID_MIXES, MINERAL_MIXES, presets
from zelvix.cli._synthetic_options import add_synthetic

#: Rows per model call unless --chunk-size says otherwise: a few MiB of arrays per chunk.
DEFAULT_CHUNK_ROWS = 65536


def make_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="zelvix",
        description=(
            "Effective elastic properties of porous, fluid-saturated rock for every row of a "
            "well-log or table file: phase velocities, density, Thomsen parameters and attenuation; "
            "or the pore space fitted to measured velocities; or the synthetic angle gathers of a log."
        ),
        epilog=(
            "commands:\n"
            "  zelvix run INPUT -o OUTPUT [options]      run the model on every row of INPUT\n"
            "  zelvix invert INPUT -o OUTPUT [options]   fit the pore space to the velocities of every row\n"
            "  zelvix synthetic INPUT -o GATHER.nc [options]\n"
            "                                            the synthetic angle gather of the log INPUT\n"
            "\n"
            "'zelvix run --help', 'zelvix invert --help' and 'zelvix synthetic --help' explain every option\n"
            "with its unit, the input columns and the output.\n"
            "examples:\n"
            "  zelvix run log.las -o out.csv --mineral quartz --fluid brine --map porosity=PHIT \\\n"
            "      --set permeability=1e-13 --frequency 50 --scenario 3\n"
            "  zelvix invert log.las -o fit.csv --mineral quartz --fluid brine --map porosity=PHIT \\\n"
            "      --aspect-ratios 0.9,0.01 --fractions 0.99,0.01 --frequency 10000 \\\n"
            "      --unknown fraction_1=0,0.05 --error vp=40 --error vsv=30\n"
            "  zelvix synthetic well.las -o gather.nc --map vp=DT --map vsv=DTS --map density=RHOB \\\n"
            "      --angles 0:40:5 --wavelet ricker:30 --dt 2ms --backus 20"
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
            "followed by the results to OUTPUT; or on every cell of a cube, block by block. Formats are "
            "chosen by extension: .csv, .parquet, .las; cubes .zarr, .nc, .sgy."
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
    add_synthetic(commands)
    return parser


def _rock_options(command: argparse.ArgumentParser, fitting: bool) -> None:
    """The options of both commands: files, pore space, conditions, inputs without a column and
    running; with `fitting`, the unknowns and the measurements of zelvix invert."""
    command.add_argument(
        "input",
        metavar="INPUT",
        type=Path,
        nargs="+",
        help="input file: .csv, .parquet or .las; or cubes: .zarr, .nc, or one .sgy per property",
    )
    command.add_argument(
        "-o",
        "--output",
        metavar="OUTPUT",
        type=Path,
        required=True,
        help="output file: .csv, .parquet or .las; or a cube: .zarr, .nc, or .sgy with {field} in its name",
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
            type=pair,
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
            type=pair,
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
            type=pair,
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
        help=f"host mineral preset from zelvix.minerals ({', '.join(presets(zelvix.minerals, zelvix.Mineral))}: "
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
        help=f"pore fluid preset from zelvix.fluids ({', '.join(presets(zelvix.fluids, zelvix.Fluid))}: bulk "
        "modulus, Pa, density, kg/m3, viscosity, Pa s; the rock's permeability is then 0 m2 unless a "
        "permeability column or --set gives it); repeat it with the column of each one's saturation for a mixture, "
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
        type=pair,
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
        type=pair,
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
    add_input_options(
        files, "--unit-of TEMP=degF where a file writes TEMP.F (F is the foot)", "; a CSV OUTPUT uses the same"
    )
    files.add_argument(
        "--no-units-row",
        action="store_true",
        help="write no line of units under a CSV OUTPUT's header (by default there is one when INPUT gives "
        "units or --unit is given)",
    )
    files.add_argument(
        "--prefix",
        metavar="TEXT",
        help="put TEXT before the name of every column the output adds (default z_, as in z_vp, Z_VP in LAS, "
        "so that no result takes the name of a log's curve; --prefix '' for the bare names)",
    )
    files.add_argument(
        "--unit",
        metavar="FIELD=UNIT",
        action="append",
        default=[],
        dest="units",
        type=pair,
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
        help=f"at most ROWS rows per model {'fit' if fitting else 'call'}, and rows per Parquet row group "
        f"(default {DEFAULT_CHUNK_ROWS})" + ("; for a cube, at most ROWS cells a block" if not fitting else ""),
    )
    running.add_argument(
        "--progress",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="progress bar on stderr with rows done, rate and time left (default: only when stderr is a terminal)",
    )
    if not fitting:
        add_cube_options(command, _positive_int)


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
            header has most of, or --delimiter (with one other than ',' a number may have
            a decimal comma, 0,25); with --units-row the line after the header holds the
            units; UTF-8, Windows-1252 or UTF-16; errors name the line of the file
  .parquet  errors name the row, counting from 0
  .las      LAS 1.2, 2.0 (wrapped or not) and the log data set of 3.0; DLM SPACE, TAB or
            COMMA; curves match names and --map ignoring case; errors name the line of the
            file and the depth; NULL values are empty cells in CSV and null in Parquet. A
            LAS OUTPUT has INPUT's first column as its index curve, every curve of INPUT as
            it came (mnemonic, unit, description; text curves too), and the results'
            mnemonics in upper case.
  A name INPUT gives two columns is numbered, SFLU:1 and SFLU:2, in --map too. A CSV
  OUTPUT has a units row when INPUT gives units (or --unit is given), unless --no-units-row.

missing and invalid values:
  A row whose input is missing (an empty cell, LAS NULL, Parquet null) gets empty results
  (NULL in LAS), and one line on stderr counts such rows per input with the first place:
    zelvix: 12 rows had no porosity (first at line 57, DEPT 1560.0 M): their results are empty
  --strict makes it an error. A value outside its input's range, or a cell that is not a
  number, is an error unless --skip-invalid, which gives the row empty results and counts
  it the same way. --null VALUE adds a null value (-9999, ERR); a value out of range that
  logs often write for none says so. Columns that are not inputs may hold anything.

names:
  The columns the command adds are named z_ and the field (z_vp, z_density; Z_VP in LAS),
  so that they meet no curve of a log (VP, VSH, RHOB, ...). A result whose name is that of
  an input column (ignoring case when INPUT or OUTPUT is LAS) is refused: --prefix TEXT puts
  TEXT before the name of every result instead of z_."""


def _output_help() -> str:
    """The results zelvix run writes, one line each, with their units."""
    return "\n".join(
        f"  {name:<25} {description}, {unit or 'dimensionless'}" for name, (unit, description) in OUTPUTS.items()
    )


def _run_epilog() -> str:
    return f"""\
{_input_help()}

output: every column of INPUT, unchanged and in order, then (as z_vp, ..., see names below) the
results, the velocities and 1/Q of the waves at the angle, in SI or in the unit of --unit
(vp=us/ft, density=g/cm3, ...):
{_output_help()}
  Numbers are written with every digit (the shortest text that reads back to the same
  double); a result that cannot be computed is an empty cell (NULL in LAS). OUTPUT is
  written beside itself under a temporary name and renamed when complete: after an error
  there is no OUTPUT, and an existing OUTPUT is left untouched.

{FILES_HELP}

{CUBES_HELP}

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

output: every column of INPUT, unchanged and in order, then (as z_NAME, ..., see names below)
  for each unknown NAME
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


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive whole number")
    return value

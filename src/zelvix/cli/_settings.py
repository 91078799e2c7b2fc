"""The settings of a run or a fit, checked and resolved from the options: the pore space, the
constants, the columns to read, the units of the results, and the unknowns of a fit."""

from __future__ import annotations

import argparse
import re
from dataclasses import dataclass

import numpy as np

import zelvix
from zelvix._rules import (
    RULES,
    UNCERTAINTY_RULE,
    check_bounds,
    check_family,
    leaves_room,
    outside,
    problem,
    sums_to_one,
    unknown_rule,
    within,
)
from zelvix.cli._columns import CONDITIONS, FLUID_INPUTS, INPUTS, MEASURED, MEASURED_COLUMNS
from zelvix.cli._file_options import read_unit_of
from zelvix.cli._mixture import Mixture, read_mixture
from zelvix.cli._units import KIND_OF, OUTPUT_KINDS, quantity, result_units
from zelvix.cubes import CUBE_FORMATS
from zelvix.io.stream import FORMATS, Unit, parse_nulls

# The unknowns of zelvix invert that are not input columns: a pore family's number.
FAMILY_UNKNOWN = re.compile(r"(fraction|aspect_ratio)_(\d+)")


@dataclass(frozen=True)
class Settings:
    """What the options ask for, checked: the pore space, the constants and the column names."""

    pores: zelvix.Pores
    mixture: Mixture  # the presets of --mineral and --fluid, their shares and the reservoir conditions
    constants: dict[str, float]  # input name -> value, from --set, the options and the presets
    from_set: frozenset[str]  # inputs given by --set, which a column may not also give
    columns: dict[str, str]  # input name -> the column to read it from
    units: dict[str, tuple[str, Unit]]  # result -> the unit it is written in (--unit)
    prefix: str | None  # put before the name of every result; None: the default
    strict: bool  # a missing input is an error
    skip_invalid: bool  # a value out of range gives empty results
    unit_of: dict[str, str]  # input column -> the unit it is in, in place of the file's (--unit-of)
    nulls: tuple[tuple[float, ...], tuple[str, ...]]  # null values besides the file's (--null)


def read_settings(args: argparse.Namespace, parser: argparse.ArgumentParser) -> Settings:  # noqa: PLR0912, PLR0915 (one check per option, in the order --help lists them)
    inputs = args.input if isinstance(args.input, list) else [args.input]  # a cube's SEG-Y, one per property
    for path in (*inputs, args.output):
        if path.suffix.lower() not in (*FORMATS, *CUBE_FORMATS):
            parser.error(f"{path}: unknown format {path.suffix!r}; use {', '.join((*FORMATS, *CUBE_FORMATS))}")

    csv_input = inputs[0].suffix.lower() == ".csv"
    if args.units_row and not csv_input:
        parser.error(f"--units-row: {inputs[0]} is not a CSV file (LAS and Parquet carry their units)")
    if args.delimiter is not None and not csv_input:
        parser.error(f"--delimiter: {inputs[0]} is not a CSV file")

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

    mixture = read_mixture(args, parser)
    # Lowest first: presets, then the options, then --set.  A mixture or a fluid at reservoir
    # conditions gives its inputs row by row instead (Mixture.derived).
    constants: dict[str, float] = {}
    if len(mixture.minerals) == 1 and not mixture.mixes_minerals:
        preset = getattr(zelvix.minerals, mixture.minerals[0].preset)
        for field in ("bulk_modulus", "shear_modulus", "density"):
            constants[f"mineral_{field}"] = float(getattr(preset, field))
    if mixture.fluids:
        # The rock's permeability is no field of a fluid: with a preset it is 0 (zelvix.model's
        # default) unless a column or --set gives it.
        constants["permeability"] = 0.0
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
        value, unit = quantity(f"--set {name}={text}", text, KIND_OF[name], parser)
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
    units = result_units(args.units, OUTPUT_KINDS, parser) if args.command == "run" else {}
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
        unit_of=read_unit_of(args.unit_of, parser),
        nulls=parse_nulls(args.nulls),
    )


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


def read_fit_settings(args: argparse.Namespace, parser: argparse.ArgumentParser, settings: Settings) -> FitSettings:  # noqa: PLR0912, PLR0915 (one check per option, in the order --help lists them)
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
        family = FAMILY_UNKNOWN.fullmatch(name)
        try:
            if family:
                check_family(f"--unknown {name}={text}", int(family.group(2)), settings.pores.families)
            check_bounds(f"--unknown {name}={text}", unknown_rule(api), np.array(bounds[0]), np.array(bounds[1]))
        except ValueError as error:
            parser.error(str(error))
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
        value, unit = quantity(f"--error {name}={text}", text, "velocity", parser)
        if outside(np.asarray(value), UNCERTAINTY_RULE):
            parser.error(f"--error {name}={text}: {UNCERTAINTY_RULE[4]} (m/s)")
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
        units=result_units(args.units, {column: _unknown_kind(column) for column in outputs.values()}, parser),
    )


def _unknown_kind(column: str) -> str:
    """The kind of unit of an unknown: a pore family's number is a fraction."""
    return KIND_OF.get(column, "fraction")

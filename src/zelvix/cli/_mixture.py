"""The host mineral and the pore fluid of the ``zelvix`` command: the presets of --mineral and
--fluid, their shares, and the reservoir conditions the fluids are computed at."""

from __future__ import annotations

import argparse
from dataclasses import dataclass

import numpy as np

import zelvix
from zelvix._rules import CONDITION_RULES, outside, problem
from zelvix.cli._columns import CONDITIONS, FLUID_INPUTS
from zelvix.cli._units import quantity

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


def presets(module: object, record: type) -> list[str]:
    """The preset records of a module (zelvix.fluids also holds functions that make fluids)."""
    return [name for name in getattr(module, "__all__", []) if isinstance(getattr(module, name), record)]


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


def read_mixture(args: argparse.Namespace, parser: argparse.ArgumentParser) -> Mixture:
    minerals = _phases(args.minerals, "--mineral", "mineral", presets(zelvix.minerals, zelvix.Mineral), parser)
    fluids = _phases(args.fluids, "--fluid", "fluid", presets(zelvix.fluids, zelvix.Fluid), parser)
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
        value, unit = quantity(f"{option} {text}", text, kind, parser)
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

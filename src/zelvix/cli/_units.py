"""The units of the ``zelvix`` command: the kinds of unit each column and result may be in, and
the numbers with a unit that options give."""

from __future__ import annotations

import argparse

from zelvix.cli._columns import MEASURED_COLUMNS, OUTPUTS
from zelvix.io.stream import Unit, lookup, split_quantity

# The kinds of unit (zelvix.io.stream.KINDS) each column read as numbers may be in, and how a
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
    "length": "a length (m, ft)",
    "time": "a time (s, ms)",
}
# The kind of unit of a result by its SI unit (a dimensionless number can be written in %), and
# of each result of zelvix run that can be written in another unit.
KIND_OF_UNIT = {"m/s": "velocity", "kg/m3": "density", "Pa": "modulus", "": "fraction"}
OUTPUT_KINDS = {name: KIND_OF_UNIT[unit] for name, (unit, _) in OUTPUTS.items() if unit in KIND_OF_UNIT}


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


def quantity(option: str, text: str, kind: str, parser: argparse.ArgumentParser) -> tuple[float, Unit | None]:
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


def result_units(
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

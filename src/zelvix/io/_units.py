"""Units of log curves: the spellings logs use, their kind and their conversion into SI.

Logs spell units their own way (``US/F``, ``G/C3``, ``V/V``, ``PU``) and several of those
spellings mean something else to a general unit library: pint reads ``F`` as the farad, ``M``
as molar, ``PU`` as a unit of enzyme activity and ``mD`` as the millidebye.  The table here is
matched first, ignoring case; pint reads only what the table does not hold, and only when such
a unit turns up (importing it and building its registry takes seconds).
"""

from __future__ import annotations

import math
import re
from dataclasses import dataclass
from functools import cache
from typing import Any

import numpy as np

from zelvix import units as si

# A kind of quantity: its SI unit (the unit of zelvix's own inputs) and how a message names it.
KINDS = {
    "length": ("m", "a length"),
    "velocity": ("m/s", "a velocity"),
    "slowness": ("s/m", "a slowness"),
    "density": ("kg/m3", "a density"),
    "fraction": ("", "a fraction"),
    "modulus": ("Pa", "a modulus or pressure"),
    "temperature": ("K", "a temperature"),
    "permeability": ("m2", "a permeability"),
    "viscosity": ("Pa.s", "a viscosity"),
    "frequency": ("Hz", "a frequency"),
    "time": ("s", "a time"),
    "angle": ("deg", "an angle"),
    "gamma ray": ("GAPI", "a gamma-ray count"),
    "count rate": ("CPS", "a count rate"),
    "resistivity": ("OHMM", "a resistivity"),
    "potential": ("MV", "an electric potential"),
}

FOOT = 0.3048  # m, exactly
PSI = 6894.757293168361  # Pa: a pound-force (4.4482216152605 N) over a square inch (0.0254 m)^2

# Spelling (upper case) -> kind, factor and offset into SI (SI = value * factor + offset).
# Temperatures are the one offset conversion.  "D" is the darcy and "MD" the millidarcy
# (with zelvix.units' factor, so that numbers agree with the rest of the package); "K" is the
# kelvin.
ALIASES: dict[str, tuple[str, float, float]] = {
    "M": ("length", 1.0, 0.0),
    "F": ("length", FOOT, 0.0),
    "FT": ("length", FOOT, 0.0),
    "US/F": ("slowness", 1e-6 / FOOT, 0.0),
    "US/FT": ("slowness", 1e-6 / FOOT, 0.0),
    "USEC/FT": ("slowness", 1e-6 / FOOT, 0.0),
    "USEC/F": ("slowness", 1e-6 / FOOT, 0.0),
    "US/M": ("slowness", 1e-6, 0.0),
    "S/M": ("slowness", 1.0, 0.0),
    "M/S": ("velocity", 1.0, 0.0),
    "FT/S": ("velocity", FOOT, 0.0),
    "F/S": ("velocity", FOOT, 0.0),
    "KM/S": ("velocity", 1000.0, 0.0),
    "G/C3": ("density", si.g_cm3, 0.0),
    "G/CC": ("density", si.g_cm3, 0.0),
    "G/CM3": ("density", si.g_cm3, 0.0),
    "GM/CC": ("density", si.g_cm3, 0.0),
    "K/M3": ("density", si.kg_m3, 0.0),
    "KG/M3": ("density", si.kg_m3, 0.0),
    "V/V": ("fraction", 1.0, 0.0),
    "M3/M3": ("fraction", 1.0, 0.0),
    "DEC": ("fraction", 1.0, 0.0),
    # Decimal, as DEC: a percentage is "%" or "PU".  Read as a fraction, a percentage would
    # fail the range checks of a share rather than pass silently.
    "DECP": ("fraction", 1.0, 0.0),
    "FRAC": ("fraction", 1.0, 0.0),
    "%": ("fraction", 0.01, 0.0),
    "PU": ("fraction", 0.01, 0.0),
    "PPM": ("fraction", 1e-6, 0.0),
    "GPA": ("modulus", si.GPa, 0.0),
    "MPA": ("modulus", si.MPa, 0.0),
    "KPA": ("modulus", si.kPa, 0.0),
    "PA": ("modulus", si.Pa, 0.0),
    "PSI": ("modulus", PSI, 0.0),
    "BAR": ("modulus", 1e5, 0.0),
    "DEGC": ("temperature", 1.0, 273.15),
    "DEGF": ("temperature", 5.0 / 9.0, 273.15 - 32.0 * 5.0 / 9.0),
    "K": ("temperature", 1.0, 0.0),
    "MD": ("permeability", si.mD, 0.0),
    "D": ("permeability", si.D, 0.0),
    "M2": ("permeability", si.m2, 0.0),
    "CP": ("viscosity", si.cP, 0.0),
    "PA.S": ("viscosity", si.Pa_s, 0.0),
    "HZ": ("frequency", 1.0, 0.0),
    "KHZ": ("frequency", si.kHz, 0.0),
    "MHZ": ("frequency", si.MHz, 0.0),  # megahertz: logs have no use for the millihertz
    "S": ("time", 1.0, 0.0),
    "MS": ("time", 1e-3, 0.0),
    "US": ("time", 1e-6, 0.0),
    "DEG": ("angle", 1.0, 0.0),
    "RAD": ("angle", 180.0 / math.pi, 0.0),
}

# Units known but left as they are: no SI unit replaces them in a log.
KEPT: dict[str, str] = {
    "GAPI": "gamma ray",
    "API": "gamma ray",
    "OHMM": "resistivity",
    "OHM.M": "resistivity",
    "MV": "potential",
    "IN": "length",
    "MM": "length",
    "CPS": "count rate",  # a nuclear tool's counts per second (to pint, cycles per second)
}

# pint's dimensionality of each kind it may report, for units outside the table.
DIMENSIONS = {
    (("[length]", 1),): "length",
    (("[length]", 1), ("[time]", -1)): "velocity",
    (("[length]", -1), ("[time]", 1)): "slowness",
    (("[length]", -3), ("[mass]", 1)): "density",
    (): "fraction",
    (("[length]", -1), ("[mass]", 1), ("[time]", -2)): "modulus",
    (("[temperature]", 1),): "temperature",
    (("[length]", 2),): "permeability",
    (("[length]", -1), ("[mass]", 1), ("[time]", -1)): "viscosity",
    (("[time]", -1),): "frequency",
    (("[time]", 1),): "time",
}


@dataclass(frozen=True)
class Unit:
    """A unit as a file or an option wrote it, with its kind and its conversion into SI.

    Attributes
    ----------
    text : str
        The unit as written.
    kind : str
        A key of KINDS.
    factor, offset : float
        SI value = value * factor + offset.
    convert : bool
        False for the units left as they are (gamma ray, resistivity, a caliper's inches).
    """

    text: str
    kind: str
    factor: float = 1.0
    offset: float = 0.0
    convert: bool = True

    @property
    def si(self) -> str:
        """The unit the values are in after :meth:`to_si`."""
        return KINDS[self.kind][0] if self.convert else self.text

    def describe(self) -> str:
        """The kind in words, for a message."""
        return KINDS[self.kind][1]

    def to_si(self, values: Any) -> Any:
        """values in this unit, in SI (unchanged for a unit left as it is)."""
        if not self.convert or (self.factor == 1.0 and self.offset == 0.0):
            return values
        converted = np.multiply(values, self.factor)
        return converted + self.offset if self.offset else converted

    def from_si(self, values: Any) -> Any:
        """SI values in this unit."""
        if not self.convert or (self.factor == 1.0 and self.offset == 0.0):
            return values
        return np.divide(np.subtract(values, self.offset) if self.offset else values, self.factor)


def table_key(text: str) -> str:
    """`text` as the table spells it: upper case, without the brackets of "(us/ft)", "[g/cm3]",
    and without blanks ("DEG C", which pint would read as a degree times the speed of light)."""
    key = text.strip()
    if len(key) > 1 and (key[0], key[-1]) in (("(", ")"), ("[", "]")):
        key = key[1:-1]
    return "".join(key.split()).upper()


@cache
def lookup(text: str) -> Unit | None:
    """The unit spelled `text`, or None when neither the table nor pint knows it.

    An empty text is the fraction's "no unit"; callers that treat a missing unit as SI check
    for it first.
    """
    key = table_key(text)
    if key in ALIASES:
        kind, factor, offset = ALIASES[key]
        return Unit(text, kind, factor, offset)
    if key in KEPT:
        return Unit(text, KEPT[key], convert=False)
    return _from_pint(text.strip())


def _from_pint(text: str) -> Unit | None:
    """A unit outside the table through pint, as written and then in lower case."""
    if not text or not re.fullmatch(r"[\w./*^()\- ]+", text):
        return None
    try:
        registry = _registry()
    except ImportError:
        return None
    for spelling in dict.fromkeys((text, text.lower())):
        try:
            quantity = registry.Quantity(1.0, spelling)
        except Exception:
            continue
        if registry.Quantity(0.0, spelling).to_base_units().magnitude != 0:
            return None  # an offset unit (a temperature) the table does not hold
        kind = DIMENSIONS.get(tuple(sorted(dict(quantity.dimensionality).items())))
        if kind is None:
            return None
        return Unit(text, kind, float(quantity.to_base_units().magnitude))
    return None


@cache
def _registry() -> Any:
    import pint

    return pint.UnitRegistry()


# A number followed by an optional unit, as options give them: "500mD", "2.6 GPa", "1e-13".
QUANTITY = re.compile(r"\s*([-+]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|infinity|inf|nan))\s*(.*?)\s*", re.IGNORECASE)


def split_quantity(text: str) -> tuple[float, str] | None:
    """The number and the unit text ("" for none) of `text`, or None if it starts with no number."""
    match = QUANTITY.fullmatch(text)
    if not match:
        return None
    return float(match.group(1)), match.group(2)

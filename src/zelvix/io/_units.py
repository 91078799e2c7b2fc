"""Units of log curves: the spellings logs use, their kind and their conversion into SI.

Logs spell units their own way (``US/F``, ``G/C3``, ``V/V``, ``PU``, ``LPU``, ``CFCF``), and
many of those spellings mean something else to a general unit library: ``F`` would be the
farad, ``M`` molar, ``PU`` a unit of enzyme activity, ``GR/CC`` grains per cubic centimetre,
``DB/FT`` decibarns per foot and ``MPSI`` milli-psi.  So the table decides, never a guess: a
spelling it holds is converted (or known and left as it is), matched without regard to case;
any other unit is kept as the file writes it, reported as not known, and refused only where its
column is used as an input.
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
    "conductivity": ("MMHO/M", "a conductivity"),
    "potential": ("MV", "an electric potential"),
    "photoelectric": ("B/E", "a photoelectric factor"),
    "attenuation": ("DB/M", "an attenuation"),
}

FOOT = 0.3048  # m, exactly
INCH = 0.0254  # m, exactly
POUND = 0.45359237  # kg, exactly
GALLON = 231 * INCH**3  # m3: the US gallon of 231 cubic inches
PSI = 6894.757293168361  # Pa: a pound-force (4.4482216152605 N) over a square inch (0.0254 m)^2
ATMOSPHERE = 101325.0  # Pa, exactly

# Spelling (as table_key writes it) -> kind, factor and offset into SI (SI = value * factor +
# offset).  Temperatures are the one offset conversion.  "D" is the darcy and "MD" the
# millidarcy (with zelvix.units' factor, so that numbers agree with the rest of the package);
# "K" is the kelvin; "F" is the foot, as LAS depths have it (a temperature in F needs its
# unit said: DEGF, or --unit-of).
ALIASES: dict[str, tuple[str, float, float]] = {
    # length
    **dict.fromkeys(("M", "METER", "METERS", "METRE", "METRES"), ("length", 1.0, 0.0)),
    **dict.fromkeys(("F", "FT", "FEET", "FOOT"), ("length", FOOT, 0.0)),
    "CM": ("length", 0.01, 0.0),
    "KM": ("length", 1000.0, 0.0),
    # slowness (a time per length); "US" is the microsecond, as "USEC"
    **dict.fromkeys(
        ("US/F", "US/FT", "USFT", "US/FEET", "US/FOOT", "USEC/FT", "USEC/F", "USEC/FEET"),
        ("slowness", 1e-6 / FOOT, 0.0),
    ),
    **dict.fromkeys(("US/M", "USEC/M"), ("slowness", 1e-6, 0.0)),
    "S/M": ("slowness", 1.0, 0.0),
    "S/FT": ("slowness", 1.0 / FOOT, 0.0),
    # velocity
    **dict.fromkeys(("M/S", "M/SEC", "MS-1"), ("velocity", 1.0, 0.0)),  # "m s-1" as CF writes it
    **dict.fromkeys(("FT/S", "F/S", "FT/SEC", "F/SEC"), ("velocity", FOOT, 0.0)),
    **dict.fromkeys(("KM/S", "KM/SEC"), ("velocity", 1000.0, 0.0)),
    **dict.fromkeys(("KFT/S", "KFT/SEC"), ("velocity", 1000.0 * FOOT, 0.0)),
    # density: grams ("G", "GM", "GR", "GRM") per cubic centimetre ("CC", "C3", "CM3")
    **dict.fromkeys(
        ("G/C3", "G/CC", "G/CM3", "GM/CC", "GM/C3", "GM/CM3", "GR/CC", "GR/CM3", "GRM/CC", "GRM/CM3", "G/ML"),
        ("density", si.g_cm3, 0.0),
    ),
    **dict.fromkeys(("K/M3", "KG/M3", "KGM-3"), ("density", si.kg_m3, 0.0)),
    "LB/FT3": ("density", POUND / FOOT**3, 0.0),
    "PPG": ("density", POUND / GALLON, 0.0),  # a mud weight in pounds per US gallon
    # fraction: decimal, and without a unit said in words
    **dict.fromkeys(
        (
            "V/V",
            "M3/M3",
            "FT3/FT3",
            "CF/CF",
            "CFCF",
            "VOL/VOL",
            "DEC",
            "DECP",  # decimal, as DEC: a percentage is "%" or "PU"
            "DECIMAL",
            "FRAC",
            "FRACT",
            "FRACTION",
            "UNITLESS",
            "DIMENSIONLESS",
            "NONE",
            "-",
            "1",  # the "units" of a dimensionless variable by the CF conventions of NetCDF and Zarr
        ),
        ("fraction", 1.0, 0.0),
    ),
    # percent: porosity units of a limestone, sandstone or dolomite matrix are percent as well
    **dict.fromkeys(
        ("%", "PU", "P.U.", "LPU", "SPU", "DPU", "PERCENT", "PERCNT", "PCT", "PCNT"), ("fraction", 0.01, 0.0)
    ),
    "PPM": ("fraction", 1e-6, 0.0),
    "KPPM": ("fraction", 1e-3, 0.0),
    # modulus or pressure
    "GPA": ("modulus", si.GPa, 0.0),
    "MPA": ("modulus", si.MPa, 0.0),
    "KPA": ("modulus", si.kPa, 0.0),
    "PA": ("modulus", si.Pa, 0.0),
    **dict.fromkeys(("PSI", "PSIA"), ("modulus", PSI, 0.0)),
    "KPSI": ("modulus", 1e3 * PSI, 0.0),
    **dict.fromkeys(("MPSI", "MMPSI"), ("modulus", 1e6 * PSI, 0.0)),  # 10^6 psi, as rock moduli are given
    "BAR": ("modulus", 1e5, 0.0),
    "KBAR": ("modulus", 1e8, 0.0),
    "ATM": ("modulus", ATMOSPHERE, 0.0),
    # temperature
    **dict.fromkeys(("DEGC", "DEGREE_CELSIUS", "DEGREES_CELSIUS"), ("temperature", 1.0, 273.15)),
    **dict.fromkeys(
        ("DEGF", "DEGREE_FAHRENHEIT", "DEGREES_FAHRENHEIT"), ("temperature", 5.0 / 9.0, 273.15 - 32.0 * 5.0 / 9.0)
    ),
    **dict.fromkeys(("K", "DEGK", "KELVIN"), ("temperature", 1.0, 0.0)),
    # permeability
    "MD": ("permeability", si.mD, 0.0),
    **dict.fromkeys(("D", "DARCY"), ("permeability", si.D, 0.0)),
    "M2": ("permeability", si.m2, 0.0),
    "UM2": ("permeability", 1e-12, 0.0),
    # viscosity; "MPA.S" is the millipascal second (a viscosity in megapascal seconds is glacial)
    "CP": ("viscosity", si.cP, 0.0),
    **dict.fromkeys(("PA.S", "PAS"), ("viscosity", si.Pa_s, 0.0)),
    **dict.fromkeys(("MPA.S", "MPAS"), ("viscosity", 1e-3, 0.0)),
    # frequency; "MHZ" is the megahertz: logs have no use for the millihertz
    "HZ": ("frequency", 1.0, 0.0),
    "KHZ": ("frequency", si.kHz, 0.0),
    "MHZ": ("frequency", si.MHz, 0.0),
    # time
    **dict.fromkeys(("S", "SEC"), ("time", 1.0, 0.0)),
    **dict.fromkeys(("MS", "MSEC"), ("time", 1e-3, 0.0)),
    **dict.fromkeys(("US", "USEC"), ("time", 1e-6, 0.0)),
    "MIN": ("time", 60.0, 0.0),
    "HR": ("time", 3600.0, 0.0),
    # angle
    **dict.fromkeys(("DEG", "DEGS", "DEGREE", "DEGREES"), ("angle", 1.0, 0.0)),
    **dict.fromkeys(("RAD", "RADIAN", "RADIANS"), ("angle", 180.0 / math.pi, 0.0)),
}

# Units known but left as they are: no SI unit replaces them in a log.
KEPT: dict[str, str] = {
    **dict.fromkeys(("GAPI", "API"), "gamma ray"),
    **dict.fromkeys(("OHMM", "OHM.M", "OHM-M", "OHM/M"), "resistivity"),
    **dict.fromkeys(("MMHO/M", "MMHOS/M"), "conductivity"),
    "MV": "potential",
    # a caliper's or a bit's size, in the unit it is known by
    **dict.fromkeys(("IN", "INCH", "INCHES", "MM"), "length"),
    "CPS": "count rate",  # a nuclear tool's counts per second (not cycles per second)
    "B/E": "photoelectric",  # barns per electron
    # attenuation: of a propagation resistivity tool's signal, or of a sonic wave
    **dict.fromkeys(("DB", "DB/FT", "DB/M", "NP/M"), "attenuation"),
}

# Units longer than this are no spelling of the table (and are not looked at further).
LONGEST = 24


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
    without blanks ("DEG C"), the micro sign as "U" ("µs/ft"), powers as digits ("g/cm³",
    "m^2") and the degree sign as "DEG" ("°C")."""
    key = text.strip()
    if len(key) > 1 and (key[0], key[-1]) in (("(", ")"), ("[", "]")):
        key = key[1:-1]
    key = "".join(key.split())
    for old, new in (("\u00b5", "u"), ("\u03bc", "u"), ("\u00b3", "3"), ("\u00b2", "2"), ("**", ""), ("^", "")):
        key = key.replace(old, new)
    return key.replace("\u00b0", "DEG").replace("\u00ba", "DEG").upper()


@cache
def lookup(text: str) -> Unit | None:
    """The unit spelled `text`, or None when the table does not hold it.

    An empty text is the fraction's "no unit"; callers that treat a missing unit as SI check
    for it first.
    """
    if len(text) > 4 * LONGEST:
        return None
    key = table_key(text)
    if key in ALIASES:
        kind, factor, offset = ALIASES[key]
        return Unit(text, kind, factor, offset)
    if key in KEPT:
        return Unit(text, KEPT[key], convert=False)
    return None


# A number followed by an optional unit, as options give them: "500mD", "2.6 GPa", "1e-13".
QUANTITY = re.compile(r"\s*([-+]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|infinity|inf|nan))\s*(.*?)\s*", re.IGNORECASE)


def split_quantity(text: str) -> tuple[float, str] | None:
    """The number and the unit text ("" for none) of `text`, or None if it starts with no number."""
    match = QUANTITY.fullmatch(text)
    if not match:
        return None
    return float(match.group(1)), match.group(2)

"""The allowed range of every input and of the reservoir conditions of the fluid relations, the
tolerance of a sum of shares and the rules of a fit's unknowns: one table that zelvix.model,
zelvix.invert, the mixtures, the fluid relations and the ``zelvix`` command read.

A rule is (low, low open, high, high open, what an error says of a value outside): an open end
is excluded from the range.  A value that is not finite is outside every range.
"""

from __future__ import annotations

import re
from typing import Any

import numpy as np

from zelvix._arrays import index_text

#: low, low open, high, high open, what the error says.
Rule = tuple[float, bool, float, bool, str]

inf = float("inf")
# Allowed range of each input: low, low open, high, high open, what the error says.
RULES: dict[str, Rule] = {
    "mineral.bulk_modulus": (0.0, True, inf, True, "must be > 0 (Pa)"),
    "mineral.shear_modulus": (0.0, True, inf, True, "must be > 0 (Pa)"),
    "mineral.density": (0.0, True, inf, True, "must be > 0 (kg/m³)"),
    "fluid.bulk_modulus": (0.0, False, inf, True, "must be >= 0 (Pa)"),
    "fluid.density": (0.0, False, inf, True, "must be >= 0 (kg/m³)"),
    "permeability": (0.0, False, inf, True, "must be >= 0 (m²)"),
    "fluid.viscosity": (0.0, True, inf, True, "must be > 0 (Pa s)"),
    "porosity": (0.0, False, 1.0, True, "must be in [0, 1)"),
    "connected": (0.0, False, 1.0, False, "must be in [0, 1]"),
    "aligned": (0.0, False, 1.0, False, "must be in [0, 1]"),
    "frequency": (0.0, True, inf, True, "must be > 0 (Hz)"),
    "angle": (-inf, True, inf, True, "must be finite (degrees)"),
    "pores.aspect_ratios": (0.0, True, 1.0, False, "must be in (0, 1]"),
    "pores.fractions": (0.0, False, inf, True, "must be >= 0"),
}

#: The reservoir conditions and fluid properties of the fluid relations (zelvix.fluids.brine_at,
#: oil_at, gas_at): values no fluid can have.  (Their calibrated ranges only warn.)
CONDITION_RULES: dict[str, Rule] = {
    "temperature": (0.0, True, inf, True, "must be > 0 (K)"),
    "pressure": (0.0, False, inf, True, "must be >= 0 (Pa)"),
    "salinity": (0.0, False, 1.0, True, "must be in [0, 1) (mass fraction)"),
    "api": (0.0, False, inf, True, "must be >= 0 (degrees API)"),
    "gas_oil_ratio": (0.0, False, inf, True, "must be >= 0 (m³/m³)"),
    "gas_gravity": (0.0, True, inf, True, "must be > 0 (relative to air)"),
}

#: Relative tolerance of the sum of a description's fractions.
FRACTION_SUM_TOLERANCE = 1e-6

#: A share of a whole: a mineral's volume fraction, a fluid's saturation, and the bounds of a
#: fitted family's fraction of the porosity (a description's own fractions are only >= 0: they
#: are shares once they sum to 1).
SHARE_RULE: Rule = (0.0, False, 1.0, False, "must be in [0, 1]")

#: A measured velocity, in m/s (NaN where it is not measured), and its uncertainty where it is
#: measured: what zelvix.invert and the command's fits accept.
VELOCITY_RULE: Rule = (0.0, True, inf, True, "must be > 0")
UNCERTAINTY_RULE: Rule = (0.0, True, inf, True, "must be finite and > 0")


def below(values: Any, rule: Rule) -> Any:
    """Where values are under the low end of rule (False for NaN)."""
    low, low_open = rule[0], rule[1]
    return (values <= low) if low_open else (values < low)


def above(values: Any, rule: Rule) -> Any:
    """Where values are over the high end of rule (False for NaN)."""
    high, high_open = rule[2], rule[3]
    return (values >= high) if high_open else (values > high)


def outside(values: np.ndarray, rule: Rule) -> np.ndarray:
    """Where values are not finite or out of the range of rule."""
    bad = ~np.isfinite(values)
    bad |= below(values, rule)
    bad |= above(values, rule)
    return np.asarray(bad, dtype=bool)


def refusal(value: float, rule: Rule) -> str:
    """Why value, outside rule, is refused: what the rule says, or that it is not finite."""
    return "is not finite" if not np.isfinite(value) else rule[4]


def problem(value: float, rule: Rule) -> str:
    """The value and why it is refused: '1.5 must be in [0, 1]'."""
    return f"{value!r} {refusal(value, rule)}"


def sums_to_one(total: Any) -> Any:
    """Whether a sum of shares is 1 within the tolerance (False for NaN)."""
    return np.abs(total - 1.0) <= FRACTION_SUM_TOLERANCE


def leaves_room(total: Any) -> Any:
    """Whether shares that sum to total leave the rest a share >= 0, within the tolerance (False
    for NaN)."""
    return total <= 1.0 + FRACTION_SUM_TOLERANCE


def check_range(values: np.ndarray, name: str, rule: Rule) -> None:
    """ValueError naming the first element of values that is not finite or out of the range of
    rule."""
    low, low_open, high, high_open, _ = rule
    # Comparisons are False for nan: all inside the range is also all finite.
    inside = values > low if low_open else values >= low
    inside &= values < high if high_open else values <= high
    if inside.all():
        return
    bad = outside(values, rule)
    if bad.any():
        index = np.unravel_index(int(np.argmax(bad)), values.shape)
        value = float(values[index])
        raise ValueError(f"{name}{index_text(index)} = {value!r} {refusal(value, rule)}")


#: An unknown of a fit that is a pore family's number: "pores.fractions[2]".
FAMILY_UNKNOWN = re.compile(r"pores\.(fractions|aspect_ratios)\[(\d+)\]")


def unknown_rule(name: str) -> Rule:
    """The range the bounds of a fitted unknown must keep inside, by its name in zelvix.invert
    (a family's as pores.fractions[i] or pores.aspect_ratios[i]): that of the input, and for a
    family's fraction, a share of the porosity."""
    family = FAMILY_UNKNOWN.fullmatch(name)
    if family is None:
        return RULES[name]
    return SHARE_RULE if family.group(1) == "fractions" else RULES["pores.aspect_ratios"]


def check_family(label: str, family: int, families: int) -> None:
    """ValueError, after `label`, unless a pore description of `families` families has family
    number `family`."""
    if family >= families:
        raise ValueError(f"{label}: the pore description has {families} families (0 to {families - 1})")


def check_bounds(label: str, rule: Rule, low: np.ndarray, high: np.ndarray) -> None:
    """ValueError, after `label` (which names the unknown), unless its bounds are finite, low <
    high, low not under the low end of rule and high not over its high end."""
    for side, values in (("low", low), ("high", high)):
        if not np.all(np.isfinite(values)):
            first = float(values.flat[int(np.argmax(~np.isfinite(values)))])
            raise ValueError(f"{label}: the {side} bound must be finite, got {first}")
    if np.any(low >= high):
        at = np.argmax(np.broadcast_to(low >= high, np.broadcast_shapes(low.shape, high.shape)))
        lows, highs = np.broadcast_arrays(low, high)
        raise ValueError(f"{label}: low {float(lows.flat[at])!r} must be below high {float(highs.flat[at])!r}")
    for side, values, bad in (("low", low, below(low, rule)), ("high", high, above(high, rule))):
        if np.any(bad):
            value = float(np.broadcast_to(values, bad.shape)[np.unravel_index(np.argmax(bad), bad.shape)])
            raise ValueError(f"{label}: the {side} bound {value!r} is outside the input's range: {rule[4]}")


def within(values: Any, low: Any, high: Any) -> Any:
    """Where values are within [low, high] (False for NaN): a start of the fit."""
    return (values >= low) & (values <= high)

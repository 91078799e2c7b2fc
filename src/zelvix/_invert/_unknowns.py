"""The unknowns of a fit: which inputs can be fitted, their names and their bounds."""

from __future__ import annotations

from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any

import numpy as np

from zelvix._contract import INPUT_NAMES
from zelvix._rules import FAMILY_UNKNOWN, check_bounds, check_family, unknown_rule

# Inputs of one number per sample that can be unknowns (the frequency and the angle are
# conditions of the measurement, not properties of the rock).
MEASUREMENT_CONDITIONS = ("frequency", "angle")
SCALAR_UNKNOWNS = tuple(name for name in INPUT_NAMES if name not in MEASUREMENT_CONDITIONS)


@dataclass(frozen=True)
class Unknown:
    """A fitted unknown: an input of the engine by its name, or a family's fraction or aspect ratio."""

    name: str
    kind: str  # "input" (an engine input), "fractions" or "aspect_ratios"
    family: int  # for a family's number, the family


def parse_unknowns(unknowns: Mapping[str, Any], families: int) -> list[Unknown]:
    """The unknowns by their names (of zelvix.invert), checked against what can be fitted."""
    if not isinstance(unknowns, Mapping) or not unknowns:
        raise ValueError(
            "unknowns must be a non-empty mapping of unknown names to (low, high) bounds, "
            "e.g. {'pores.fractions[2]': (0.0, 0.05)}"
        )
    parsed = []
    for name in unknowns:
        if name in SCALAR_UNKNOWNS:
            parsed.append(Unknown(name, "input", -1))
            continue
        match = FAMILY_UNKNOWN.fullmatch(name) if isinstance(name, str) else None
        if match is None:
            raise ValueError(
                f"unknown {name!r} cannot be fitted; the unknowns are {', '.join(SCALAR_UNKNOWNS)}, "
                "pores.fractions[i] and pores.aspect_ratios[i]"
            )
        family = int(match.group(2))
        check_family(f"unknown {name}", family, families)
        parsed.append(Unknown(name, match.group(1), family))
    return parsed


def check_unknown_bounds(unknown: Unknown, low: np.ndarray, high: np.ndarray) -> None:
    """ValueError unless low < high, both finite and inside the range of the input."""
    check_bounds(f"unknowns[{unknown.name!r}]", unknown_rule(unknown.name), low, high)


def stand_in_for_unknowns(inputs: dict[str, np.ndarray], parsed: list[Unknown], bounds: list[tuple[Any, Any]]) -> None:
    """An unknown's own input is not used: its low bound stands in for it, in the checks and in
    the broadcast, so that a placeholder (NaN, say) is no error."""
    for unknown, (low, _) in zip(parsed, bounds, strict=True):
        if unknown.kind == "input":
            inputs[unknown.name] = np.asarray(low, dtype=np.float64)

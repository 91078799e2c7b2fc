"""The unknowns of a fit: which inputs can be fitted, their names and their bounds."""

from __future__ import annotations

import re
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any

import numpy as np

from zelvix._model import INPUT_NAMES
from zelvix._rules import check_bounds, unknown_rule

# Inputs of one number per sample that can be unknowns (the frequency and the angle are
# conditions of the measurement, not properties of the rock).
CONDITIONS = ("frequency", "angle")
SCALAR_UNKNOWNS = tuple(name for name in INPUT_NAMES if name not in CONDITIONS)
FAMILY_UNKNOWN = re.compile(r"pores\.(fractions|aspect_ratios)\[(\d+)\]")


@dataclass(frozen=True)
class _Unknown:
    name: str
    kind: str  # "input" (an engine input), "fractions" or "aspect_ratios"
    index: int  # into INPUT_NAMES, or the family


def _parse_unknowns(unknowns: Mapping[str, Any], families: int) -> list[_Unknown]:
    if not isinstance(unknowns, Mapping) or not unknowns:
        raise ValueError(
            "unknowns must be a non-empty mapping of unknown names to (low, high) bounds, "
            "e.g. {'pores.fractions[2]': (0.0, 0.05)}"
        )
    parsed = []
    for name in unknowns:
        if name in SCALAR_UNKNOWNS:
            parsed.append(_Unknown(name, "input", INPUT_NAMES.index(name)))
            continue
        match = FAMILY_UNKNOWN.fullmatch(name) if isinstance(name, str) else None
        if match is None:
            raise ValueError(
                f"unknown {name!r} cannot be fitted; the unknowns are {', '.join(SCALAR_UNKNOWNS)}, "
                "pores.fractions[i] and pores.aspect_ratios[i]"
            )
        family = int(match.group(2))
        if family >= families:
            raise ValueError(f"unknown {name}: the pore description has {families} families (0 to {families - 1})")
        parsed.append(_Unknown(name, match.group(1), family))
    return parsed


def _rule_name(unknown: _Unknown) -> str:
    return INPUT_NAMES[unknown.index] if unknown.kind == "input" else f"pores.{unknown.kind}"


def _check_bounds(unknown: _Unknown, low: np.ndarray, high: np.ndarray) -> None:
    """ValueError unless low < high, both finite and inside the range of the input."""
    check_bounds(unknown.name, unknown_rule(_rule_name(unknown)), low, high)


def _stand_in_for_unknowns(inputs: list[np.ndarray], parsed: list[_Unknown], bounds: list[tuple[Any, Any]]) -> None:
    """An unknown's own input is not used: its low bound stands in for it, in the checks and in
    the broadcast, so that a placeholder (NaN, say) is no error."""
    for unknown, (low, _) in zip(parsed, bounds, strict=True):
        if unknown.kind == "input":
            inputs[unknown.index] = np.asarray(low, dtype=np.float64)

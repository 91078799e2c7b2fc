"""The contract of the package with its compiled engine, by name, as the engine exports it.

The engine takes its inputs as a mapping from name to array, returns its fields and the tallies
of its report by name, and differentiates with respect to named inputs.  Its tables
(engine/contract.hpp) are the one list of each: the fields with their units and descriptions
make :class:`zelvix.Result`, the units of labelled results and the command's columns and help.
The package's own tables keyed by input name (the range of every input) must know every input
the engine takes: an engine built from other sources (a stale build in the path) fails the
import here, naming the inputs on either side, instead of being fed what it does not expect.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from zelvix import _engine
from zelvix._rules import RULES

__all__ = [
    "CHECKED_NAMES",
    "DERIVATIVE_TARGETS",
    "FIELDS",
    "FIELD_TABLE",
    "INPUT_NAMES",
    "PORE_NAMES",
    "TALLIES",
    "Field",
    "check_engine",
]


#: What one sample of a field holds, by the layout the engine's table gives: the dtype and the
#: axes after the sample axes.
LAYOUTS = {"per_sample": (np.dtype(np.float64), ()), "voigt_matrix": (np.dtype(np.complex128), (6, 6))}


def check_engine(engine: object) -> None:
    """ImportError naming both sides when the engine takes inputs the package has no rule for, or
    lacks inputs it has, or has fields of a layout the package does not know."""
    theirs = (*getattr(engine, "INPUT_NAMES", ()), *getattr(engine, "PORE_NAMES", ()))
    where = f"zelvix._engine ({getattr(engine, '__file__', 'built in')}) does not match the zelvix package"
    if set(theirs) != set(RULES):
        raise ImportError(
            f"{where}: its inputs are {theirs!r}, the package's are {tuple(RULES)!r}; rebuild the engine from the "
            "package's sources"
        )
    layouts = {row[3] for row in getattr(engine, "FIELDS", ())}
    if not layouts or not layouts <= set(LAYOUTS):
        raise ImportError(
            f"{where}: its fields hold {sorted(layouts)}, the package knows {sorted(LAYOUTS)}; rebuild the engine "
            "from the package's sources"
        )


check_engine(_engine)


@dataclass(frozen=True)
class Field:
    """An output field of the engine, as its table gives it."""

    name: str
    unit: str  # SI, as UDUNITS writes it; "1" for a dimensionless number
    description: str  # one line, lower case
    layout: str  # a key of LAYOUTS

    @property
    def dtype(self) -> np.dtype:
        """The dtype of its values."""
        return LAYOUTS[self.layout][0]

    @property
    def axes(self) -> tuple[int, ...]:
        """The extents of its axes after the sample axes: () or (6, 6) for the Voigt matrix."""
        return LAYOUTS[self.layout][1]


#: Every field of a :class:`zelvix.Result`, in the engine's order.
FIELD_TABLE = tuple(Field(*row) for row in _engine.FIELDS)

#: The names of the fields, in order (``zelvix.FIELDS``).
FIELDS = tuple(field.name for field in FIELD_TABLE)

#: The engine's sample inputs, by the names the checks and errors give, in the order they list
#: them; the records' fields as mineral.NAME and fluid.NAME.
INPUT_NAMES = tuple(_engine.INPUT_NAMES)

#: The two arrays of a pore description (families along their last axis).
PORE_NAMES = tuple(_engine.PORE_NAMES)

#: Every array the engine takes, and the checks look at.
CHECKED_NAMES = (*INPUT_NAMES, *PORE_NAMES)

#: What the engine differentiates with respect to: every input, and each family's aspect ratio
#: and fraction.
DERIVATIVE_TARGETS = tuple(_engine.DERIVATIVE_TARGETS)

#: The tallies of the engine's report (count and first sample), by the kinds of warning they make.
TALLIES = tuple(_engine.TALLIES)

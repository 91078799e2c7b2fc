"""The in-memory model: the effective-medium model over numbers and NumPy arrays, with checked
input and the engine's warnings.

zelvix.model (zelvix._entry) sends such inputs here, the inversion its iterations; the Dask
layer (zelvix._scale) runs the checks and the engine call of this module block by block.  Every
input travels by its name in the engine's contract (zelvix._contract): the records' fields as
mineral.NAME, fluid.NAME and pores.NAME, the conditions (porosity, permeability, ...) by their
own names."""

from __future__ import annotations

import os
import re
import warnings
from collections.abc import Callable, Collection, Mapping, Sequence
from dataclasses import fields
from typing import Any

import numpy as np

from zelvix import _engine
from zelvix._arrays import as_values, broadcast_shape, index_text, is_lazy
from zelvix._contract import CHECKED_NAMES, DERIVATIVE_TARGETS, FIELDS, INPUT_NAMES, PORE_NAMES, TALLIES
from zelvix._plausible import INPUT_LIMITS, implausible
from zelvix._records import Fluid, Mineral, Pores
from zelvix._result import Result
from zelvix._rules import FRACTION_SUM_TOLERANCE, RULES
from zelvix._warning import ZelvixWarning, sample_warning

__all__ = [
    "CONDITIONS",
    "arguments",
    "check_inputs",
    "compute",
    "named_inputs",
    "numpy_inputs",
    "report_warnings",
    "sample_shape",
    "thread_count",
    "unit_warnings",
]

inf = float("inf")

#: The records whose fields are inputs, by the prefix of their names.
RECORDS = {"mineral": Mineral, "fluid": Fluid, "pores": Pores}

#: The engine's inputs that are fields of a record: (name, record, field).
RECORD_INPUTS = tuple((name, *name.split(".")) for name in CHECKED_NAMES if "." in name)

#: The engine's inputs that are conditions of the rock and the wave, which zelvix.model and
#: zelvix.invert take by the same names.
CONDITIONS = tuple(name for name in INPUT_NAMES if "." not in name)


def _check_records() -> None:
    """ImportError unless the engine's record inputs are the records' fields, each once."""
    for prefix, record in RECORDS.items():
        ours = {field.name for field in fields(record)}
        theirs = {field for _, owner, field in RECORD_INPUTS if owner == prefix}
        if ours != theirs:
            raise ImportError(
                f"zelvix._engine takes {sorted(theirs)} of the {prefix}, but zelvix.{record.__name__} holds "
                f"{sorted(ours)}; rebuild the engine from the package's sources"
            )
    strangers = {owner for _, owner, _ in RECORD_INPUTS} - set(RECORDS)
    if strangers:
        raise ImportError(f"zelvix._engine takes inputs of {sorted(strangers)}, which the package has no record of")


_check_records()


def named_inputs(mineral: Mineral, fluid: Fluid, pores: Pores, conditions: Mapping[str, Any]) -> dict[str, Any]:
    """Every input of the engine by its name: the records' fields, and the conditions as given."""
    records = {"mineral": mineral, "fluid": fluid, "pores": pores}
    named = {name: getattr(records[owner], field) for name, owner, field in RECORD_INPUTS}
    named.update(conditions)
    return named


#: Most worker threads a call takes (more only cost their start-up).
MAX_THREADS = 1024


def thread_count(threads: int | None) -> int:
    """The worker threads of a call: every core the process may use for None, else the number given."""
    if threads is None:
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:  # not on every platform
            return os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or not 1 <= threads <= MAX_THREADS:
        raise ValueError(f"threads must be None or a whole number from 1 to {MAX_THREADS}, got {threads!r}")
    return int(threads)


def _outputs(outputs: str | Sequence[str] | None) -> tuple[str, ...]:
    if outputs is None:
        return FIELDS
    names = (outputs,) if isinstance(outputs, str) else tuple(outputs)
    if not names:
        raise ValueError(f"outputs must name at least one field of {', '.join(FIELDS)}")
    for name in names:
        if name not in FIELDS:
            raise ValueError(f"unknown output {name!r}; the fields are {', '.join(FIELDS)}")
    return tuple(dict.fromkeys(names))


def sample_shape(inputs: Mapping[str, Any]) -> tuple[int, ...]:
    """The broadcast shape of the inputs (the pore arrays' sample axes, all but their last), or a
    ValueError naming the input that does not broadcast with those before it."""
    named = [(name, np.shape(inputs[name])) for name in INPUT_NAMES]
    named += [(name, np.shape(inputs[name])[:-1]) for name in PORE_NAMES]
    return broadcast_shape(named)


# (low, low open, high, high open) of each checked array, in the order of CHECKED_NAMES.
CHECK_RULES = np.array([RULES[name][:4] for name in CHECKED_NAMES], dtype=np.float64)


def check_inputs(values: Mapping[str, np.ndarray], offsets: Mapping[str, Sequence[int]] | None = None) -> None:
    """ValueError naming the first value out of its range (in the order of CHECKED_NAMES), else
    the first description whose fractions do not sum to 1.  For a block of a larger call,
    offsets[name] is where the block of values[name] starts in its input, so that the error names
    the input's own element."""
    invalid = _engine.first_invalid(values, CHECKED_NAMES, CHECK_RULES, FRACTION_SUM_TOLERANCE)
    if invalid is None:
        return
    argument, flat, total = invalid
    name = CHECKED_NAMES[argument]
    array = np.asarray(values[name], dtype=np.float64)
    offset = offsets[name] if offsets is not None else ()
    if total is not None:
        where = index_text(np.unravel_index(flat, array.shape[:-1]), offset)
        raise ValueError(f"{name}{where} sums to {total!r}, not 1 (relative tolerance {FRACTION_SUM_TOLERANCE:g})")
    index = np.unravel_index(flat, array.shape)
    value = float(array[index])
    reason = "is not finite" if not np.isfinite(value) else RULES[name][4]
    raise ValueError(f"{name}{index_text(index, offset)} = {value!r} {reason}")


FLOAT64 = np.dtype(np.float64)


def numpy_inputs(values: Mapping[str, Any]) -> dict[str, np.ndarray] | None:
    """The inputs as float64 arrays, or None when one of them is a dask or xarray object.  Plain
    arrays and numbers take the short way: a call of one sample should cost microseconds (the
    records hold float64 arrays already, whose dtype is NumPy's one float64 dtype)."""
    inputs = {}
    for name, value in values.items():
        if type(value) is np.ndarray and value.dtype is FLOAT64:
            inputs[name] = value
        elif type(value) is float or type(value) is int:
            inputs[name] = np.asarray(value, dtype=FLOAT64)
        elif is_lazy(value):
            return None
        else:
            inputs[name] = as_values(value, name)
    return inputs


def arguments(
    mineral: Mineral,
    fluid: Fluid,
    pores: Pores,
    conditions: Mapping[str, Any],
    threads: int | None,
    outputs: str | Sequence[str] | None,
    derivatives: str | Sequence[str] | None,
) -> tuple[tuple[str, ...], tuple[str, ...], int, dict[str, Any], dict[str, np.ndarray] | None]:
    """The arguments of :func:`zelvix.model` checked for their types and names: the fields to
    compute, the derivatives' names, the thread count, every input by name as given, and the
    same as float64 arrays (None when one of them is a dask or xarray object)."""
    for value, kind, name in ((mineral, Mineral, "mineral"), (fluid, Fluid, "fluid"), (pores, Pores, "pores")):
        if not isinstance(value, kind):
            raise TypeError(f"{name} must be a zelvix.{kind.__name__}, got {type(value).__name__}")
    fields_asked = _outputs(outputs)
    targets = _derivative_targets(derivatives)
    threads_used = thread_count(threads)
    values = named_inputs(mineral, fluid, pores, conditions)
    return fields_asked, targets, threads_used, values, numpy_inputs(values)


def compute(
    inputs: Mapping[str, np.ndarray],
    fields_asked: tuple[str, ...],
    targets: tuple[str, ...],
    threads: int,
    check: bool,
) -> Result:
    """:func:`zelvix.model` on in-memory inputs, every engine input by name as float64 arrays.
    The warnings point at the caller of the function that calls this one (zelvix.model's caller)."""
    if check:
        check_inputs(inputs)
        for warning in unit_warnings(inputs, lambda: sample_shape(inputs)):
            warnings.warn(warning, stacklevel=3)

    directions = []
    if targets:
        families = np.shape(inputs["pores.aspect_ratios"])[-1]
        if families > _engine.max_batched_families:
            raise ValueError(
                f"derivatives are computed for descriptions of at most {_engine.max_batched_families} pore "
                f"families, got {families}"
            )
        directions = [_engine_target(n, families) for n in targets]
    try:
        shape, computed, tallies, derived = _engine.run(inputs, list(fields_asked), threads, directions)
    except ValueError:
        sample_shape(inputs)  # names the input whose shape does not broadcast with the others
        raise
    if tallies:
        for warning in report_warnings(tallies, shape, check):
            warnings.warn(warning, stacklevel=3)
    result = result_of(computed, shape)
    if targets:
        result.__dict__["derivatives"] = {
            name: result_of(fields_of, shape) for name, fields_of in zip(targets, derived, strict=True)
        }
    return result


# The inputs with limits of plausibility: (name, limits, and the range of numbers that pass
# without a closer look).
LIMITED_INPUTS = tuple(
    (
        name,
        limits,
        max((limit.value for limit in limits if limit.side != "above"), default=-inf),
        min((limit.value for limit in limits if limit.side == "above"), default=inf),
    )
    for name, limits in INPUT_LIMITS.items()
)


def unit_warnings(
    inputs: Mapping[str, np.ndarray],
    shape: Callable[[], tuple[int, ...]],
    start: Sequence[int] = (),
    skip: Collection[str] = (),
) -> list[ZelvixWarning]:
    """The warnings for inputs (by name) with values no rock or fluid has, which are most likely
    in another unit.  shape gives the sample shape (asked only for a warning); start is as for
    report_warnings; the inputs named in skip are not looked at."""
    found = []
    for name, limits, low, high in LIMITED_INPUTS:
        values = inputs[name]
        # A number in range costs a comparison: a call of one sample takes microseconds.
        if name in skip or (values.ndim == 0 and low <= float(values) <= high):
            continue
        found += implausible(name, values, limits, shape, start)
    return found


def result_of(computed: dict[str, Any], shape: tuple[int, ...]) -> Result:
    """The Result of the engine's fields (NumPy numbers for a call of one sample)."""
    if not shape:
        computed = {name: (a if a.ndim > 0 else a[()]) for name, a in computed.items()}
    # The fields straight into the instance: a frozen dataclass's __init__ costs microseconds,
    # which show in calls of one sample.
    result = object.__new__(Result)
    result.__dict__.update(computed)
    return result


# One family's number: "pores.fractions[2]".
FAMILY_NUMBER = re.compile(r"(pores\.(?:fractions|aspect_ratios))\[(\d+)\]")


def _derivative_targets(derivatives: str | Sequence[str] | None) -> tuple[str, ...]:
    if derivatives is None:
        return ()
    names = (derivatives,) if isinstance(derivatives, str) else tuple(derivatives)
    for name in names:
        if name not in DERIVATIVE_TARGETS and not FAMILY_NUMBER.fullmatch(name):
            raise ValueError(
                f"unknown derivative {name!r}; the inputs are {', '.join(DERIVATIVE_TARGETS)}, or one family's "
                "number as pores.fractions[i] or pores.aspect_ratios[i]"
            )
    return tuple(dict.fromkeys(names))


def _engine_target(name: str, families: int) -> tuple[str, int]:
    """(target, family) of a derivative name for the engine: family -1 for an input, or for a
    pore target every family."""
    one = FAMILY_NUMBER.fullmatch(name)
    if not one:
        return name, -1
    family = int(one.group(2))
    if family >= families:
        raise ValueError(f"derivative {name!r}: the description has {families} families")
    return one.group(1), family


# What each tally of the engine's report says, as a template of its warning (see
# zelvix._warning.sample_warning) of the samples' block and whether the inputs were checked.
TALLY_TEXTS: dict[str, Callable[[str, bool], str]] = {
    "capped": lambda block, checked: (
        f"{{count}} sample(s){block} have a pore family whose concentration times the porosity exceeds its "
        "aspect ratio, capped at half the aspect ratio{first}: the model is outside its dilute range there"
    ),
    "indefinite": lambda block, checked: (
        f"the real part of the effective stiffness is not positive definite for {{count}} sample(s){block}"
        "{first}: the scheme is out of its range and the velocities may swap waves"
    ),
    "not_finite": lambda block, checked: (
        f"{{count}} sample(s){block} gave results that are not finite"
        f"{' although the inputs passed the checks' if checked else ''}{{first}}"
    ),
}
if set(TALLY_TEXTS) != set(TALLIES):
    raise ImportError(f"zelvix._engine tallies {TALLIES}, the package has warnings for {tuple(TALLY_TEXTS)}")


def report_warnings(
    tallies: Mapping[str, tuple[int, int]], shape: tuple[int, ...], checked: bool, start: Sequence[int] = ()
) -> list[ZelvixWarning]:
    """The ZelvixWarnings of an engine report: its tallies by kind, (count, first flat index) of
    the samples concerned over the sample shape (a kind without samples may be left out).  For a
    block of a larger call, start is where the block begins: the warnings then name the block
    and the sample in the whole call."""

    def index(flat: int) -> tuple[int, ...]:
        return tuple(int(i) + (int(start[k]) if start else 0) for k, i in enumerate(np.unravel_index(flat, shape)))

    def first(flat: int) -> str:
        if not shape:
            return ""
        at = index(flat)
        return f", first at sample {at[0] if len(at) == 1 else at}"

    block = ""
    if start and shape:
        block = " of the block [" + ", ".join(f"{b}:{b + n}" for b, n in zip(start, shape, strict=True)) + "]"
    found = []
    for kind in TALLIES:
        count, first_flat = tallies.get(kind, (0, -1))
        if count:
            template = TALLY_TEXTS[kind](block, checked)
            found.append(
                sample_warning(template, kind=kind, count=count, first=index(first_flat), at=first(first_flat))
            )
    return found

"""The cells of a chunk read into SI and checked: the inputs, the shares of a mixture, the
reservoir conditions, the measured velocities and their uncertainties."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any

import numpy as np

from zelvix._rules import (
    CONDITION_RULES,
    RULES,
    SHARE_RULE,
    UNCERTAINTY_RULE,
    VELOCITY_RULE,
    leaves_room,
    outside,
    sums_to_one,
)
from zelvix.cli._columns import INPUTS
from zelvix.cli._mixture import REST, Mixture
from zelvix.cli._plan import Column, MeasurePlan, Plan
from zelvix.cli._report import EmptyLog
from zelvix.cli._settings import Settings
from zelvix.io.stream import LogError, Sink, Source, first


@dataclass
class Chunk:
    """One chunk read: the model's inputs in SI, the columns as the output writes them, the
    measured velocities and their errors (m/s, NaN where not measured), and the rows that have
    everything they need."""

    inputs: dict[str, Any]
    columns: list[Any]
    measured: dict[str, np.ndarray]
    ok: np.ndarray
    shares: dict[str, np.ndarray]  # preset -> its volume fraction or saturation (the rest's included)
    conditions: dict[str, np.ndarray]  # reservoir condition read from a column -> its values, SI


class Reader:
    """The reading of one chunk: the numbers of its columns, the problems found and the rows
    counted as empty."""

    def __init__(self, batch: Any, offset: int, settings: Settings, empty: EmptyLog, source: Source) -> None:
        self.batch = batch
        self.offset = offset
        self.settings = settings
        self.empty = empty
        self.cells = source.cells
        self.rows = batch.num_rows
        self.values: dict[int, np.ndarray] = {}  # the numbers as the file has them, by column index
        self.errors: list[tuple[int, int, str]] = []  # (row, column index, problem)
        self.text: dict[int, np.ndarray] = {}  # with --skip-invalid: the cells of a column that are not numbers

    def numbers(self, column: Column) -> tuple[Any, np.ndarray]:
        """A column as float64 (NaN where missing) and the mask of its missing cells, or None
        after noting its first bad cell.  With --skip-invalid a cell that is not a number gives
        its row empty results, counted; the mask has it too, and :meth:`missing` does not count
        it again."""
        array = self.batch.column(column.index)
        raw, missing, error = self.cells.floats(array)
        if error and not self.settings.skip_invalid:
            self.errors.append((error[0], column.index, error[1]))
            return None, np.zeros(0, dtype=bool)
        if error:
            raw, missing, text, problem = self.cells.lenient(array)
            self.empty.add(f"{column.name} not a number", self.offset, text, f": {problem}")
            self.text[column.index] = text
            return raw, missing | text  # not kept in values: the output writes the text as it came
        self.values[column.index] = raw
        return raw, missing if missing is not None else np.zeros(len(raw), dtype=bool)

    def missing(self, name: str, rows: np.ndarray, column: Column, problem: str = "has no value") -> bool:
        """Count rows without a value of `name`; with --strict, note an error and return False."""
        if column.index in self.text:
            rows = rows & ~self.text[column.index]
            if not rows.any():
                return True
        if self.settings.strict:
            self.errors.append((first(rows), column.index, problem))
            return False
        self.empty.add(f"no {name}", self.offset, rows)
        return True

    def invalid(self, name: str, rows: np.ndarray, column: Column, problem: str) -> bool:
        """Count rows with a value of `name` out of range, with --skip-invalid; else note an
        error (the first such row's) and return False."""
        if not self.settings.skip_invalid:
            self.errors.append((first(rows), column.index, problem))
            return False
        self.empty.add(f"{name} out of range", self.offset, rows, f": {problem}")
        return True


def read_chunk(
    batch: Any,
    offset: int,
    plan: Plan,
    source: Source,
    sink: Sink,
    settings: Settings,
    empty: EmptyLog,
    measures: MeasurePlan | None = None,
) -> Chunk:
    """Check one chunk, read it and convert it into SI."""
    reader = Reader(batch, offset, settings, empty, source)
    inputs: dict[str, Any] = dict(plan.constants)
    labels = {
        column.index: column.label
        for column in (*plan.columns.values(), *plan.shares.values(), *plan.conditions.values())
    }
    ok = np.ones(batch.num_rows, dtype=bool)
    for name, column in plan.columns.items():
        raw, missing = reader.numbers(column)
        if raw is None or (missing.any() and not reader.missing(name, missing, column)):
            continue
        si = column.to_si(raw)
        rule = RULES[INPUTS[name][0]]
        bad = outside(si, rule) & ~missing
        if bad.any():
            row = first(bad)
            if not reader.invalid(name, bad, column, column.problem(float(raw[row]), float(si[row]), rule)):
                continue
        ok &= ~(missing | bad)
        inputs[name] = si
    shares = _read_shares(reader, plan, settings.mixture, ok)
    conditions = _read_conditions(reader, plan, ok)
    measured: dict[str, np.ndarray] = {}
    if measures is not None:
        labels.update({column.index: column.label for column in measures.columns.values()})
        ok &= _read_measured(reader, measures, measured)
    errors = reader.errors
    if not errors:
        columns, column_error = sink.prepare(list(batch.columns), reader.values)
        if column_error:
            errors.append(column_error)
    if errors:
        row, index, problem = min(errors, key=lambda e: e[0])  # the first in the file
        label = labels.get(index, source.names[index])
        if source.unit_like and offset + row == 0 and problem.endswith("is not a number"):
            problem += ": the line holds units; say so with --units-row"
        raise LogError(f"{source.where(offset + row)}, {source.what} {label}: {problem}")
    return Chunk(inputs=inputs, columns=columns, measured=measured, ok=ok, shares=shares, conditions=conditions)


def _read_conditions(reader: Reader, plan: Plan, ok: np.ndarray) -> dict[str, np.ndarray]:
    """The reservoir conditions read from columns, SI; clears `ok` in the rows given empty results."""
    conditions: dict[str, np.ndarray] = {}
    for name, column in plan.conditions.items():
        raw, missing = reader.numbers(column)
        if raw is None or (missing.any() and not reader.missing(name, missing, column)):
            continue
        si = column.to_si(raw)
        bad = outside(si, CONDITION_RULES[name]) & ~missing
        if bad.any():
            row = first(bad)
            problem = column.problem(float(raw[row]), float(si[row]), CONDITION_RULES[name])
            if not reader.invalid(name, bad, column, problem):
                continue
        ok &= ~(missing | bad)
        conditions[name] = si
    return conditions


def _read_shares(reader: Reader, plan: Plan, mixture: Mixture, ok: np.ndarray) -> dict[str, np.ndarray]:
    """The volume fractions of the minerals and the saturations of the fluids of a chunk, each in
    [0, 1] and summing to 1 (the phase of the rest takes what the others leave); clears `ok` in
    the rows given empty results."""
    shares: dict[str, np.ndarray] = {}
    for phase in (*mixture.minerals, *mixture.fluids):
        column = plan.shares.get(phase.preset)
        if column is None:
            continue
        raw, missing = reader.numbers(column)
        if raw is None or (missing.any() and not reader.missing(column.name, missing, column)):
            continue
        si = column.to_si(raw)
        bad = outside(si, SHARE_RULE) & ~missing
        if bad.any():
            row = first(bad)
            problem = column.problem(float(raw[row]), float(si[row]), SHARE_RULE)
            if not reader.invalid(column.name, bad, column, problem):
                continue
        ok &= ~(missing | bad)
        shares[phase.preset] = si
    for phases, what in ((mixture.minerals, "mineral fractions"), (mixture.fluids, "fluid saturations")):
        given = [phase.preset for phase in phases if phase.preset in plan.shares]
        if len(phases) < 2 or not all(name in shares for name in given):
            continue  # a single phase, or an error already noted
        columns = [plan.shares[name] for name in given]
        with np.errstate(invalid="ignore"):
            total = sum((shares[name] for name in given), start=np.zeros(reader.rows))
        rest = next((phase.preset for phase in phases if phase.column == REST), None)
        names = " + ".join(column.label for column in columns)
        if rest is None:
            bad = ok & ~sums_to_one(total)
            why = "not 1"
        else:
            bad = ok & ~leaves_room(total)
            why = f"above 1: nothing is left for {rest} ({rest}={REST})"
        if bad.any():
            row = first(bad)
            if not reader.invalid(what, bad, columns[0], f"{names} sum to {float(total[row])!r}, {why}"):
                continue
            ok &= ~bad
        if rest is not None:
            shares[rest] = np.maximum(1.0 - total, 0.0)  # a sum above 1 within the tolerance leaves 0
    return shares


def _read_measured(reader: Reader, measures: MeasurePlan, measured: dict[str, np.ndarray]) -> np.ndarray:
    """Read the velocities and their errors of a chunk into `measured`, in m/s; the rows that can
    be fitted."""
    ok = np.ones(reader.rows, dtype=bool)
    seen = np.zeros(reader.rows, dtype=bool)  # rows with at least one velocity
    for name in measures.fields:
        column = measures.columns[name]
        raw, missing = reader.numbers(column)
        if raw is None:
            continue
        with np.errstate(invalid="ignore"):
            velocity = column.to_si(raw)
        present = ~missing
        bad = present & outside(velocity, VELOCITY_RULE)
        if bad.any():
            row = first(bad)
            unit = f" {column.unit.text}" if column.unit is not None else ""
            problem = f"{float(raw[row])!r}{unit} {VELOCITY_RULE[4]}{'' if unit else ' (m/s)'}"
            if not reader.invalid(name, bad, column, problem):
                continue
            ok &= ~bad
            present &= ~bad
        measured[name] = np.where(present, velocity, np.nan)
        seen |= present
        sigma, fitted = _read_sigma(reader, measures, name, velocity, present)
        if sigma is not None:
            measured[f"{name}_error"] = sigma
            ok &= fitted
    nothing = ~seen
    if not reader.errors and nothing.any():
        if reader.settings.strict:
            column = measures.columns[measures.fields[0]]
            reader.errors.append((first(nothing), column.index, "no velocity is measured in this row"))
        else:
            reader.empty.add("no measured velocity", reader.offset, nothing & ok)
            ok &= seen
    return ok


def _read_sigma(
    reader: Reader, measures: MeasurePlan, name: str, velocity: np.ndarray, present: np.ndarray
) -> tuple[np.ndarray | None, np.ndarray]:
    """The uncertainty of velocity `name` in m/s, or None after an error; and the rows that have
    it where the velocity is measured."""
    key = f"{name}_error"
    ok = np.ones(reader.rows, dtype=bool)
    if key in measures.constants:
        value, slowness = measures.constants[key]
        return (value * velocity**2 if slowness else np.full(reader.rows, value)), ok
    column = measures.columns[key]
    raw, missing = reader.numbers(column)
    if raw is None:
        return None, ok
    sigma = _sigma(column, raw, velocity)
    missing &= present
    if missing.any():
        if not reader.missing(key, missing, column, f"has no value where {name} is measured"):
            return None, ok
        ok &= ~missing
    bad = present & ~missing & outside(sigma, UNCERTAINTY_RULE)
    if bad.any():
        row = first(bad)
        unit = f" {column.unit.text}" if column.unit is not None else ""
        problem = f"{float(raw[row])!r}{unit} {UNCERTAINTY_RULE[4]}{'' if unit else ' (m/s)'}"
        if not reader.invalid(key, bad, column, problem):
            return None, ok
        ok &= ~bad
    return sigma, ok


def _sigma(column: Column, raw: np.ndarray, velocity: np.ndarray) -> np.ndarray:
    """An uncertainty column in m/s: one of a slowness becomes one of the velocity, sigma_v =
    sigma_s v^2 to first order."""
    if column.unit is not None and column.unit.kind == "slowness":
        return np.asarray(raw * column.unit.factor * velocity**2)
    return column.to_si(raw)

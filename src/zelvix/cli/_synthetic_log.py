"""The log of ``zelvix synthetic`` read into SI, chunk by chunk: its depth and the medium of every
depth, checked, the rows at its top and bottom that lack a value left out, a gap inside it
refused.

A synthetic's two-way times run down through every depth of the log: rows above the first
that has every value, and below the last, can be left out (the gather then starts or ends
there), but a row without a value between two that have them cannot be cut out of the times."""

from __future__ import annotations

import functools
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix._plausible import VELOCITY_LIMITS, Limit, implausible
from zelvix._rules import outside
from zelvix.cli._interrupt import Interrupt
from zelvix.cli._plan import Column, column_of
from zelvix.cli._report import WarningLog
from zelvix.cli._synthetic_options import LOG_COLUMNS, OPTIONAL_COLUMNS, SyntheticSettings
from zelvix.io.stream import LogError, Source, first, open_source

# Rows read at a time: the whole log is kept, a few columns of float64.
BATCH_ROWS = 65536

# Values no rock has, the usual trace of a unit mistake (a slowness or a density in g/cm3 in a
# column without a unit): a warning on stderr.
LIMITS: dict[str, tuple[Limit, ...]] = {
    "vp": VELOCITY_LIMITS,
    "vsv": VELOCITY_LIMITS,
    "density": (Limit("below", 100.0, "100 kg/m³", "no rock is that light", "given in g/cm³? (multiply by 1000)"),),
}


@dataclass
class Log:
    """A log in SI, every row with every value, depth increasing."""

    depth: np.ndarray  # m
    values: dict[str, np.ndarray]  # vp, vsv (m/s), density (kg/m3), and epsilon, delta where read
    names: dict[str, str]  # depth, vp, ... -> the column of the file each was read from
    lines: list[str] = field(default_factory=list)  # what stderr says of it


def read_log(path: Path, settings: SyntheticSettings, interrupt: Interrupt, delimiter: Any, units_row: bool) -> Log:
    """The log of `path`, read with the options' units and nulls."""
    source = open_source(path, delimiter=delimiter, units_row=units_row, nulls=settings.nulls, units=settings.unit_of)
    try:
        columns = _columns(source, settings)
        return _Reading(source, columns).read(interrupt)
    finally:
        source.close()


def _columns(source: Source, settings: SyntheticSettings) -> dict[str, Column]:
    """The column of each name of the log, with its unit checked."""
    columns: dict[str, Column] = {}
    for name, (kind, _, _) in LOG_COLUMNS.items():
        wanted = settings.columns.get(name)
        index = source.find(wanted or name)
        if index is None and wanted is not None:
            raise LogError(f"{source.path}: no {source.what} {wanted} (--map {name}={wanted})")
        if index is None and name == "depth" and source.names:
            index = 0  # the log's first column: a LAS file's index curve
        if index is None and name in OPTIONAL_COLUMNS:
            continue
        if index is None:
            hint = " (a velocity, or a slowness such as DT in us/ft)" if kind == "velocity" else ""
            raise LogError(f"{source.path}: no {source.what} {name}; give it with --map {name}=COLUMN{hint}")
        columns[name] = column_of(source, index, name, kind)
    return columns


class _Reading:
    """One pass over a log's rows: their values in SI, and where the rows without every value
    are (above the first row that has them, below the last, or between)."""

    def __init__(self, source: Source, columns: dict[str, Column]) -> None:
        self.source = source
        self.columns = columns
        self.parts: dict[str, list[np.ndarray]] = {name: [] for name in columns}
        self.rows = 0  # rows read
        self.first_full: int | None = None  # the first row with every value
        self.last_full = -1  # the last one so far
        # The place of the first row above first_full, and the labels of the columns lacking there.
        self.top: tuple[str, set[str]] | None = None
        self.bottom: tuple[str, set[str]] | None = None  # the same below the last full row so far
        self.previous: tuple[float, float] | None = None  # depth of the last full row, SI and as written
        self.direction = 0.0  # +1 or -1: whether the depths increase or decrease
        self.warnings = WarningLog()  # values no rock has

    def read(self, interrupt: Interrupt) -> Log:
        """Every batch of the source; the rows that have every value, in order of depth."""
        for batch in self.source.batches(BATCH_ROWS):
            checkpoint("chunk")
            interrupt.check()
            self._batch(batch)
        if self.rows == 0:
            raise LogError(f"{self.source.path}: no data rows")
        if self.first_full is None:
            raise LogError(f"{self.source.path}: no row has a value of every one of {', '.join(self._labels())}")
        kept = slice(self.first_full, self.last_full + 1)
        values = {name: np.concatenate(parts)[kept] for name, parts in self.parts.items()}
        if self.last_full == self.first_full:
            raise LogError(f"{self.source.path}: a synthetic needs two depths or more; one row has every value")
        if self.direction < 0:  # a log recorded upward, turned over
            values = {name: column[::-1] for name, column in values.items()}
        depth = values.pop("depth")
        read = {name: self.source.names[column.index] for name, column in self.columns.items()}
        return Log(depth=depth, values=values, names=read, lines=self._lines())

    def _lines(self) -> list[str]:
        lines = []
        for which, rows, edge in (
            ("first", self.first_full or 0, self.top),
            ("last", self.rows - self.last_full - 1, self.bottom),
        ):
            if rows and edge is not None:
                place, lacking = edge
                counted = f"{which} row" if rows == 1 else f"{which} {rows} rows"
                names = [label for label in self._labels() if label in lacking]
                listed = " or ".join([", ".join(names[:-1]), names[-1]] if len(names) > 1 else names)
                lines.append(f"the {counted} had no value of {listed}, from {place}: the gather leaves them out")
        lines += [f"warning: {note}" for note in self.source.notes]
        lines += [f"warning: {line}" for line in self.warnings.lines()]
        return lines

    def _labels(self) -> list[str]:
        return [column.label for column in self.columns.values()]

    def _batch(self, batch: Any) -> None:
        """Read one batch: its values, its rows without every value and the order of its depths."""
        offset, count = self.rows, batch.num_rows
        values, missing, raw_depth = self._numbers(batch, offset)
        for name, column in values.items():
            self.parts[name].append(column)
        lacking = np.logical_or.reduce(list(missing.values())) if missing else np.zeros(count, dtype=bool)
        full = np.flatnonzero(~lacking)

        def labels(rows: slice) -> set[str]:
            return {self.columns[name].label for name, mask in missing.items() if mask[rows].any()}

        start = 0
        if self.first_full is None:
            lead = int(full[0]) if full.size else count
            if lead and self.top is None:
                self.top = (self.source.place(offset), set())
            if self.top is not None:
                self.top[1].update(labels(slice(0, lead)))
            start = lead
            if full.size:
                self.first_full = offset + lead
        if full.size:
            if self.bottom is not None:  # rows lacking a value in an earlier batch, and a full one now
                raise self._gap(*self.bottom)
            # The first error in the file: a row lacking a value between full ones, or depths out of order.
            inside = start + np.flatnonzero(lacking[start : full[-1]])
            gap = int(inside[0]) if inside.size else count
            unordered = self._unordered(values["depth"][full], raw_depth[full], full)
            if unordered is not None and unordered[0] < gap:
                raise unordered[1]
            if gap < count:
                raise self._gap(self.source.place(offset + gap), labels(slice(gap, gap + 1)))
            self.previous = (float(values["depth"][full[-1]]), float(raw_depth[full[-1]]))
            self.last_full = offset + int(full[-1])
            start = int(full[-1]) + 1
        if start < count and self.first_full is not None:
            if self.bottom is None:
                self.bottom = (self.source.place(offset + start), set())
            self.bottom[1].update(labels(slice(start, count)))
        self.rows += count

    def _gap(self, place: str, lacking: set[str]) -> LogError:
        label = next(label for label in self._labels() if label in lacking)
        return LogError(
            f"{self.source.path} {place}, {self.source.what} {label}: no value, between rows that have every value: "
            "a gap cannot be left out of a synthetic (only the rows above and below the log's values can); fill it "
            "or cut the log"
        )

    def _numbers(self, batch: Any, offset: int) -> tuple[dict[str, np.ndarray], dict[str, np.ndarray], np.ndarray]:
        """The values of a batch's columns in SI (NaN where missing), the masks of the missing
        cells, and the depths as the file writes them; a LogError for the first bad cell."""
        values: dict[str, np.ndarray] = {}
        missing: dict[str, np.ndarray] = {}
        errors: list[tuple[int, str, str]] = []  # (row, label, problem)
        raw_depth = np.empty(0)
        for name, column in self.columns.items():
            raw, gaps, error = self.source.cells.floats(batch.column(column.index))
            if error:
                row, problem = error
                if self.source.unit_like and offset + row == 0 and problem.endswith("is not a number"):
                    problem += ": the line holds units; say so with --units-row"
                errors.append((row, column.label, problem))
                continue
            si = column.to_si(raw)
            rule = LOG_COLUMNS[name][1]
            bad = outside(si, rule)
            if gaps is not None:
                bad &= ~gaps
                missing[name] = gaps
            if bad.any():
                row = first(bad)
                errors.append((row, column.label, column.problem(float(raw[row]), float(si[row]), rule)))
            values[name] = si
            for warning in implausible(column.label, si, LIMITS.get(name, ()), functools.partial(np.shape, si)):
                self.warnings.add(warning, lambda row: self.source.where(offset + row))
            if name == "depth":
                raw_depth = raw
        if errors:
            row, label, problem = min(errors, key=lambda error: error[0])
            raise LogError(f"{self.source.where(offset + row)}, {self.source.what} {label}: {problem}")
        return values, missing, raw_depth

    def _unordered(self, depth: np.ndarray, raw: np.ndarray, rows: np.ndarray) -> tuple[int, LogError] | None:
        """The first of the full rows of a batch (at `rows`) whose depth does not go on in the
        order of the depths before it, and the error that says so; the depths must all increase
        or all decrease."""
        offset = self.rows
        if self.previous is not None:
            depth, raw = np.concatenate([[self.previous[0]], depth]), np.concatenate([[self.previous[1]], raw])
            rows = np.concatenate([[-1], rows])
        steps = np.diff(depth)
        if steps.size and not self.direction:
            self.direction = float(np.sign(steps[0])) or 1.0
        bad = steps * self.direction <= 0
        if not bad.any():
            return None
        i = first(bad)
        order = "increase" if self.direction > 0 else "decrease"
        error = LogError(
            f"{self.source.where(offset + int(rows[i + 1]))}, {self.source.what} {self.columns['depth'].label}: "
            f"{float(raw[i + 1])!r} follows {float(raw[i])!r}: the depths must {order} from row to row"
        )
        return int(rows[i + 1]), error

"""Running the ``zelvix`` command: where each input comes from, the chunks read, checked and
converted into SI, the model or the fit on every row that has its inputs, and the results
written through :mod:`zelvix.io`."""

from __future__ import annotations

import argparse
import re
import sys
import warnings
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

import zelvix
from zelvix._batzle_wang import RULES as CONDITION_RULES
from zelvix._mixing import SUM_TOLERANCE
from zelvix._model import RULES
from zelvix.cli import Interrupt
from zelvix.cli._options import (
    COLUMN_UNITS,
    CONDITIONS,
    FLUID_INPUTS,
    INPUTS,
    KIND_OF,
    MEASURED,
    NEEDS,
    OIL_DEFAULTS,
    OUTPUTS,
    REST,
    FitSettings,
    Mixture,
    Settings,
    _fit_settings,
    _outside,
    _parser,
    _problem,
    _settings,
    fits,
    unit_problem,
)
from zelvix.io._las import check_mnemonics
from zelvix.io._numbers import first, floats
from zelvix.io._sink import Layout, Sink, open_sink
from zelvix.io._source import LogError, Source, open_source, require
from zelvix.io._units import Unit, lookup


def command(argv: Sequence[str] | None, interrupt: Interrupt) -> int:
    """Parse the options and run the command; the exit status (see :func:`zelvix.cli.main`)."""
    parser = _parser()
    try:
        args = parser.parse_args(argv)
        settings = _settings(args, parser)
        fit = _fit_settings(args, parser, settings) if args.command == "invert" else None
    except SystemExit as done:  # --help, --version and usage errors
        interrupt.check()
        return done.code if isinstance(done.code, int) else 0 if done.code is None else 2
    try:
        return _run(args, settings, fit, interrupt)
    except LogError as error:
        interrupt.check()  # an error that a swallowed Ctrl-C caused is an interruption
        message = " ".join(str(error).split("\n"))
        print(f"zelvix: error: {message}", file=sys.stderr)
        return 1


# ---------------------------------------------------------------------------------------------
# Where each input comes from


@dataclass(frozen=True)
class Column:
    """A column read as numbers: an input of the model, a measured velocity or its uncertainty."""

    name: str  # the input (or measured column) it gives
    index: int
    label: str  # how a message names it: "PHIT (porosity)"
    unit: Unit | None  # its unit; None: SI
    kind: str  # the kind of quantity it gives (a key of EXPECTED)

    def to_si(self, raw: np.ndarray) -> np.ndarray:
        """The file's numbers in the SI unit of the input (a slowness turned into its velocity)."""
        if self.unit is None:
            return raw
        if self.unit.kind == "slowness" and self.kind == "velocity" and not self.name.endswith("_error"):
            with np.errstate(divide="ignore"):
                return np.asarray(1.0 / (raw * self.unit.factor))  # 100 us/ft is 3048 m/s
        return np.asarray(self.unit.to_si(raw))

    def problem(self, raw: float, si: float, rule: str, rules: dict[str, Any] = RULES) -> str:
        """Why a value is out of range, in the file's unit and in SI."""
        if self.unit is None or raw == si:
            return _problem(si, rule, rules)
        return f"{raw!r} {self.unit.text} ({si!r}) {_problem(si, rule, rules).split(' ', 1)[1]}"


def _column(source: Source, index: int, name: str, kind: str | None = None) -> Column:
    """The column at `index` giving `name`, with its unit checked against the input's kind
    (by default the kind of the input or measured column `name`)."""
    found = source.names[index]
    label = found if found == name else f"{found} ({name})"
    kind = kind or KIND_OF[name]
    text = source.units[index].strip() if index < len(source.units) else ""
    if not text:
        return Column(name, index, label, None, kind)
    unit = lookup(text)
    if unit is None or not fits(unit, kind):
        raise LogError(f"{source.path}: {source.what} {label}: {unit_problem(text, unit, kind)}")
    return Column(name, index, label, unit, kind)


@dataclass(frozen=True)
class Plan:
    """Where each of the model's inputs comes from for one file."""

    columns: dict[str, Column]  # input name -> its column
    constants: dict[str, float]  # input name -> value
    derived: tuple[str, ...]  # inputs made row by row from the presets: a mixture, fluids at conditions
    shares: dict[str, Column]  # preset -> the column of its volume fraction or saturation
    conditions: dict[str, Column]  # reservoir condition -> its column


def share_name(preset: str) -> str:
    """How messages name the share of a mineral or fluid preset: "clay fraction", "gas saturation"."""
    return f"{preset} {'saturation' if preset in NEEDS else 'fraction'}"


def _plan(source: Source, settings: Settings, unknown: Sequence[str] = ()) -> Plan:
    """Where each input comes from; the inputs in `unknown` are fitted, not read."""
    columns, constants = {}, {}
    derived: list[str] = []
    mixture = settings.mixture
    for name in INPUTS:
        if name in unknown:
            continue
        column = settings.columns[name]
        index = source.find(column)
        if index is not None:
            if name in settings.from_set:
                raise LogError(
                    f"{source.path}: {source.what} {source.names[index]} and --set {name} both give {name}; drop one"
                )
            columns[name] = _column(source, index, name)
        elif name in settings.constants:
            constants[name] = settings.constants[name]
        elif name in mixture.derived:
            derived.append(name)
        elif name in ("connected", "aligned", "angle"):
            constants[name] = 0.0
        elif column != name:
            raise LogError(f"{source.path}: no {source.what} {column} (--map {name}={column})")
        elif name == "frequency":
            raise LogError(f"{source.path}: no frequency: give --frequency HZ or a frequency {source.what}")
        else:
            preset = "mineral" if name.startswith("mineral_") else "fluid" if name in FLUID_INPUTS else None
            hint = f" or --{preset} NAME" if preset else ""
            raise LogError(
                f"{source.path}: no {source.what} {name}; give it with --map {name}=COLUMN, --set {name}=VALUE{hint}"
            )
    shares, conditions = _mixture_columns(source, mixture)
    return Plan(columns=columns, constants=constants, derived=tuple(derived), shares=shares, conditions=conditions)


def _mixture_columns(source: Source, mixture: Mixture) -> tuple[dict[str, Column], dict[str, Column]]:
    """The columns of the presets' shares and of the reservoir conditions."""
    shares: dict[str, Column] = {}
    option = {phase.preset: "--mineral" for phase in mixture.minerals} | {p.preset: "--fluid" for p in mixture.fluids}
    for phase in (*mixture.minerals, *mixture.fluids):
        if phase.column is None or phase.column == REST:
            continue
        index = source.find(phase.column)
        if index is None:
            raise LogError(
                f"{source.path}: no {source.what} {phase.column} ({option[phase.preset]} {phase.preset}={phase.column})"
            )
        shares[phase.preset] = _column(source, index, share_name(phase.preset), "fraction")
    conditions: dict[str, Column] = {}
    for name, column in mixture.condition_columns.items():
        index = source.find(column)
        if index is None:
            raise LogError(f"{source.path}: no {source.what} {column} (--map {name}={column})")
        conditions[name] = _column(source, index, name, CONDITIONS[name][0])
    return shares, conditions


@dataclass(frozen=True)
class MeasurePlan:
    """Where the velocities of a fit and their errors come from for one file."""

    fields: list[str]  # the velocities fitted
    columns: dict[str, Column]  # velocity or velocity_error -> its column
    constants: dict[str, tuple[float, bool]]  # velocity_error -> (value for every row, a slowness?)


def _measure_plan(source: Source, settings: Settings, fit: FitSettings) -> MeasurePlan:
    found = {name: source.find(settings.columns[name]) for name in MEASURED}
    if fit.measured is None:
        fields = [name for name in MEASURED if found[name] is not None]
        if not fields:
            raise LogError(
                f"{source.path}: no measured velocity: give a vp, vsv or vsh {source.what} (m/s), "
                "or name yours with --map vp=COLUMN"
            )
    else:
        fields = fit.measured
        for name in fields:
            if found[name] is None:
                column = settings.columns[name]
                hint = f" (--map {name}={column})" if column != name else ""
                raise LogError(f"{source.path}: no {source.what} {column}{hint} for the measured {name}")
    columns: dict[str, Column] = {}
    constants: dict[str, tuple[float, bool]] = {}
    for name in fields:
        for key in (name, f"{name}_error"):
            index = source.find(settings.columns[key])
            if key != name and index is None:
                if name not in fit.errors:
                    raise LogError(
                        f"{source.path}: no uncertainty for {name}: give --error {name}=VALUE or a {key} {source.what}"
                    )
                constants[key] = fit.errors[name]
                continue
            assert index is not None
            if key != name and name in fit.errors:
                raise LogError(
                    f"{source.path}: {source.what} {source.names[index]} and --error {name} both give the "
                    f"uncertainty of {name}; drop one"
                )
            columns[key] = _column(source, index, key)
    return MeasurePlan(fields=fields, columns=columns, constants=constants)


# A volume fraction or saturation read from a column, in the layout of zelvix._model.RULES.
SHARE_RULES = {"share": (0.0, False, 1.0, False, "must be in [0, 1]")}


# ---------------------------------------------------------------------------------------------
# What is said on stderr


class WarningLog:
    """The model's warnings over all chunks: one line per kind, with the total count and the
    place in the file of the first sample concerned."""

    def __init__(self) -> None:
        self._kinds: dict[str, list[Any]] = {}

    def add(self, warning: Warning | str, where: Any, rows: int | None = None) -> None:
        """Count a warning of one chunk.

        Parameters
        ----------
        warning : Warning or str
            The warning; a ZelvixWarning counts its samples and gives the first as an index in
            the chunk.
        where : callable
            The place in the file of a sample of the chunk.
        rows : int, optional
            The chunk's row count when the model gave one result for all of them (every
            input constant): the warning then concerns every row.
        """
        message = str(warning)
        counted: int | None = getattr(warning, "count", None)
        first: tuple[int, ...] | None = getattr(warning, "first", None)
        key = re.sub(r"\d+(\.\d+)?([eE][-+]?\d+)?", "#", message)  # 100 and 100.001 degC are one kind
        count = rows if rows is not None else counted if counted is not None else 1
        place = where(0) if rows is not None else where(first[0]) if first else None
        if key in self._kinds:
            self._kinds[key][0] += count
        else:
            self._kinds[key] = [count, place, message]

    def lines(self) -> Iterator[str]:
        """One line per kind of warning."""
        for count, place, message in self._kinds.values():
            text = re.sub(r"\d+ sample\(s\)", f"{count} sample(s)", message, count=1)
            if place and re.search(r"first at sample \d+\b", text):
                text = re.sub(r"first at sample \d+\b", f"first at {place}".replace("\\", "\\\\"), text, count=1)
            elif place:
                text = re.sub(r"sample\(s\)", f"sample(s), first at {place},".replace("\\", "\\\\"), text, count=1)
            yield " ".join(text.split("\n"))


class EmptyLog:
    """Rows given empty results, counted per reason (an input missing or out of range) with the
    first place in the file."""

    def __init__(self, source: Source) -> None:
        self._source = source
        self._reasons: dict[str, list[Any]] = {}  # reason -> [rows, first row, detail]

    def add(self, reason: str, offset: int, rows: np.ndarray, detail: str = "") -> None:
        """Count the rows of a chunk (a boolean mask) starting at row `offset` of the file."""
        count = int(np.count_nonzero(rows))
        if not count:
            return
        if reason in self._reasons:
            self._reasons[reason][0] += count
        else:
            self._reasons[reason] = [count, offset + first(rows), detail]

    def lines(self) -> Iterator[str]:
        for reason, (count, row, detail) in self._reasons.items():
            rows = "1 row" if count == 1 else f"{count} rows"
            yield f"{rows} had {reason} (first at {self._source.place(row)}{detail}): their results are empty"


# ---------------------------------------------------------------------------------------------
# Chunks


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

    def __init__(self, batch: Any, offset: int, settings: Settings, empty: EmptyLog) -> None:
        self.batch = batch
        self.offset = offset
        self.settings = settings
        self.empty = empty
        self.rows = batch.num_rows
        self.values: dict[int, np.ndarray] = {}  # the numbers as the file has them, by column index
        self.errors: list[tuple[int, int, str]] = []  # (row, column index, problem)

    def numbers(self, column: Column) -> tuple[Any, np.ndarray]:
        """A column as float64 (NaN where missing) and the mask of its missing cells, or None
        after noting its first bad cell."""
        raw, missing, error = floats(self.batch.column(column.index))
        if error:
            self.errors.append((error[0], column.index, error[1]))
            return None, np.zeros(0, dtype=bool)
        self.values[column.index] = raw
        return raw, missing if missing is not None else np.zeros(len(raw), dtype=bool)

    def missing(self, name: str, rows: np.ndarray, column: Column, problem: str = "has no value") -> bool:
        """Count rows without a value of `name`; with --strict, note an error and return False."""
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


def _read_chunk(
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
    reader = Reader(batch, offset, settings, empty)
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
        rule = INPUTS[name][0]
        bad = _outside(si, rule) & ~missing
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
        bad = _outside(si, name, CONDITION_RULES) & ~missing
        if bad.any():
            row = first(bad)
            problem = column.problem(float(raw[row]), float(si[row]), name, CONDITION_RULES)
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
        bad = _outside(si, "share", SHARE_RULES) & ~missing
        if bad.any():
            row = first(bad)
            problem = column.problem(float(raw[row]), float(si[row]), "share", SHARE_RULES)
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
            bad = ok & ~(np.abs(total - 1.0) <= SUM_TOLERANCE)
            why = "not 1"
        else:
            bad = ok & ~(total <= 1.0 + SUM_TOLERANCE)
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
        bad = present & ~((velocity > 0) & np.isfinite(velocity))
        if bad.any():
            row = first(bad)
            unit = f" {column.unit.text}" if column.unit is not None else ""
            problem = f"{float(raw[row])!r}{unit} must be > 0{'' if unit else ' (m/s)'}"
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
    bad = present & ~missing & ~((sigma > 0) & np.isfinite(sigma))
    if bad.any():
        row = first(bad)
        unit = f" {column.unit.text}" if column.unit is not None else ""
        problem = f"{float(raw[row])!r}{unit} must be finite and > 0{'' if unit else ' (m/s)'}"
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


def _records(inputs: dict[str, Any]) -> tuple[zelvix.Mineral, zelvix.Fluid]:
    mineral = zelvix.Mineral(
        bulk_modulus=inputs["mineral_bulk_modulus"],
        shear_modulus=inputs["mineral_shear_modulus"],
        density=inputs["mineral_density"],
    )
    fluid = zelvix.Fluid(
        bulk_modulus=inputs["fluid_bulk_modulus"],
        density=inputs["fluid_density"],
        permeability=inputs["permeability"],
        viscosity=inputs["viscosity"],
    )
    return mineral, fluid


def _only(values: dict[str, Any], ok: np.ndarray, rows: int) -> dict[str, Any]:
    """The per-row values of the rows kept (constants as they are)."""
    return {
        name: value[ok] if np.ndim(value) and np.shape(value)[0] == rows else value for name, value in values.items()
    }


def _spread(values: Any, ok: np.ndarray, rows: int, dtype: Any = np.float64) -> np.ndarray:
    """Results of the rows kept, put back in their rows (NaN, or 0 for integers, in the others)."""
    if ok.all():
        return np.ascontiguousarray(np.broadcast_to(np.asarray(values, dtype=dtype), (rows,)))
    full = np.zeros(rows, dtype=dtype) if np.dtype(dtype).kind == "i" else np.full(rows, np.nan)
    full[ok] = values
    return full


def _derive(chunk: Chunk, offset: int, plan: Plan, mixture: Mixture, source: Source, log: WarningLog) -> None:
    """The inputs a mixture or fluids at reservoir conditions give, into chunk.inputs: computed on
    the rows that have everything they need, NaN in the others; a number when no column
    enters them.  The relations' warnings are counted like the model's."""
    if not plan.derived:
        return
    rows = len(chunk.ok)
    kept = np.flatnonzero(chunk.ok)
    if not kept.size:
        return
    every = kept.size == rows

    def pick(values: np.ndarray) -> np.ndarray:
        return values if every else values[kept]

    def caught(make: Any, *arguments: Any) -> Any:
        """make(*arguments), its warnings counted; for numbers alone, they concern every row."""
        with warnings.catch_warnings(record=True) as found:
            warnings.simplefilter("always", zelvix.ZelvixWarning)
            made = make(*arguments)
        scalar = all(np.ndim(argument) == 0 for argument in arguments if not isinstance(argument, list))
        for warning in found:
            log.add(warning.message, lambda row: source.where(offset + int(kept[row])), kept.size if scalar else None)
        return made

    def make() -> dict[str, Any]:
        values: dict[str, Any] = {}
        if mixture.mixes_minerals:
            minerals = [getattr(zelvix.minerals, phase.preset) for phase in mixture.minerals]
            fractions = [pick(chunk.shares[phase.preset]) for phase in mixture.minerals]
            mineral = zelvix.Mineral.mix(minerals, fractions, method=mixture.mineral_method)
            values.update(
                mineral_bulk_modulus=mineral.bulk_modulus,
                mineral_shear_modulus=mineral.shear_modulus,
                mineral_density=mineral.density,
            )
        if mixture.mixes_fluids:
            conditions: dict[str, Any] = {**OIL_DEFAULTS, **mixture.conditions}
            conditions.update({name: pick(column) for name, column in chunk.conditions.items()})
            fluids = []
            for phase in mixture.fluids:
                if not mixture.at_conditions:
                    fluids.append(getattr(zelvix.fluids, phase.preset))
                    continue
                needs = NEEDS[phase.preset] + (("gas_oil_ratio", "gas_gravity") if phase.preset == "oil" else ())
                at = getattr(zelvix.fluids, f"{phase.preset}_at")
                fluids.append(caught(at, *(conditions[name] for name in needs)))
            if len(fluids) == 1:
                fluid = fluids[0]
            else:
                saturations = [pick(chunk.shares[phase.preset]) for phase in mixture.fluids]
                fluid = zelvix.Fluid.mix(fluids, saturations, method=mixture.fluid_method, exponent=mixture.exponent)
            values.update(fluid_bulk_modulus=fluid.bulk_modulus, fluid_density=fluid.density, viscosity=fluid.viscosity)
        return values

    try:
        values = make()
    except ValueError as error:  # the checks of the shares and conditions should have caught it first
        raise LogError(f"{source.path}: rows from {source.where(offset)}: {error}") from None
    for name in plan.derived:
        value = values[name]
        chunk.inputs[name] = value if np.ndim(value) == 0 or every else _spread(value, chunk.ok, rows)


def _compute(chunk: Chunk, offset: int, settings: Settings, source: Source, log: WarningLog) -> dict[str, np.ndarray]:
    """The model on the rows of one chunk that have their inputs; the results by name, in SI."""
    rows = len(chunk.ok)
    kept = np.flatnonzero(chunk.ok)
    if not kept.size:
        return {name: np.full(rows, np.nan) for name in OUTPUTS}
    inputs = _only(chunk.inputs, chunk.ok, rows) if kept.size < rows else chunk.inputs
    mineral, fluid = _records(inputs)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zelvix.ZelvixWarning)
        try:
            result = zelvix.model(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                outputs=list(OUTPUTS),
            )
        except ValueError as error:  # the checks above should have caught it first
            raise LogError(f"{source.path}: rows from {source.where(offset)}: {error}") from None
    scalar = np.ndim(result.vp) == 0
    for warning in caught:
        log.add(warning.message, lambda row: source.where(offset + int(kept[row])), rows if scalar else None)
    # All-constant inputs give scalars: one value for every row.
    return {name: _spread(getattr(result, name), chunk.ok, rows) for name in OUTPUTS}


def _compute_fit(
    chunk: Chunk,
    offset: int,
    measures: MeasurePlan,
    settings: Settings,
    fit: FitSettings,
    source: Source,
    log: WarningLog,
) -> dict[str, np.ndarray]:
    """The fit of the rows of one chunk that have their inputs and a velocity; the columns it adds."""
    rows = len(chunk.ok)
    kept = np.flatnonzero(chunk.ok)
    inputs = dict(chunk.inputs)
    # An unknown's own input is not used by the fit: any allowed value does, its low bound.
    for column, name in fit.inputs.items():
        inputs[column] = fit.unknowns[name][0]
    velocities: dict[str, Any] = {
        key: chunk.measured[key] for name in measures.fields for key in (name, f"{name}_error")
    }
    if kept.size < rows:
        inputs, velocities = _only(inputs, chunk.ok, rows), _only(velocities, chunk.ok, rows)
    results: dict[str, np.ndarray] = {}
    if not kept.size:
        for column in fit.outputs.values():
            results[column] = results[f"{column}_error"] = np.full(rows, np.nan)
        results["misfit"] = np.full(rows, np.nan)
        for name in ("converged", "iterations", "flags"):
            results[name] = np.zeros(rows, dtype=np.int64)
        return results
    mineral, fluid = _records(inputs)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zelvix.ZelvixWarning)
        try:
            found = zelvix.invert(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                unknowns=fit.unknowns,
                start=fit.starts,
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                max_iterations=fit.max_iterations,
                **velocities,
            )
        except ValueError as error:
            raise LogError(f"{source.path}: rows from {source.where(offset)}: {error}") from None
    for warning in caught:
        log.add(warning.message, lambda row: source.where(offset + int(kept[row])))
    for name, column in fit.outputs.items():
        results[column] = _spread(np.broadcast_to(found.estimates[name], kept.shape), chunk.ok, rows)
        results[f"{column}_error"] = _spread(np.broadcast_to(found.errors[name], kept.shape), chunk.ok, rows)
    results["misfit"] = _spread(np.broadcast_to(found.misfit, kept.shape), chunk.ok, rows)
    for name in ("converged", "iterations", "flags"):
        results[name] = _spread(np.broadcast_to(getattr(found, name), kept.shape), chunk.ok, rows, np.int64)
    return results


# ---------------------------------------------------------------------------------------------
# Results


@dataclass(frozen=True)
class Added:
    """The columns a command adds: their names in the output, units and descriptions, and the
    unit each is converted into."""

    names: dict[str, str]  # result -> its name in OUTPUT
    units: dict[str, str]  # result -> the unit written
    descriptions: dict[str, str]
    convert: dict[str, Unit]  # result -> the unit it is converted into from SI (--unit)


def _added(args: argparse.Namespace, settings: Settings, fit: FitSettings | None) -> Added:
    columns = dict(OUTPUTS) if fit is None else fit.columns()
    asked = settings.units if fit is None else fit.units
    convert: dict[str, Unit] = {}
    for name, (_, unit) in asked.items():
        convert[name] = unit
        if fit is not None:
            convert[f"{name}_error"] = unit
    las = args.output.suffix.lower() == ".las"
    names = {name: (settings.prefix + name).upper() if las else settings.prefix + name for name in columns}
    units = {name: asked[name][0] if name in asked else unit for name, (unit, _) in columns.items()}
    for name in convert:
        units[name] = asked[name.removesuffix("_error")][0]
    return Added(
        names=names,
        units=units,
        descriptions={name: description for name, (_, description) in columns.items()},
        convert=convert,
    )


def _in_unit(values: np.ndarray, unit: Unit, error: bool) -> np.ndarray:
    """SI results in the unit asked for: a velocity as a slowness is its reciprocal; a standard
    error takes the factor alone."""
    if unit.kind == "slowness":
        with np.errstate(divide="ignore"):
            return np.asarray(1.0 / (values * unit.factor))
    if error:
        return np.asarray(values / unit.factor)
    return np.asarray(unit.from_si(values))


def _check_names(source: Source, added: Added, output_las: bool) -> None:
    """Refuse a result named like an input column: a CSV reader would see two columns of one
    name, and a LAS reader, which ignores case, two curves."""
    fold = output_las or source.header is not None
    taken = {name.casefold() if fold else name: name for name in source.names}
    for result in added.names.values():
        clash = taken.get(result.casefold() if fold else result)
        if clash is not None:
            raise LogError(
                f"{source.path}: {source.what} {clash} has the name of a result that the output adds ({result}); "
                "rename it or give the results a prefix with --prefix TEXT"
            )


def _described(name: str) -> tuple[str, str]:
    """The SI unit and the description of a column read as `name`: an input, a measured column, a
    reservoir condition or a preset's share."""
    if name in COLUMN_UNITS:
        return COLUMN_UNITS[name]
    if name in CONDITIONS:
        return CONDITIONS[name][1], CONDITIONS[name][2]
    return "v/v", name


def _layout(source: Source, plan_columns: dict[int, str], added: Added, args: argparse.Namespace) -> Layout:
    """What OUTPUT holds besides its rows: names, units and descriptions of every column."""
    units: list[str | None] = []
    descriptions: list[str] = []
    for index, _ in enumerate(source.names):
        unit = (source.units[index] if index < len(source.units) else "") or None
        description = source.descriptions[index] if index < len(source.descriptions) else ""
        if index in plan_columns and not unit:
            unit = _described(plan_columns[index])[0]  # a column without a unit is SI
        if index in plan_columns and source.header is None and not description:
            description = _described(plan_columns[index])[1]
        units.append(unit)
        descriptions.append(description)
    return Layout(
        names=[*source.names, *added.names.values()],
        units=[*units, *(added.units[name] for name in added.names)],
        descriptions=[*descriptions, *(added.descriptions[name] for name in added.names)],
        header=source.header,
        null=source.null,
        delimiter=source.delimiter if args.input.suffix.lower() == ".csv" else ",",
        units_row=source.units_row or bool(added.convert),
        numbers_from_text=args.input.suffix.lower() == ".csv",
        group_rows=args.chunk_size,
    )


def _write(sink: Sink, chunk: Chunk, results: dict[str, np.ndarray], added: Added) -> None:
    """Hand a chunk and its results, in the units asked for, to the sink; empty rows as nulls."""
    import pyarrow as pa

    empty = None if chunk.ok.all() else ~chunk.ok
    arrays = []
    for name in added.names:
        values = results[name]
        if name in added.convert:
            values = _in_unit(values, added.convert[name], name.endswith("_error") and name not in OUTPUTS)
        arrays.append(values if empty is None else pa.array(values, mask=empty))
    sink.write(chunk.columns, arrays)


class FitCount:
    """The fit flags counted over the file."""

    def __init__(self) -> None:
        self.fits = 0
        self.good = 0
        self.flags = dict.fromkeys(zelvix.FitFlag, 0)
        self.suspect = 0  # at a bound or a poor fit

    def add(self, flags: np.ndarray) -> None:
        self.fits += len(flags)
        self.good += int(np.count_nonzero(flags == 0))
        for flag in self.flags:
            self.flags[flag] += int(np.count_nonzero(flags & flag.value))
        suspect = zelvix.FitFlag.AT_BOUND | zelvix.FitFlag.POOR_FIT
        self.suspect += int(np.count_nonzero(flags & suspect.value))

    def lines(self) -> Iterator[str]:
        counts = ", ".join(f"{count} {flag.name}" for flag, count in self.flags.items())
        yield f"fits of {self.fits} rows: {self.good} good, {counts}"
        if self.suspect * 2 > self.fits:
            yield (
                f"hint: {self.suspect} of the {self.fits} fits are held by a bound or fit poorly: are the measured "
                "velocities in the unit their column says (a slowness read as m/s?), the errors too small, or the "
                "bounds too narrow?"
            )


# ---------------------------------------------------------------------------------------------
# The run


def _require_files(args: argparse.Namespace) -> Any:
    """Import what reading and writing the files needs; tqdm's bar, or None without a bar."""
    kinds = {args.input.suffix.lower(), args.output.suffix.lower()}
    for module in ("pyarrow", "pyarrow.csv", "pyarrow.compute"):
        require(module)
    if ".parquet" in kinds:
        require("pyarrow.parquet")
    if ".las" in kinds:
        require("lasio")
    show = args.progress if args.progress is not None else sys.stderr.isatty()
    return require("tqdm").tqdm if show else None


def _progress_bar(tqdm: Any, source: Source, args: argparse.Namespace) -> Any:
    """tqdm's bar on stderr for the rows of source, or None without one."""
    if not tqdm:
        return None
    return tqdm(
        total=source.total, unit=" rows", unit_scale=True, desc=args.input.name, file=sys.stderr, dynamic_ncols=True
    )


def _run(args: argparse.Namespace, settings: Settings, fit: FitSettings | None, interrupt: Interrupt) -> int:
    tqdm = _require_files(args)
    interrupt.check()
    source = open_source(args.input, delimiter=args.delimiter, units_row=args.units_row)
    try:
        added = _added(args, settings, fit)
        output_las = args.output.suffix.lower() == ".las"
        _check_names(source, added, output_las)
        plan = _plan(source, settings, unknown=list(fit.inputs) if fit else ())
        plan_columns = {
            column.index: column.name
            for column in (*plan.shares.values(), *plan.conditions.values(), *plan.columns.values())
        }
        measures = None
        if fit is not None:
            measures = _measure_plan(source, settings, fit)
            plan_columns.update({column.index: name for name, column in measures.columns.items()})
        if output_las:
            check_mnemonics(source.names, source.path, source.what)
            check_mnemonics(list(added.names.values()), source.path, "result (with --prefix)")
        run = Run(args, settings, fit, source, plan, measures, added, interrupt)
        sink = open_sink(args.output, _layout(source, plan_columns, added, args))
        bar = None
        try:
            # From here on the sink's temporary files go if anything fails, Ctrl-C included.
            bar = _progress_bar(tqdm, source, args)
            run.stream(sink, bar)
            interrupt.settle()  # OUTPUT replaces the old one now: Ctrl-C no longer stops it
            sink.commit()
        except BaseException:
            sink.discard()
            raise
        finally:
            if bar is not None:
                bar.close()
    finally:
        source.close()
    for line in run.lines():
        print(f"zelvix: {line}", file=sys.stderr)
    return 0


@dataclass
class Run:
    """One file through the model or the fit, chunk by chunk, and what is said about it."""

    args: argparse.Namespace
    settings: Settings
    fit: FitSettings | None
    source: Source
    plan: Plan
    measures: MeasurePlan | None
    added: Added
    interrupt: Interrupt

    def __post_init__(self) -> None:
        self.log = WarningLog()
        self.empty = EmptyLog(self.source)
        self.count = FitCount()

    def stream(self, sink: Sink, bar: Any) -> None:
        """Every chunk of the source read, computed and written to the sink."""
        done = 0
        for batch in self.source.batches(self.args.chunk_size):
            self.interrupt.check()
            chunk = _read_chunk(batch, done, self.plan, self.source, sink, self.settings, self.empty, self.measures)
            _derive(chunk, done, self.plan, self.settings.mixture, self.source, self.log)
            if self.fit is None:
                results = _compute(chunk, done, self.settings, self.source, self.log)
            else:
                assert self.measures is not None
                results = _compute_fit(chunk, done, self.measures, self.settings, self.fit, self.source, self.log)
                self.count.add(results["flags"][chunk.ok])
            _write(sink, chunk, results, self.added)
            done += batch.num_rows
            if bar is not None:
                if self.source.total is None:
                    bar.total = self.source.estimate(done)
                bar.update(batch.num_rows)
        if done == 0:
            raise LogError(f"{self.args.input}: no data rows")

    def lines(self) -> Iterator[str]:
        """The lines for stderr: rows given empty results, the model's warnings, the fits."""
        yield from self.empty.lines()
        yield from (f"warning: {line}" for line in self.log.lines())
        if self.fit is not None:
            yield from self.count.lines()

"""Where each input of a run or a fit comes from: a column of the file (and its unit), a
constant, or a mixture of presets."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np

from zelvix._rules import Rule, problem, refusal
from zelvix.cli._columns import CONDITIONS, FLUID_INPUTS, INPUTS, MEASURED
from zelvix.cli._mixture import NEEDS, REST, Mixture
from zelvix.cli._settings import FitSettings, Settings
from zelvix.cli._units import KIND_OF, fits, unit_problem
from zelvix.io.stream import COMMON_NULLS, LogError, Source, Unit, lookup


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

    def problem(self, raw: float, si: float, rule: Rule) -> str:
        """Why a value is out of range, in the file's unit and in SI."""
        text = (
            problem(si, rule)
            if self.unit is None or raw == si
            else f"{raw!r} {self.unit.text} ({si!r}) {refusal(si, rule)}"
        )
        return text + null_hint(raw)


def null_hint(raw: float) -> str:
    """What to say of a value out of range that logs often write for none."""
    if raw not in COMMON_NULLS:
        return ""
    return f": maybe an undeclared null: give --null VALUE (here --null {raw:g})"


def column_of(source: Source, index: int, name: str, kind: str | None = None) -> Column:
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


def input_plan(source: Source, settings: Settings, unknown: Sequence[str] = ()) -> Plan:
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
            columns[name] = column_of(source, index, name)
        elif name in settings.constants:
            constants[name] = settings.constants[name]
        elif name in mixture.derived:
            derived.append(name)
        elif column != name:  # a column named by --map that is not there: never a default
            raise LogError(f"{source.path}: no {source.what} {column} (--map {name}={column})")
        elif name in ("connected", "aligned", "angle"):
            constants[name] = 0.0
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
        shares[phase.preset] = column_of(source, index, share_name(phase.preset), "fraction")
    conditions: dict[str, Column] = {}
    for name, column in mixture.condition_columns.items():
        index = source.find(column)
        if index is None:
            raise LogError(f"{source.path}: no {source.what} {column} (--map {name}={column})")
        conditions[name] = column_of(source, index, name, CONDITIONS[name][0])
    return shares, conditions


@dataclass(frozen=True)
class MeasurePlan:
    """Where the velocities of a fit and their errors come from for one file."""

    fields: list[str]  # the velocities fitted
    columns: dict[str, Column]  # velocity or velocity_error -> its column
    constants: dict[str, tuple[float, bool]]  # velocity_error -> (value for every row, a slowness?)


def measure_plan(source: Source, settings: Settings, fit: FitSettings) -> MeasurePlan:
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
            columns[key] = column_of(source, index, key)
    return MeasurePlan(fields=fields, columns=columns, constants=constants)

"""Running the ``zelvix`` command: the options parsed, the file streamed chunk by chunk through
the model or the fit on every row that has its inputs and written through :mod:`zelvix.io`, and
what is said on stderr; ``zelvix synthetic`` handed to its own module."""

from __future__ import annotations

import argparse
import functools
import sys
import warnings
from collections.abc import Callable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

import zelvix
from zelvix._checkpoints import checkpoint
from zelvix.cli._cells import Chunk, read_chunk
from zelvix.cli._columns import OUTPUTS
from zelvix.cli._interrupt import Interrupt
from zelvix.cli._mixture import NEEDS, OIL_DEFAULTS, Mixture
from zelvix.cli._options import make_parser
from zelvix.cli._output import Added, added_columns, check_names, output_layout, write_chunk
from zelvix.cli._plan import MeasurePlan, Plan, input_plan, measure_plan
from zelvix.cli._reading import arrow_reading, require_formats
from zelvix.cli._report import EmptyLog, FitCount, WarningLog
from zelvix.cli._settings import FitSettings, Settings, read_fit_settings, read_settings
from zelvix.cli._synthetic import run_synthetic
from zelvix.cli._synthetic_options import read_synthetic_settings
from zelvix.io.stream import (
    LogError,
    Sink,
    Source,
    check_mnemonics,
    mnemonics,
    open_sink,
    open_source,
    require,
)


def command(argv: Sequence[str] | None, interrupt: Interrupt) -> int:
    """Parse the options and run the command; the exit status (see :func:`zelvix.cli.main`)."""
    parser = make_parser()
    job: Callable[[], int]
    try:
        args = parser.parse_args(argv)
        if args.command == "synthetic":
            job = functools.partial(run_synthetic, args, read_synthetic_settings(args, parser), interrupt)
        else:
            settings = read_settings(args, parser)
            fit = read_fit_settings(args, parser, settings) if args.command == "invert" else None
            job = functools.partial(_run, args, settings, fit, interrupt)
    except SystemExit as done:  # --help, --version and usage errors
        interrupt.check()
        return done.code if isinstance(done.code, int) else 0 if done.code is None else 2
    try:
        return job()
    except LogError as error:
        interrupt.check()  # an error that a swallowed Ctrl-C caused is an interruption
        message = " ".join(str(error).split("\n"))
        print(f"zelvix: error: {message}", file=sys.stderr)
        return 1


# ---------------------------------------------------------------------------------------------
# The model or the fit of a chunk


def _records(inputs: dict[str, Any]) -> tuple[zelvix.Mineral, zelvix.Fluid]:
    mineral = zelvix.Mineral(
        bulk_modulus=inputs["mineral_bulk_modulus"],
        shear_modulus=inputs["mineral_shear_modulus"],
        density=inputs["mineral_density"],
    )
    fluid = zelvix.Fluid(
        bulk_modulus=inputs["fluid_bulk_modulus"], density=inputs["fluid_density"], viscosity=inputs["viscosity"]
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
        checkpoint("engine.before")
        try:
            result = zelvix.model(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                permeability=inputs["permeability"],
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                outputs=list(OUTPUTS),
            )
        except ValueError as error:  # the checks above should have caught it first
            raise LogError(f"{source.path}: rows from {source.where(offset)}: {error}") from None
        checkpoint("engine.after")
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
        checkpoint("engine.before")
        try:
            found = zelvix.invert(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                unknowns=fit.unknowns,
                permeability=inputs["permeability"],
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
        checkpoint("engine.after")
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
# The run


def _require_files(args: argparse.Namespace) -> Any:
    """Import what reading and writing the files needs; tqdm's bar, or None without a bar."""
    require_formats(args.input, args.output)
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
    with arrow_reading():
        return _run_file(args, settings, fit, interrupt, tqdm)


def _run_file(
    args: argparse.Namespace, settings: Settings, fit: FitSettings | None, interrupt: Interrupt, tqdm: Any
) -> int:
    interrupt.check()
    source = open_source(
        args.input, delimiter=args.delimiter, units_row=args.units_row, nulls=settings.nulls, units=settings.unit_of
    )
    try:
        added = added_columns(args, settings, fit)
        output_las = args.output.suffix.lower() == ".las"
        check_names(source, added, output_las)
        plan = input_plan(source, settings, unknown=list(fit.inputs) if fit else ())
        plan_columns = {
            column.index: column.name
            for column in (*plan.shares.values(), *plan.conditions.values(), *plan.columns.values())
        }
        measures = None
        if fit is not None:
            measures = measure_plan(source, settings, fit)
            plan_columns.update({column.index: name for name, column in measures.columns.items()})
        if output_las:
            check_mnemonics(mnemonics(source.names), source.path, source.what)
            check_mnemonics(list(added.names.values()), source.path, "result (with --prefix)")
        run = Run(args, settings, fit, source, plan, measures, added, interrupt)
        layout = output_layout(source, plan_columns, added, args)
        sink: Sink | None = None
        bar = None
        try:
            # The sink's temporary files go if anything fails, Ctrl-C included.  Ctrl-C while
            # they are made waits until `sink` holds them, so that nothing is left behind.
            interrupt.hold()
            try:
                sink = open_sink(args.output, layout)
            finally:
                interrupt.release()
            bar = _progress_bar(tqdm, source, args)
            run.stream(sink, bar)
            interrupt.settle()  # OUTPUT replaces the old one now: Ctrl-C no longer stops it
            sink.commit()
        except BaseException:
            if sink is not None:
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
            checkpoint("chunk")
            self.interrupt.check()
            chunk = read_chunk(batch, done, self.plan, self.source, sink, self.settings, self.empty, self.measures)
            _derive(chunk, done, self.plan, self.settings.mixture, self.source, self.log)
            if self.fit is None:
                results = _compute(chunk, done, self.settings, self.source, self.log)
            else:
                assert self.measures is not None
                results = _compute_fit(chunk, done, self.measures, self.settings, self.fit, self.source, self.log)
                self.count.add(results["flags"][chunk.ok])
            write_chunk(sink, chunk, results, self.added)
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
        yield from (f"warning: {note}" for note in self.source.notes)
        yield from (f"warning: {line}" for line in self.log.lines())
        if self.fit is not None:
            yield from self.count.lines()

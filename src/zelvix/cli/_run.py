"""Running the ``zelvix`` command: the options parsed, the file streamed chunk by chunk through
the model or the fit on every row that has its inputs and written through :mod:`zelvix.io`, and
what is said on stderr; ``zelvix synthetic`` handed to its own module."""

from __future__ import annotations

import argparse
import functools
import sys
from collections.abc import Callable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any

from zelvix._checkpoints import checkpoint
from zelvix.cli._cells import read_chunk
from zelvix.cli._cube_options import check_cube_run, is_cube_run
from zelvix.cli._interrupt import Interrupt
from zelvix.cli._options import DEFAULT_CHUNK_ROWS, make_parser
from zelvix.cli._output import Added, added_columns, check_names, output_layout, write_chunk
from zelvix.cli._plan import MeasurePlan, Plan, input_plan, measure_plan
from zelvix.cli._reading import arrow_reading, require_formats
from zelvix.cli._report import EmptyLog, FitCount, WarningLog
from zelvix.cli._settings import FitSettings, Settings, read_fit_settings, read_settings
from zelvix.cli._step import compute, compute_fit, derive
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
            cube = is_cube_run(args)
            if cube:
                check_cube_run(args, parser)
            elif len(args.input) > 1:
                parser.error("one INPUT: several are for SEG-Y cubes, one per property")
            else:
                args.input = args.input[0]
                args.chunk_size = args.chunk_size or DEFAULT_CHUNK_ROWS
            settings = read_settings(args, parser)
            fit = read_fit_settings(args, parser, settings) if args.command == "invert" else None
            if cube:
                from zelvix.cli._cube import run_cube

                job = functools.partial(run_cube, args, settings, interrupt)
            else:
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
            derive(chunk, done, self.plan, self.settings.mixture, self.source, self.log)
            if self.fit is None:
                results = compute(chunk, done, self.settings, self.source, self.log)
            else:
                assert self.measures is not None
                results = compute_fit(chunk, done, self.measures, self.settings, self.fit, self.source, self.log)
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

"""What a run or a fit adds to OUTPUT: the names, units and descriptions of its columns, the
results converted into the units asked for, and each chunk written."""

from __future__ import annotations

import argparse
from dataclasses import dataclass

import numpy as np

from zelvix.cli._cells import Chunk
from zelvix.cli._columns import COLUMN_UNITS, CONDITIONS, OUTPUTS, result_name
from zelvix.cli._settings import FitSettings, Settings
from zelvix.io.stream import Layout, LogError, Sink, Source, Unit, mnemonics


@dataclass(frozen=True)
class Added:
    """The columns a command adds: their names in the output, units and descriptions, and the
    unit each is converted into."""

    names: dict[str, str]  # result -> its name in OUTPUT
    units: dict[str, str]  # result -> the unit written
    descriptions: dict[str, str]
    convert: dict[str, Unit]  # result -> the unit it is converted into from SI (--unit)


def added_columns(args: argparse.Namespace, settings: Settings, fit: FitSettings | None) -> Added:
    columns = dict(OUTPUTS) if fit is None else fit.columns()
    asked = settings.units if fit is None else fit.units
    convert: dict[str, Unit] = {}
    for name, (_, unit) in asked.items():
        convert[name] = unit
        if fit is not None:
            convert[f"{name}_error"] = unit
    las = args.output.suffix.lower() == ".las"
    names = {name: result_name(name, settings.prefix, las) for name in columns}
    units = {name: asked[name][0] if name in asked else unit for name, (unit, _) in columns.items()}
    for name in convert:
        units[name] = asked[name.removesuffix("_error")][0]
    return Added(
        names=names,
        units=units,
        descriptions={name: description for name, (_, description) in columns.items()},
        convert=convert,
    )


def in_unit(values: np.ndarray, unit: Unit, error: bool) -> np.ndarray:
    """SI results in the unit asked for: a velocity as a slowness is its reciprocal; a standard
    error takes the factor alone."""
    if unit.kind == "slowness":
        with np.errstate(divide="ignore"):
            return np.asarray(1.0 / (values * unit.factor))
    if error:
        return np.asarray(values / unit.factor)
    return np.asarray(unit.from_si(values))


def check_names(source: Source, added: Added, output_las: bool) -> None:
    """Refuse a result named like an input column: a CSV reader would see two columns of one
    name, and a LAS reader, which ignores case, two curves."""
    fold = output_las or source.header is not None
    written = [*source.names, *mnemonics(source.names)]  # SFLU:1 and SFLU:2 are SFLU in LAS
    taken = {name.casefold() if fold else name: name for name in written}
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


def output_layout(source: Source, plan_columns: dict[int, str], added: Added, args: argparse.Namespace) -> Layout:
    """What OUTPUT holds besides its rows: names, units and descriptions of every column."""
    units: list[str | None] = []
    descriptions: list[str] = []
    for index, _ in enumerate(source.names):
        unit: str | None = source.units[index] if index < len(source.units) else ""
        if not unit:
            unit = "" if index in source.dimensionless else None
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
        # A CSV made from a file with units has its units row (unless --no-units-row).
        units_row=(source.gives_units or bool(added.convert)) and not args.no_units_row,
        numbers_from_text=args.input.suffix.lower() in (".csv", ".las"),
        group_rows=args.chunk_size,
        cells=source.cells,
    )


def write_chunk(sink: Sink, chunk: Chunk, results: dict[str, np.ndarray], added: Added) -> None:
    """Hand a chunk and its results, in the units asked for, to the sink; empty rows as nulls
    (and a result that could not be computed, NaN, too: the sinks write it as one)."""
    import pyarrow as pa

    empty = None if chunk.ok.all() else ~chunk.ok
    arrays = []
    for name in added.names:
        values = results[name]
        if name in added.convert:
            values = in_unit(values, added.convert[name], name.endswith("_error") and name not in OUTPUTS)
        arrays.append(values if empty is None else pa.array(values, mask=empty))
    sink.write(chunk.columns, arrays)

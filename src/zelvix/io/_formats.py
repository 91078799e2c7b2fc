"""The readers and writers by a file's extension."""

from __future__ import annotations

from pathlib import Path

from zelvix.io._errors import LogError
from zelvix.io._numbers import Cells
from zelvix.io._sink import Layout, Sink
from zelvix.io._source import Source

FORMATS = (".csv", ".parquet", ".las")


def check_format(path: Path) -> str:
    """The format of `path` (its extension in lower case), or a LogError naming the formats."""
    kind = path.suffix.lower()
    if kind not in FORMATS:
        raise LogError(f"{path}: unknown format {path.suffix!r}; use {', '.join(FORMATS)}")
    return kind


def open_source(
    path: Path,
    *,
    delimiter: str | None = None,
    units_row: bool | None = False,
    nulls: tuple[tuple[float, ...], tuple[str, ...]] = ((), ()),
    units: dict[str, str] | None = None,
) -> Source:
    """The reader of `path` by its extension.

    Parameters
    ----------
    path : Path
    delimiter : str, optional
        A CSV file's separator; by default the one of ``, ; tab |`` its header line has most of.
    units_row : bool or None
        Whether a CSV file's line after the header holds the units; None: when that line looks
        like units (see zelvix.io._csv).
    nulls : tuple
        Null values besides the file's own: numbers and text (see zelvix.io._numbers.parse_nulls).
    units : dict of str to str, optional
        Column -> its unit, in place of the file's.
    """
    kind = check_format(path)
    numbers, texts = nulls
    source: Source
    if kind == ".csv":
        from zelvix.io._csv import CsvSource

        source = CsvSource(path, delimiter=delimiter, units_row=units_row, nulls=nulls)
    elif kind == ".parquet":
        from zelvix.io._parquet import ParquetSource

        source = ParquetSource(path, Cells(numbers, texts))
    else:
        from zelvix.io._las import LasSource

        source = LasSource(path, nulls=nulls)
    if units:
        try:
            source.override_units(units)
        except BaseException:
            source.close()
            raise
    return source


def open_sink(path: Path, layout: Layout) -> Sink:
    """The writer of `path` by its extension."""
    kind = check_format(path)
    if kind == ".csv":
        from zelvix.io._csv import CsvSink

        return CsvSink(path, layout)
    if kind == ".parquet":
        from zelvix.io._parquet import ParquetSink

        return ParquetSink(path, layout)
    from zelvix.io._las_sink import LasSink

    return LasSink(path, layout)

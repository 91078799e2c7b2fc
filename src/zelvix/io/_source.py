"""What every log reader has: column names and units, record batches, places for messages."""

from __future__ import annotations

from collections.abc import Iterator
from pathlib import Path
from typing import Any

# The NULL value of a LAS file that does not come with its own (the usual LAS 2.0 one).
LAS_NULL = -999.25

FORMATS = (".csv", ".parquet", ".las")


class LogError(ValueError):
    """A log file that cannot be read or written, with one line naming the file and the place."""


class Source:
    """An input file read chunk by chunk as Arrow record batches.

    Attributes
    ----------
    path : Path
    names : list of str
        The column names, in order.
    units : list of str
        Each column's unit as the file wrote it, "" where it gives none.
    descriptions : list of str
        Each column's description (LAS), "" where there is none.
    header : dict or None
        A LAS file's header sections, as plain lists, for writing them back.
    what : str
        What the format calls a column ("column", or "curve" in LAS).
    total : int or None
        The number of rows, when known before reading them.
    """

    what = "column"
    fold_case = False  # whether names match ignoring case
    total: int | None = None
    header: dict[str, Any] | None = None
    null = LAS_NULL
    delimiter = ","
    units_row = False  # whether a CSV file has a units row
    unit_like = False  # whether a CSV file read without one has units in its first data row
    dimensionless: frozenset[int] | set[int] = frozenset()  # columns whose unit is stated empty

    def __init__(self, path: Path) -> None:
        self.path = path
        self.names: list[str] = []
        self.units: list[str] = []
        self.descriptions: list[str] = []

    def batches(self, rows: int) -> Iterator[Any]:
        """Record batches of at most `rows` rows, in file order."""
        raise NotImplementedError

    def place(self, row: int) -> str:
        """Data row `row` (from 0) as a message names it: a line, a row, a depth."""
        raise NotImplementedError

    def where(self, row: int) -> str:
        """The file and the place of data row `row` (from 0) for a message."""
        return f"{self.path} {self.place(row)}"

    def estimate(self, rows_done: int) -> int | None:
        """The expected number of rows, from what has been read."""
        return self.total

    def find(self, column: str) -> int | None:
        """Index of the column named `column`, or None."""
        for index, name in enumerate(self.names):
            if name == column:
                return index
        if self.fold_case:
            folded = [i for i, name in enumerate(self.names) if name.casefold() == column.casefold()]
            if len(folded) == 1:
                return folded[0]
        return None

    def close(self) -> None:
        """Release the file."""


def open_check(path: Path, action: Any) -> Any:
    """action(), with an error of the operating system as a LogError naming the file."""
    try:
        return action()
    except OSError as error:
        raise LogError(f"{path}: {error.strerror or error}") from None


def require(module: str) -> Any:
    """Import an optional package of the files extra, or say how to install it."""
    import importlib

    try:
        return importlib.import_module(module)
    except ImportError:
        package = module.partition(".")[0]
        raise LogError(f"zelvix needs {package} to read and write files: pip install 'zelvix[files]'") from None


def open_source(path: Path, *, delimiter: str | None = None, units_row: bool | None = False) -> Source:
    """The reader of `path` by its extension.

    Parameters
    ----------
    path : Path
    delimiter : str, optional
        A CSV file's separator; by default the one of ``, ; tab |`` its header line has most of.
    units_row : bool or None
        Whether a CSV file's line after the header holds the units; None: when that line has no
        number and names at least one unit.
    """
    kind = path.suffix.lower()
    if kind == ".csv":
        from zelvix.io._csv import CsvSource

        return CsvSource(path, delimiter=delimiter, units_row=units_row)
    if kind == ".parquet":
        from zelvix.io._parquet import ParquetSource

        return ParquetSource(path)
    if kind == ".las":
        from zelvix.io._las import LasSource

        return LasSource(path)
    raise LogError(f"{path}: unknown format {path.suffix!r}; use {', '.join(FORMATS)}")

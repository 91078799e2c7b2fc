"""What every log reader has: column names and units, record batches, places for messages."""

from __future__ import annotations

from collections.abc import Callable, Iterator
from pathlib import Path
from typing import Any

from zelvix.io._errors import LogError, open_check
from zelvix.io._names import NUMBERED
from zelvix.io._numbers import PLAIN, Cells
from zelvix.io._units import lookup

# The NULL value of a LAS file that does not come with its own (the usual LAS 2.0 one).
LAS_NULL = -999.25


class Source:
    """An input file read chunk by chunk as Arrow record batches.

    Attributes
    ----------
    path : Path
    names : list of str
        The column names, in order; a name the file gives several columns is numbered,
        ``NAME:1``, ``NAME:2``, ... (as lasio numbers LAS curves).
    units : list of str
        Each column's unit as the file wrote it (or as the reader was told), "" where it
        gives none.
    descriptions : list of str
        Each column's description (LAS), "" where there is none.
    header : dict or None
        A LAS file's header sections, as plain lists, for writing them back.
    what : str
        What the format calls a column ("column", or "curve" in LAS).
    total : int or None
        The number of rows, when known before reading them.
    cells : Cells
        How the file's cells read as numbers (null values, the decimal mark).
    notes : list of str
        What was read but may not be what the file's writer meant, for a warning (filled as the
        rows are read).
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

    def __init__(self, path: Path, cells: Cells = PLAIN) -> None:
        self.path = path
        self.cells = cells
        self.names: list[str] = []
        self.units: list[str] = []
        self.descriptions: list[str] = []
        self.notes: list[str] = []

    @property
    def gives_units(self) -> bool:
        """Whether the file says the unit of at least one column."""
        return any(self.units) or bool(self.dimensionless)

    def batches(self, rows: int) -> Iterator[Any]:
        """Record batches of at most `rows` rows, in file order."""
        raise NotImplementedError

    def place(self, row: int) -> str:
        """Data row `row` (from 0) as a message names it: the line of the file (with the depth
        in LAS), or the row of a Parquet file.

        Valid for the rows of the batch read last and those before it in the same block; a
        message about a row is made while its batch is at hand.
        """
        raise NotImplementedError

    def where(self, row: int) -> str:
        """The file and the place of data row `row` (from 0) for a message."""
        return f"{self.path} {self.place(row)}"

    def estimate(self, rows_done: int) -> int | None:
        """The expected number of rows, from what has been read."""
        return self.total

    def find(self, column: str) -> int | None:
        """Index of the column named `column`, or None.

        A name the file gives several columns is refused: they are ``NAME:1``, ``NAME:2``, ...
        """
        for index, name in enumerate(self.names):
            if name == column:
                return index
        if self.fold_case:
            folded = [i for i, name in enumerate(self.names) if name.casefold() == column.casefold()]
            if len(folded) == 1:
                return folded[0]
        numbered = [
            name
            for name in self.names
            if (match := NUMBERED.fullmatch(name))
            and (match.group(1) == column or (self.fold_case and match.group(1).casefold() == column.casefold()))
        ]
        if len(numbered) > 1:
            raise LogError(
                f"{self.path}: {len(numbered)} {self.what}s are named {column}: say which with its number, "
                f"{', '.join(numbered)}"
            )
        return None

    def override_units(self, units: dict[str, str]) -> None:
        """Take the unit of the columns in `units` (column -> unit) to be the one given, not the
        file's; every unit must be one of the table."""
        for column, text in units.items():
            index = self.find(column)
            if index is None:
                raise LogError(f"{self.path}: no {self.what} {column} to give the unit {text}")
            if lookup(text) is None:
                raise LogError(f"{self.path}: {self.what} {column}: {text!r} is not a unit zelvix knows")
            self.units[index] = text
            if isinstance(self.dimensionless, set):
                self.dimensionless.discard(index)

    def close(self) -> None:
        """Release the file."""


class TextSource(Source):
    """A file read as text in blocks of lines (CSV, LAS): the file open while the source lives,
    and the number of rows estimated from the share of the file read."""

    _text: Any  # the zelvix.io._text.TextBytes the rows are read through, set by `start`

    def _open(self, start: Callable[[], None]) -> None:
        """Open the file and read what comes before the rows with `start`; the file is closed
        again if that fails."""
        path = self.path
        self._size = open_check(path, lambda: path.stat().st_size)
        self._raw = open_check(path, lambda: open(path, "rb"))  # noqa: SIM115 (open while the source lives; closed by close())
        try:
            open_check(path, start)
        except BaseException:
            self._raw.close()
            raise

    def estimate(self, rows_done: int) -> int | None:
        read = self._text.raw_read
        return max(rows_done, round(rows_done * self._size / read)) if read else None

    def close(self) -> None:
        self._raw.close()

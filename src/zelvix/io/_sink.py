"""What every log writer has: a temporary file beside the output, renamed when complete."""

from __future__ import annotations

import os
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix.io._errors import LogError
from zelvix.io._numbers import PLAIN, Cells
from zelvix.io._source import LAS_NULL


def temporary(path: Path, suffix: str) -> Path:
    """A new empty file beside path, so that a rename to path stays on one file system."""
    descriptor, name = tempfile.mkstemp(prefix=f".{path.name}.", suffix=suffix, dir=path.parent)
    os.close(descriptor)
    checkpoint("temporary")
    return Path(name)


def write_error(path: Path, error: Exception) -> LogError:
    return LogError(f"{path}: cannot write: {error}")


@dataclass
class Layout:
    """What an output holds besides its rows.

    Attributes
    ----------
    names, units, descriptions : list of str
        Every column of the output, in order: the columns passed through first, then those added.
        A unit of None is not known (written as no unit), "" is dimensionless.  A LAS output
        writes the duplicates ``NAME:1``, ``NAME:2``, ... of a name as ``NAME`` each.
    header : dict, optional
        LAS header sections to write back (see zelvix.io._las).
    null : float
        The NULL value of a LAS output.
    delimiter : str
        A CSV output's separator.
    units_row : bool
        Whether a CSV output has a line of units under its header.
    numbers_from_text : bool
        Whether text columns that hold numbers become float64 columns in Parquet (CSV or LAS
        input).
    cells : Cells
        How the input's cells read as numbers, for the columns a format turns into numbers.
    group_rows : int
        Rows per Parquet row group.
    """

    names: list[str]
    units: list[str | None]
    descriptions: list[str]
    header: dict[str, Any] | None = None
    null: float = LAS_NULL
    delimiter: str = ","
    units_row: bool = False
    numbers_from_text: bool = False
    group_rows: int = 65536
    cells: Cells = PLAIN


class Sink:
    """An output file written under a temporary name beside it, renamed when complete.

    Subclasses turn the columns passed through of a chunk into what their format holds
    (:meth:`prepare`) and append a chunk (:meth:`write`).
    """

    def __init__(self, path: Path, layout: Layout) -> None:
        self.path = path
        self.layout = layout
        try:
            self.temporary = temporary(path, ".part")
        except OSError as error:
            raise LogError(f"{path}: cannot write: {error.strerror or error}") from None

    def prepare(
        self, columns: list[Any], values: dict[int, np.ndarray]
    ) -> tuple[list[Any], tuple[int, int, str] | None]:
        """The chunk's columns passed through as this format writes them, or the first cell it
        cannot hold.

        `values` has the float64 values, as the file wrote them, of the columns already read as
        numbers, by column index.  An error is (row, column index, problem).
        """
        return columns, None

    def write(self, columns: list[Any], added: list[Any]) -> None:
        """Append a chunk: the columns passed through (from :meth:`prepare`), then the added
        ones (float64 or int64 arrays, Arrow arrays where a value is null)."""
        raise NotImplementedError

    def finish(self) -> None:
        """Complete the temporary file (footer, header)."""

    def discard(self) -> None:
        """Close and remove what was written."""
        self.temporary.unlink(missing_ok=True)

    def commit(self) -> None:
        """Complete the file and put it in place of OUTPUT."""
        checkpoint("commit")
        self.finish()
        put_in_place(self.temporary, self.path)


def put_in_place(written: Path, path: Path) -> None:
    """Put the complete file `written` (from :func:`temporary`) in place of `path`, with the mode
    of the file it replaces, or the one a new file would have."""
    try:
        mode = path.stat().st_mode & 0o7777  # keep the mode of the file replaced
    except OSError:
        umask = os.umask(0)
        os.umask(umask)
        mode = 0o666 & ~umask  # mkstemp made it 0600; give it what open() would have
    try:
        os.chmod(written, mode)
        os.replace(written, path)
    except OSError as error:
        raise LogError(f"{path}: cannot write: {error.strerror or error}") from None


def arrow(values: Any) -> Any:
    """values as an Arrow array (an Arrow array as it is), NaN as null: a result that could not
    be computed is an empty cell in CSV and a null in Parquet, never the text "nan"."""
    import pyarrow as pa

    return values if isinstance(values, (pa.Array, pa.ChunkedArray)) else pa.array(values, from_pandas=True)

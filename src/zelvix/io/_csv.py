"""CSV logs: a header line, an optional line of units, then one row per line, streamed in blocks
of whole lines parsed by Arrow."""

from __future__ import annotations

import bisect
import contextlib
import csv
import io
import itertools
import re
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix.io._errors import LogError, read_check
from zelvix.io._names import unique
from zelvix.io._numbers import Cells
from zelvix.io._sink import Layout, Sink, arrow, write_error
from zelvix.io._source import TextSource
from zelvix.io._text import TextBytes, line_blocks
from zelvix.io._units import lookup

# A CSV file is read, and parsed by Arrow, in blocks of whole lines of about this many bytes.
CSV_BLOCK_BYTES = 1 << 20

# The separators told apart from the header line, the first winning a tie.
DELIMITERS = (",", ";", "\t", "|")


class CsvLines:
    """The lines of a CSV file in blocks of whole lines, without '#' comment lines and blank lines.

    Arrow's CSV reader has no comment character, so the lines are filtered here; the numbers
    of the dropped lines map a kept line back to its line in the file.  Most blocks have no
    line to drop and pass through without being split.
    """

    def __init__(self, text: TextBytes) -> None:
        self._text = text
        self._lines = 0  # lines of the file seen so far
        # For each dropped line, in order, its number less the lines dropped before it: one
        # more than the kept lines before it, so that a bisection maps a kept line to its line.
        self._before: list[int] = []

    def __iter__(self) -> Iterator[bytes]:
        """Blocks of kept lines, each line ending with a newline."""
        for block in line_blocks(self._text, CSV_BLOCK_BYTES):
            kept = self._clean(block)
            if kept:
                yield kept

    def line_of(self, kept: int) -> int:
        """Line number in the file of kept line number `kept` (both from 1)."""
        return kept + bisect.bisect_right(self._before, kept)

    def _clean(self, body: bytes) -> bytes:
        if not (body[:1] in (b"#", b"\n", b"\r") or b"\n#" in body or b"\n\n" in body or b"\n\r\n" in body):
            self._lines += body.count(b"\n")
            return body
        kept = []
        for line in body.split(b"\n")[:-1]:
            self._lines += 1
            if line.startswith(b"#") or not line.rstrip(b"\r"):
                self._before.append(self._lines - len(self._before))
            else:
                kept.append(line)
        return b"\n".join(kept) + b"\n" if kept else b""


def detect_delimiter(header: str) -> str:
    """The separator of a header line: the one of ``, ; tab |`` it holds most of (``,`` if none),
    not counting those inside a quoted name ("Porosity, total")."""
    header = re.sub(r'"[^"]*"', "", header)
    counts = [header.count(delimiter) for delimiter in DELIMITERS]
    return DELIMITERS[counts.index(max(counts))]


def _number(cell: str) -> bool:
    try:
        float(cell)
    except ValueError:
        return False
    return True


def looks_like_units(fields: list[str], below: list[str] | None = None) -> bool:
    """Whether a line holds units rather than values: no number, and a unit of the table or a
    cell above a number of the line below (a unit the table does not know, over its values)."""
    cells = [cell.strip() for cell in fields]
    if not any(cells) or any(_number(cell) for cell in cells if cell):
        return False
    if any(lookup(cell) is not None for cell in cells if cell):
        return True
    return below is not None and any(cell and _number(value.strip()) for cell, value in zip(cells, below, strict=False))


def decoded(line: bytes) -> str:
    """A line of the header as text: UTF-8, or else as Windows tools write it (Windows-1252)."""
    try:
        return line.decode("utf-8")
    except UnicodeDecodeError:
        return line.decode("cp1252", "replace")


class CsvSource(TextSource):
    """A CSV file: a header line, then one row per line; '#' lines and blank lines skipped.

    The file is read in blocks of whole lines, each parsed by Arrow from memory, so a file of
    any length streams.  Every column is read as text: the columns pass through to a CSV
    output exactly as they are, and the numbers are converted chunk by chunk, so that a bad
    cell is found with its line.  A header that names a column twice numbers them, ``NAME:1``,
    ``NAME:2``.  In a file whose fields are not separated by commas a number may have a
    decimal comma ("0,25").
    """

    def __init__(
        self,
        path: Path,
        delimiter: str | None = None,
        units_row: bool | None = False,
        nulls: tuple[tuple[float, ...], tuple[str, ...]] = ((), ()),
    ) -> None:
        super().__init__(path)
        self._open(lambda: self._start(delimiter, units_row))
        self.cells = Cells(nulls[0], nulls[1], decimal_comma=self.delimiter != ",", empty_text=True)

    def _start(self, delimiter: str | None, units_row: bool | None) -> None:
        self._text = TextBytes(self._raw)
        self._lines = CsvLines(self._text)
        self._blocks = iter(self._lines)
        self._rest = b""
        header = self._next_line()
        if header is None:
            raise LogError(f"{self.path}: empty file: no header line")
        self._kept = 1  # kept lines handed to the parser, the header included
        where = f"{self.path} line {self._lines.line_of(1)}"
        text = decoded(header)
        self.delimiter = delimiter or detect_delimiter(text)
        self.names = unique(self._fields(text, where, "the header"))
        self.units = [""] * len(self.names)
        self.descriptions = [""] * len(self.names)
        second = self._next_line()
        third = self._next_line() if second is not None else None
        for line in (third, second):
            if line is not None:
                self._rest = line + b"\n" + self._rest
        if second is None:
            if units_row is True:
                raise LogError(f"{self.path}: no units row under the header")
            return
        where = f"{self.path} line {self._lines.line_of(2)}"
        fields = self._fields(decoded(second), where, "the units")
        below = None
        if third is not None:
            with contextlib.suppress(LogError):
                below = self._fields(decoded(third), "", "")
        if units_row is False:
            self.unit_like = looks_like_units(fields, below)
            return
        if units_row is None and not looks_like_units(fields, below):
            return  # a data row
        if len(fields) != len(self.names):
            raise LogError(f"{where}: {len(fields)} units where the header has {len(self.names)} columns")
        self._next_line()
        self.units = [unit.strip() for unit in fields]
        self.units_row = True
        self._kept = 2

    def _next_line(self) -> bytes | None:
        """The next kept line, taken off the blocks not yet parsed."""
        while b"\n" not in self._rest:
            block = next(self._blocks, None)
            if block is None:
                return None
            self._rest += block
        end = self._rest.index(b"\n")
        line, self._rest = self._rest[:end].rstrip(b"\r"), self._rest[end + 1 :]
        return line

    def _fields(self, text: str, where: str, what: str) -> list[str]:
        try:
            return next(csv.reader([text], delimiter=self.delimiter))
        except csv.Error as error:
            raise LogError(f"{where}: cannot read {what}: {error}") from None

    @property
    def gives_units(self) -> bool:
        return self.units_row

    def find(self, column: str) -> int | None:
        # A header written "a, b" names its columns " b": match without the blanks.
        found = super().find(column)
        if found is None:
            stripped = [i for i, name in enumerate(self.names) if name.strip() == column]
            found = stripped[0] if len(stripped) == 1 else None
        return found

    def batches(self, rows: int) -> Iterator[Any]:
        blocks: Iterator[bytes] = self._blocks
        if self._rest:
            blocks = itertools.chain([self._rest], blocks)
            self._rest = b""
        for block in read_check(self.path, blocks):
            table = self._parse(block)
            self._kept += block.count(b"\n")
            for batch in table.combine_chunks().to_batches():
                for start in range(0, batch.num_rows, rows):
                    yield batch.slice(start, rows)

    def _parse(self, block: bytes) -> Any:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        # An in-memory block: Arrow's threads are done with it when read_csv returns.
        def parse(data: bytes) -> Any:
            return pa_csv.read_csv(
                pa.py_buffer(data),
                read_options=pa_csv.ReadOptions(column_names=self.names, block_size=max(len(data), 1 << 20)),
                parse_options=pa_csv.ParseOptions(delimiter=self.delimiter),
                convert_options=pa_csv.ConvertOptions(column_types={name: pa.string() for name in self.names}),
            )

        try:
            return parse(block)
        except pa.ArrowInvalid as error:
            problem = self._parse_error(block, error)
            if problem is None:  # text in an 8-bit encoding (é, °): read as Windows tools write it
                with contextlib.suppress(pa.ArrowInvalid):
                    return parse(block.decode("cp1252", "replace").encode("utf-8"))
                problem = self._parse_error(block, error, decode=False) or str(error)
            raise LogError(problem) from None

    def _parse_error(self, block: bytes, error: Exception, decode: bool = True) -> str | None:
        """The line Arrow could not read, found with the same rules (Arrow's message has no line
        number); None when the only fault is text that is not UTF-8."""
        encoding = False
        for offset, line in enumerate(block.split(b"\n")[:-1], 1):
            where = f"{self.path} line {self._lines.line_of(self._kept + offset)}"
            try:
                text = line.rstrip(b"\r").decode("utf-8")
            except UnicodeDecodeError:
                encoding = True
                text = line.rstrip(b"\r").decode("cp1252", "replace")
            try:
                fields = next(csv.reader([text], delimiter=self.delimiter))
            except csv.Error as problem:
                return f"{where}: cannot read the line: {problem}"
            if len(fields) != len(self.names):
                return f"{where}: {len(fields)} fields where the header has {len(self.names)}"
        if encoding and decode:
            return None
        first = self._lines.line_of(self._kept + 1)
        return f"{self.path}: cannot read the lines from line {first} on: {error}"

    def place(self, row: int) -> str:
        # Kept line 1 is the header, 2 the units row when there is one.
        return f"line {self._lines.line_of(row + 2 + self.units_row)}"


class CsvSink(Sink):
    """CSV through Arrow's writer, which formats a double as the shortest text that reads back
    to the same bits."""

    def __init__(self, path: Path, layout: Layout) -> None:
        super().__init__(path, layout)
        self._file = open(self.temporary, "wb")  # noqa: SIM115 (written chunk by chunk; closed by finish() or discard())
        self._quote = False
        self._special = re.compile(f'[{re.escape(layout.delimiter)}"\r\n]')
        header = io.StringIO()
        writer = csv.writer(header, delimiter=layout.delimiter, lineterminator="\n")
        writer.writerow(layout.names)
        if layout.units_row:
            writer.writerow([unit or "" for unit in layout.units])
        self._file.write(header.getvalue().encode("utf-8"))

    def prepare(
        self, columns: list[Any], values: dict[int, np.ndarray]
    ) -> tuple[list[Any], tuple[int, int, str] | None]:
        import pyarrow as pa
        import pyarrow.compute as pc

        # Quote only chunks whose text needs it, so that plain text passes through unchanged.
        # A column that read as numbers has no delimiter, quote or newline in it.
        self._quote = any(
            index not in values
            and (pa.types.is_string(array.type) or pa.types.is_large_string(array.type))
            and bool(pc.any(pc.match_substring_regex(array, self._special.pattern)).as_py())
            for index, array in enumerate(columns)
        )
        return columns, None

    def write(self, columns: list[Any], added: list[Any]) -> None:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        arrays = [arrow(values) for values in [*columns, *added]]
        batch = pa.RecordBatch.from_arrays(arrays, names=[f"c{i}" for i in range(len(arrays))])
        options = pa_csv.WriteOptions(
            include_header=False,
            delimiter=self.layout.delimiter,
            quoting_style="needed" if self._quote else "none",
        )
        try:
            pa_csv.write_csv(batch, self._file, options)
        except (pa.ArrowException, OSError) as error:
            raise write_error(self.path, error) from None
        checkpoint("write")

    def finish(self) -> None:
        self._file.close()

    def discard(self) -> None:
        self._file.close()
        super().discard()

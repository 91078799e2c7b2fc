"""CSV logs: a header line, an optional line of units, then one row per line, streamed in blocks
of whole lines parsed by Arrow."""

from __future__ import annotations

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
from zelvix.io._sink import Layout, Sink, arrow, write_error
from zelvix.io._source import LogError, Source, open_check
from zelvix.io._units import ALIASES, KEPT, table_key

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

    def __init__(self, raw: Any) -> None:
        self._raw = raw
        self._carry = b""
        self._lines = 0  # lines of the file seen so far
        self._start = True
        self.dropped: list[int] = []  # line numbers (from 1) of the dropped lines, ascending
        self.bytes_read = 0

    def __iter__(self) -> Iterator[bytes]:
        """Blocks of kept lines, each line ending with a newline."""
        while True:
            block = self._raw.read(CSV_BLOCK_BYTES)
            self.bytes_read += len(block)
            if self._start:
                block = block.removeprefix(b"\xef\xbb\xbf")  # a UTF-8 byte order mark
                self._start = False
            if not block:
                if self._carry:
                    kept = self._clean(self._carry + b"\n")
                    self._carry = b""
                    if kept:
                        yield kept
                return
            data = self._carry + block
            cut = data.rfind(b"\n") + 1  # whole lines only; the rest waits for the next block
            self._carry = data[cut:]
            kept = self._clean(data[:cut])
            if kept:
                yield kept

    def line_of(self, kept: int) -> int:
        """Line number in the file of kept line number `kept` (both from 1)."""
        line = kept
        for dropped in self.dropped:
            if dropped > line:
                break
            line += 1
        return line

    def _clean(self, body: bytes) -> bytes:
        if not (body[:1] in (b"#", b"\n", b"\r") or b"\n#" in body or b"\n\n" in body or b"\n\r\n" in body):
            self._lines += body.count(b"\n")
            return body
        kept = []
        for line in body.split(b"\n")[:-1]:
            self._lines += 1
            if line.startswith(b"#") or not line.rstrip(b"\r"):
                self.dropped.append(self._lines)
            else:
                kept.append(line)
        return b"\n".join(kept) + b"\n" if kept else b""


def detect_delimiter(header: str) -> str:
    """The separator of a header line: the one of ``, ; tab |`` it holds most of (``,`` if none),
    not counting those inside a quoted name ("Porosity, total")."""
    header = re.sub(r'"[^"]*"', "", header)
    counts = [header.count(delimiter) for delimiter in DELIMITERS]
    return DELIMITERS[counts.index(max(counts))]


def _looks_like_units(fields: list[str]) -> bool:
    """Whether a line holds units rather than values: no number, and a unit the table knows."""
    cells = [cell.strip() for cell in fields if cell.strip()]
    for cell in cells:
        try:
            float(cell)
        except ValueError:
            continue
        return False
    return any(table_key(cell) in ALIASES or table_key(cell) in KEPT for cell in cells)


class CsvSource(Source):
    """A CSV file: a header line, then one row per line; '#' lines and blank lines skipped.

    The file is read in blocks of whole lines, each parsed by Arrow from memory, so a file of
    any length streams.  Every column is read as text: the columns pass through to a CSV
    output exactly as they are, and the numbers are converted chunk by chunk, so that a bad
    cell is found with its line.
    """

    def __init__(self, path: Path, delimiter: str | None = None, units_row: bool | None = False) -> None:
        super().__init__(path)
        self._size = open_check(path, lambda: path.stat().st_size)
        self._raw = open_check(path, lambda: open(path, "rb"))  # noqa: SIM115 (open while the source lives; closed by close())
        try:
            self._start(delimiter, units_row)
        except BaseException:
            self._raw.close()
            raise

    def _start(self, delimiter: str | None, units_row: bool | None) -> None:
        self._lines = CsvLines(self._raw)
        self._blocks = iter(self._lines)
        self._rest = b""
        header = self._next_line()
        if header is None:
            raise LogError(f"{self.path}: empty file: no header line")
        self._kept = 1  # kept lines handed to the parser, the header included
        where = f"{self.path} line {self._lines.line_of(1)}"
        try:
            text = header.decode("utf-8")
        except UnicodeDecodeError as error:
            raise LogError(f"{where}: cannot read the header: {error}") from None
        self.delimiter = delimiter or detect_delimiter(text)
        self.names = self._fields(text, where, "the header")
        if len(set(self.names)) < len(self.names):
            twice = next(name for name in self.names if self.names.count(name) > 1)
            raise LogError(f"{where}: column {twice} appears twice in the header")
        self.units = [""] * len(self.names)
        self.descriptions = [""] * len(self.names)
        if units_row is not False:
            self._read_units(units_row is True)
        else:
            line = self._next_line()
            if line is not None:
                with contextlib.suppress(LogError, UnicodeDecodeError):
                    self.unit_like = _looks_like_units(self._fields(line.decode("utf-8"), "", ""))
                self._rest = line + b"\n" + self._rest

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

    def _read_units(self, required: bool) -> None:
        where = f"{self.path} line {self._lines.line_of(2)}"
        line = self._next_line()
        if line is None:
            if required:
                raise LogError(f"{self.path}: no units row under the header")
            return
        try:
            fields = self._fields(line.decode("utf-8"), where, "the units")
        except UnicodeDecodeError as error:
            raise LogError(f"{where}: cannot read the units: {error}") from None
        if not required and not _looks_like_units(fields):
            self._rest = line + b"\n" + self._rest  # a data row after all
            return
        if len(fields) != len(self.names):
            raise LogError(f"{where}: {len(fields)} units where the header has {len(self.names)} columns")
        self.units = [unit.strip() for unit in fields]
        self.units_row = True
        self._kept = 2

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
        for block in blocks:
            table = self._parse(block)
            self._kept += block.count(b"\n")
            for batch in table.combine_chunks().to_batches():
                for start in range(0, batch.num_rows, rows):
                    yield batch.slice(start, rows)

    def _parse(self, block: bytes) -> Any:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        # An in-memory block: Arrow's threads are done with it when read_csv returns.
        try:
            table = pa_csv.read_csv(
                pa.py_buffer(block),
                read_options=pa_csv.ReadOptions(column_names=self.names, block_size=max(len(block), 1 << 20)),
                parse_options=pa_csv.ParseOptions(delimiter=self.delimiter),
                convert_options=pa_csv.ConvertOptions(column_types={name: pa.string() for name in self.names}),
            )
        except pa.ArrowInvalid as error:
            raise LogError(self._parse_error(block, error)) from None
        return table

    def _parse_error(self, block: bytes, error: Exception) -> str:
        # Arrow's message has no line number: find the line in the block with the same rules.
        for offset, line in enumerate(block.split(b"\n")[:-1], 1):
            where = f"{self.path} line {self._lines.line_of(self._kept + offset)}"
            try:
                fields = next(csv.reader([line.rstrip(b"\r").decode("utf-8")], delimiter=self.delimiter))
            except (UnicodeDecodeError, csv.Error) as problem:
                return f"{where}: cannot read the line: {problem}"
            if len(fields) != len(self.names):
                return f"{where}: {len(fields)} fields where the header has {len(self.names)}"
        first = self._lines.line_of(self._kept + 1)
        return f"{self.path}: cannot read the lines from line {first} on: {error}"

    def place(self, row: int) -> str:
        # Kept line 1 is the header, 2 the units row when there is one.
        return f"line {self._lines.line_of(row + 2 + self.units_row)}"

    def estimate(self, rows_done: int) -> int | None:
        read = self._lines.bytes_read
        return max(rows_done, round(rows_done * self._size / read)) if read else None

    def close(self) -> None:
        self._raw.close()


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

"""Parquet logs, read in record batches; a column's unit travels in its field metadata
(key "unit"), as zelvix writes it."""

from __future__ import annotations

from collections.abc import Iterator
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix.io._errors import LogError, open_check
from zelvix.io._names import unique
from zelvix.io._numbers import PLAIN, Cells, is_text
from zelvix.io._sink import Layout, Sink, arrow, write_error
from zelvix.io._source import Source


class ParquetSource(Source):
    """A Parquet file, read in record batches.  Two columns of one name are ``NAME:1`` and
    ``NAME:2``."""

    def __init__(self, path: Path, cells: Cells = PLAIN) -> None:
        super().__init__(path, cells)
        import pyarrow.parquet as pq

        open_check(path, path.stat)
        # pyarrow raises OSError, ArrowInvalid, UnicodeDecodeError (a column name that is not
        # UTF-8) and more for a file that is not what it should be: every one is this file's fault.
        try:
            self._file = pq.ParquetFile(path)
            schema = self._file.schema_arrow
            names = list(schema.names)
            metadata = [schema.field(i).metadata or {} for i in range(len(names))]
            self.total = self._file.metadata.num_rows
        except Exception as error:
            raise LogError(f"{path}: cannot read as Parquet: {error}") from None
        self.names = unique(names)
        self.units = [m.get(b"unit", b"").decode("utf-8", "replace") for m in metadata]
        # A unit stated empty: dimensionless, where an empty LAS unit or CSV cell says nothing.
        self.dimensionless = {i for i, m in enumerate(metadata) if m.get(b"unit") == b""}
        self.descriptions = [m.get(b"description", b"").decode("utf-8", "replace") for m in metadata]

    def batches(self, rows: int) -> Iterator[Any]:
        import pyarrow as pa

        try:
            for batch in self._file.iter_batches(batch_size=rows):
                yield pa.RecordBatch.from_arrays(batch.columns, names=self.names)
        except Exception as error:  # as in __init__
            raise LogError(f"{self.path}: cannot read as Parquet: {error}") from None

    def place(self, row: int) -> str:
        return f"row {row} (counting from 0)"

    def close(self) -> None:
        self._file.close()


class ParquetSink(Sink):
    """Parquet, in row groups of about the chunk size (CSV blocks give smaller chunks, which
    are gathered).

    A Parquet column has one type, set by the first chunk: a text column of a CSV or LAS input
    that holds numbers there becomes float64, and a later chunk must fit it (numbers for a
    float64 column; numbers of a text column written as text).
    """

    def __init__(self, path: Path, layout: Layout) -> None:
        super().__init__(path, layout)
        self._writer: Any = None  # a pyarrow.parquet.ParquetWriter once the first chunk has its types
        self._numeric: set[int] | None = None  # columns written as numbers
        self._text: set[int] = set()  # columns written as text
        self._pending: list[Any] = []  # tables of the row group being gathered
        self._pending_rows = 0

    def prepare(
        self, columns: list[Any], values: dict[int, np.ndarray]
    ) -> tuple[list[Any], tuple[int, int, str] | None]:
        import pyarrow as pa

        if not self.layout.numbers_from_text:
            return columns, None
        cells = self.layout.cells
        if self._numeric is None:
            self._numeric = {
                index
                for index, array in enumerate(columns)
                if index in values or not is_text(array) or cells.numbers_only(array)
            }
            self._text = set(range(len(columns))) - self._numeric
        prepared = []
        for index, column in enumerate(columns):
            array = column
            if index in values:
                array = pa.array(values[index], from_pandas=True)
            elif index in self._numeric:
                array, error = cells.to_float(column, blank_is_missing=True)
                if error:
                    row, problem = error
                    return [], (
                        row,
                        index,
                        f"{problem}, but the rows above in this column are numbers (a Parquet column holds one type)",
                    )
            elif not is_text(column):
                array = column.cast(pa.string())  # numbers in a column that began with text
            prepared.append(array)
        return prepared, None

    def write(self, columns: list[Any], added: list[Any]) -> None:
        import pyarrow as pa
        import pyarrow.parquet as pq

        arrays = [arrow(values) for values in [*columns, *added]]
        try:
            if self._writer is None:
                fields = [
                    pa.field(name, array.type, metadata=_metadata(unit, description))
                    for name, unit, description, array in zip(
                        self.layout.names, self.layout.units, self.layout.descriptions, arrays, strict=True
                    )
                ]
                table = pa.Table.from_arrays(arrays, schema=pa.schema(fields))
                self._writer = pq.ParquetWriter(self.temporary, table.schema)
            else:
                table = pa.Table.from_arrays(arrays, schema=self._writer.schema)
        except (pa.ArrowException, OSError) as error:
            raise write_error(self.path, error) from None
        if table.num_rows:  # a chunk of no rows (an empty frame) gives the schema alone
            self._pending.append(table)
            self._pending_rows += table.num_rows
        if self._pending_rows >= self.layout.group_rows:
            self._flush()
        checkpoint("write")

    def _flush(self) -> None:
        import pyarrow as pa

        if self._pending:
            try:
                self._writer.write_table(pa.concat_tables(self._pending), row_group_size=self._pending_rows)
            except (pa.ArrowException, OSError) as error:
                raise write_error(self.path, error) from None
            self._pending, self._pending_rows = [], 0

    def finish(self) -> None:
        if self._writer is None:
            self._empty()
            return
        self._flush()
        self._writer.close()

    def _empty(self) -> None:
        """A file of no rows: every column float64, as a column of no values reads."""
        import pyarrow as pa

        self.write([pa.array([], pa.float64()) for _ in self.layout.names], [])
        try:
            self._writer.close()
        except (pa.ArrowException, OSError) as error:
            raise write_error(self.path, error) from None

    def discard(self) -> None:
        if self._writer is not None:
            self._writer.close()
        super().discard()


def _metadata(unit: str | None, description: str) -> dict[bytes, bytes] | None:
    kept = {}
    if unit is not None:
        kept[b"unit"] = unit.encode()
    if description:
        kept[b"description"] = description.encode()
    return kept or None

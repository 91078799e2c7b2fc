"""Parquet logs, read in record batches; a column's unit travels in its field metadata
(key "unit"), as zelvix writes it."""

from __future__ import annotations

from collections.abc import Iterator
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix.io._numbers import numbers_only, to_float
from zelvix.io._sink import Layout, Sink, arrow, write_error
from zelvix.io._source import LogError, Source, open_check


class ParquetSource(Source):
    """A Parquet file, read in record batches."""

    def __init__(self, path: Path) -> None:
        super().__init__(path)
        import pyarrow as pa
        import pyarrow.parquet as pq

        open_check(path, path.stat)
        try:
            self._file = pq.ParquetFile(path)
        except (pa.ArrowException, OSError) as error:
            raise LogError(f"{path}: cannot read as Parquet: {error}") from None
        schema = self._file.schema_arrow
        self.names = list(schema.names)
        metadata = [schema.field(i).metadata or {} for i in range(len(self.names))]
        self.units = [m.get(b"unit", b"").decode("utf-8", "replace") for m in metadata]
        # A unit stated empty: dimensionless, where an empty LAS unit or CSV cell says nothing.
        self.dimensionless = {i for i, m in enumerate(metadata) if m.get(b"unit") == b""}
        self.descriptions = [m.get(b"description", b"").decode("utf-8", "replace") for m in metadata]
        self.total = self._file.metadata.num_rows

    def batches(self, rows: int) -> Iterator[Any]:
        import pyarrow as pa

        try:
            yield from self._file.iter_batches(batch_size=rows)
        except (pa.ArrowException, OSError) as error:
            raise LogError(f"{self.path}: cannot read as Parquet: {error}") from None

    def place(self, row: int) -> str:
        return f"row {row} (counting from 0)"

    def close(self) -> None:
        self._file.close()


class ParquetSink(Sink):
    """Parquet, in row groups of about the chunk size (CSV blocks give smaller chunks, which
    are gathered).  Text columns of a CSV input that hold numbers in the first chunk become
    float64 columns (a Parquet column has one type)."""

    def __init__(self, path: Path, layout: Layout) -> None:
        super().__init__(path, layout)
        self._writer: Any = None  # a pyarrow.parquet.ParquetWriter once the first chunk has its types
        self._numeric: set[int] | None = None  # text columns written as numbers
        self._pending: list[Any] = []  # tables of the row group being gathered
        self._pending_rows = 0

    def prepare(
        self, columns: list[Any], values: dict[int, np.ndarray]
    ) -> tuple[list[Any], tuple[int, int, str] | None]:
        import pyarrow as pa

        if not self.layout.numbers_from_text:
            return columns, None
        if self._numeric is None:
            self._numeric = {
                index for index, array in enumerate(columns) if index not in values and numbers_only(array)
            }
        prepared = []
        for index, column in enumerate(columns):
            array = column
            if index in values:
                array = pa.array(values[index], from_pandas=True)
            elif index in self._numeric:
                array, error = to_float(column, blank_is_missing=True)
                if error:
                    row, problem = error
                    return [], (row, index, f"{problem}, but the rows above in this column are numbers")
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
        if self._writer is not None:
            self._flush()
            self._writer.close()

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

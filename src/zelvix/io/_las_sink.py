"""LAS 2.0 output: the header through lasio, the data section through Arrow."""

from __future__ import annotations

import dataclasses
import shutil
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix.io._errors import LogError
from zelvix.io._las import SECTIONS
from zelvix.io._names import mnemonics
from zelvix.io._numbers import is_text
from zelvix.io._sink import Layout, Sink, temporary, write_error


class LasSink(Sink):
    """LAS 2.0, unwrapped: the first column is the index curve.

    The header needs the first and last depth, so the data go to a second temporary file
    first and are appended to the header at the end.  A curve of numbers is written with every
    digit (the shortest text that reads back to the same double), a missing value as NULL; a
    curve of text (a time of day, a zone name) as it is, in double quotes where it has a blank
    or is empty.  The duplicates ``NAME:1``, ``NAME:2`` of a name are written as ``NAME``.
    """

    def __init__(self, path: Path, layout: Layout) -> None:
        super().__init__(path, layout)
        try:
            self.spool = temporary(path, ".data")
        except OSError as error:
            self.temporary.unlink(missing_ok=True)
            raise LogError(f"{path}: cannot write: {error.strerror or error}") from None
        self._data = open(self.spool, "wb")  # noqa: SIM115 (written chunk by chunk; closed by finish() or discard())
        self._first: Any = None  # the first index value (a number, or the text of a text index)
        self._last: Any = None
        self._step: float | None = None
        self._even = True
        self._rows = 0

    def prepare(
        self, columns: list[Any], values: dict[int, np.ndarray]
    ) -> tuple[list[Any], tuple[int, int, str] | None]:
        # The index curve is never nulled: a depth of 0 stays one where 0 stands for no value.
        index_cells = dataclasses.replace(self.layout.cells, nulls=(), null_texts=())
        prepared = []
        for index, array in enumerate(columns):
            if index in values:
                prepared.append(values[index])
                continue
            cells = index_cells if index == 0 else self.layout.cells
            numbers, _, error = cells.floats(array)
            # A curve that is not numbers is written as text, as it came.
            prepared.append(cells.text(array) if error else numbers)
        return prepared, None

    def write(self, columns: list[Any], added: list[Any]) -> None:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        arrays = [_numbers_or_text(given) for given in [*columns, *added]]
        if arrays and len(arrays[0]):
            self._track(arrays[0])
            try:
                if any(is_text(array) for array in arrays):
                    self._data.write(self._text_lines(arrays))
                else:
                    filled = [pa.array(self._filled(array)) for array in arrays]
                    batch = pa.RecordBatch.from_arrays(filled, names=[f"c{i}" for i in range(len(filled))])
                    options = pa_csv.WriteOptions(include_header=False, delimiter=" ", quoting_style="none")
                    pa_csv.write_csv(batch, self._data, options)
            except (pa.ArrowException, OSError) as error:
                raise write_error(self.path, error) from None
        checkpoint("write")

    def _filled(self, numbers: np.ndarray) -> np.ndarray:
        """Numbers with NULL for a missing value."""
        if numbers.dtype.kind == "f":
            missing = np.isnan(numbers)
            if missing.any():
                return np.where(missing, self.layout.null, numbers)
        return numbers

    def _text_lines(self, arrays: list[Any]) -> bytes:
        """The lines of a chunk with a text curve: each value as text, joined by blanks."""
        import pyarrow as pa
        import pyarrow.compute as pc

        null = pc.cast(pa.array([self.layout.null]), pa.string())[0]
        texts = []
        for array in arrays:
            if is_text(array):
                needs = pc.match_substring_regex(array, r'^$|[\s"]')
                quoted = pc.binary_join_element_wise('"', pc.replace_substring(array, '"', '""'), '"', "")
                text = pc.if_else(needs, quoted, array)
            else:
                numbers = pa.array(array, from_pandas=True)  # NaN as null
                text = pc.cast(numbers, pa.string())
            texts.append(pc.fill_null(text, null))
        lines = pc.binary_join_element_wise(*texts, " ")
        return ("\n".join(lines.to_pylist()) + "\n").encode("utf-8")

    def _track(self, index: Any) -> None:
        # STRT, STOP and STEP of the header: STEP is 0 unless the index is evenly spaced.
        if is_text(index):
            self._first = index[0].as_py() if self._first is None else self._first
            self._last = index[len(index) - 1].as_py()
            self._even = False
            self._rows += len(index)
            return
        if self._first is None:
            self._first = float(index[0])
        steps = np.diff(index if self._last is None else np.concatenate(([self._last], index)))
        if steps.size:
            if self._step is None:
                self._step = float(steps[0])
            self._even = self._even and bool(np.allclose(steps, self._step, rtol=1e-6, atol=0.0))
        self._last = float(index[-1])
        self._rows += len(index)

    def finish(self) -> None:
        import lasio

        self._data.close()
        layout = self.layout
        las = lasio.LASFile()
        header = layout.header or {}
        for section, key in SECTIONS.items():
            if key in header:
                las.sections[section] = lasio.SectionItems(
                    [lasio.HeaderItem(str(m), str(u or ""), v, str(d or "")) for m, u, v, d in header[key]]
                )
        if header.get("other"):
            las.sections["Other"] = str(header["other"])
        for item in ("STRT", "STOP", "STEP"):
            if item not in las.well:
                las.well[item] = lasio.HeaderItem(item, "", 0.0, "")
            if not header:
                las.well[item].unit = layout.units[0] or ""  # the index curve's, not lasio's metres
        las.well["NULL"] = lasio.HeaderItem("NULL", "", layout.null, "NULL VALUE")
        names = mnemonics(layout.names)
        for name, unit, description in zip(names, layout.units, layout.descriptions, strict=True):
            las.append_curve(name, np.empty(0), unit=unit or "", descr=description)
        step = 0.0
        if self._even and self._step is not None and self._rows > 1:
            step = float(f"{(self._last - self._first) / (self._rows - 1):.12g}")
        # A file of no rows keeps the header's STRT and STOP (0 without a header).
        first = self._first if self._rows else las.well["STRT"].value
        last = self._last if self._rows else las.well["STOP"].value
        try:
            with open(self.temporary, "w", encoding="utf-8") as file:
                las.write(file, version=2, wrap=False, STRT=first, STOP=last, STEP=step)
            with open(self.temporary, "ab") as file, open(self.spool, "rb") as data:
                shutil.copyfileobj(data, file)
        except OSError as error:
            raise write_error(self.path, error) from None
        finally:
            self.spool.unlink(missing_ok=True)

    def discard(self) -> None:
        self._data.close()
        self.spool.unlink(missing_ok=True)
        super().discard()


def _numbers_or_text(given: Any) -> Any:
    """A column of a chunk as NumPy numbers (NaN where missing), or as an Arrow text array."""
    import pyarrow as pa

    if isinstance(given, (pa.Array, pa.ChunkedArray)):
        return given if is_text(given) else np.asarray(given.to_numpy(zero_copy_only=False))
    return np.asarray(given)

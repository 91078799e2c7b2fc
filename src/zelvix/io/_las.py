"""LAS logs (2.0 wrapped or not, and 1.2) through lasio.

lasio reads a file whole; it is handed on in chunks like the other formats.  The header
sections are kept as plain lists of [mnemonic, unit, value, description], so that a frame's
attributes can carry them and a writer can put them back.
"""

from __future__ import annotations

import logging
import re
import shutil
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import numpy as np

from zelvix.io._numbers import floats
from zelvix.io._sink import Layout, Sink, temporary, write_error
from zelvix.io._source import LAS_NULL, LogError, Source, open_check, require

# The header sections kept, by lasio's name and the key in Source.header.
SECTIONS = {"Well": "well", "Parameter": "parameter"}


class LasSource(Source):
    """A LAS file through lasio, which reads it whole; it is then handed on in chunks."""

    what = "curve"
    fold_case = True  # LAS mnemonics are usually upper case, the input names lower case

    def __init__(self, path: Path) -> None:
        super().__init__(path)
        lasio = require("lasio")

        open_check(path, lambda: open(path, "rb").close())  # lasio would read a missing path as LAS text
        # lasio logs what it cannot convert ("Could not convert curve #1"); the checks of the
        # values name the cell instead, in the one line an error gets.
        logger = logging.getLogger("lasio")
        level = logger.level
        logger.setLevel(logging.ERROR)
        try:
            las = lasio.read(str(path), mnemonic_case="preserve")
        except Exception as error:  # lasio raises many kinds for a malformed file
            raise LogError(f"{path}: cannot read as LAS: {error}") from None
        finally:
            logger.setLevel(level)
        curves = list(las.curves)
        if not curves:
            raise LogError(f"{path}: no curves")
        self.names = [curve.mnemonic for curve in curves]
        self.units = [curve.unit or "" for curve in curves]
        self.descriptions = [curve.descr or "" for curve in curves]
        self._data = [np.asarray(curve.data) for curve in curves]
        self.total = len(self._data[0])
        self.header = {
            key: [[item.mnemonic, item.unit, item.value, item.descr] for item in las.sections[section]]
            for section, key in SECTIONS.items()
        }
        self.header["other"] = str(las.sections.get("Other", "") or "")
        try:
            self.null = float(las.well["NULL"].value)
        except (KeyError, TypeError, ValueError):
            self.null = LAS_NULL

    def batches(self, rows: int) -> Iterator[Any]:
        import pyarrow as pa

        for start in range(0, len(self._data[0]), rows):
            # lasio gives NULL as NaN: a missing value, like an empty CSV cell.
            arrays = [pa.array(data[start : start + rows], from_pandas=True) for data in self._data]
            yield pa.RecordBatch.from_arrays(arrays, names=self.names)

    def place(self, row: int) -> str:
        depth = self._data[0][row]
        try:
            depth_text = repr(float(depth))
        except (TypeError, ValueError):
            depth_text = repr(depth)
        unit = f" {self.units[0]}" if self.units[0] else ""
        return f"{self.names[0]} {depth_text}{unit}"

    def where(self, row: int) -> str:
        return f"{self.path} at {self.place(row)}"


def check_mnemonics(names: list[str], path: Path, what: str) -> None:
    """Refuse a name that cannot be a LAS mnemonic."""
    bad = [name for name in names if not name or re.search(r"[\s.:]", name)]
    if bad:
        raise LogError(f"{path}: {what} {bad[0]!r} cannot be a LAS mnemonic (it has a blank, '.' or ':')")


class LasSink(Sink):
    """LAS 2.0: the header through lasio, the data section through Arrow's CSV writer.

    The header needs the first and last depth, so the data go to a second temporary file
    first and are appended to the header at the end.  Every curve holds numbers; the first
    column is the index curve.
    """

    def __init__(self, path: Path, layout: Layout) -> None:
        super().__init__(path, layout)
        try:
            self.spool = temporary(path, ".data")
        except OSError as error:
            self.temporary.unlink(missing_ok=True)
            raise LogError(f"{path}: cannot write: {error.strerror or error}") from None
        self._data = open(self.spool, "wb")  # noqa: SIM115 (written chunk by chunk; closed by finish() or discard())
        self._first: float | None = None
        self._last: float | None = None
        self._step: float | None = None
        self._even = True
        self._rows = 0

    def prepare(
        self, columns: list[Any], values: dict[int, np.ndarray]
    ) -> tuple[list[Any], tuple[int, int, str] | None]:
        prepared = []
        for index, array in enumerate(columns):
            if index in values:
                prepared.append(values[index])
                continue
            numbers, _, error = floats(array)
            if error:
                row, problem = error
                return [], (row, index, f"{problem}: a LAS curve holds numbers")
            prepared.append(numbers)
        return prepared, None

    def write(self, columns: list[Any], added: list[Any]) -> None:
        import pyarrow as pa
        import pyarrow.csv as pa_csv

        self._track(np.asarray(columns[0], dtype=np.float64))
        arrays = []
        for given in [*columns, *added]:
            numbers = np.asarray(
                given.to_numpy(zero_copy_only=False) if isinstance(given, (pa.Array, pa.ChunkedArray)) else given
            )
            if numbers.dtype.kind == "f":
                missing = np.isnan(numbers)
                if missing.any():
                    numbers = np.where(missing, self.layout.null, numbers)
            arrays.append(pa.array(numbers))
        batch = pa.RecordBatch.from_arrays(arrays, names=[f"c{i}" for i in range(len(arrays))])
        options = pa_csv.WriteOptions(include_header=False, delimiter=" ", quoting_style="none")
        try:
            pa_csv.write_csv(batch, self._data, options)
        except (pa.ArrowException, OSError) as error:
            raise write_error(self.path, error) from None

    def _track(self, index: np.ndarray) -> None:
        # STRT, STOP and STEP of the header: STEP is 0 unless the index is evenly spaced.
        if not index.size:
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
        for name, unit, description in zip(layout.names, layout.units, layout.descriptions, strict=True):
            las.append_curve(name, np.empty(0), unit=unit or "", descr=description)
        step = 0.0
        if (
            self._even
            and self._step is not None
            and self._first is not None
            and self._last is not None
            and self._rows > 1
        ):
            step = float(f"{(self._last - self._first) / (self._rows - 1):.12g}")
        try:
            with open(self.temporary, "w", encoding="utf-8") as file:
                las.write(file, version=2, wrap=False, STRT=self._first, STOP=self._last, STEP=step)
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

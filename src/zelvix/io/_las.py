"""LAS logs (2.0 wrapped or not, and 1.2): the header through lasio, the data section streamed.

lasio reads a file whole, at about 10^5 values a second; the data section of an unwrapped
file (one line per depth) is read here instead, in blocks of whole lines parsed by NumPy, so
that a log of any length streams at the speed of the other formats.  A wrapped file is read
whole by lasio.  The header sections are kept as plain lists of [mnemonic, unit, value,
description], so that a frame's attributes can carry them and a writer can put them back.
"""

from __future__ import annotations

import bisect
import contextlib
import logging
import re
import shutil
import warnings
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import numpy as np

from zelvix._checkpoints import checkpoint
from zelvix.io._numbers import floats
from zelvix.io._sink import Layout, Sink, temporary, write_error
from zelvix.io._source import LAS_NULL, LogError, Source, open_check, require

# The header sections kept, by lasio's name and the key in Source.header.
SECTIONS = {"Well": "well", "Parameter": "parameter"}

# The data section is read in blocks of whole lines of about this many bytes.
LAS_BLOCK_BYTES = 1 << 20

# The line that starts the data section: "~A", "~ASCII", "~A  DEPTH DT ..." (LAS 1.2).
DATA_LINE = re.compile(rb"^~a", re.IGNORECASE | re.MULTILINE)


def _read_lasio(lasio: Any, text: str, path: Path) -> Any:
    # lasio logs what it cannot convert ("Could not convert curve #1") and that a header-only
    # text has no data; the checks of the values name the cell instead, in the one line an
    # error gets.
    logger = logging.getLogger("lasio")
    level = logger.level
    logger.setLevel(logging.ERROR)
    try:
        return lasio.read(text, mnemonic_case="preserve")
    except Exception as error:  # lasio raises many kinds for a malformed file
        raise LogError(f"{path}: cannot read as LAS: {error}") from None
    finally:
        logger.setLevel(level)


def _header(path: Path) -> tuple[str, int] | None:
    """The text of a LAS file up to its ~A line, and where the data start; None if there is no ~A."""
    with open(path, "rb") as file:
        head = b""
        while True:
            block = file.read(1 << 16)
            head += block
            found = DATA_LINE.search(head)
            if found:
                end = head.find(b"\n", found.start())
                if end < 0 and block:
                    continue
                start = len(head) if end < 0 else end + 1
                # Without its byte-order mark: lasio would not know "\ufeff~VERSION" as a section.
                text = head[: found.start()].removeprefix(b"\xef\xbb\xbf")
                break
            if not block:
                return None
    try:
        return text.decode("utf-8") + "~A\n", start
    except UnicodeDecodeError:
        return text.decode("latin-1") + "~A\n", start


class LasSource(Source):
    """A LAS file: the header through lasio; an unwrapped data section streamed in blocks."""

    what = "curve"
    fold_case = True  # LAS mnemonics are usually upper case, the input names lower case

    def __init__(self, path: Path) -> None:
        super().__init__(path)
        lasio = require("lasio")

        self._size = open_check(path, lambda: path.stat().st_size)
        split = open_check(path, lambda: _header(path))
        las = _read_lasio(lasio, split[0], path) if split is not None else None
        # lasio's get gives a header item holding the default when the file has no WRAP line.
        wrapped = las is not None and str(las.version.get("WRAP", "NO").value).strip().upper().startswith("Y")
        if las is None or wrapped:
            las = _read_lasio(lasio, str(path), path)  # the whole file through lasio
            self._data: list[np.ndarray] | None = [np.asarray(curve.data) for curve in las.curves]
        else:
            self._data = None
            self._start = split[1] if split is not None else 0
        curves = list(las.curves)
        if not curves:
            raise LogError(f"{path}: no curves")
        self.names = [curve.mnemonic for curve in curves]
        self.units = [curve.unit or "" for curve in curves]
        self.descriptions = [curve.descr or "" for curve in curves]
        self.header = {
            key: [[item.mnemonic, item.unit, item.value, item.descr] for item in las.sections[section]]
            for section, key in SECTIONS.items()
        }
        self.header["other"] = str(las.sections.get("Other", "") or "")
        try:
            self.null = float(las.well["NULL"].value)
        except (KeyError, TypeError, ValueError):
            self.null = LAS_NULL
        self._depths: list[np.ndarray] = []  # the index of every row read, block by block
        self._counts: list[int] = [0]  # rows before each block
        self._bytes_read = 0
        if self._data is not None:
            self.total = len(self._data[0])
            self._depths = [self._data[0]]

    def batches(self, rows: int) -> Iterator[Any]:
        import pyarrow as pa

        if self._data is not None:
            for start in range(0, len(self._data[0]), rows):
                # lasio gives NULL as NaN: a missing value, like an empty CSV cell.
                arrays = [pa.array(data[start : start + rows], from_pandas=True) for data in self._data]
                yield pa.RecordBatch.from_arrays(arrays, names=self.names)
            return
        line = 0  # lines of the data section before the block
        with open(self.path, "rb") as file:
            file.seek(self._start)
            carry = b""
            while True:
                block = file.read(LAS_BLOCK_BYTES)
                self._bytes_read += len(block)
                data = carry + block
                cut = data.rfind(b"\n") + 1 if block else len(data)
                carry, data = data[cut:], data[:cut]
                if data.strip():
                    columns = self._parse(data, line)
                    self._depths.append(_depth(columns[0]))
                    self._counts.append(self._counts[-1] + len(columns[0]))
                    arrays = [pa.array(column, from_pandas=True) for column in columns]
                    batch = pa.RecordBatch.from_arrays(arrays, names=self.names)
                    for start in range(0, batch.num_rows, rows):
                        yield batch.slice(start, rows)
                line += data.count(b"\n")
                if not block:
                    return

    def _parse(self, data: bytes, line: int) -> list[Any]:
        """The columns of a block of whole lines: float64 with NaN for NULL, or, where a cell is not
        a number, text (None for NULL) for the checks to name it."""
        n = len(self.names)
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # NumPy warns, and stops, at the first text it cannot read
            try:
                flat = np.fromstring(data, dtype=np.float64, sep=" ")
            except (ValueError, DeprecationWarning):
                flat = None
        lines = [text for text in data.split(b"\n") if text.strip()]
        if flat is not None and flat.size == n * len(lines):
            values = flat.reshape(len(lines), n)
            values[values == self.null] = np.nan
            return list(values.T)
        return self._parse_text(lines, data, line)

    def _parse_text(self, lines: list[bytes], data: bytes, line: int) -> list[Any]:
        n = len(self.names)
        cells = []
        numbers = iter(range(line + 1, line + 1 + data.count(b"\n") + 1))
        for text in data.split(b"\n"):
            number = next(numbers)
            if not text.strip() or text.lstrip().startswith(b"#"):
                continue
            row = text.decode("utf-8", "replace").split()
            if len(row) != n:
                raise LogError(
                    f"{self.path}: line {number} of the data section has {len(row)} values where the curve "
                    f"section has {n} curves"
                )
            cells.append([None if _is(cell, self.null) else cell for cell in row])
        return [list(column) for column in zip(*cells, strict=True)] if cells else [[] for _ in range(n)]

    def place(self, row: int) -> str:
        block = bisect.bisect_right(self._counts, row) - 1
        depth = self._depths[block][row - self._counts[block]]
        try:
            depth_text = repr(float(depth))
        except (TypeError, ValueError):
            depth_text = repr(depth)
        unit = f" {self.units[0]}" if self.units[0] else ""
        return f"{self.names[0]} {depth_text}{unit}"

    def where(self, row: int) -> str:
        return f"{self.path} at {self.place(row)}"

    def estimate(self, rows_done: int) -> int | None:
        if self.total is not None:
            return self.total
        read = self._bytes_read
        return max(rows_done, round(rows_done * (self._size - self._start) / read)) if read else None


def _is(cell: str, null: float) -> bool:
    try:
        return float(cell) == null
    except ValueError:
        return False


def _depth(column: Any) -> np.ndarray:
    """The index curve of a block as numbers, NaN where it is not one, for placing messages."""
    if isinstance(column, np.ndarray):
        return column
    values = np.full(len(column), np.nan)
    for i, cell in enumerate(column):
        with contextlib.suppress(TypeError, ValueError):
            values[i] = float(cell)
    return values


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
        checkpoint("write")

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

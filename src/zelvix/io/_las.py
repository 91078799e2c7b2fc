"""LAS logs (1.2, 2.0 wrapped or not, and the log data set of 3.0): the header through lasio, the
data section streamed.

lasio reads a file whole, at about 10^5 values a second; it reads the header here, and the data
section is read by zelvix.io._las_data in blocks of whole depth steps, so that a log of any
length streams at the speed of the other formats.  The header sections are kept as plain lists
of [mnemonic, unit, value, description], so that a frame's attributes can carry them and a
writer can put them back.
"""

from __future__ import annotations

import bisect
import io
import itertools
import logging
import math
import re
import warnings
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import numpy as np

from zelvix.io._errors import LogError, read_check, require
from zelvix.io._las_data import Block, DataSection
from zelvix.io._numbers import Cells
from zelvix.io._source import LAS_NULL, TextSource
from zelvix.io._text import TextBytes, line_blocks

# The header sections kept, by lasio's name and the key in Source.header.
SECTIONS = {"Well": "well", "Parameter": "parameter"}

# The data section is read in blocks of whole lines of about this many bytes.
LAS_BLOCK_BYTES = 1 << 20

# A header longer than this is no LAS header: the file is refused rather than held in memory.
LONGEST_HEADER = 1 << 26

# The line that starts the data section: "~A", "~ASCII", "~A  DEPTH DT ..." (LAS 1.2), and
# LAS 3.0's "~Log_Data | Log_Definition".
DATA_LINE = re.compile(rb"^[ \t]*~(a(scii)?|log_data)\b", re.IGNORECASE | re.MULTILINE)

# A section of LAS 3.0's other data sets (core, drilling, tops, ...), and any section's first line.
OTHER_DATA = re.compile(r"^[ \t]*~\w*_data\b", re.IGNORECASE)
SECTION_LINE = re.compile(r"^[ \t]*~", re.MULTILINE)


def _decoded(data: bytes) -> str:
    """Header text: UTF-8, or else as Windows tools write it (Windows-1252)."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


def _without_other_data(text: str) -> str:
    """The header without LAS 3.0's other data sections (their values are no header items)."""
    kept: list[str] = []
    skipping = False
    for line in text.splitlines(keepends=True):
        if SECTION_LINE.match(line):
            skipping = bool(OTHER_DATA.match(line))
        if not skipping:
            kept.append(line)
    return "".join(kept)


def _read_header(lasio: Any, text: str, path: Path) -> Any:
    # lasio logs what it cannot convert and warns about headers it finds odd; what matters is
    # checked here, in the one line an error gets.  A header line it cannot read (vendors' files
    # have some) is passed over: a curve lost so shows as data lines of the wrong length.
    logger = logging.getLogger("lasio")
    level = logger.level
    logger.setLevel(logging.ERROR)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            header = io.StringIO(_without_other_data(text) + "~A\n")
            return lasio.read(header, mnemonic_case="preserve", ignore_header_errors=True)
    except Exception as error:  # lasio raises many kinds for a malformed header
        raise LogError(f"{path}: cannot read as LAS: {error}") from None
    finally:
        logger.setLevel(level)


def _item(section: Any, mnemonic: str) -> Any:
    """The value of a header item, or None when the section lacks it (lasio's get would give
    a default item)."""
    for item in section:
        if item.mnemonic.upper() == mnemonic:
            return item.value
    return None


def _number(value: Any) -> float | None:
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    return number if math.isfinite(number) else None


class LasSource(TextSource):
    """A LAS file: the header through lasio; the data section streamed in blocks.

    A message names a depth step by the line of the file where it starts and, while its block
    is at hand, by its index value ("line 1234, DEPT 1501.5 M").
    """

    what = "curve"
    fold_case = True  # LAS mnemonics are usually upper case, the input names lower case

    def __init__(self, path: Path, nulls: tuple[tuple[float, ...], tuple[str, ...]] = ((), ())) -> None:
        super().__init__(path)
        lasio = require("lasio")
        self._open(lambda: self._start(lasio, nulls))

    def _start(self, lasio: Any, nulls: tuple[tuple[float, ...], tuple[str, ...]]) -> None:
        self._text = TextBytes(self._raw)
        text, data, found = self._split(line_blocks(self._text, LAS_BLOCK_BYTES))
        las = _read_header(lasio, text, self.path)
        version = las.sections.get("Version", [])
        self._wrapped = str(_item(version, "WRAP") or "NO").strip().upper().startswith("Y")
        self._comma = str(_item(version, "DLM") or "SPACE").strip().upper() == "COMMA"
        self._null_values(las, nulls)
        curves = list(las.curves)
        if curves:
            self.names = [curve.mnemonic for curve in curves]
            self.units = [curve.unit or "" for curve in curves]
            self.descriptions = [curve.descr or "" for curve in curves]
        elif found:
            # No curve section (a file that starts with its ~A line): lasio's names, by count.
            if self._wrapped:
                raise LogError(f"{self.path}: no curve section: the curves of a wrapped file cannot be counted")
            count, data = self._count_values(data)
            self.names = ["UNKNOWN"] if count == 1 else [f"UNKNOWN:{k}" for k in range(1, count + 1)]
            self.units = [""] * count
            self.descriptions = [""] * count
        if not self.names:
            raise LogError(f"{self.path}: no curves")
        self._data_blocks = data
        self.header = {
            key: [[item.mnemonic, item.unit, item.value, item.descr] for item in las.sections[section]]
            for section, key in SECTIONS.items()
        }
        self.header["other"] = str(las.sections.get("Other", "") or "")
        self._stop = _number(_item(las.well, "STOP"))
        self._stop_unit = next((str(item.unit or "") for item in las.well if item.mnemonic.upper() == "STOP"), "")
        self._step = _number(_item(las.well, "STEP"))
        # Where the depth steps read start in the file, block by block: the first row and the
        # lines; the first rows again for a bisection.
        self._blocks: list[tuple[int, _Lines]] = []
        self._firsts: list[int] = []
        self._current: Block | None = None
        self._rows = 0

    def _split(self, blocks: Iterator[bytes]) -> tuple[str, Iterator[bytes], bool]:
        """The header's text, the blocks of the data section (the first starting after the ~A
        line), and whether there is a data section; sets the line of its first line."""
        taken: list[bytes] = []
        size = 0
        found = None
        for block in blocks:
            match = DATA_LINE.search(block)
            if match:
                found = size + match.start()
                taken.append(block)
                break
            taken.append(block)
            size += len(block)
            if size > LONGEST_HEADER:
                raise LogError(
                    f"{self.path}: cannot read as LAS: no ~A section in its first {LONGEST_HEADER >> 20} MiB"
                )
        head = b"".join(taken)
        text = _decoded(head[:found] if found is not None else head)
        self._first_line = 1
        if found is None:
            if any(OTHER_DATA.match(line) for line in text.splitlines()):
                raise LogError(f"{self.path}: LAS 3.0 data sets other than ~ASCII are not read")
            if not SECTION_LINE.search(text):
                raise LogError(f"{self.path}: cannot read as LAS: no ~ sections")
            return text, iter(()), False
        end = head.index(b"\n", found) + 1
        self._first_line = head[:end].count(b"\n") + 1
        return text, itertools.chain([head[end:]], blocks) if end < len(head) else blocks, True

    def _null_values(self, las: Any, nulls: tuple[tuple[float, ...], tuple[str, ...]]) -> None:
        """The file's NULL and the null values given: numbers, and spellings of text."""
        null = _item(las.well, "NULL")
        numbers, texts = nulls
        if null is None or str(null).strip() == "":
            self.null = LAS_NULL
        elif _number(null) is None:
            self.null, texts = LAS_NULL, (*texts, str(null).strip())  # "NULL. NULL": a spelling
        else:
            self.null = float(null)
        self._nulls = (self.null, *numbers)
        self._null_texts = texts
        self.cells = Cells((), texts)  # the values are nulls once read; text spellings stay for text curves

    def _count_values(self, blocks: Iterator[bytes]) -> tuple[int, Iterator[bytes]]:
        """The values of the first data line (for a file without a curve section), and the
        blocks as they were."""
        taken: list[bytes] = []
        for block in blocks:
            taken.append(block)
            for line in block.split(b"\n"):
                text = line.strip()
                if text and not text.startswith(b"#"):
                    values = text.split(b",") if self._comma else text.split()
                    return len(values), itertools.chain(taken, blocks)
        raise LogError(f"{self.path}: no curves")

    def batches(self, rows: int) -> Iterator[Any]:
        import pyarrow as pa

        data = DataSection(
            self._data_blocks,
            self._first_line,
            len(self.names),
            self._wrapped,
            self._comma,
            self._nulls,
            self._null_texts,
            self.path,
        )
        for block in read_check(self.path, data):
            self._current = block
            self._firsts.append(self._rows)
            self._blocks.append((self._rows, _Lines(block.lines)))
            self._rows += len(block.lines)
            batch = pa.RecordBatch.from_arrays(block.columns, names=self.names)
            for start in range(0, batch.num_rows, rows):
                yield batch.slice(start, rows)
        self._check_stop(data)

    def _check_stop(self, data: DataSection) -> None:
        """A note when the last index value is not the header's STOP: the file may be cut short."""
        last = _number(data.last)
        if last is None or self._stop is None or not self._rows:
            return
        step = abs(self._step) if self._step else 0.0
        tolerance = max(step / 2, 1e-6 * max(abs(self._stop), abs(last), 1.0))
        if abs(last - self._stop) > tolerance:
            unit = f" {self.units[0]}" if self.units[0] else ""
            self.notes.append(
                f"{self.path}: the last {self.names[0]}, {last!r}{unit} at line {self._line_of(self._rows - 1)}, "
                f"is not the header's STOP {self._stop!r}{f' {self._stop_unit}' if self._stop_unit else ''}: the file "
                "may be cut short"
            )

    def _line_of(self, row: int) -> int:
        block = bisect.bisect_right(self._firsts, row) - 1
        first, lines = self._blocks[block]
        return int(lines[row - first])

    def place(self, row: int) -> str:
        line = self._line_of(row)
        current = self._current
        first = self._firsts[-1] if self._firsts else 0
        if current is None or not first <= row < first + len(current.lines):
            return f"line {line}"
        depth = current.columns[0][row - first].as_py()
        if isinstance(depth, float):
            depth_text = repr(depth)
        elif depth is None:
            return f"line {line}"
        else:
            depth_text = str(depth)
        unit = f" {self.units[0]}" if self.units[0] else ""
        return f"line {line}, {self.names[0]} {depth_text}{unit}"


class _Lines:
    """The lines of a block's depth steps as they are kept after it: a start and a step where
    they are evenly spaced (as almost always), so that the record of a long file stays small."""

    __slots__ = ("lines", "start", "step")

    def __init__(self, lines: np.ndarray) -> None:
        self.start = int(lines[0]) if len(lines) else 0
        self.step = int(lines[1] - lines[0]) if len(lines) > 1 else 1
        even = len(lines) < 2 or bool(np.all(np.diff(lines) == self.step))
        self.lines = None if even else lines

    def __getitem__(self, k: int) -> int:
        return self.start + self.step * k if self.lines is None else int(self.lines[k])

"""The data section of a LAS file, streamed in blocks of whole depth steps.

Unwrapped, a depth step is one line; wrapped (WRAP YES), it starts with the index value alone
on its line and its other values follow on lines of their own.  Every line is checked: a line
with the wrong number of values is an error naming the file's line, never a row read out of
step.  A block is first looked at with NumPy (where each value starts, how many each line has)
and parsed by NumPy when it holds numbers only; a block with text, quotes or comments is read
line by line.  The values that stand for no value become nulls in every curve but the index.
"""

from __future__ import annotations

import contextlib
import csv
import re
import warnings
from collections.abc import Iterator
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from zelvix.io._errors import LogError

# The bytes that separate values: blanks, tabs and line ends.
_BLANK = np.zeros(256, dtype=bool)
_BLANK[[ord(c) for c in " \t\r\n\v\f"]] = True

# A value of a line with quotes: a quoted text (a zone name, "" for a quote in it) or a word.
_VALUE = re.compile(r'"((?:[^"]|"")*)"|([^\s"]+)')


@dataclass
class Block:
    """The depth steps of one block.

    Attributes
    ----------
    columns : list of pyarrow.Array
        Every curve: float64 (null where a value is missing), or text where a value is not a
        number.
    lines : numpy.ndarray
        The line of the file where each depth step starts (from 1).
    """

    columns: list[Any]
    lines: np.ndarray


def _text(data: bytes) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


class DataSection:
    """The depth steps of a LAS data section, block by block.

    Parameters
    ----------
    blocks : iterator of bytes
        Blocks of whole lines from the first line after the ~A line on.
    first_line : int
        The line of the file of the first of them (from 1).
    curves : int
        The number of curves.
    wrapped : bool
        Whether a depth step may run over several lines (WRAP YES).
    comma : bool
        Whether values are separated by commas (DLM COMMA) rather than blanks or tabs.
    nulls : tuple of float
        The values that stand for no value: the file's NULL and those given.
    null_texts : tuple of str
        Other spellings of no value.
    path : Path
        For messages.
    """

    def __init__(
        self,
        blocks: Iterator[bytes],
        first_line: int,
        curves: int,
        wrapped: bool,
        comma: bool,
        nulls: tuple[float, ...],
        null_texts: tuple[str, ...],
        path: Path,
    ) -> None:
        self._blocks = blocks
        self._line = first_line  # the file's line of the next byte not yet parsed
        self.n = curves
        self.wrapped = wrapped and curves > 1
        self.comma = comma
        self.nulls = np.array(nulls, dtype=np.float64)
        self.null_texts = frozenset(null_texts)
        self.path = path
        self.strict: bool | None = None  # wrapped: each step's index alone on its line (decided by the first)
        self.decimal_comma = False  # numbers written "123,420" (found on the way)
        self.last: Any = None  # the last index value read

    def __iter__(self) -> Iterator[Block]:
        blocks = iter(self._blocks)
        block = next(blocks, None)
        carry = b""  # wrapped: the lines of a depth step not complete in its block
        while block is not None:
            following = next(blocks, None)  # one block ahead: the last one is told so
            data = carry + block
            end = _section_end(data)
            if end is not None:
                data, following = data[:end], None
            parsed, used = self._parse(data, final=following is None)
            self._line += data[:used].count(b"\n")
            carry = data[used:]
            if parsed is not None:
                yield parsed
            block = following

    # -------------------------------------------------------------------------------------
    # A block at a glance

    def _parse(self, data: bytes, final: bool) -> tuple[Block | None, int]:
        """The depth steps of `data` and how many of its bytes they take (a wrapped step may
        go on in the next block)."""
        if b'"' in data or (self.comma and b",," in data.replace(b" ", b"")):
            return self._parse_lines(data, final)
        b = np.frombuffer(data, dtype=np.uint8)
        if self.comma:
            commas = np.flatnonzero(b == ord(","))
            b = b.copy()
            b[commas] = ord(" ")
        else:
            commas = None
        blank = _BLANK[b]
        starts = np.flatnonzero(~blank & np.concatenate(([True], blank[:-1])))
        ends = np.flatnonzero(b == ord("\n"))  # every line ends with one
        line_starts = np.concatenate(([0], ends[:-1] + 1))
        first_value = np.searchsorted(starts, line_starts)
        counts = np.diff(np.concatenate((first_value, [len(starts)])))
        if counts.any():
            heads = b[starts[np.minimum(first_value, len(starts) - 1)]]
            if np.any((counts > 0) & (heads == ord("#"))):
                return self._parse_lines(data, final)  # comments between the steps
        if commas is not None and len(commas):
            # "1, 2, 3": a comma between every two values of a line, none before or after
            per_line = np.diff(np.concatenate((np.searchsorted(commas, line_starts), [len(commas)])))
            if np.any(per_line != np.maximum(counts - 1, 0)):
                return self._parse_lines(data, final)
        if self.wrapped:
            return self._wrapped(data, counts, ends, final)
        bad = np.flatnonzero((counts != 0) & (counts != self.n))
        if bad.size:
            line = int(bad[0])
            text = data[line_starts[line] : ends[line]]
            self._wrong_count(self._line + line, int(counts[line]), final and not counts[line + 1 :].any(), text)
        rows = np.flatnonzero(counts)
        if not rows.size:
            return None, len(data)
        values = self._values(b.tobytes() if commas is not None else data, len(rows))
        return Block(values, self._line + rows), len(data)

    def _wrapped(self, data: bytes, counts: np.ndarray, ends: np.ndarray, final: bool) -> tuple[Block | None, int]:
        """The complete depth steps of a wrapped block (`counts` values on each line, each line
        ending at `ends`), checked: no line runs past the end of its step and, where the file
        has its index alone on the line a step starts on (as its first step does), every step
        does."""
        n = self.n
        lines = np.flatnonzero(counts)
        if not lines.size:
            return None, len(data)
        values = counts[lines]
        before = np.concatenate(([0], np.cumsum(values)[:-1]))  # values of the block before each line
        at = before % n  # where in its depth step each line starts
        if self.strict is None:
            self.strict = int(values[0]) == 1  # the index alone on its line, as LAS 2.0 has it
        over = np.flatnonzero(at + values > n)
        alone = np.flatnonzero((at == 0) & (values != 1)) if self.strict else np.empty(0, dtype=np.int64)
        problems = [(int(lines[i]), "over") for i in over[:1]] + [(int(lines[i]), "alone") for i in alone[:1]]
        if problems:
            line, kind = min(problems)
            step_lines = lines[(at == 0) & (lines < line)]
            start = self._line + int(step_lines[-1]) if step_lines.size else None
            self._wrapped_error(self._line + line, start, int(counts[line]), kind)
        total = int(values.sum())
        steps = total // n
        complete = total - total % n
        if complete < total:
            if final:
                index = int(np.flatnonzero(at == 0)[-1])
                line = self._line + int(lines[index])
                self._short_step(line, total - complete)
            # The step not complete goes on in the next block: from the start of its first line.
            index = int(np.flatnonzero(before == complete)[0])
            used = int(ends[lines[index] - 1]) + 1 if lines[index] else 0
        else:
            used = len(data)
        if not steps:
            return None, used
        starts = lines[at == 0][:steps]
        body = data[:used]
        if self.comma:
            body = body.replace(b",", b" ")
        return Block(self._values(body, steps), self._line + starts), used

    def _values(self, data: bytes, rows: int) -> list[Any]:
        """The columns of `rows` whole steps of numbers and words (no quotes, no comments)."""
        n = self.n
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # NumPy warns, and stops, at the first text it cannot read
            try:
                flat = np.fromstring(data, dtype=np.float64, sep=" ")
            except (ValueError, DeprecationWarning):
                flat = None
        if flat is not None and flat.size == n * rows:
            return self._columns(list(flat.reshape(rows, n).T))
        words = data.split()
        return self._columns([words[j::n] for j in range(n)])

    # -------------------------------------------------------------------------------------
    # Line by line: quotes, comments, empty values between commas

    def _parse_lines(self, data: bytes, final: bool) -> tuple[Block | None, int]:
        n = self.n
        rows: list[list[str]] = []
        starts: list[int] = []
        step: list[str] = []
        step_line = 0
        offset = 0  # bytes of the steps complete so far
        position = 0
        for number, line in enumerate(data.split(b"\n")[:-1]):
            here = self._line + number
            position += len(line) + 1
            text = line.strip()
            if not text or text.startswith(b"#"):
                if not step:
                    offset = position
                continue
            values = self._split(_text(line), here)
            if not self.wrapped:
                if len(values) != n:
                    self._wrong_count(here, len(values), final and not data[position:].strip(), line)
                rows.append(values)
                starts.append(here)
                offset = position
                continue
            if not step:
                if self.strict is None:
                    self.strict = len(values) == 1
                if self.strict and len(values) != 1:
                    self._wrapped_error(here, starts[-1] if starts else None, len(values), "alone")
                step_line = here
            elif len(step) + len(values) > n:
                self._wrapped_error(here, step_line, len(values), "over")
            step.extend(values)
            if len(step) == n:
                rows.append(step)
                starts.append(step_line)
                step = []
                offset = position
        if step and final:
            self._short_step(step_line, len(step))
        if not rows:
            return None, offset
        return Block(self._columns([list(column) for column in zip(*rows, strict=True)]), np.array(starts)), offset

    def _split(self, line: str, number: int) -> list[str]:
        if self.comma:
            try:
                return [value.strip() for value in next(csv.reader([line], skipinitialspace=True))]
            except csv.Error as error:
                raise LogError(f"{self.path} line {number}: cannot read the line: {error}") from None
        return [quoted.replace('""', '"') if word == "" else word for quoted, word in _VALUE.findall(line)]

    # -------------------------------------------------------------------------------------
    # Values into columns

    def _columns(self, columns: list[Any]) -> list[Any]:
        """Each column as float64 with NULL as NaN (null), or as text where it is not numbers."""
        import pyarrow as pa

        arrays = []
        for index, column in enumerate(columns):
            values = column if isinstance(column, np.ndarray) else self._numbers(column)
            if values is not None:
                if index and self.nulls.size:
                    values = np.where(np.isin(values, self.nulls), np.nan, values)
                arrays.append(pa.array(values, type=pa.float64(), from_pandas=True))
            else:
                cells: list[str | None] = [word if isinstance(word, str) else _text(word) for word in column]
                if index:
                    cells = [None if cell is None or self._null_cell(cell) else cell for cell in cells]
                arrays.append(pa.array(cells, type=pa.string()))
        if arrays and len(arrays[0]):
            index = arrays[0]
            self.last = index[len(index) - 1].as_py()
        return arrays

    def _numbers(self, words: list[Any]) -> np.ndarray | None:
        """Words as float64, or None if one is not a number (an empty word of a comma-separated
        line is a missing value)."""
        if not words:
            return np.empty(0)
        cells = np.array(words)
        with contextlib.suppress(ValueError):
            return cells.astype(np.float64)
        if not self.comma:  # a decimal comma: "123,420" (text that is not ASCII fails to decode: a ValueError)
            with contextlib.suppress(ValueError):
                values = np.char.replace(cells.astype(str), ",", ".").astype(np.float64)
                self.decimal_comma = True
                return values
        if self.comma and cells.dtype.kind == "U" and np.any(cells == ""):
            with contextlib.suppress(ValueError):
                return np.where(cells == "", "nan", cells).astype(np.float64)
        return None

    def _null_cell(self, cell: str) -> bool:
        text = cell.strip()
        if not text or text in self.null_texts:
            return True
        try:
            return float(text.replace(",", ".") if self.decimal_comma else text) in self.nulls
        except ValueError:
            return False

    # -------------------------------------------------------------------------------------
    # Messages

    def _wrong_count(self, line: int, count: int, last: bool, text: bytes) -> None:
        hint = ""
        if not self.comma and count < self.n and text.count(b",") >= self.n - count:
            hint = " (are the values separated by commas? the file's DLM says blanks)"
        elif last and count < self.n:
            hint = ": the file may be cut short"
        elif count == 1 and self.n > 1:
            hint = " (are the values wrapped over several lines? the file's WRAP says NO)"
        raise LogError(f"{self.path} line {line}: {count} values where the curve section has {self.n} curves{hint}")

    def _wrapped_error(self, line: int, start: int | None, count: int, kind: str) -> None:
        if kind == "over":
            raise LogError(
                f"{self.path} line {line}: its {count} values take the depth step from line {start} past the "
                f"{self.n} curves of the curve section"
            )
        before = f": the depth step before it, from line {start}, has fewer than {self.n} values" if start else ""
        raise LogError(
            f"{self.path} line {line}: a depth step starts here with {count} values, where a wrapped file has its "
            f"index value alone on the line{before}"
        )

    def _short_step(self, line: int, count: int) -> None:
        raise LogError(
            f"{self.path} line {line}: the depth step from here has {count} values where the curve section has "
            f"{self.n} curves: the file may be cut short"
        )


# The line that starts a section.
_SECTION = re.compile(rb"^[ \t]*~", re.MULTILINE)


def _section_end(data: bytes) -> int | None:
    """Where the next section (a line starting with "~") begins in `data`, if it does: LAS 3.0
    puts other data sets after the log's."""
    found = _SECTION.search(data) if b"~" in data else None
    return None if found is None else found.start()

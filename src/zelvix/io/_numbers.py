"""Columns of a log as numbers: Arrow arrays of text or numbers to float64 by the rules of the
file they come from (the values that stand for no value, the decimal mark), naming the first
cell that is not a number."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any

import numpy as np

# Values that logs write for "no value" without always declaring them: an out-of-range input
# equal to one of them is most likely a null the file does not declare.
COMMON_NULLS = (-999.25, -999.0, -9999.0, -99999.0, 9.99e29, -9.99e29)


def first(mask: Any) -> int:
    """Index of the first True of a boolean Arrow or NumPy array (which has one)."""
    return int(np.argmax(np.asarray(mask)))


def parse_nulls(values: Any) -> tuple[tuple[float, ...], tuple[str, ...]]:
    """Null values as given (numbers, or text such as "-9999", "ERR", "(null)"): the numbers,
    compared as numbers (-9999 is -9999.0), and the other spellings, compared as text."""
    numbers: list[float] = []
    texts: list[str] = []
    for value in values or ():
        if isinstance(value, (int, float, np.number)) and not isinstance(value, bool):
            numbers.append(float(value))
            continue
        text = str(value).strip()
        try:
            numbers.append(float(text))
        except ValueError:
            texts.append(text)
    return tuple(dict.fromkeys(numbers)), tuple(dict.fromkeys(texts))


def is_text(array: Any) -> bool:
    """Whether `array` is an Arrow array of text (a NumPy array is numbers)."""
    import pyarrow as pa

    kind = getattr(array, "type", None)
    return kind is not None and (pa.types.is_string(kind) or pa.types.is_large_string(kind))


@dataclass(frozen=True)
class Cells:
    """How the cells of one file read as numbers.

    Attributes
    ----------
    nulls : tuple of float
        Numbers that stand for no value (a missing value, as an empty cell).
    null_texts : tuple of str
        Other spellings that stand for no value, compared with a cell's text without its blanks.
    decimal_comma : bool
        Whether a cell may write its decimal mark as a comma ("0,25"), as spreadsheets in much
        of Europe do in files whose fields are not separated by commas.
    empty_text : bool
        Whether an empty cell of a text column is no value (CSV, where the two look the same).
    """

    nulls: tuple[float, ...] = ()
    null_texts: tuple[str, ...] = ()
    decimal_comma: bool = False
    empty_text: bool = False

    def is_null(self, cell: str) -> bool:
        """Whether the text of one cell is a null value."""
        cell = cell.strip()
        if cell in self.null_texts:
            return True
        if not self.nulls:
            return False
        try:
            return float(cell) in self.nulls
        except ValueError:
            return False

    def to_float(self, array: Any, blank_is_missing: bool = True) -> tuple[Any, tuple[int, str] | None]:
        """array as a float64 Arrow array (nulls kept, null values made nulls), or the first cell
        that is not a number.

        Parameters
        ----------
        array : pyarrow.Array
            Numbers, or text holding numbers (blanks around a number allowed, as in "0.2, 0.3").
        blank_is_missing : bool
            Whether an empty text cell is a missing value (null) rather than a bad cell.

        Returns
        -------
        tuple
            (array, None), or (None, (index, problem)) for the first cell that does not read as
            a number.
        """
        import pyarrow as pa
        import pyarrow.compute as pc

        text = is_text(array)
        if text and self.null_texts:
            spelled = pc.is_in(pc.utf8_trim_whitespace(array), value_set=pa.array(self.null_texts, array.type))
            array = pc.if_else(spelled, pa.scalar(None, array.type), array)
        # The cast alone first: most columns hold plain numbers, and blanks or empty cells are
        # looked for only when it fails.
        try:
            return self._without_nulls(pc.cast(array, pa.float64(), safe=False)), None
        except pa.ArrowNotImplementedError:
            return None, (0, f"holds {array.type} values, not numbers")
        except pa.ArrowInvalid as error:
            if not text:
                return None, (0, f"cannot be read as numbers: {error}")
        trimmed = pc.utf8_trim_whitespace(array)
        if blank_is_missing:
            trimmed = pc.if_else(pc.equal(trimmed, ""), pa.scalar(None, trimmed.type), trimmed)
        try:
            return self._without_nulls(pc.cast(trimmed, pa.float64())), None
        except pa.ArrowInvalid:
            pass
        if self.decimal_comma:
            trimmed = pc.replace_substring(trimmed, ",", ".", max_replacements=1)
            try:
                return self._without_nulls(pc.cast(trimmed, pa.float64())), None
            except pa.ArrowInvalid:
                pass
        # Bisect for the first cell the cast refuses: cells [0, low) read, [low, high) hold a failure.
        low, high = 0, len(trimmed)
        while high - low > 1:
            middle = (low + high) // 2
            try:
                pc.cast(trimmed.slice(low, middle - low), pa.float64())
                low = middle
            except pa.ArrowInvalid:
                high = middle
        cell = array[low].as_py()
        return None, (low, "is empty" if not cell.strip() else f"{cell!r} is not a number")

    def _without_nulls(self, values: Any) -> Any:
        if not self.nulls:
            return values
        import pyarrow as pa
        import pyarrow.compute as pc

        null = pc.is_in(values, value_set=pa.array(self.nulls, pa.float64()))
        return pc.if_else(null, pa.scalar(None, pa.float64()), values)

    def floats(self, array: Any) -> tuple[np.ndarray, np.ndarray | None, tuple[int, str] | None]:
        """array as float64 NumPy values with NaN where a cell is missing (null, an empty text
        cell or a null value), the mask of the missing cells (None when there are none), or the
        first bad cell."""
        converted, error = self.to_float(array, blank_is_missing=True)
        if error:
            return np.empty(0), None, error
        missing = np.asarray(converted.is_null()) if converted.null_count else None
        return np.asarray(converted.to_numpy(zero_copy_only=False), dtype=np.float64), missing, None

    def lenient(self, array: Any) -> tuple[np.ndarray, np.ndarray, np.ndarray, str | None]:
        """array as float64 values with NaN where a cell is missing or not a number: the values,
        the mask of the missing cells, the mask of the cells that are not numbers, and the
        problem of the first of those (None when every cell reads)."""
        values, missing, error = self.floats(array)
        if error is None:
            none = np.zeros(len(values), dtype=bool)
            return values, missing if missing is not None else none, none, None
        # A column with text in it, cell by cell: the path of --skip-invalid only.
        cells = array.to_pylist()
        values = np.full(len(cells), np.nan)
        missing = np.zeros(len(cells), dtype=bool)
        bad = np.zeros(len(cells), dtype=bool)
        problem = None
        for index, cell in enumerate(cells):
            if cell is None or not str(cell).strip() or self.is_null(str(cell)):
                missing[index] = True
                continue
            text = str(cell).strip()
            value = _number(text.replace(",", ".", 1) if self.decimal_comma else text)
            if value is None:
                bad[index] = True
                problem = problem or f"{cell!r} is not a number"
            elif value in self.nulls:
                missing[index] = True
            else:
                values[index] = value
        return values, missing, bad, problem

    def text(self, array: Any) -> Any:
        """A text column with its null values (and its empty cells, with `empty_text`) as nulls."""
        import pyarrow as pa
        import pyarrow.compute as pc

        if self.empty_text and is_text(array):
            array = pc.if_else(pc.equal(array, ""), pa.scalar(None, array.type), array)
        if not (self.nulls or self.null_texts):
            return array
        cells = array.to_pylist()
        return pa.array([None if cell is None or self.is_null(cell) else cell for cell in cells], array.type)

    def numbers_only(self, array: Any) -> bool:
        """Whether every cell of a text column is a number or empty, and one at least a number."""
        converted, error = self.to_float(array, blank_is_missing=True)
        return error is None and converted.null_count < len(converted)


def _number(text: str) -> float | None:
    """The number a cell's text reads as, or None; with the syntax Arrow's cast accepts (no
    digit separators)."""
    if "_" in text:
        return None
    try:
        return float(text)
    except ValueError:
        return None


# The rules of a file that says nothing about its cells.
PLAIN = Cells()

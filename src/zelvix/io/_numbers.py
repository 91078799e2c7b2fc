"""Columns of a log as numbers: Arrow arrays of text or numbers to float64, naming the first
cell that is not a number."""

from __future__ import annotations

from typing import Any

import numpy as np


def first(mask: Any) -> int:
    """Index of the first True of a boolean Arrow or NumPy array (which has one)."""
    return int(np.argmax(np.asarray(mask)))


def to_float(array: Any, blank_is_missing: bool) -> tuple[Any, tuple[int, str] | None]:
    """array as a float64 Arrow array (nulls kept), or the first cell that is not a number.

    Parameters
    ----------
    array : pyarrow.Array
        Numbers, or text holding numbers (blanks around a number allowed, as in "0.2, 0.3").
    blank_is_missing : bool
        Whether an empty text cell is a missing value (null) rather than a bad cell.

    Returns
    -------
    tuple
        (array, None), or (None, (index, problem)) for the first cell that does not read as a
        number.
    """
    import pyarrow as pa
    import pyarrow.compute as pc

    text = pa.types.is_string(array.type) or pa.types.is_large_string(array.type)
    # The cast alone first: most columns hold plain numbers, and blanks or empty cells are
    # looked for only when it fails.
    try:
        return pc.cast(array, pa.float64(), safe=False), None
    except pa.ArrowNotImplementedError:
        return None, (0, f"holds {array.type} values, not numbers")
    except pa.ArrowInvalid as error:
        if not text:
            return None, (0, f"cannot be read as numbers: {error}")
    trimmed = pc.utf8_trim_whitespace(array)
    if blank_is_missing:
        trimmed = pc.if_else(pc.equal(trimmed, ""), pa.scalar(None, trimmed.type), trimmed)
    try:
        return pc.cast(trimmed, pa.float64()), None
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


def floats(array: Any) -> tuple[np.ndarray, np.ndarray | None, tuple[int, str] | None]:
    """array as float64 NumPy values with NaN where a cell is missing (null, or an empty text
    cell), the mask of the missing cells (None when there are none), or the first bad cell."""
    converted, error = to_float(array, blank_is_missing=True)
    if error:
        return np.empty(0), None, error
    missing = np.asarray(converted.is_null()) if converted.null_count else None
    return np.asarray(converted.to_numpy(zero_copy_only=False), dtype=np.float64), missing, None


def numbers_only(array: Any) -> bool:
    """Whether every cell of a text column is a number or empty, and one at least a number."""
    converted, error = to_float(array, blank_is_missing=True)
    return error is None and converted.null_count < len(converted)

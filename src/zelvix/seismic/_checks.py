"""Checks of the arguments of zelvix.seismic: each error names the argument, the element and the
value, as zelvix.model's do."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

__all__ = ["as_float", "check_angle", "check_finite", "check_positive", "positive_number", "where"]


def where(index: tuple[Any, ...]) -> str:
    """'[i, j]' for an index into an array; nothing for a 0-d array."""
    return "[" + ", ".join(str(int(i)) for i in index) + "]" if index else ""


def as_float(value: npt.ArrayLike, name: str) -> npt.NDArray[np.float64]:
    """value as a float64 array (TypeError naming it when it holds no numbers)."""
    try:
        return np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise type(error)(f"{name} must be a number or an array of numbers: {error}") from None


def _first(array: npt.NDArray[Any], bad: npt.NDArray[np.bool_], name: str, reason: str) -> None:
    if bad.any():
        index = np.unravel_index(int(np.argmax(bad)), array.shape)
        raise ValueError(f"{name}{where(index)} = {array[index].item()!r} {reason}")


def check_positive(array: npt.NDArray[np.float64], name: str) -> npt.NDArray[np.float64]:
    """ValueError for the first value that is not above 0; NaN passes (a gap in a log gives NaN
    where it is)."""
    _first(array, array <= 0, name, "is not positive")
    return array


def check_finite(array: npt.NDArray[Any], name: str) -> npt.NDArray[Any]:
    """ValueError for the first value that is not finite."""
    _first(array, ~np.isfinite(array), name, "is not finite")
    return array


def check_angle(angle: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """The angle of incidence in radians, from degrees in [0, 90); NaN passes."""
    degrees = as_float(angle, "angle")
    _first(degrees, (degrees < 0) | (degrees >= 90) | np.isinf(degrees), "angle", "is not in [0, 90) degrees")
    return np.radians(degrees)


def positive_number(value: Any, name: str, unit: str) -> float:
    """value as a float, or a ValueError saying it is not a positive number of the unit."""
    number = float(as_float(value, name))
    if not np.isfinite(number) or number <= 0:
        raise ValueError(f"{name} = {number!r} is not a positive number of {unit}")
    return number

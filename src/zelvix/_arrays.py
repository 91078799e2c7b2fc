"""Helpers for arrays of samples that the model, the mixtures and the fluid relations share: the
text of an element's index, broadcasting that names the input that does not fit, and evaluation
block by block.  A leaf: it imports nothing of the package."""

from __future__ import annotations

import math
from collections.abc import Callable, Iterator, Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

__all__ = ["BLOCK", "as_array", "as_values", "blocks", "blockwise", "broadcast_shape", "index_text", "is_lazy"]

Array = npt.NDArray[np.float64]


def is_lazy(value: object) -> bool:
    """Whether value is a dask array or an xarray object, kept as it is until the model runs."""
    module = type(value).__module__
    return module.startswith(("dask.", "xarray."))


def as_values(value: Any, name: str) -> Any:
    """value as a float64 NumPy array, or the dask / xarray object itself."""
    if is_lazy(value):
        return value
    try:
        return np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise type(error)(f"{name} must be a number or an array of numbers: {error}") from None


def as_array(value: Any, name: str) -> Array:
    """value as a float64 NumPy array, for what is computed in memory (ValueError for a dask or
    xarray object)."""
    if is_lazy(value):
        raise ValueError(
            f"{name} is a dask or xarray object; mixtures and fluids are computed in memory: compute it first"
        )
    return as_values(value, name)  # type: ignore[no-any-return]


def index_text(index: Sequence[Any], offset: Sequence[int] = ()) -> str:
    """'[i, j]' for an index into an array (shifted by offset, where a block of a larger array
    starts); nothing for a 0-d array."""
    if not len(index):
        return ""
    shifted = [int(i) + (int(offset[k]) if offset else 0) for k, i in enumerate(index)]
    return "[" + ", ".join(map(str, shifted)) + "]"


def broadcast_shape(named: Sequence[tuple[str, tuple[int, ...]]]) -> tuple[int, ...]:
    """The broadcast shape of the named shapes, or a ValueError naming the first that does not
    broadcast with those before it."""
    try:
        return np.broadcast_shapes(*(shape for _, shape in named))
    except ValueError:
        pass
    shape: tuple[int, ...] = ()
    for name, own in named:
        try:
            shape = np.broadcast_shapes(shape, own)
        except ValueError:
            raise ValueError(
                f"{name} of shape {own} does not broadcast with the shape {shape} of the inputs before it"
            ) from None
    raise AssertionError("unreachable")  # pragma: no cover


#: Samples evaluated at a time.  A mixture or a fluid relation takes a few tens of NumPy
#: operations a sample; over a block their temporaries stay in the cache and are recycled by the
#: allocator, where over a whole log each would be fresh memory, faulted in page by page (most
#: of the cost).
BLOCK = 16384


def _flat(values: Array, shape: tuple[int, ...]) -> Array:
    """values as one sample axis of the broadcast shape, or a 0-d array when one value serves
    every sample (copied only where they were broadcast)."""
    if values.size == 1:
        return values.reshape(())
    return np.broadcast_to(values, shape).reshape(-1)


def blocks(shape: tuple[int, ...], arrays: Sequence[Array]) -> Iterator[tuple[slice, list[Array]]]:
    """The flattened samples of the broadcast shape, block by block: the block's slice and the
    arrays' values there (a 0-d array stays whole)."""
    flat = [_flat(values, shape) for values in arrays]
    for start in range(0, math.prod(shape), BLOCK):
        block = slice(start, start + BLOCK)
        yield block, [values if values.ndim == 0 else values[block] for values in flat]


def blockwise(
    law: Callable[..., Sequence[Array]], count: int, shape: tuple[int, ...], arrays: Sequence[Array]
) -> list[Array]:
    """The count arrays of the broadcast shape that law gives, block by block, for arrays."""
    out = [np.empty(math.prod(shape)) for _ in range(count)]
    for block, values in blocks(shape, arrays):
        for field, result in zip(out, law(*values), strict=True):
            field[block] = result
    return [field.reshape(shape) for field in out]

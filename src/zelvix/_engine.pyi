"""Compiled engine of the zelvix package (private; use zelvix.model)."""

from collections.abc import Callable, Sequence

import numpy as np
import numpy.typing as npt

def run(
    inputs: Sequence[npt.NDArray[np.float64]],
    aspect_ratios: npt.NDArray[np.float64],
    fractions: npt.NDArray[np.float64],
    outputs: Sequence[str],
    threads: int,
    derivatives: Sequence[tuple[str, int]] = ...,
) -> tuple[
    tuple[int, ...],
    dict[str, npt.NDArray[np.float64] | npt.NDArray[np.complex128]],
    tuple[tuple[int, int], tuple[int, int], tuple[int, int]],
    list[dict[str, npt.NDArray[np.float64] | npt.NDArray[np.complex128]]],
]: ...
def first_invalid(
    values: Sequence[npt.NDArray[np.float64]], rules: npt.NDArray[np.float64], tolerance: float
) -> tuple[int, int, float | None] | None: ...
def scenarios() -> list[tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]]: ...
def instruction_set() -> str: ...
def _set_interrupt_check_hook(hook: Callable[[], int | None] | None) -> None: ...

max_batched_families: int
INPUT_NAMES: tuple[str, ...]
OUTPUT_NAMES: tuple[str, ...]
DERIVATIVE_TARGETS: tuple[str, ...]

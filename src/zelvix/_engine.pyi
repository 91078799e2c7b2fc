"""Compiled engine of the zelvix package (private; use zelvix.model)."""

from collections.abc import Callable, Mapping, Sequence

import numpy as np
import numpy.typing as npt

def run(
    inputs: Mapping[str, npt.NDArray[np.float64]],
    outputs: Sequence[str],
    threads: int,
    derivatives: Sequence[tuple[str, int]] = ...,
) -> tuple[
    tuple[int, ...],
    dict[str, npt.NDArray[np.float64] | npt.NDArray[np.complex128]],
    dict[str, tuple[int, int]],
    list[dict[str, npt.NDArray[np.float64] | npt.NDArray[np.complex128]]],
]: ...
def first_invalid(
    values: Mapping[str, npt.NDArray[np.float64]],
    names: tuple[str, ...],
    rules: npt.NDArray[np.float64],
    tolerance: float,
) -> tuple[int, int, float | None] | None: ...
def scenarios() -> list[tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]]: ...
def instruction_set() -> str: ...
def _set_interrupt_check_hook(hook: Callable[[], int | None] | None) -> None: ...

max_batched_families: int
# The contract (engine/contract.hpp): run's inputs by name, its pore arrays, its fields as
# (name, unit, description, layout), the tallies of its report, its directions of differentiation.
INPUT_NAMES: tuple[str, ...]
PORE_NAMES: tuple[str, ...]
FIELDS: tuple[tuple[str, str, str, str], ...]
TALLIES: tuple[str, ...]
DERIVATIVE_TARGETS: tuple[str, ...]

"""The in-memory model: the effective-medium model over numbers and NumPy arrays, with checked
input and the engine's warnings, and its Result.

zelvix.model (zelvix._entry) sends such inputs here; the Dask layer (zelvix._scale) runs the
checks and the engine call of this module block by block."""

from __future__ import annotations

import os
import re
import warnings
from collections.abc import Callable, Container, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix import _engine
from zelvix._contract import DERIVATIVE_TARGETS, FIELDS, INPUT_NAMES, PORE_NAMES
from zelvix._plausible import INPUT_LIMITS, implausible
from zelvix._records import Fluid, Mineral, Pores, as_values, is_lazy
from zelvix._rules import FRACTION_SUM_TOLERANCE, RULES
from zelvix._warning import ZelvixWarning

__all__ = ["FIELDS", "INPUT_NAMES", "Result", "ZelvixWarning", "memory_model"]

inf = float("inf")


@dataclass(frozen=True, eq=False)
class Result:
    """What :func:`zelvix.model` computes, as arrays of the sample shape S.

    A field that was not asked for (see `outputs` of :func:`zelvix.model`) is None.  Results
    come from :func:`zelvix.model`; the fields are the parameters of the record.

    Parameters
    ----------
    vp, vsv, vsh : numpy.ndarray
        Quasi-P, quasi-SV and SH phase velocities at the angle, m/s.
    density : numpy.ndarray
        Bulk density of the saturated rock, kg/m³.
    epsilon, delta, gamma : numpy.ndarray
        Thomsen anisotropy parameters of the effective medium (0, to rounding, when it is
        isotropic).
    inv_q_p, inv_q_sv, inv_q_sh : numpy.ndarray
        Attenuation 1/Q = Im M / Re M of the qP, qSV and SH plane-wave moduli at the angle
        (exactly 0 without connected pores).
    stiffness : numpy.ndarray
        Complex effective stiffness, complex128 of shape S + (6, 6), Voigt notation (index
        order 11, 22, 33, 23, 13, 12), Pa, symmetry axis x3.
    derivatives : dict of str to Result, optional
        The derivatives asked for (see `derivatives` of :func:`zelvix.model`), by input name.
    """

    vp: Any = None
    vsv: Any = None
    vsh: Any = None
    density: Any = None
    epsilon: Any = None
    delta: Any = None
    gamma: Any = None
    inv_q_p: Any = None
    inv_q_sv: Any = None
    inv_q_sh: Any = None
    stiffness: Any = None
    derivatives: Any = None

    def __repr__(self) -> str:
        parts = [f"shape={self.shape}"]
        for name in FIELDS:
            value = getattr(self, name)
            if value is None:
                continue
            if name != "stiffness" and np.ndim(value) == 0 and not is_lazy(value):
                parts.append(f"{name}={float(value):.10g}")
            else:  # without computing a lazy field
                kind = type(value).__module__.split(".")[0] if is_lazy(value) else "numpy"
                parts.append(f"{name}=<{kind} {value.dtype} array {tuple(value.shape)}>")
        return "Result(" + ", ".join(parts) + ")"

    @property
    def shape(self) -> tuple[int, ...]:
        """The sample shape S."""
        for name in FIELDS:
            value = getattr(self, name)
            if value is not None:
                shape = tuple(np.shape(value))
                return shape[:-2] if name == "stiffness" else shape
        return ()

    def to_xarray(self, dims: Sequence[str] | None = None) -> Any:
        """The result as an :class:`xarray.Dataset` with one variable per computed field.

        Needs the ``zelvix[dask]`` extra (xarray).

        Parameters
        ----------
        dims : sequence of str, optional
            Names of the sample axes; ``sample_0``, ``sample_1``, ... by default.

        Returns
        -------
        xarray.Dataset
            One variable per computed field; the stiffness has the two extra dimensions
            ``voigt_row`` and ``voigt_column``.
        """
        from zelvix._xarray import result_to_xarray

        return result_to_xarray(self, dims)


#: Most worker threads a call takes (more only cost their start-up).
MAX_THREADS = 1024


def _threads(threads: int | None) -> int:
    if threads is None:
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:  # not on every platform
            return os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or not 1 <= threads <= MAX_THREADS:
        raise ValueError(f"threads must be None or a whole number from 1 to {MAX_THREADS}, got {threads!r}")
    return int(threads)


def _outputs(outputs: str | Sequence[str] | None) -> tuple[str, ...]:
    if outputs is None:
        return FIELDS
    names = (outputs,) if isinstance(outputs, str) else tuple(outputs)
    if not names:
        raise ValueError(f"outputs must name at least one field of {', '.join(FIELDS)}")
    for name in names:
        if name not in FIELDS:
            raise ValueError(f"unknown output {name!r}; the fields are {', '.join(FIELDS)}")
    return tuple(dict.fromkeys(names))


def _index_text(index: Sequence[Any], offset: Sequence[int] = ()) -> str:
    """'[i, j]' for an index into an array (shifted by offset, where a block of a larger array
    starts); nothing for a 0-d array."""
    if not len(index):
        return ""
    shifted = [int(i) + (int(offset[k]) if offset else 0) for k, i in enumerate(index)]
    return "[" + ", ".join(map(str, shifted)) + "]"


def _sample_shape(named: Sequence[tuple[str, tuple[int, ...]]]) -> tuple[int, ...]:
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


CHECKED_NAMES = (*INPUT_NAMES, *PORE_NAMES)
# (low, low open, high, high open) of each checked array, in the order of CHECKED_NAMES.
CHECK_RULES = np.array([RULES[name][:4] for name in CHECKED_NAMES], dtype=np.float64)


def _check(values: Sequence[np.ndarray], offsets: Sequence[Sequence[int]] | None = None) -> None:
    """ValueError naming the first value out of its range, else the first description whose
    fractions do not sum to 1; values are the inputs in the order of CHECKED_NAMES.  For a block
    of a larger call, offsets[i] is where the block of values[i] starts in its input, so that
    the error names the input's own element."""
    from zelvix import _engine

    invalid = _engine.first_invalid(values, CHECK_RULES, FRACTION_SUM_TOLERANCE)
    if invalid is None:
        return
    argument, flat, total = invalid
    name, array = CHECKED_NAMES[argument], np.asarray(values[argument], dtype=np.float64)
    offset = offsets[argument] if offsets is not None else ()
    if total is not None:
        where = _index_text(np.unravel_index(flat, array.shape[:-1]), offset)
        raise ValueError(f"{name}{where} sums to {total!r}, not 1 (relative tolerance {FRACTION_SUM_TOLERANCE:g})")
    index = np.unravel_index(flat, array.shape)
    value = float(array[index])
    reason = "is not finite" if not np.isfinite(value) else RULES[name][4]
    raise ValueError(f"{name}{_index_text(index, offset)} = {value!r} {reason}")


def engine_order(mineral: Mineral, fluid: Fluid, porosity: Any, permeability: Any, *values: Any) -> tuple[Any, ...]:
    """The inputs in the engine's order (INPUT_NAMES): the mineral's and fluid's fields with the
    rock's permeability, then porosity, connected, aligned, frequency and angle as given."""
    return (
        mineral.bulk_modulus,
        mineral.shear_modulus,
        mineral.density,
        fluid.bulk_modulus,
        fluid.density,
        permeability,
        fluid.viscosity,
        porosity,
        *values,
    )


def _numpy_inputs(values: Sequence[Any]) -> list[np.ndarray] | None:
    """The inputs as float64 arrays, or None when one of them is a dask or xarray object.  Plain
    arrays and numbers take the short way: a call of one sample should cost microseconds."""
    inputs = []
    for value, name in zip(values, INPUT_NAMES, strict=True):
        if type(value) is np.ndarray and value.dtype == np.float64:
            inputs.append(value)
        elif type(value) in (float, int):
            inputs.append(np.asarray(value, dtype=np.float64))
        elif is_lazy(value):
            return None
        else:
            inputs.append(as_values(value, name))
    return inputs


def arguments(
    mineral: Mineral,
    fluid: Fluid,
    porosity: Any,
    pores: Pores,
    permeability: Any,
    frequency: Any,
    connected: Any,
    aligned: Any,
    angle: Any,
    threads: int | None,
    outputs: str | Sequence[str] | None,
    derivatives: str | Sequence[str] | None,
) -> tuple[tuple[str, ...], tuple[str, ...], int, list[np.ndarray] | None]:
    """The arguments of :func:`zelvix.model` checked for their types and names: the fields to
    compute, the derivatives' names, the thread count, and the inputs in the engine's order as
    float64 arrays (None when one of them, or the pore description, is a dask or xarray object)."""
    for value, kind, name in ((mineral, Mineral, "mineral"), (fluid, Fluid, "fluid"), (pores, Pores, "pores")):
        if not isinstance(value, kind):
            raise TypeError(f"{name} must be a zelvix.{kind.__name__}, got {type(value).__name__}")
    fields = _outputs(outputs)
    targets = _derivative_targets(derivatives)
    thread_count = _threads(threads)
    inputs = _numpy_inputs(engine_order(mineral, fluid, porosity, permeability, connected, aligned, frequency, angle))
    if is_lazy(pores.aspect_ratios) or is_lazy(pores.fractions):
        inputs = None
    return fields, targets, thread_count, inputs


def compute(
    inputs: list[np.ndarray],
    pores: Pores,
    fields: tuple[str, ...],
    targets: tuple[str, ...],
    thread_count: int,
    check: bool,
) -> Result:
    """:func:`zelvix.model` on in-memory inputs, as :func:`arguments` gives them.  The warnings
    point at the caller of the function that calls this one (zelvix.model's caller)."""
    # In memory, the records hold float64 arrays.
    aspect_ratios: np.ndarray = pores.aspect_ratios  # type: ignore[assignment]
    fractions: np.ndarray = pores.fractions  # type: ignore[assignment]

    def sample_shape() -> tuple[int, ...]:
        """The sample shape, or a ValueError naming the input that does not broadcast."""
        return _sample_shape(
            [(name, a.shape) for name, a in zip(INPUT_NAMES, inputs, strict=True)]
            + [("pores.aspect_ratios", aspect_ratios.shape[:-1]), ("pores.fractions", fractions.shape[:-1])]
        )

    if check:
        _check([*inputs, aspect_ratios, fractions])
        for warning in unit_warnings(inputs, sample_shape):
            warnings.warn(warning, stacklevel=3)

    if targets and np.shape(aspect_ratios)[-1] > _engine.max_batched_families:
        raise ValueError(
            f"derivatives are computed for descriptions of at most {_engine.max_batched_families} pore families, "
            f"got {np.shape(aspect_ratios)[-1]}"
        )

    try:
        shape, computed, report, derived = _engine.run(
            inputs,
            aspect_ratios,
            fractions,
            list(fields),
            thread_count,
            [_engine_target(n, np.shape(aspect_ratios)[-1]) for n in targets],
        )
    except ValueError:
        sample_shape()  # names the input whose shape does not broadcast with the others
        raise
    if report[0][0] or report[1][0] or report[2][0]:
        for warning in report_warnings(report, shape, check):
            warnings.warn(warning, stacklevel=3)
    result = _result(computed, shape)
    if targets:
        result.__dict__["derivatives"] = {
            name: _result(fields_of, shape) for name, fields_of in zip(targets, derived, strict=True)
        }
    return result


def memory_model(
    mineral: Mineral,
    fluid: Fluid,
    porosity: npt.ArrayLike,
    pores: Pores,
    *,
    permeability: npt.ArrayLike = 0.0,
    frequency: npt.ArrayLike,
    connected: npt.ArrayLike = 0.0,
    aligned: npt.ArrayLike = 0.0,
    angle: npt.ArrayLike = 0.0,
    threads: int | None = None,
    check: bool = True,
    outputs: str | Sequence[str] | None = None,
    derivatives: str | Sequence[str] | None = None,
) -> Result:
    """:func:`zelvix.model` for numbers and NumPy arrays (ValueError for a dask or xarray
    input); its warnings point at the caller."""
    fields, targets, thread_count, inputs = arguments(
        mineral,
        fluid,
        porosity,
        pores,
        permeability,
        frequency,
        connected,
        aligned,
        angle,
        threads,
        outputs,
        derivatives,
    )
    if inputs is None:
        raise ValueError("the in-memory model takes numbers and NumPy arrays: compute the dask or xarray inputs first")
    return compute(inputs, pores, fields, targets, thread_count, check)


# The inputs with limits of plausibility: (position in the engine's order, name, limits, and the
# range of numbers that pass without a closer look).
LIMITED_INPUTS = tuple(
    (
        INPUT_NAMES.index(name),
        name,
        limits,
        max((limit.value for limit in limits if limit.side != "above"), default=-inf),
        min((limit.value for limit in limits if limit.side == "above"), default=inf),
    )
    for name, limits in INPUT_LIMITS.items()
)


def unit_warnings(
    inputs: Sequence[np.ndarray],
    shape: Callable[[], tuple[int, ...]],
    start: Sequence[int] = (),
    skip: Container[int] = (),
) -> list[ZelvixWarning]:
    """The warnings for inputs (in the engine's order) with values no rock or fluid has, which
    are most likely in another unit.  shape gives the sample shape (asked only for a warning);
    start is as for report_warnings; the inputs at the positions in skip are not looked at."""
    found = []
    for position, name, limits, low, high in LIMITED_INPUTS:
        values = inputs[position]
        # A number in range costs a comparison: a call of one sample takes microseconds.
        if position in skip or (values.ndim == 0 and low <= float(values) <= high):
            continue
        found += implausible(name, values, limits, shape, start)
    return found


def _result(computed: dict[str, Any], shape: tuple[int, ...]) -> Result:
    if not shape:
        computed = {name: (a if a.ndim > 0 else a[()]) for name, a in computed.items()}
    # The fields straight into the instance: a frozen dataclass's __init__ costs microseconds,
    # which show in calls of one sample.
    result = object.__new__(Result)
    result.__dict__.update(computed)
    return result


# One family's number: "pores.fractions[2]".
FAMILY_NUMBER = re.compile(r"(pores\.(?:fractions|aspect_ratios))\[(\d+)\]")


def _derivative_targets(derivatives: str | Sequence[str] | None) -> tuple[str, ...]:
    if derivatives is None:
        return ()
    names = (derivatives,) if isinstance(derivatives, str) else tuple(derivatives)
    for name in names:
        if name not in DERIVATIVE_TARGETS and not FAMILY_NUMBER.fullmatch(name):
            raise ValueError(
                f"unknown derivative {name!r}; the inputs are {', '.join(DERIVATIVE_TARGETS)}, or one family's "
                "number as pores.fractions[i] or pores.aspect_ratios[i]"
            )
    return tuple(dict.fromkeys(names))


def _engine_target(name: str, families: int) -> tuple[str, int]:
    """(target, family) of a derivative name for the engine: family -1 for an input, or for a
    pore target every family."""
    one = FAMILY_NUMBER.fullmatch(name)
    if not one:
        return name, -1
    family = int(one.group(2))
    if family >= families:
        raise ValueError(f"derivative {name!r}: the description has {families} families")
    return one.group(1), family


def report_warnings(
    report: Sequence[tuple[int, int]], shape: tuple[int, ...], checked: bool, start: Sequence[int] = ()
) -> list[ZelvixWarning]:
    """The ZelvixWarnings of an engine report: (count, first flat index) of the capped,
    indefinite and not finite samples over the sample shape.  For a block of a larger call,
    start is where the block begins: the warnings then name the block and the sample in the
    whole call."""

    def index(flat: int) -> tuple[int, ...]:
        return tuple(int(i) + (int(start[k]) if start else 0) for k, i in enumerate(np.unravel_index(flat, shape)))

    def first(flat: int) -> str:
        if not shape:
            return ""
        at = index(flat)
        return f", first at sample {at[0] if len(at) == 1 else at}"

    block = ""
    if start and shape:
        block = " of the block [" + ", ".join(f"{b}:{b + n}" for b, n in zip(start, shape, strict=True)) + "]"
    (capped, capped_first), (indefinite, indefinite_first), (not_finite, not_finite_first) = report
    found = []
    if capped:
        found.append(
            ZelvixWarning(
                f"{capped} sample(s){block} have a pore family whose concentration times the porosity exceeds its "
                f"aspect ratio, capped at half the aspect ratio{first(capped_first)}: the model is outside its "
                "dilute range there",
                kind="capped",
                count=capped,
                first=index(capped_first),
            )
        )
    if indefinite:
        found.append(
            ZelvixWarning(
                f"the real part of the effective stiffness is not positive definite for {indefinite} sample(s)"
                f"{block}{first(indefinite_first)}: the scheme is out of its range and the velocities may swap waves",
                kind="indefinite",
                count=indefinite,
                first=index(indefinite_first),
            )
        )
    if not_finite:
        although = " although the inputs passed the checks" if checked else ""
        found.append(
            ZelvixWarning(
                f"{not_finite} sample(s){block} gave results that are not finite{although}{first(not_finite_first)}",
                kind="not_finite",
                count=not_finite,
                first=index(not_finite_first),
            )
        )
    return found

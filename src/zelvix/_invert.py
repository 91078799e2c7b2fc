"""The inversion: the pore space fitted to measured velocities, every sample on its own.

Each sample (each depth of a log) has a few unknowns, the shape and amount of its pores, and a
few measured velocities.  The fit is a bounded Levenberg-Marquardt iteration run on every sample
at once: one zelvix.model call per iteration gives the velocities and their exact derivatives
(forward-mode, from the engine) for all samples still iterating, and the small normal equations
of every sample are solved together by NumPy.  Nothing loops over samples in Python.

The unknowns are scaled to their bounds, u = (x - low) / (high - low) in [0, 1], so that shares,
aspect ratios and moduli in Pa take steps of the same size.  A bound is honoured by holding an
unknown on it while the gradient pushes it out, and by projecting the step onto the box.

The damping follows how well the quadratic model of chi-square predicted the last step (the gain
ratio), as Nielsen proposed: a step that did as predicted lowers it by up to 3 times, one that
barely helped raises it, and refused steps raise it by factors that double each time.  Unknowns
that trade off (a crack fraction against the porosity) make long curved valleys of chi-square;
a fixed factor of 10 each way there alternates between a refused step and a timid one and spends
its evaluations without reaching the bottom.
"""

from __future__ import annotations

import enum
import math
import re
import warnings
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix._model import (
    FRACTION_SUM_TOLERANCE,
    INPUT_NAMES,
    RULES,
    Result,
    ZelvixWarning,
    _check,
    _numpy_inputs,
    engine_order,
    memory_model,
)
from zelvix._plausible import INPUT_LIMITS, VELOCITY_LIMITS, implausible
from zelvix._records import Fluid, Mineral, Pores, as_values, is_lazy

__all__ = ["FitFlag", "Inversion", "invert"]

#: The velocities a fit can use, as the fields of :class:`zelvix.Result` name them.
VELOCITIES = ("vp", "vsv", "vsh")

# Inputs of one number per sample that can be unknowns (the frequency and the angle are
# conditions of the measurement, not properties of the rock).
CONDITIONS = ("frequency", "angle")
SCALAR_UNKNOWNS = tuple(name for name in INPUT_NAMES if name not in CONDITIONS)
FAMILY_UNKNOWN = re.compile(r"pores\.(fractions|aspect_ratios)\[(\d+)\]")

# Iteration settings, in the scaled unknowns u (bound width 1) and in chi-square units.
INITIAL_DAMPING = 1e-3
SHRINK_LIMIT = 1.0 / 3.0  # most the damping falls after a step that did as predicted
SMALLEST_DAMPING = 1e-12  # keeps every damped system positive definite
LARGEST_DAMPING = 1e16  # beyond it no step of any use is left
STEP_TOLERANCE = 1e-13  # a proposed step this small (of the bound width) ends the iteration
DECREMENT_TOLERANCE = 1e-14  # Gauss-Newton decrement relative to chi-square, ...
DECREMENT_FLOOR = 1e-24  # ... or absolute: the estimate then moves by less than 1e-12 errors
BOUND_TOLERANCE = 1e-9  # the gradient pushes out of the box by more than this (of the width)
CONDITION_LIMIT = 1e10  # of the normal matrix scaled to unit diagonal: beyond it, not unique

# The engine's derivative with respect to the connected share is NaN at a share of exactly 0
# (the flow coupling divides by the connected concentration).  While iterating, a connected
# unknown on 0 is evaluated at this share instead: the velocities change by about 1e-14
# relative and the derivative by less than that.  The fitted velocities are computed at 0.
CONNECTED_FLOOR = 1e-12


class FitFlag(enum.IntFlag):
    """Why the fit of a sample is not to be trusted, as bits of :attr:`Inversion.flags`.

    0 (no bit set) is a good fit: converged inside the bounds, unique, with a misfit the
    uncertainties allow.  ``FitFlag(int(inversion.flags[i]))`` names the bits of sample i.

    Parameters
    ----------
    *values : int
        The bits, as a number (the value of :attr:`Inversion.flags` at a sample).

    Attributes
    ----------
    AT_BOUND : int
        1: an unknown ended on a bound with the data pulling it outside: the best fit lies
        beyond the bounds, and the estimate is the bound, not a solution.
    NOT_UNIQUE : int
        2: the data do not determine the unknowns: the normal matrix :math:`J^T W J` is singular or
        nearly so (an unknown the data do not see, or two with the same effect), or a standard
        error is wider than the unknown's bounds.
    POOR_FIT : int
        4: the chi-square misfit is far above what the uncertainties allow (its probability
        is below `fit_probability` of :func:`zelvix.invert`).
    NOT_CONVERGED : int
        8: the iteration stopped before it converged, or the model gave no finite velocity at
        the starting point.
    """

    AT_BOUND = 1
    NOT_UNIQUE = 2
    POOR_FIT = 4
    NOT_CONVERGED = 8


@dataclass(frozen=True, eq=False)
class Inversion:
    """What :func:`zelvix.invert` finds, per sample: arrays of the sample shape S.

    Parameters
    ----------
    unknowns : tuple of str
        The names of the unknowns, in the order of the covariance's axes.
    estimates : dict of str to numpy.ndarray
        The fitted value of each unknown, in its own unit (NaN where the model gave no finite
        velocity at the start).
    errors : dict of str to numpy.ndarray
        Standard error of each estimate, the square root of the diagonal of the covariance
        (inf where the data do not determine the unknown).
    covariance : numpy.ndarray
        Covariance :math:`(J^T W J)^{-1}` of the estimates at the solution, shape S + (n, n), with J the
        derivatives of the velocities by the unknowns and W the inverse variances of the
        measurements.
    misfit : numpy.ndarray
        Chi-square at the solution: the sum over the measurements of ((model - measured) /
        uncertainty)^2.
    dof : numpy.ndarray
        Degrees of freedom: the number of measurements of the sample minus the number of
        unknowns.
    converged : numpy.ndarray
        Whether the iteration reached a stationary point of the bounded fit.
    flags : numpy.ndarray
        Bits of :class:`FitFlag` (uint8): 0 for a good fit.
    iterations : numpy.ndarray
        Model evaluations made for the sample after the one at the starting point.
    fitted : Result
        The measured velocities as the model gives them at the estimates (the other fields
        None), with the shape of the measurements.
    """

    unknowns: tuple[str, ...]
    estimates: dict[str, np.ndarray]
    errors: dict[str, np.ndarray]
    covariance: np.ndarray
    misfit: np.ndarray
    dof: np.ndarray
    converged: np.ndarray
    flags: np.ndarray
    iterations: np.ndarray
    fitted: Result

    def __repr__(self) -> str:
        good = int(np.count_nonzero(self.flags == 0))
        return f"Inversion(shape={self.shape}, unknowns={list(self.unknowns)}, good fits {good} of {self.flags.size})"

    @property
    def shape(self) -> tuple[int, ...]:
        """The sample shape S."""
        return tuple(np.shape(self.flags))

    @property
    def ok(self) -> np.ndarray:
        """Whether each sample's fit is good: no :class:`FitFlag` bit set."""
        return np.asarray(self.flags == 0)


@dataclass(frozen=True)
class _Unknown:
    name: str
    kind: str  # "input" (an engine input), "fractions" or "aspect_ratios"
    index: int  # into INPUT_NAMES, or the family


def _parse_unknowns(unknowns: Mapping[str, Any], families: int) -> list[_Unknown]:
    if not isinstance(unknowns, Mapping) or not unknowns:
        raise ValueError(
            "unknowns must be a non-empty mapping of unknown names to (low, high) bounds, "
            "e.g. {'pores.fractions[2]': (0.0, 0.05)}"
        )
    parsed = []
    for name in unknowns:
        if name in SCALAR_UNKNOWNS:
            parsed.append(_Unknown(name, "input", INPUT_NAMES.index(name)))
            continue
        match = FAMILY_UNKNOWN.fullmatch(name) if isinstance(name, str) else None
        if match is None:
            raise ValueError(
                f"unknown {name!r} cannot be fitted; the unknowns are {', '.join(SCALAR_UNKNOWNS)}, "
                "pores.fractions[i] and pores.aspect_ratios[i]"
            )
        family = int(match.group(2))
        if family >= families:
            raise ValueError(f"unknown {name}: the pore description has {families} families (0 to {families - 1})")
        parsed.append(_Unknown(name, match.group(1), family))
    return parsed


def _rule_name(unknown: _Unknown) -> str:
    return INPUT_NAMES[unknown.index] if unknown.kind == "input" else f"pores.{unknown.kind}"


def _check_bounds(unknown: _Unknown, low: np.ndarray, high: np.ndarray) -> None:
    """ValueError unless low < high, both finite and inside the range of the input."""
    name = unknown.name
    for side, values in (("low", low), ("high", high)):
        if not np.all(np.isfinite(values)):
            raise ValueError(f"unknowns[{name!r}]: the {side} bound must be finite, got {_first_bad(values)}")
    if np.any(low >= high):
        at = np.argmax(np.broadcast_to(low >= high, np.broadcast_shapes(low.shape, high.shape)))
        lows, highs = np.broadcast_arrays(low, high)
        raise ValueError(
            f"unknowns[{name!r}]: low {float(lows.flat[at])!r} must be below high {float(highs.flat[at])!r}"
        )
    rule_low, low_open, rule_high, high_open, text = RULES[_rule_name(unknown)]
    if unknown.kind == "fractions":
        rule_low, low_open, rule_high, high_open, text = 0.0, False, 1.0, False, "must be in [0, 1]"
    below = (low <= rule_low) if low_open else (low < rule_low)
    above = (high >= rule_high) if high_open else (high > rule_high)
    for side, values, bad in (("low", low, below), ("high", high, above)):
        if np.any(bad):
            value = float(np.broadcast_to(values, bad.shape)[np.unravel_index(np.argmax(bad), bad.shape)])
            raise ValueError(f"unknowns[{name!r}]: the {side} bound {value!r} is outside the input's range: {text}")


def _first_bad(values: np.ndarray) -> float:
    return float(values.flat[int(np.argmax(~np.isfinite(values)))])


def _chi2_tail(x: float, dof: int) -> float:
    """Probability that a chi-square variable of `dof` (>= 1) degrees of freedom exceeds x.

    The series' terms half^k e^-half / Gamma(k + 1) are formed in logarithms: for thousands of
    degrees of freedom half^k overflows where e^-half underflows."""
    half = x / 2.0
    if half <= 0.0:
        return 1.0
    log_half = math.log(half)
    if dof % 2 == 0:
        return sum(math.exp(k * log_half - half - math.lgamma(k + 1)) for k in range(dof // 2))
    total = math.erfc(math.sqrt(half))
    for i in range(1, (dof - 1) // 2 + 1):
        total += math.exp((i - 0.5) * log_half - half - math.lgamma(i + 0.5))
    return total


def _stand_in_for_unknowns(inputs: list[np.ndarray], parsed: list[_Unknown], bounds: list[tuple[Any, Any]]) -> None:
    """An unknown's own input is not used: its low bound stands in for it, in the checks and in
    the broadcast, so that a placeholder (NaN, say) is no error."""
    for unknown, (low, _) in zip(parsed, bounds, strict=True):
        if unknown.kind == "input":
            inputs[unknown.index] = np.asarray(low, dtype=np.float64)


def chi2_limit(dof: int, probability: float) -> float:
    """The chi-square value that `dof` degrees of freedom exceed with the given probability."""
    low, high = 0.0, float(dof) + 10.0
    while _chi2_tail(high, dof) > probability:
        high *= 2.0
    for _ in range(200):
        middle = 0.5 * (low + high)
        if _chi2_tail(middle, dof) > probability:
            low = middle
        else:
            high = middle
        if high - low <= 1e-12 * high:
            break
    return high


class _Problem:
    """The inputs of one inversion, flattened to N samples (and k measurements per sample).

    Arrays over the samples keep them on their last axis (unknowns by samples, measurements by
    samples): the per-sample algebra of the fit is then a few operations on long contiguous rows.
    """

    def __init__(
        self,
        arrays: list[np.ndarray],
        pores: Pores,
        measured: dict[str, tuple[np.ndarray, np.ndarray]],
        unknowns: list[_Unknown],
        bounds: list[tuple[np.ndarray, np.ndarray]],
        starts: list[np.ndarray | None],
        measurement_axis: bool,
        threads: int | None,
    ) -> None:
        self.unknowns = unknowns
        self.threads = threads
        self.joint = measurement_axis
        self.fields = tuple(measured)
        aspect: np.ndarray = np.asarray(pores.aspect_ratios)
        fractions: np.ndarray = np.asarray(pores.fractions)
        self._layout(arrays, aspect, fractions, measured, bounds, starts)
        # Inputs: a number, or one per sample (N,); the frequency and the angle with a
        # measurement axis: a number, one per measurement (k,), or (N, k).
        self.inputs: dict[str, np.ndarray] = {}
        for name, array in zip(INPUT_NAMES, arrays, strict=True):
            self.inputs[name] = self._condition(array) if name in CONDITIONS else self._per_sample(array)
        self._pores(aspect, fractions)
        self._bounds(bounds, starts)
        self._measurements(measured)
        # A fitted fraction takes from every other family, so it needs every family's
        # derivative; a fitted aspect ratio only its own.
        names = [u.name for u in unknowns if u.kind == "input"]
        names += ["pores.fractions"] if any(u.kind == "fractions" for u in unknowns) else []
        names += [u.name for u in unknowns if u.kind == "aspect_ratios"]
        self.derivative_names = names

    def _layout(
        self,
        arrays: list[np.ndarray],
        aspect: np.ndarray,
        fractions: np.ndarray,
        measured: dict[str, tuple[np.ndarray, np.ndarray]],
        bounds: list[tuple[np.ndarray, np.ndarray]],
        starts: list[np.ndarray | None],
    ) -> None:
        """The sample shape S, N samples and k measurements per sample."""
        own = [(name, a.shape) for name, a in zip(INPUT_NAMES, arrays, strict=True) if name not in CONDITIONS]
        own += [("pores.aspect_ratios", aspect.shape[:-1]), ("pores.fractions", fractions.shape[:-1])]
        own += [
            (f"unknowns[{u.name!r}]", np.broadcast_shapes(lo.shape, hi.shape))
            for u, (lo, hi) in zip(self.unknowns, bounds, strict=True)
        ]
        own += [(f"start[{u.name!r}]", s.shape) for u, s in zip(self.unknowns, starts, strict=True) if s is not None]
        # With a measurement axis, the last axis of an array of the measurements is that axis.
        tail = 1 if self.joint else 0
        measures = [(name, a.shape) for name, (a, _) in measured.items()]
        measures += [(f"{name}_error", e.shape) for name, (_, e) in measured.items()]
        measures += [(name, arrays[INPUT_NAMES.index(name)].shape) for name in CONDITIONS]
        self.shape: tuple[int, ...] = _broadcast_named(own + [(name, s[: len(s) - tail]) for name, s in measures])
        k = _broadcast_named([(name, s[-1:]) for name, s in measures if s]) if tail else ()
        self.k = k[0] if k else 1
        self.samples = math.prod(self.shape)

    def _pores(self, aspect: np.ndarray, fractions: np.ndarray) -> None:
        """The pore description, (m,) or one per sample (N, m), and the weights of the families
        that take up the rest of the porosity when fractions are fitted."""
        shape, n = self.shape, self.samples
        m = self.families = aspect.shape[-1]
        self.per_sample_pores = any(u.kind != "input" for u in self.unknowns) or aspect.ndim > 1 or fractions.ndim > 1
        if self.per_sample_pores:
            self.aspect = np.ascontiguousarray(np.broadcast_to(aspect, (*shape, m)).reshape(n, m))
            self.fractions = np.ascontiguousarray(np.broadcast_to(fractions, (*shape, m)).reshape(n, m))
        else:
            self.aspect, self.fractions = aspect, fractions
        # The families whose fraction is not fitted share the rest of the porosity in the
        # proportions of their given fractions: weights (N, m), 0 for the fitted families.
        self.fraction_columns = [j for j, u in enumerate(self.unknowns) if u.kind == "fractions"]
        if self.fraction_columns:
            rest = np.ones(m, dtype=bool)
            rest[[self.unknowns[j].index for j in self.fraction_columns]] = False
            rest_total = np.where(rest, self.fractions, 0.0).sum(axis=-1)
            if not np.all(rest_total > 0):
                at = f" (sample {int(np.argmax(rest_total <= 0))})" if shape else ""
                raise ValueError(
                    f"the families whose fraction is not fitted hold none of the porosity{at}: at least one of "
                    "them must have a fraction above 0 to take up the rest"
                )
            self.rest_weights = np.where(rest, self.fractions, 0.0) / rest_total[:, None]

    def _bounds(self, bounds: list[tuple[np.ndarray, np.ndarray]], starts: list[np.ndarray | None]) -> None:
        """Bounds and starts, (n, N)."""
        shape, n = self.shape, self.samples

        def where(at: int) -> str:
            return f" (sample {at})" if shape else ""

        self.low = np.stack([np.broadcast_to(lo, shape).reshape(n) for lo, _ in bounds])
        self.high = np.stack([np.broadcast_to(hi, shape).reshape(n) for _, hi in bounds])
        self.width = self.high - self.low
        if self.fraction_columns:
            most = self.high[self.fraction_columns].sum(axis=0)
            if np.any(most > 1.0 + FRACTION_SUM_TOLERANCE):
                at = int(np.argmax(most))
                raise ValueError(
                    f"the high bounds of the fitted fractions sum to {float(most[at])!r}{where(at)}, above 1: every "
                    "point within the bounds must leave the other families a share of the porosity >= 0"
                )
        self.start = 0.5 * (self.low + self.high)
        for j, given in enumerate(starts):
            if given is None:
                continue
            self.start[j] = np.broadcast_to(given, shape).reshape(n)
            bad = ~((self.start[j] >= self.low[j]) & (self.start[j] <= self.high[j]))
            if np.any(bad):
                at = int(np.argmax(bad))
                raise ValueError(
                    f"start[{self.unknowns[j].name!r}] = {float(self.start[j, at])!r}{where(at)} is not within its "
                    f"bounds [{float(self.low[j, at])!r}, {float(self.high[j, at])!r}]"
                )

    def _measurements(self, measured: dict[str, tuple[np.ndarray, np.ndarray]]) -> None:
        """Measurements (d, N), d = q velocities by k measurements: values, inverse uncertainties
        (0 where not measured) and which are given (a NaN velocity is not measured)."""
        n, k = self.samples, self.k
        layout = (*self.shape, k)
        stacked = np.empty((2, len(measured), k, n))
        for i, (value, error) in enumerate(measured.values()):
            stacked[0, i] = np.broadcast_to(value if self.joint else value[..., None], layout).reshape(n, k).T
            stacked[1, i] = np.broadcast_to(error if self.joint else error[..., None], layout).reshape(n, k).T
        values, sigma = stacked.reshape(2, -1, n)
        self.given = np.isfinite(values)
        self.inverse_sigma = np.where(self.given, 1.0 / np.where(self.given, sigma, 1.0), 0.0)
        self.measured = np.where(self.given, values, 0.0)
        self.dof = self.given.sum(axis=0) - len(self.unknowns)

    def _per_sample(self, array: np.ndarray) -> np.ndarray:
        if array.ndim == 0:
            return array
        return np.ascontiguousarray(np.broadcast_to(array, self.shape).reshape(self.samples))

    def _condition(self, array: np.ndarray) -> np.ndarray:
        if not self.joint:
            return self._per_sample(array)
        if array.ndim <= 1:
            return array
        return np.ascontiguousarray(np.broadcast_to(array, (*self.shape, self.k)).reshape(self.samples, self.k))

    def values(self, u: np.ndarray, idx: np.ndarray | None = None) -> np.ndarray:
        """The unknowns x (n, N') of the samples idx (all when None) at the scaled unknowns u,
        exactly on the bounds at 0 and 1."""
        low, high = (self.low, self.high) if idx is None else (self.low[:, idx], self.high[:, idx])
        x = low + u * (high - low)
        bounded: np.ndarray = np.minimum(np.maximum(np.where(u >= 1.0, high, x), low), high)
        return bounded

    def evaluate(
        self, idx: np.ndarray | None, x: np.ndarray, derivatives: bool, exact: bool = False
    ) -> tuple[np.ndarray, np.ndarray | None, list[warnings.WarningMessage]]:
        """Velocities (d, N') and their derivatives (n, d, N') by the unknowns x (n, N') of the
        samples idx (all when None), from one model call, with the model's warnings."""
        rows = self.samples if idx is None else len(idx)
        column = (slice(None), None) if self.joint else (slice(None),)

        def pick(array: np.ndarray, condition: bool) -> np.ndarray:
            if array.ndim == 0 or (condition and self.joint and array.ndim == 1):
                return array
            picked = array if idx is None else array[idx]
            return picked if condition else picked[column]

        inputs = {name: pick(a, name in CONDITIONS) for name, a in self.inputs.items()}
        for j, unknown in enumerate(self.unknowns):
            if unknown.kind == "input":
                value = x[j]
                if unknown.name == "connected" and not exact:
                    value = np.where(value == 0.0, CONNECTED_FLOOR, value)
                inputs[unknown.name] = value[column]
        aspect, fractions = self.aspect, self.fractions
        if self.per_sample_pores:
            aspect = aspect.copy() if idx is None else aspect[idx]
            fractions = fractions if idx is None else fractions[idx]
            if self.fraction_columns:
                weights = self.rest_weights if idx is None else self.rest_weights[idx]
                fitted = x[self.fraction_columns].sum(axis=0)
                fractions = weights * np.maximum(1.0 - fitted, 0.0)[:, None]
            for j, unknown in enumerate(self.unknowns):
                if unknown.kind == "fractions":
                    fractions[:, unknown.index] = x[j]
                elif unknown.kind == "aspect_ratios":
                    aspect[:, unknown.index] = x[j]
            if self.joint:
                aspect, fractions = aspect[:, None, :], fractions[:, None, :]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", ZelvixWarning)
            result = memory_model(
                Mineral(inputs["mineral.bulk_modulus"], inputs["mineral.shear_modulus"], inputs["mineral.density"]),
                Fluid(
                    inputs["fluid.bulk_modulus"],
                    inputs["fluid.density"],
                    inputs["fluid.permeability"],
                    inputs["fluid.viscosity"],
                ),
                inputs["porosity"],
                Pores(aspect, fractions),
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                threads=self.threads,
                check=False,
                outputs=self.fields,
                derivatives=self.derivative_names if derivatives else None,
            )
        layout = (rows, self.k) if self.joint else (rows, 1)
        velocities = np.concatenate(
            [np.broadcast_to(np.reshape(getattr(result, name), (rows, -1)), layout).T for name in self.fields]
        )
        if not derivatives:
            return velocities, None, caught
        jacobian = np.empty((len(self.unknowns), len(self.fields) * self.k, rows))
        for j, unknown in enumerate(self.unknowns):
            jacobian[j] = np.concatenate([self._derivative(result, unknown, name, idx, rows).T for name in self.fields])
        return velocities, jacobian, caught

    def _derivative(
        self, result: Result, unknown: _Unknown, field: str, idx: np.ndarray | None, rows: int
    ) -> np.ndarray:
        """d field / d unknown, (N', k)."""
        layout = (rows, self.k)
        if unknown.kind in ("input", "aspect_ratios"):
            return np.broadcast_to(np.reshape(getattr(result.derivatives[unknown.name], field), (rows, -1)), layout)
        values = getattr(result.derivatives["pores.fractions"], field)
        per_family = np.broadcast_to(np.reshape(values, (rows, -1, self.families)), (*layout, self.families))
        own: np.ndarray = per_family[:, :, unknown.index]
        # The other families give up what this one takes, in proportion: d f_i / d x = -w_i.
        weights = self.rest_weights if idx is None else self.rest_weights[idx]
        derivative: np.ndarray = own - np.einsum("nkm,nm->nk", per_family, weights)
        return derivative


def _broadcast_named(named: list[tuple[str, tuple[int, ...]]]) -> tuple[int, ...]:
    shape: tuple[int, ...] = ()
    for name, own in named:
        try:
            shape = np.broadcast_shapes(shape, own)
        except ValueError:
            raise ValueError(
                f"{name} of shape {own} does not broadcast with the shape {shape} of the inputs before it"
            ) from None
    return shape


def _measurements(
    given: dict[str, Any], errors: dict[str, Any], check: bool
) -> dict[str, tuple[np.ndarray, np.ndarray]]:
    measured = {}
    for name in VELOCITIES:
        value = given[name]
        if value is None:
            if errors[name] is not None:
                raise ValueError(f"{name}_error is given without {name}")
            continue
        if errors[name] is None:
            raise ValueError(f"{name} needs its uncertainty {name}_error (a standard deviation, m/s)")
        value = as_values(value, name)
        error = as_values(errors[name], f"{name}_error")
        if is_lazy(value) or is_lazy(error):
            raise ValueError("zelvix.invert works in memory: compute the dask or xarray inputs first")
        if check:
            bad = (value <= 0) | np.isinf(value)
            if np.any(bad):
                where = np.unravel_index(np.argmax(bad), bad.shape)
                raise ValueError(
                    f"{name}{_index(where)} = {float(value[where])!r} must be > 0 (m/s), or NaN where not measured"
                )
            given_here = np.broadcast_to(np.isfinite(value), np.broadcast_shapes(value.shape, error.shape))
            error_b = np.broadcast_to(error, given_here.shape)
            bad = given_here & ~((error_b > 0) & np.isfinite(error_b))
            if np.any(bad):
                where = np.unravel_index(np.argmax(bad), bad.shape)
                raise ValueError(
                    f"{name}_error{_index(where)} = {float(error_b[where])!r} must be finite and > 0 (m/s) "
                    "where the velocity is measured"
                )
        measured[name] = (value, error)
    if not measured:
        raise ValueError("nothing to fit: give at least one of vp, vsv, vsh with its uncertainty")
    return measured


def _index(where: tuple[Any, ...]) -> str:
    return "[" + ", ".join(str(int(i)) for i in where) + "]" if where else ""


def invert(
    mineral: Mineral,
    fluid: Fluid,
    porosity: npt.ArrayLike,
    pores: Pores,
    *,
    unknowns: Mapping[str, tuple[npt.ArrayLike, npt.ArrayLike]],
    frequency: npt.ArrayLike,
    vp: npt.ArrayLike | None = None,
    vsv: npt.ArrayLike | None = None,
    vsh: npt.ArrayLike | None = None,
    vp_error: npt.ArrayLike | None = None,
    vsv_error: npt.ArrayLike | None = None,
    vsh_error: npt.ArrayLike | None = None,
    connected: npt.ArrayLike = 0.0,
    aligned: npt.ArrayLike = 0.0,
    angle: npt.ArrayLike = 0.0,
    start: Mapping[str, npt.ArrayLike] | None = None,
    measurement_axis: bool = False,
    max_iterations: int = 50,
    fit_probability: float = 1e-6,
    threads: int | None = None,
    check: bool = True,
) -> Inversion:
    """Fit unknown properties of the pore space to measured velocities, sample by sample.

    Every sample (every depth of a log) is fitted on its own by a bounded Levenberg-Marquardt
    iteration that minimises chi-square, the sum of ((model - measured) / error)^2 over its measured
    velocities, with the exact derivatives of :func:`zelvix.model`.  All samples iterate
    together: each iteration is one model call over the samples not yet converged.

    The inputs are those of :func:`zelvix.model` and broadcast together, with the measured
    velocities and the bounds, to the sample shape S.  An unknown's own input (the porosity,
    a share, a field of the records, or a family's number in `pores`) is not used: the fit
    starts from `start` or from the middle of its bounds.

    Parameters
    ----------
    mineral : Mineral
        Host mineral: bulk and shear modulus (Pa), density (kg/m³).
    fluid : Fluid
        Pore fluid: bulk modulus (Pa), density (kg/m³), permeability (m²), viscosity (Pa s).
    porosity : array_like
        Pore volume / rock volume, in [0, 1).
    pores : Pores
        The pore families, one description for all samples or one per sample.  When the
        fraction of a family is fitted, the families whose fraction is not fitted share the
        rest of the porosity in the proportions of their fractions here, so that every
        description sums to 1; at least one of them must have a fraction above 0.
    unknowns : mapping of str to (low, high)
        The unknowns and their bounds, numbers or arrays broadcasting with the samples, finite,
        low < high and inside the input's range: ``"porosity"``, ``"connected"``,
        ``"aligned"``, a field of the records such as ``"fluid.bulk_modulus"``,
        ``"pores.fractions[i]"`` (the fraction of the porosity in family i; the high bounds of
        all fitted fractions may sum to at most 1) or ``"pores.aspect_ratios[i]"``.
    frequency : array_like
        Frequency of the measurements, Hz, > 0.
    vp, vsv, vsh : array_like, optional
        Measured quasi-P, quasi-SV and SH phase velocities at the angle, m/s; NaN where a
        sample has no such measurement.  At least one is needed.
    vp_error, vsv_error, vsh_error : array_like, optional
        The standard deviation of each given velocity, m/s, > 0; needed with it.
    connected : array_like, default 0
        Connected share of each family's pore volume, in [0, 1].
    aligned : array_like, default 0
        Share of the pores aligned with the symmetry axis x3, in [0, 1].
    angle : array_like, default 0
        Angle between the propagation direction and the symmetry axis, degrees.
    start : mapping of str to array_like, optional
        Starting values of some unknowns, within their bounds; the middle of the bounds for the
        others.
    measurement_axis : bool, default False
        Whether the last axis of the velocities, their errors, the frequency and the angle lists
        several measurements of each sample (at several frequencies or angles), fitted together
        with one set of unknowns.  The other inputs are per sample, without that axis.
    max_iterations : int, default 50
        Model evaluations allowed per sample after the one at the start.
    fit_probability : float, default 1e-6
        A misfit less probable than this, with the given errors, flags the sample
        :attr:`FitFlag.POOR_FIT` (with no degree of freedom, as for one).
    threads : int, optional
        Worker threads of the model calls; every core the process may use by default.
    check : bool, default True
        Check the inputs as :func:`zelvix.model` does, and the measurements and the starting
        values, before the fit.

    Returns
    -------
    Inversion
        The estimates and their standard errors, the covariance, the misfit, whether each
        sample converged and the flags of the doubtful ones, the iterations, and the velocities
        of the fitted model.

    Raises
    ------
    ValueError
        For an unknown that cannot be fitted, bounds that are not finite, not ordered or outside
        the input's range, no measurement, a measurement without its error, an input out of its
        range (with `check`), or shapes that do not broadcast.
    TypeError
        When mineral, fluid or pores is not a Mineral, Fluid or Pores.

    Warns
    -----
    ZelvixWarning
        When the model is outside its range at the estimates of some samples (as
        :func:`zelvix.model` warns).  With `check`, when an input or a bound has values no
        rock or fluid has, as :func:`zelvix.model` warns, or a measured velocity is below
        300 m/s (a slowness, or km/s) or above 15000 m/s (ft/s): most likely a value in
        another unit.

    Examples
    --------
    >>> import numpy as np, zelvix
    >>> pores = zelvix.Pores(aspect_ratios=[0.9, 0.01], fractions=[0.99, 0.01])
    >>> truth = zelvix.Pores(aspect_ratios=[0.9, 0.01], fractions=[0.98, 0.02])
    >>> r = zelvix.model(zelvix.minerals.quartz, zelvix.fluids.brine, 0.2, truth, frequency=1e4)
    >>> fit = zelvix.invert(zelvix.minerals.quartz, zelvix.fluids.brine, 0.2, pores, frequency=1e4,
    ...                     vp=r.vp, vp_error=30.0, vsv=r.vsv, vsv_error=20.0,
    ...                     unknowns={"pores.fractions[1]": (0.0, 0.05)})
    >>> round(float(fit.estimates["pores.fractions[1]"]), 12), bool(fit.ok)
    (0.02, True)
    """
    for value, kind, name in ((mineral, Mineral, "mineral"), (fluid, Fluid, "fluid"), (pores, Pores, "pores")):
        if not isinstance(value, kind):
            raise TypeError(f"{name} must be a zelvix.{kind.__name__}, got {type(value).__name__}")
    if isinstance(max_iterations, bool) or not isinstance(max_iterations, (int, np.integer)) or max_iterations < 0:
        raise ValueError(f"max_iterations must be a whole number >= 0, got {max_iterations!r}")
    if not 0.0 < fit_probability < 1.0:
        raise ValueError(f"fit_probability must be in (0, 1), got {fit_probability!r}")
    values = engine_order(mineral, fluid, porosity, connected, aligned, frequency, angle)
    inputs = _numpy_inputs(values)
    if inputs is None or is_lazy(pores.aspect_ratios) or is_lazy(pores.fractions):
        raise ValueError("zelvix.invert works in memory: compute the dask or xarray inputs first")
    measured = _measurements(
        {"vp": vp, "vsv": vsv, "vsh": vsh}, {"vp": vp_error, "vsv": vsv_error, "vsh": vsh_error}, check
    )
    parsed = _parse_unknowns(unknowns, pores.families)
    bounds = []
    for unknown in parsed:
        pair = unknowns[unknown.name]
        if not isinstance(pair, (tuple, list)) or len(pair) != 2:
            raise ValueError(f"unknowns[{unknown.name!r}] must be a pair (low, high), got {pair!r}")
        low, high = (
            as_values(pair[0], f"unknowns[{unknown.name!r}] low"),
            as_values(pair[1], f"unknowns[{unknown.name!r}] high"),
        )
        _check_bounds(unknown, low, high)
        bounds.append((low, high))
    _stand_in_for_unknowns(inputs, parsed, bounds)
    if check:
        _check([*inputs, pores.aspect_ratios, pores.fractions])  # type: ignore[list-item]
    starts: list[np.ndarray | None] = [None] * len(parsed)
    for name, first in (start or {}).items():
        if name not in unknowns:
            raise ValueError(f"start[{name!r}]: not one of the unknowns ({', '.join(unknowns)})")
        starts[[u.name for u in parsed].index(name)] = as_values(first, f"start[{name!r}]")
    problem = _Problem(inputs, pores, measured, parsed, bounds, starts, measurement_axis, threads)
    for message in _unit_warnings(problem, inputs, bounds, measured) if check else ():
        warnings.warn(message, ZelvixWarning, stacklevel=2)
    inversion, caught = _fit(problem, int(max_iterations), fit_probability)
    for warning in caught:
        message = warning.message
        warnings.warn(message if isinstance(message, ZelvixWarning) else ZelvixWarning(str(message)), stacklevel=2)
    return inversion


def _unit_warnings(
    problem: _Problem,
    inputs: list[np.ndarray],
    bounds: list[tuple[np.ndarray, np.ndarray]],
    measured: dict[str, tuple[np.ndarray, np.ndarray]],
) -> list[ZelvixWarning]:
    """Warnings for values no rock or fluid has, most likely in another unit: the inputs of the
    model (an unknown's by its bounds) and the measured velocities."""
    samples = problem.shape
    fitted = {u.name: pair for u, pair in zip(problem.unknowns, bounds, strict=True) if u.kind == "input"}
    messages = []
    for name, limits in INPUT_LIMITS.items():
        if name in fitted:
            for side, values in zip(("low", "high"), fitted[name], strict=True):
                messages += implausible(f"unknowns[{name!r}] {side}", values, limits, lambda: samples)
        else:
            messages += implausible(name, inputs[INPUT_NAMES.index(name)], limits, lambda: samples)
    measures = (*samples, problem.k) if problem.joint else samples
    for name, (values, _) in measured.items():
        messages += implausible(name, values, VELOCITY_LIMITS, lambda: measures, measurements=problem.joint)
    return messages


def _residuals(
    problem: _Problem, idx: np.ndarray, velocities: np.ndarray, jacobian: np.ndarray
) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Weighted residuals r (d, N'), their derivatives J (n, d, N') by the scaled unknowns, and
    chi-square (N'; NaN where something is not finite), for the samples idx."""
    inverse_sigma = problem.inverse_sigma[:, idx]
    given = problem.given[:, idx]
    r = np.where(given, (velocities - problem.measured[:, idx]) * inverse_sigma, 0.0)
    j = np.where(given, jacobian * inverse_sigma * problem.width[:, idx][:, None, :], 0.0)
    chi2 = np.einsum("dn,dn->n", r, r)
    bad = ~np.isfinite(chi2) | ~np.isfinite(j).all(axis=(0, 1))
    chi2[bad] = np.nan
    return r, j, chi2


def _normal(j: np.ndarray, r: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Gradient J^T r (n, N') and normal matrix J^T J (n, n, N') of every sample."""
    count = j.shape[0]
    g = np.einsum("kdn,dn->kn", j, r)
    a = np.empty((count, count, j.shape[2]))
    for p in range(count):
        for q in range(p, count):
            a[p, q] = a[q, p] = np.einsum("dn,dn->n", j[p], j[q])
    return g, a


def _solve(m: np.ndarray, b: np.ndarray) -> np.ndarray:
    """x with m x = b for every sample: m (n, n, N'), b (n, N'); closed forms for n <= 2."""
    count = m.shape[0]
    x: np.ndarray
    if count == 1:
        x = b / m[0]
    elif count == 2:
        det = m[0, 0] * m[1, 1] - m[0, 1] * m[1, 0]
        x = np.stack([m[1, 1] * b[0] - m[0, 1] * b[1], m[0, 0] * b[1] - m[1, 0] * b[0]]) / det
    else:
        x = np.linalg.solve(np.moveaxis(m, -1, 0), b.T[..., None])[..., 0].T
    return x


def _damped_step(a: np.ndarray, g: np.ndarray, damping: np.ndarray | float, free: np.ndarray) -> np.ndarray:
    """The step -(A + damping diag(A))^-1 g over the free unknowns of each sample, 0 for the
    others (A is positive semi-definite; its diagonal, floored, keeps the system definite)."""
    count = a.shape[0]
    eye = np.eye(count)[:, :, None]
    diag = np.diagonal(a, axis1=0, axis2=1).T
    scale = np.maximum(diag, 1e-12 * diag.max(axis=0))
    scale = np.where(scale > 0, scale, 1.0)
    m = a + eye * (damping * scale)[None, :, :]
    m = np.where(free[:, None, :] & free[None, :, :], m, eye)
    return _solve(m, np.where(free, -g, 0.0))


def _fit(problem: _Problem, max_iterations: int, fit_probability: float) -> tuple[Inversion, list[Any]]:
    """The bounded Levenberg-Marquardt iteration of every sample, in scaled unknowns u.

    The samples still iterating are kept together (their indices `idx` and their state); each
    pass checks them for convergence, tries one damped step for the others with one model call,
    keeps the steps that lower chi-square (with less damping next time, the more so the better
    the step did as predicted) and refuses the others (more damping).
    """
    everyone = np.arange(problem.samples)
    u_all = np.clip((problem.start - problem.low) / problem.width, 0.0, 1.0)
    velocities, jacobian, _ = problem.evaluate(None, problem.values(u_all), derivatives=True)
    assert jacobian is not None
    r_all, j_all, chi2_all = _residuals(problem, everyone, velocities, jacobian)
    started = np.isfinite(chi2_all)
    converged = np.zeros(problem.samples, dtype=bool)
    iterations = np.zeros(problem.samples, dtype=np.int64)

    idx = np.flatnonzero(started)
    u, r, j, chi2 = u_all[:, idx], r_all[:, idx], j_all[:, :, idx], chi2_all[idx]
    damping = np.full(idx.size, INITIAL_DAMPING)
    growth = np.full(idx.size, 2.0)  # the damping's factor at the next refused step
    steps = np.zeros(idx.size, dtype=np.int64)

    def finish(leaving: np.ndarray, reached: bool) -> None:
        gone = idx[leaving]
        u_all[:, gone], r_all[:, gone], j_all[:, :, gone], chi2_all[gone] = (
            u[:, leaving],
            r[:, leaving],
            j[:, :, leaving],
            chi2[leaving],
        )
        iterations[gone] = steps[leaving]
        converged[gone] = reached

    while idx.size:
        g, a = _normal(j, r)
        held = ((u <= 0.0) & (g > 0.0)) | ((u >= 1.0) & (g < 0.0))
        free = ~held
        # Stationary: the Gauss-Newton step would lower chi-square by next to nothing, or the
        # damped step is below the tolerance.
        decrement = -np.einsum("kn,kn->n", g, _damped_step(a, g, SMALLEST_DAMPING, free))
        step = np.clip(u + _damped_step(a, g, damping, free), 0.0, 1.0) - u
        done = (decrement <= DECREMENT_TOLERANCE * chi2 + DECREMENT_FLOOR) | (
            np.abs(step).max(axis=0) <= STEP_TOLERANCE
        )
        spent = ~done & ((steps >= max_iterations) | (damping > LARGEST_DAMPING))
        finish(done, True)
        finish(spent, False)
        keep = ~(done | spent)
        idx, u, r, j, chi2 = idx[keep], u[:, keep], r[:, keep], j[:, :, keep], chi2[keep]
        damping, growth, steps, step = damping[keep], growth[keep], steps[keep], step[:, keep]
        g, a = g[:, keep], a[:, :, keep]
        if not idx.size:
            break

        trial = u + step
        velocities, jacobian, _ = problem.evaluate(idx, problem.values(trial, idx), derivatives=True)
        assert jacobian is not None
        r_new, j_new, chi2_new = _residuals(problem, idx, velocities, jacobian)
        steps += 1
        better = chi2_new <= chi2  # False for NaN
        damping, growth = _next_damping(damping, growth, better, chi2 - chi2_new, g, a, step)
        u = np.where(better, trial, u)
        r = np.where(better, r_new, r)
        j = np.where(better, j_new, j)
        chi2 = np.where(better, chi2_new, chi2)

    return _summary(problem, u_all, r_all, j_all, chi2_all, started, converged, iterations, fit_probability)


def _next_damping(
    damping: np.ndarray,
    growth: np.ndarray,
    better: np.ndarray,
    fall: np.ndarray,
    g: np.ndarray,
    a: np.ndarray,
    step: np.ndarray,
) -> tuple[np.ndarray, np.ndarray]:
    """The damping and its growth factor after a step that lowered chi-square by `fall` (kept
    where `better`), from the gradient g and normal matrix a where the step was taken.

    The gain ratio is the fall over the fall |r|^2 - |r + J step|^2 predicted by the linearised
    residuals, positive for a step of the damped system; the projection onto the box can spoil
    that, and such a step counts as one that barely helped (gain 0: the damping doubles)."""
    predicted = -2.0 * np.einsum("kn,kn->n", g, step) - np.einsum("kn,kln,ln->n", step, a, step)
    with np.errstate(divide="ignore", invalid="ignore"):
        gain = np.where(better & (predicted > 0.0), fall / predicted, 0.0)
    shrink = np.maximum(SHRINK_LIMIT, 1.0 - (2.0 * gain - 1.0) ** 3)
    kept = np.where(better, np.maximum(shrink * damping, SMALLEST_DAMPING), growth * damping)
    return kept, np.where(better, 2.0, 2.0 * growth)


def _summary(
    problem: _Problem,
    u: np.ndarray,
    r: np.ndarray,
    j: np.ndarray,
    chi2: np.ndarray,
    started: np.ndarray,
    converged: np.ndarray,
    iterations: np.ndarray,
    fit_probability: float,
) -> tuple[Inversion, list[Any]]:
    count = len(problem.unknowns)
    x = problem.values(u)
    g, a = _normal(j, r)
    diag = np.diagonal(a, axis1=0, axis2=1).T  # (n, N)

    # Held by a bound: on it, with the Newton step along the unknown pointing out of the box.
    seen = diag > 0
    outward = np.where(seen, g / np.where(seen, diag, 1.0), 0.0)
    at_bound = (((u <= 0.0) & (outward > BOUND_TOLERANCE)) | ((u >= 1.0) & (outward < -BOUND_TOLERANCE))).any(axis=0)

    # The covariance from the normal matrix scaled to unit diagonal, whose eigenvalues tell how
    # well the data determine the unknowns together; an unknown the data do not see gets inf.
    root = np.sqrt(np.where(seen, diag, 1.0))
    eye = np.eye(count)[:, :, None]
    scaled = np.where(seen[:, None, :] & seen[None, :, :], a / (root[:, None, :] * root[None, :, :]), eye)
    scaled = np.where(np.isfinite(scaled), scaled, eye)
    w, v = np.linalg.eigh(np.moveaxis(scaled, -1, 0))  # (N, n), (N, n, n)
    singular = w <= w[:, -1:] * 1e-15
    outer = v[:, :, None, :] * v[:, None, :, :]  # (N, n, n, eigenvalue)
    with np.errstate(divide="ignore", invalid="ignore"):
        inverse_w = np.where(singular, np.inf, 1.0 / np.where(singular, 1.0, w))
        covariance = np.where(outer == 0.0, 0.0, outer * inverse_w[:, None, None, :]).sum(axis=-1)
    factor = (problem.width / root).T  # (N, n)
    with np.errstate(invalid="ignore"):
        covariance = covariance * factor[:, :, None] * factor[:, None, :]
    unseen = ~seen.T
    covariance = np.where(unseen[:, :, None] | unseen[:, None, :], np.inf, covariance)
    errors = np.sqrt(np.diagonal(covariance, axis1=1, axis2=2)).T  # (n, N)
    with np.errstate(divide="ignore"):
        condition = w[:, -1] / w[:, 0]
    # Not determined: an unknown the data do not see, two that act alike, or an error wider than
    # the bounds (the data allow anything between them).
    not_unique = ~seen.all(axis=0) | ~(condition <= CONDITION_LIMIT) | (errors > problem.width).any(axis=0)

    limit = np.empty(problem.samples)
    for dof in np.unique(problem.dof):
        limit[problem.dof == dof] = chi2_limit(max(int(dof), 1), fit_probability)
    poor_fit = chi2 > limit

    flags = np.where(at_bound, FitFlag.AT_BOUND.value, 0) | np.where(not_unique, FitFlag.NOT_UNIQUE.value, 0)
    flags |= np.where(poor_fit, FitFlag.POOR_FIT.value, 0) | np.where(converged, 0, FitFlag.NOT_CONVERGED.value)
    flags = np.where(started, flags, FitFlag.NOT_CONVERGED.value).astype(np.uint8)

    # The fitted velocities at the estimates, exactly (and the model's warnings there); a sample
    # that did not start has none, nor estimates.
    velocities, _, caught = problem.evaluate(None, x, derivatives=False, exact=True)
    x[:, ~started] = np.nan
    errors[:, ~started] = np.nan
    covariance[~started] = np.nan
    velocities[:, ~started] = np.nan
    shape, k, rows = problem.shape, problem.k, problem.samples
    per_field = velocities.reshape(len(problem.fields), k, rows)
    fitted = Result(
        **{
            name: _shaped(per_field[i].T if problem.joint else per_field[i, 0], (*shape, k) if problem.joint else shape)
            for i, name in enumerate(problem.fields)
        }
    )
    names = tuple(unknown.name for unknown in problem.unknowns)
    inversion = Inversion(
        unknowns=names,
        estimates={name: _shaped(x[i], shape) for i, name in enumerate(names)},
        errors={name: _shaped(errors[i], shape) for i, name in enumerate(names)},
        covariance=covariance.reshape((*shape, count, count)),
        misfit=_shaped(chi2, shape),
        dof=_shaped(problem.dof, shape),
        converged=_shaped(converged, shape),
        flags=_shaped(flags, shape),
        iterations=_shaped(iterations, shape),
        fitted=fitted,
    )
    return inversion, caught


def _shaped(values: np.ndarray, shape: tuple[int, ...]) -> Any:
    """values (N,) or (N, k) in the sample shape: a NumPy number for a single sample."""
    out = np.ascontiguousarray(values).reshape(shape)
    return out[()] if not shape else out

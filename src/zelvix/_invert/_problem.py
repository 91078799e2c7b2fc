"""The problem of an inversion: the inputs, bounds and measurements flattened to samples, and
the weighted residuals of the measured velocities and their derivatives through one model call."""

from __future__ import annotations

import math
import warnings

import numpy as np

from zelvix._arrays import broadcast_shape
from zelvix._contract import INPUT_NAMES
from zelvix._invert._unknowns import MEASUREMENT_CONDITIONS, Unknown
from zelvix._model import compute, thread_count
from zelvix._result import Result
from zelvix._rules import leaves_room, within
from zelvix._warning import ZelvixWarning


class Problem:
    """The inputs of one inversion, flattened to N samples (and k measurements per sample).

    Arrays over the samples keep them on their last axis (unknowns by samples, measurements by
    samples): the per-sample algebra of the fit is then a few operations on long contiguous rows.
    """

    def __init__(
        self,
        arrays: dict[str, np.ndarray],
        measured: dict[str, tuple[np.ndarray, np.ndarray]],
        unknowns: list[Unknown],
        bounds: list[tuple[np.ndarray, np.ndarray]],
        starts: list[np.ndarray | None],
        measurement_axis: bool,
        threads: int | None,
    ) -> None:
        self.unknowns = unknowns
        self.threads = threads
        self.joint = measurement_axis
        self.fields = tuple(measured)
        aspect, fractions = arrays["pores.aspect_ratios"], arrays["pores.fractions"]
        self._layout(arrays, aspect, fractions, measured, bounds, starts)
        # Inputs: a number, or one per sample (N,); the frequency and the angle with a
        # measurement axis: a number, one per measurement (k,), or (N, k).
        self.inputs: dict[str, np.ndarray] = {}
        for name in INPUT_NAMES:
            array = arrays[name]
            self.inputs[name] = self._condition(array) if name in MEASUREMENT_CONDITIONS else self._per_sample(array)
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
        arrays: dict[str, np.ndarray],
        aspect: np.ndarray,
        fractions: np.ndarray,
        measured: dict[str, tuple[np.ndarray, np.ndarray]],
        bounds: list[tuple[np.ndarray, np.ndarray]],
        starts: list[np.ndarray | None],
    ) -> None:
        """The sample shape S, N samples and k measurements per sample."""
        own = [(name, arrays[name].shape) for name in INPUT_NAMES if name not in MEASUREMENT_CONDITIONS]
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
        measures += [(name, arrays[name].shape) for name in MEASUREMENT_CONDITIONS]
        self.shape: tuple[int, ...] = broadcast_shape(own + [(name, s[: len(s) - tail]) for name, s in measures])
        k = broadcast_shape([(name, s[-1:]) for name, s in measures if s]) if tail else ()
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
            rest[[self.unknowns[j].family for j in self.fraction_columns]] = False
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
            if not np.all(leaves_room(most)):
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
            bad = ~within(self.start[j], self.low[j], self.high[j])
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

    def residuals(self, x: np.ndarray, idx: np.ndarray | None) -> tuple[np.ndarray, np.ndarray]:
        """Weighted residuals r (d, N') of the samples idx (all when None) at the unknowns x (n, N'),
        and their derivatives (n, d, N') by the unknowns; 0 for a velocity not measured."""
        velocities, jacobian, _ = self.evaluate(idx, x, derivatives=True)
        assert jacobian is not None
        rows = slice(None) if idx is None else idx
        inverse_sigma = self.inverse_sigma[:, rows]
        given = self.given[:, rows]
        r = np.where(given, (velocities - self.measured[:, rows]) * inverse_sigma, 0.0)
        j = np.where(given, jacobian * inverse_sigma, 0.0)
        return r, j

    def evaluate(
        self, idx: np.ndarray | None, x: np.ndarray, derivatives: bool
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

        inputs = {name: pick(a, name in MEASUREMENT_CONDITIONS) for name, a in self.inputs.items()}
        for j, unknown in enumerate(self.unknowns):
            if unknown.kind == "input":
                inputs[unknown.name] = x[j][column]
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
                    fractions[:, unknown.family] = x[j]
                elif unknown.kind == "aspect_ratios":
                    aspect[:, unknown.family] = x[j]
            if self.joint:
                aspect, fractions = aspect[:, None, :], fractions[:, None, :]
        inputs["pores.aspect_ratios"], inputs["pores.fractions"] = aspect, fractions
        targets = tuple(self.derivative_names) if derivatives else ()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", ZelvixWarning)
            result = compute(inputs, self.fields, targets, thread_count(self.threads), check=False)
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
        self, result: Result, unknown: Unknown, field: str, idx: np.ndarray | None, rows: int
    ) -> np.ndarray:
        """d field / d unknown, (N', k)."""
        layout = (rows, self.k)
        if unknown.kind in ("input", "aspect_ratios"):
            return np.broadcast_to(np.reshape(getattr(result.derivatives[unknown.name], field), (rows, -1)), layout)
        values = getattr(result.derivatives["pores.fractions"], field)
        per_family = np.broadcast_to(np.reshape(values, (rows, -1, self.families)), (*layout, self.families))
        own: np.ndarray = per_family[:, :, unknown.family]
        # The other families give up what this one takes, in proportion: d f_i / d x = -w_i.
        weights = self.rest_weights if idx is None else self.rest_weights[idx]
        derivative: np.ndarray = own - np.einsum("nkm,nm->nk", per_family, weights)
        return derivative

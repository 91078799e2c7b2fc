"""The fit summed up: covariance and standard errors, the flags of doubtful fits, and the
record of the estimates in the sample shape."""

from __future__ import annotations

import math
from typing import Any

import numpy as np

from zelvix._invert._iteration import Fit, normal, unscaled
from zelvix._invert._problem import Problem
from zelvix._invert._result import FitFlag, Inversion
from zelvix._result import Result

BOUND_TOLERANCE = 1e-9  # the gradient pushes out of the box by more than this (of the width)
CONDITION_LIMIT = 1e10  # of the normal matrix scaled to unit diagonal: beyond it, not unique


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


def summary(problem: Problem, fit: Fit, fit_probability: float) -> tuple[Inversion, list[Any]]:
    """The inversion's record from where the iteration left every sample, and the model's
    warnings at the estimates."""
    u, r, j, chi2 = fit.u, fit.r, fit.j, fit.chi2
    started, converged, iterations = fit.started, fit.converged, fit.iterations
    count = len(problem.unknowns)
    x = unscaled(u, problem.low, problem.high)
    g, a = normal(j, r)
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

    # The fitted velocities at the estimates (and the model's warnings there); a sample that did
    # not start has none, nor estimates.
    velocities, _, caught = problem.evaluate(None, x, derivatives=False)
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

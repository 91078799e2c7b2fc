"""The bounded Levenberg-Marquardt iteration of many small least-squares problems at once.

Each sample has n unknowns x within its bounds [low, high] and d weighted residuals r(x), whose
sum of squares chi-square is to be least.  The iteration knows nothing of the model: it is given
a function of the unknowns of the samples still iterating that returns their residuals and the
derivatives of these by the unknowns, and it calls that function once per pass.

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

from collections.abc import Callable
from dataclasses import dataclass

import numpy as np

#: The residuals of a fit: given the unknowns x (n, N') of the samples idx (all N when None),
#: the weighted residuals r (d, N') and their derivatives J (n, d, N') by the unknowns.  Values
#: that are not finite mark a sample whose point cannot be evaluated.
Residuals = Callable[[np.ndarray, "np.ndarray | None"], tuple[np.ndarray, np.ndarray]]

# Iteration settings, in the scaled unknowns u (bound width 1) and in chi-square units.
INITIAL_DAMPING = 1e-3
SHRINK_LIMIT = 1.0 / 3.0  # most the damping falls after a step that did as predicted
SMALLEST_DAMPING = 1e-12  # keeps every damped system positive definite
LARGEST_DAMPING = 1e16  # beyond it no step of any use is left
STEP_TOLERANCE = 1e-13  # a proposed step this small (of the bound width) ends the iteration
DECREMENT_TOLERANCE = 1e-14  # Gauss-Newton decrement relative to chi-square, ...
DECREMENT_FLOOR = 1e-24  # ... or absolute: the estimate then moves by less than 1e-12 errors


def normal(j: np.ndarray, r: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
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


@dataclass(frozen=True)
class Fit:
    """Where the iteration left every sample, in the scaled unknowns u."""

    u: np.ndarray  # (n, N), in [0, 1]
    r: np.ndarray  # the weighted residuals there, (d, N)
    j: np.ndarray  # their derivatives by u, (n, d, N)
    chi2: np.ndarray  # (N,); NaN where the start could not be evaluated
    started: np.ndarray  # whether the start could be evaluated
    converged: np.ndarray  # whether the iteration reached a stationary point of the bounded fit
    iterations: np.ndarray  # evaluations after the one at the start


def unscaled(u: np.ndarray, low: np.ndarray, high: np.ndarray) -> np.ndarray:
    """The unknowns x at the scaled unknowns u, exactly on the bounds at 0 and 1."""
    x = low + u * (high - low)
    bounded: np.ndarray = np.minimum(np.maximum(np.where(u >= 1.0, high, x), low), high)
    return bounded


def _evaluate(
    residuals: Residuals, u: np.ndarray, idx: np.ndarray | None, low: np.ndarray, high: np.ndarray, width: np.ndarray
) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Weighted residuals r (d, N'), their derivatives J (n, d, N') by the scaled unknowns, and
    chi-square (N'; NaN where something is not finite), for the samples idx (all when None)."""
    rows = slice(None) if idx is None else idx
    r, jx = residuals(unscaled(u, low[:, rows], high[:, rows]), idx)
    j = jx * width[:, rows][:, None, :]
    chi2 = np.einsum("dn,dn->n", r, r)
    bad = ~np.isfinite(chi2) | ~np.isfinite(j).all(axis=(0, 1))
    chi2[bad] = np.nan
    return r, j, chi2


def fit(residuals: Residuals, start: np.ndarray, low: np.ndarray, high: np.ndarray, max_iterations: int) -> Fit:
    """The bounded Levenberg-Marquardt iteration of every sample, from start (n, N) within the
    bounds low < high (n, N), with at most max_iterations evaluations after the start.

    The samples still iterating are kept together (their indices `idx` and their state); each
    pass checks them for convergence, tries one damped step for the others with one call of
    `residuals`, keeps the steps that lower chi-square (with less damping next time, the more so
    the better the step did as predicted) and refuses the others (more damping).
    """
    width = high - low
    count = start.shape[1]
    u_all = np.clip((start - low) / width, 0.0, 1.0)
    r_all, j_all, chi2_all = _evaluate(residuals, u_all, None, low, high, width)
    started = np.isfinite(chi2_all)
    converged = np.zeros(count, dtype=bool)
    iterations = np.zeros(count, dtype=np.int64)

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
        g, a = normal(j, r)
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
        r_new, j_new, chi2_new = _evaluate(residuals, trial, idx, low, high, width)
        steps += 1
        better = chi2_new <= chi2  # False for NaN
        damping, growth = _next_damping(damping, growth, better, chi2 - chi2_new, g, a, step)
        u = np.where(better, trial, u)
        r = np.where(better, r_new, r)
        j = np.where(better, j_new, j)
        chi2 = np.where(better, chi2_new, chi2)

    return Fit(u_all, r_all, j_all, chi2_all, started, converged, iterations)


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

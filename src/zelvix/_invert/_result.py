"""What the inversion finds: the fit flags and the record of the estimates, per sample."""

from __future__ import annotations

import enum
from dataclasses import dataclass

import numpy as np

from zelvix._result import Result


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
    r"""What :func:`zelvix.invert` finds, per sample: arrays of the sample shape S.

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
        Covariance :math:`(J^\mathsf{T} W J)^{-1}` of the estimates at the solution, shape S + (n, n),
        with :math:`J` the derivatives of the velocities by the unknowns and :math:`W` the inverse
        variances of the measurements.
    misfit : numpy.ndarray
        Chi-square at the solution, :math:`\chi^2 = \sum (\text{model} - \text{measured})^2 /
        \text{uncertainty}^2` over the measurements.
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

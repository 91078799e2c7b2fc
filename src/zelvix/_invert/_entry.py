"""The inversion's entry: the pore space fitted to measured velocities, every sample on its own."""

from __future__ import annotations

import warnings
from collections.abc import Mapping

import numpy as np
import numpy.typing as npt

from zelvix._arrays import as_values
from zelvix._invert._iteration import fit
from zelvix._invert._measured import measurements
from zelvix._invert._problem import Problem
from zelvix._invert._result import Inversion
from zelvix._invert._summary import summary
from zelvix._invert._unknowns import check_unknown_bounds, parse_unknowns, stand_in_for_unknowns
from zelvix._model import check_inputs, named_inputs, numpy_inputs
from zelvix._plausible import INPUT_LIMITS, VELOCITY_LIMITS, implausible
from zelvix._records import Fluid, Mineral, Pores
from zelvix._warning import ZelvixWarning


def invert(
    mineral: Mineral,
    fluid: Fluid,
    porosity: npt.ArrayLike,
    pores: Pores,
    *,
    unknowns: Mapping[str, tuple[npt.ArrayLike, npt.ArrayLike]],
    permeability: npt.ArrayLike = 0.0,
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
    the permeability, a share, a field of the records, or a family's number in `pores`) is not
    used: the fit starts from `start` or from the middle of its bounds.

    Parameters
    ----------
    mineral : Mineral
        Host mineral: bulk and shear modulus (Pa), density (kg/m³).
    fluid : Fluid
        Pore fluid: bulk modulus (Pa), density (kg/m³), viscosity (Pa s).
    porosity : array_like
        Pore volume / rock volume, in [0, 1).
    pores : Pores
        The pore families, one description for all samples or one per sample.  When the
        fraction of a family is fitted, the families whose fraction is not fitted share the
        rest of the porosity in the proportions of their fractions here, so that every
        description sums to 1; at least one of them must have a fraction above 0.
    unknowns : mapping of str to (low, high)
        The unknowns and their bounds, numbers or arrays broadcasting with the samples, finite,
        low < high and inside the input's range: ``"porosity"``, ``"permeability"``,
        ``"connected"``, ``"aligned"``, a field of the records such as ``"fluid.bulk_modulus"``,
        ``"pores.fractions[i]"`` (the fraction of the porosity in family i; the high bounds of
        all fitted fractions may sum to at most 1) or ``"pores.aspect_ratios[i]"``.
    permeability : array_like, default 0
        Permeability of the rock, m², >= 0.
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
    conditions = {
        "porosity": porosity,
        "permeability": permeability,
        "connected": connected,
        "aligned": aligned,
        "frequency": frequency,
        "angle": angle,
    }
    inputs = numpy_inputs(named_inputs(mineral, fluid, pores, conditions))
    if inputs is None:
        raise ValueError("zelvix.invert works in memory: compute the dask or xarray inputs first")
    measured = measurements(
        {"vp": vp, "vsv": vsv, "vsh": vsh}, {"vp": vp_error, "vsv": vsv_error, "vsh": vsh_error}, check
    )
    parsed = parse_unknowns(unknowns, pores.families)
    bounds = []
    for unknown in parsed:
        pair = unknowns[unknown.name]
        if not isinstance(pair, (tuple, list)) or len(pair) != 2:
            raise ValueError(f"unknowns[{unknown.name!r}] must be a pair (low, high), got {pair!r}")
        low, high = (
            as_values(pair[0], f"unknowns[{unknown.name!r}] low"),
            as_values(pair[1], f"unknowns[{unknown.name!r}] high"),
        )
        check_unknown_bounds(unknown, low, high)
        bounds.append((low, high))
    stand_in_for_unknowns(inputs, parsed, bounds)
    if check:
        check_inputs(inputs)
    starts: list[np.ndarray | None] = [None] * len(parsed)
    for name, first in (start or {}).items():
        if name not in unknowns:
            raise ValueError(f"start[{name!r}]: not one of the unknowns ({', '.join(unknowns)})")
        starts[[u.name for u in parsed].index(name)] = as_values(first, f"start[{name!r}]")
    problem = Problem(inputs, measured, parsed, bounds, starts, measurement_axis, threads)
    for message in _unit_warnings(problem, inputs, bounds, measured) if check else ():
        warnings.warn(message, ZelvixWarning, stacklevel=2)
    fitted = fit(problem.residuals, problem.start, problem.low, problem.high, int(max_iterations))
    inversion, caught = summary(problem, fitted, fit_probability)
    for warning in caught:
        message = warning.message
        warnings.warn(message if isinstance(message, ZelvixWarning) else ZelvixWarning(str(message)), stacklevel=2)
    return inversion


def _unit_warnings(
    problem: Problem,
    inputs: dict[str, np.ndarray],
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
            messages += implausible(name, inputs[name], limits, lambda: samples)
    measures = (*samples, problem.k) if problem.joint else samples
    for name, (values, _) in measured.items():
        messages += implausible(name, values, VELOCITY_LIMITS, lambda: measures, measurements=problem.joint)
    return messages

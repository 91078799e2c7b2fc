"""Pictures of gathers and of AVO: matplotlib, imported when a picture is drawn (the examples
extra)."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

__all__ = ["plot_avo", "plot_gather"]


def plot_gather(
    gather: Any,
    twt: npt.ArrayLike | None = None,
    angle: npt.ArrayLike | None = None,
    *,
    ax: Any = None,
    gain: float = 1.0,
    peak: float | None = None,
    color: str = "black",
) -> Any:
    """Draw an angle gather as wiggles with the positive lobes filled (variable area).

    Time runs down; each trace is drawn at its angle, an amplitude of `peak` / `gain` as
    wide as the spacing of the angles.

    Parameters
    ----------
    gather : xarray.DataArray or array_like
        The gather of :func:`synthetic`: a DataArray of dimensions ``("twt", "angle")``, or an
        array of shape (times, angles) with `twt` and `angle`.
    twt : array_like, optional
        Two-way times of the rows, s (taken from the DataArray's coordinate when not given).
    angle : array_like, optional
        Angles of the traces, degrees (taken from the DataArray's coordinate when not given).
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure's axes by default.
    gain : float, default 1
        Amplitude scale of the wiggles.
    peak : float, optional
        The amplitude drawn as wide as the spacing of the angles (at a gain of 1); the
        gather's largest by default.  Give gathers drawn side by side the same.
    color : str, default "black"
        Colour of the wiggles and their fill.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on.

    Raises
    ------
    ValueError
        When the times or the angles are missing or do not match the gather.

    Examples
    --------
    >>> import numpy as np
    >>> from zelvix.seismic import Medium, plot_gather, ricker, synthetic
    >>> depth = np.arange(0.0, 200.0, 0.5)
    >>> log = Medium(vp=np.where(depth > 100, 2700.0, 2900.0), vsv=np.where(depth > 100, 1650.0, 1300.0),
    ...              density=np.where(depth > 100, 2100.0, 2400.0))
    >>> ax = plot_gather(synthetic(log, depth, np.arange(0, 41, 5.0), ricker(30.0, 0.002), 0.002))
    """
    import matplotlib.pyplot as plt

    if twt is None:
        twt = getattr(gather, "twt", None)
    if angle is None:
        angle = getattr(gather, "angle", None)
    if twt is None or angle is None:
        raise ValueError("give the times and angles of the gather (twt, angle), or a DataArray with them")
    traces = np.asarray(gather, dtype=np.float64)
    t, a = np.asarray(twt, dtype=np.float64), np.atleast_1d(np.asarray(angle, dtype=np.float64))
    if traces.ndim == 1:
        traces = traces[:, np.newaxis]
    if traces.shape != (t.size, a.size):
        raise ValueError(f"the gather's shape {traces.shape} is not (times, angles) = ({t.size}, {a.size})")
    if ax is None:
        _, ax = plt.subplots(figsize=(6, 6), layout="constrained")
    spacing = float(np.min(np.diff(a))) if a.size > 1 else 1.0
    if peak is None:
        peak = float(np.nanmax(np.abs(traces))) or 1.0
    scale = gain * spacing / peak
    for k, position in enumerate(a):
        x = position + scale * traces[:, k]
        ax.plot(x, t, color=color, linewidth=0.7)
        ax.fill_betweenx(t, position, x, where=x > position, color=color, linewidth=0, interpolate=True)
    ax.set(xlabel="angle of incidence (°)", ylabel="two-way time (s)", ylim=(t[-1], t[0]))
    return ax


def plot_avo(
    angle: npt.ArrayLike,
    coefficient: npt.ArrayLike,
    intercept: npt.ArrayLike | None = None,
    gradient: npt.ArrayLike | None = None,
    *,
    labels: Sequence[str] | None = None,
    axes: Any = None,
) -> Any:
    """Draw AVO curves (coefficient against angle) and the intercept against the gradient.

    Parameters
    ----------
    angle : array_like
        Angles of incidence, degrees, shape (m,).
    coefficient : array_like
        P-P coefficients of one interface (m,) or of k interfaces (k, m); the real part of a
        complex one is drawn.
    intercept, gradient : array_like, optional
        Shuey's intercept and gradient of each interface (see :func:`shuey`), shape (k,): with
        them a second panel crossplots the interfaces.
    labels : sequence of str, optional
        A name for each interface.
    axes : sequence of matplotlib.axes.Axes, optional
        Where to draw: one axes, or two with the crossplot; a new figure by default.

    Returns
    -------
    list of matplotlib.axes.Axes
        The curves' axes, and the crossplot's when drawn.

    Raises
    ------
    ValueError
        When the shapes of the angles, coefficients, intercepts, gradients and labels do not
        match.

    Examples
    --------
    >>> import numpy as np
    >>> from zelvix.seismic import plot_avo, shuey
    >>> angle = np.arange(0.0, 41.0)
    >>> below = np.array([[2700.0, 1650.0, 2100.0], [3300.0, 1700.0, 2350.0]])  # vp, vs, density
    >>> s = shuey(2900.0, 1300.0, 2400.0, *below.T[:, :, np.newaxis], angle)  # a shale over two sands
    >>> axes = plot_avo(angle, s.coefficient, s.intercept[:, 0], s.gradient[:, 0], labels=["gas", "brine"])
    >>> len(axes)
    2
    """
    import matplotlib.pyplot as plt

    theta = np.asarray(angle, dtype=np.float64)
    curves = np.atleast_2d(np.real(np.asarray(coefficient)))
    if theta.ndim != 1 or curves.ndim != 2 or curves.shape[1] != theta.size:
        raise ValueError(f"coefficient of shape {curves.shape} is not (interfaces, angles) for {theta.size} angles")
    names = list(labels) if labels is not None else [f"interface {i + 1}" for i in range(curves.shape[0])]
    if len(names) != curves.shape[0]:
        raise ValueError(f"{len(names)} labels for {curves.shape[0]} interfaces")
    crossplot = intercept is not None or gradient is not None
    if axes is None:
        _, made = plt.subplots(1, 2 if crossplot else 1, figsize=(6.7 if crossplot else 4.5, 3.6), layout="constrained")
        axes = list(np.atleast_1d(made))
    axes = list(np.atleast_1d(axes))
    for name, curve in zip(names, curves, strict=True):
        axes[0].plot(theta, curve, label=name)
    axes[0].axhline(0.0, color="grey", linewidth=0.6)
    axes[0].set(xlabel="angle of incidence (°)", ylabel="P-P reflection coefficient")
    axes[0].legend(frameon=False)
    if crossplot:
        a = np.atleast_1d(np.asarray(intercept, dtype=np.float64))
        b = np.atleast_1d(np.asarray(gradient, dtype=np.float64))
        if a.shape != (curves.shape[0],) or b.shape != a.shape:
            raise ValueError(f"intercept and gradient must be one value per interface ({curves.shape[0]})")
        ax = axes[1]
        ax.axhline(0.0, color="grey", linewidth=0.6)
        ax.axvline(0.0, color="grey", linewidth=0.6)
        for name, x, y in zip(names, a, b, strict=True):
            ax.plot(x, y, "o", label=name)
        ax.set(xlabel="intercept A", ylabel="gradient B")
        ax.legend(frameon=False)
    return axes

"""A log made into the medium the seismic sees: Backus's long-wavelength average of its layers
over a running window, and the window's plain mean for comparison."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix.seismic._checks import as_float, check_finite, positive_number
from zelvix.seismic._medium import (
    C11,
    C13,
    C33,
    C44,
    C66,
    LAYER_FIELDS,
    Medium,
    layers,
    medium_of_stiffness,
    stiffness_of,
)

__all__ = ["backus", "blocked", "check_depth", "running_mean"]


def check_depth(depth: npt.ArrayLike, depths: int) -> npt.NDArray[np.float64]:
    """The depths of a log of `depths` samples: finite, strictly increasing, one per sample, at
    least two."""
    z = check_finite(as_float(depth, "depth"), "depth")
    if z.ndim != 1 or z.size != depths:
        raise ValueError(f"depth must be one value per depth of the log ({depths}), got shape {z.shape}")
    if z.size < 2:
        raise ValueError("a log needs at least two depths")
    steps = np.diff(z)
    if not (steps > 0).all():
        i = int(np.argmax(steps <= 0))
        after, before = float(z[i + 1]), float(z[i])
        raise ValueError(f"depth must increase: depth[{i + 1}] = {after!r} follows depth[{i}] = {before!r}")
    return z


def running_mean(values: npt.NDArray[Any], depth: npt.NDArray[np.float64], length: float) -> npt.NDArray[Any]:
    """The thickness-weighted mean of each column of values (first axis: depth) over the window
    of `length` metres centred at each depth, cut to the log's first and last depth.

    Every sample stands for the layer from half-way to the depth above to half-way to the depth
    below (the first from its own depth, the last to its own); each layer the window reaches
    counts by its overlap with it, partial layers at the window's edges included.  The sums run
    layer by layer over the window (one pass per layer of the widest window) rather than as
    differences of one cumulative sum down the log, which would lose to rounding the digits of
    a short window deep in a long log."""
    bounds = np.concatenate([depth[:1], 0.5 * (depth[1:] + depth[:-1]), depth[-1:]])
    last_layer = depth.size - 1
    top = np.maximum(depth - 0.5 * length, depth[0])
    bottom = np.minimum(depth + 0.5 * length, depth[-1])
    first = np.clip(np.searchsorted(bounds, top, side="right") - 1, 0, last_layer)
    last = np.clip(np.searchsorted(bounds, bottom, side="left") - 1, 0, last_layer)
    columns = (slice(None), *(np.newaxis,) * (values.ndim - 1))
    total = np.zeros_like(values)
    thickness = np.zeros_like(depth)
    for step in range(int(np.max(last - first)) + 1):
        layer = np.minimum(first + step, last_layer)
        overlap = np.minimum(bounds[layer + 1], bottom) - np.maximum(bounds[layer], top)
        overlap = np.where(first + step <= last, np.maximum(overlap, 0.0), 0.0)
        total += overlap[columns] * values[layer]
        thickness += overlap
    return np.asarray(total / thickness[columns])


def _window(log: Any, depth: npt.ArrayLike, length: float) -> tuple[dict[str, Any], npt.NDArray[np.float64], float]:
    values = layers(log)
    for name in LAYER_FIELDS:
        check_finite(values[name], f"log.{name}")
    n = values["vp"].shape[0] if values["vp"].ndim else 1
    z = check_depth(depth, n)
    window = positive_number(length, "length", "metres")
    return values, z, window


def backus(log: Any, depth: npt.ArrayLike, length: float) -> Medium:
    """Average a log to the seismic scale: the long-wavelength medium of its layers (Backus).

    A stack of layers much thinner than the wavelength behaves as one transversely isotropic
    medium with a vertical symmetry axis (Backus 1962, J. Geophys. Res. 67, 4427-4440).  With
    ⟨·⟩ the thickness-weighted mean over a window, for isotropic or VTI layers:

    C33 = ⟨1/C33⟩⁻¹,  C44 = ⟨1/C44⟩⁻¹,  C66 = ⟨C66⟩,  C13 = ⟨C13/C33⟩ C33,
    C11 = ⟨C11 - C13²/C33⟩ + ⟨C13/C33⟩² C33,  density = ⟨density⟩.

    The window of `length` metres is centred at each depth and cut to the log's first and last
    depth; each sample stands for the layer from half-way to the depth above to half-way to the
    depth below.  A complex (lossy) stiffness is averaged as it is, and the velocities and
    Thomsen parameters are taken from the average as :func:`zelvix.model` takes them from its
    own.  A window a little shorter than the shortest seismic wavelength (a third of it, say)
    keeps the average within the long-wavelength limit.

    Parameters
    ----------
    log : Result or Medium
        The layers, one per depth along the first axis: a :class:`zelvix.Result` (its
        stiffness and density, or its velocities, Thomsen parameters and density when it has no
        stiffness), a :class:`Medium` (isotropic when it has only velocities and density), or
        any record with those fields.
    depth : array_like
        Depth of each sample, m, increasing.
    length : float
        Length of the running window, m, > 0.

    Returns
    -------
    Medium
        The averaged medium per depth: vertical velocities ``vp``, ``vsv`` (m/s), ``density``
        (kg/m³), ``epsilon``, ``delta``, ``gamma``, the averaged ``stiffness`` (Pa), and the
        horizontal velocities as ``vp_horizontal`` and ``vsh_horizontal``.

    Raises
    ------
    ValueError
        For depths that do not increase or do not match the log, a window that is not a
        positive length, or a log's value that is not finite or out of range.
    TypeError
        When the log lacks the fields vp, vsv or density.

    Examples
    --------
    Thin beds of sand and shale, 1 m each, averaged over 20 m, are anisotropic:

    >>> import numpy as np
    >>> from zelvix.seismic import Medium, backus
    >>> depth = np.arange(0.0, 100.0, 0.5)
    >>> sand = (depth // 2) % 2 == 0
    >>> log = Medium(vp=np.where(sand, 3300.0, 2700.0), vsv=np.where(sand, 1900.0, 1200.0),
    ...              density=np.where(sand, 2250.0, 2450.0))
    >>> average = backus(log, depth, 20.0)
    >>> round(float(average.gamma[100]), 3), round(float(average.vp[100]), 1)
    (0.092, 2965.1)
    """
    values, z, window = _window(log, depth, length)
    stiffness = stiffness_of(values)
    c33 = stiffness[..., C33[0], C33[1]]
    c13 = stiffness[..., C13[0], C13[1]]
    layer_terms = np.stack(
        [
            1.0 / c33,
            c13 / c33,
            stiffness[..., C11[0], C11[1]] - c13 * c13 / c33,
            1.0 / stiffness[..., C44[0], C44[1]],
            stiffness[..., C66[0], C66[1]],
            values["density"],
        ],
        axis=-1,
    )
    compliance_33, ratio_13, reduced_11, compliance_44, c66, density = np.moveaxis(
        running_mean(layer_terms, z, window), -1, 0
    )
    average = np.zeros((*c33.shape, 6, 6), dtype=stiffness.dtype)
    a33 = 1.0 / compliance_33
    a13 = ratio_13 * a33
    a11 = reduced_11 + ratio_13 * ratio_13 * a33
    a44 = 1.0 / compliance_44
    for (i, j), value in (
        ((0, 0), a11), ((1, 1), a11), ((2, 2), a33), ((3, 3), a44), ((4, 4), a44), ((5, 5), c66),
        ((0, 1), a11 - 2.0 * c66), ((0, 2), a13), ((1, 2), a13),
    ):  # fmt: skip
        average[..., i, j] = average[..., j, i] = value
    return medium_of_stiffness(average, np.asarray(density.real))


def blocked(log: Any, depth: npt.ArrayLike, length: float) -> Medium:
    """The blocked log: the plain thickness-weighted mean of each field over the window.

    The alternative to :func:`backus` for comparison: the velocities, the density and the
    Thomsen parameters each averaged over the same running window (the window and the layers
    as in :func:`backus`).  The mean of the velocities is faster than the long-wavelength
    medium of the same layers, and keeps no anisotropy that the layering makes.

    Parameters
    ----------
    log : Result or Medium
        The layers, one per depth along the first axis (their ``vp``, ``vsv``, ``density``,
        ``epsilon``, ``delta`` and ``gamma``).
    depth : array_like
        Depth of each sample, m, increasing.
    length : float
        Length of the running window, m, > 0.

    Returns
    -------
    Medium
        The window means per depth: ``vp``, ``vsv`` (m/s), ``density`` (kg/m³), ``epsilon``,
        ``delta`` and ``gamma``; no stiffness.

    Raises
    ------
    ValueError
        For depths that do not increase or do not match the log, a window that is not a
        positive length, or a log's value that is not finite or out of range.
    TypeError
        When the log lacks the fields vp, vsv or density.

    Examples
    --------
    >>> import numpy as np
    >>> from zelvix.seismic import Medium, blocked
    >>> depth = np.arange(0.0, 100.0, 0.5)
    >>> sand = (depth // 2) % 2 == 0
    >>> log = Medium(vp=np.where(sand, 3300.0, 2700.0), vsv=np.where(sand, 1900.0, 1200.0),
    ...              density=np.where(sand, 2250.0, 2450.0))
    >>> round(float(blocked(log, depth, 20.0).vp[100]), 1)
    3000.0
    """
    values, z, window = _window(log, depth, length)
    means = running_mean(np.stack([values[name] for name in LAYER_FIELDS], axis=-1), z, window)
    return Medium(**dict(zip(LAYER_FIELDS, np.moveaxis(means, -1, 0), strict=True)))

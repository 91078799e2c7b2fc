"""Synthetic angle gathers of a log: its depths in two-way time, the P-P coefficients between
consecutive time samples, convolved with a wavelet."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix.seismic._backus import backus as backus_average
from zelvix.seismic._backus import check_depth
from zelvix.seismic._checks import as_float, check_angle, check_finite, positive_number
from zelvix.seismic._interfaces import method_name, pp_coefficient
from zelvix.seismic._medium import LAYER_FIELDS, layers
from zelvix.seismic._wavelet import check_wavelet, convolve

__all__ = ["synthetic", "two_way_time"]


def two_way_time(
    vp: npt.NDArray[np.float64], depth: npt.NDArray[np.float64], top: float
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """The two-way vertical time of every depth, s, and of the boundaries between the layers
    (half-way between two depths, each layer of its own velocity): `top` at the first depth.
    Returned as the times and depths of the samples and the boundaries in turn (2n - 1
    points), between which depth is linear in time."""
    half = 0.5 * np.diff(depth)
    # Down from each sample to the next boundary in its own layer, then on in the next layer.
    legs = np.empty(2 * depth.size - 2)
    legs[0::2] = 2.0 * half / vp[:-1]
    legs[1::2] = 2.0 * half / vp[1:]
    times = top + np.concatenate([[0.0], np.cumsum(legs)])
    points = np.empty(2 * depth.size - 1)
    points[0::2] = depth
    points[1::2] = depth[:-1] + half
    return times, points


def _traces(
    values: dict[str, Any],
    z: npt.NDArray[np.float64],
    angles: npt.NDArray[np.float64],
    w: Any,
    step: float,
    start: float,
    name: str,
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """The gather (time, angle) of a log's checked fields, the two-way times (s) and the depth
    at each time (m)."""
    times, points = two_way_time(values["vp"], z, start)
    # Time samples on multiples of dt from the log's top to its bottom.
    first, last = np.ceil(times[0] / step - 1e-9), np.floor(times[-1] / step + 1e-9)
    twt = step * np.arange(first, last + 1)
    # The coefficient at t_k is that between the media half a sample above and below it: an
    # interface lands on the nearest sample, and one exactly on a sample lands there.
    boundaries = times[1::2]
    above = np.searchsorted(boundaries, twt - 0.5 * step, side="right")
    below = np.searchsorted(boundaries, twt + 0.5 * step, side="right")
    fields = ("vp", "vsv", "density", "epsilon", "delta")
    upper = {field: values[field][above][:, np.newaxis] for field in fields}
    lower = {field: values[field][below][:, np.newaxis] for field in fields}
    # Where nothing changes there is no interface: exactly 0, whatever the method's rounding.
    changes = np.logical_or.reduce([upper[field] != lower[field] for field in fields])
    coefficients = np.where(changes, pp_coefficient(name, upper, lower, angles), 0.0)
    return convolve(coefficients, w), twt, np.interp(twt, times, points)


def synthetic(
    log: Any,
    depth: npt.ArrayLike,
    angle: npt.ArrayLike,
    wavelet: npt.ArrayLike,
    dt: float,
    *,
    method: str = "zoeppritz",
    backus: float | None = None,
    top_twt: float = 0.0,
) -> Any:
    """A synthetic angle gather of a log.

    The log's depths go into two-way vertical time with its vertical P velocity (each sample
    the layer from half-way to the depth above to half-way to the depth below), the log is
    sampled every `dt` on multiples of `dt` from its first depth to its last, the P-P
    coefficients between the media half a sample above and below each time sample are taken by
    the method, and each angle's reflectivity is convolved with the wavelet.  An interface
    thus lands on the time sample nearest to it; beds thinner than a time sample are better
    averaged first (`backus`).  A complex Zoeppritz coefficient past a critical angle rotates
    the wavelet's phase (Re R * w - Im R * H[w], H the Hilbert transform, for the time
    dependence exp(iωt)).  The angle of a trace is the angle of incidence at every interface.

    Parameters
    ----------
    log : Result or Medium
        The medium at each depth: a :class:`zelvix.Result` of :func:`zelvix.model` (its
        ``vp``, ``vsv``, ``density``, ``epsilon``, ``delta``; vertical velocities when computed
        at angle 0, the default), a :class:`Medium`, or any record with those fields, 1-d.
    depth : array_like
        Depth of each sample, m, increasing.
    angle : array_like
        Angles of incidence of the traces, degrees, in [0, 90); a number or 1-d.
    wavelet : array_like
        The wavelet sampled every `dt`, of odd length and centred at its middle sample, e.g.
        :func:`ricker`.
    dt : float
        Time sample interval, s, > 0.
    method : str, default "zoeppritz"
        The P-P coefficient: ``"zoeppritz"``, ``"aki_richards"`` (or ``"aki-richards"``),
        ``"shuey"`` (two-term) or ``"ruger"`` (with the log's Thomsen parameters); see
        :func:`reflectivity`.
    backus : float, optional
        Length of a window, m: the log is first replaced by its :func:`backus` average, whose
        vertical velocities also give the times.
    top_twt : float, default 0
        Two-way time of the first depth, s.

    Returns
    -------
    xarray.DataArray or tuple of numpy.ndarray
        With xarray installed, the gather as a DataArray of dimensions ``("twt", "angle")``
        (amplitude, dimensionless, of a wavelet of peak 1), coordinates ``twt`` (s) and
        ``angle`` (degrees), and ``depth`` (m) along ``twt``; without it, the gather as an
        array of shape (times, angles) and the two-way times, s.

    Raises
    ------
    ValueError
        For a value of the log that is not finite or out of range, depths that do not
        increase or do not match the log, an angle outside [0, 90), a wavelet of even length,
        a bad dt, window or method.
    TypeError
        When the log lacks the fields vp, vsv or density.

    Examples
    --------
    A shale over a gas sand, the interface at 100 m:

    >>> import numpy as np
    >>> from zelvix.seismic import Medium, ricker, synthetic
    >>> depth = np.arange(0.0, 200.0, 0.5)
    >>> sand = depth > 100.0
    >>> log = Medium(vp=np.where(sand, 2700.0, 2900.0), vsv=np.where(sand, 1650.0, 1300.0),
    ...              density=np.where(sand, 2100.0, 2400.0))
    >>> g = synthetic(log, depth, angle=[0.0, 15.0, 30.0], wavelet=ricker(30.0, 0.002), dt=0.002)
    >>> g.dims, g.shape
    (('twt', 'angle'), (72, 3))
    >>> float(g.twt[g.argmin("twt").values[0]])
    0.07
    """
    name = method_name(method)
    values = layers(log)
    for field in LAYER_FIELDS:
        check_finite(values[field], f"log.{field}")
    if values["vp"].ndim != 1:
        raise ValueError(f"a synthetic is made of one log: its fields must be 1-d, got shape {values['vp'].shape}")
    z = check_depth(depth, values["vp"].size)
    if backus is not None:
        values = layers(backus_average(log, z, backus))
    angles = as_float(angle, "angle")
    if angles.ndim > 1:
        raise ValueError(f"angle must be a number or a 1-d array, got shape {angles.shape}")
    angles = np.atleast_1d(angles)
    check_angle(angles)
    w = check_wavelet(wavelet)
    step = positive_number(dt, "dt", "seconds")
    start = float(as_float(top_twt, "top_twt"))
    if not np.isfinite(start):
        raise ValueError(f"top_twt = {start!r} is not finite")

    traces, twt, depth_at = _traces(values, z, angles, w, step, start, name)
    try:
        import xarray as xr
    except ImportError:
        return traces, twt
    return xr.DataArray(
        traces,
        dims=("twt", "angle"),
        coords={
            "twt": ("twt", twt, {"units": "s", "long_name": "two-way time"}),
            "angle": ("angle", angles, {"units": "degree", "long_name": "angle of incidence"}),
            "depth": ("twt", depth_at, {"units": "m"}),
        },
        name="amplitude",
        attrs={"units": "1", "method": name},
    )

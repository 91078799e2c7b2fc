"""The P-P coefficients of the interfaces of logs: between two media, or between the depths of a
log, by the method named."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix.seismic._checks import as_float
from zelvix.seismic._medium import layers
from zelvix.seismic._reflection import aki_richards, ruger, shuey, zoeppritz

__all__ = ["METHODS", "method_name", "pp_coefficient", "reflectivity"]

METHODS = ("zoeppritz", "aki_richards", "shuey", "ruger")


def method_name(method: str) -> str:
    """The method's name, "aki-richards" spelt as the function is; ValueError for another."""
    name = method.replace("-", "_") if isinstance(method, str) else method
    if name not in METHODS:
        raise ValueError(f"unknown method {method!r}; the methods are {', '.join(METHODS)}")
    return name


def pp_coefficient(method: str, upper: dict[str, Any], lower: dict[str, Any], angle: npt.ArrayLike) -> Any:
    """The P-P coefficient between two logs' fields (see layers) by a method of METHODS: complex
    for zoeppritz, real for the others ("shuey" is its two-term form)."""
    isotropic = (upper["vp"], upper["vsv"], upper["density"], lower["vp"], lower["vsv"], lower["density"])
    if method == "zoeppritz":
        return zoeppritz(*isotropic, angle).rpp
    if method == "aki_richards":
        return aki_richards(*isotropic, angle)
    if method == "shuey":
        return shuey(*isotropic, angle, terms=2).coefficient
    return ruger(
        upper["vp"], upper["vsv"], upper["density"], upper["epsilon"], upper["delta"],
        lower["vp"], lower["vsv"], lower["density"], lower["epsilon"], lower["delta"],
        angle,
    )  # fmt: skip


def reflectivity(
    upper: Any,
    lower: Any = None,
    *,
    angle: npt.ArrayLike,
    offset: int = 1,
    method: str = "zoeppritz",
) -> Any:
    """P-P reflection coefficients straight from the model's results.

    Between two media (`upper` over `lower`), or, with `lower` left out, between the depths of
    one log: the interface between depth i and depth i + `offset` along the first axis.  Each
    medium is a :class:`zelvix.Result` of :func:`zelvix.model` (its ``vp``, ``vsv``,
    ``density``, ``epsilon`` and ``delta``: vertical velocities when it was computed at angle
    0, the default), a :class:`Medium`, or any record with those fields.

    Parameters
    ----------
    upper : Result or Medium
        The upper medium, or the log.
    lower : Result or Medium, optional
        The lower medium; the shapes of the two broadcast.  Without it, the interfaces of the
        log `upper`.
    angle : array_like
        Angles of incidence, degrees, in [0, 90); any shape.
    offset : int, default 1
        For a log: the number of depths between the two sides of an interface.
    method : str, default "zoeppritz"
        ``"zoeppritz"`` (:func:`zoeppritz`, complex), ``"aki_richards"`` (also spelt
        ``"aki-richards"``), ``"shuey"`` (the two-term :func:`shuey`) or ``"ruger"``
        (:func:`ruger`, with the Thomsen parameters of each side).

    Returns
    -------
    numpy.ndarray
        The P-P coefficients (dimensionless): of shape (the media's broadcast shape) + (the
        angle's shape), or for a log (n - offset, ...) + (the angle's shape); complex128 for
        Zoeppritz, float64 for the others.

    Raises
    ------
    ValueError
        For an unknown method, a bad offset, values out of range or shapes that do not
        broadcast.
    TypeError
        When a medium lacks the fields vp, vsv or density.

    Examples
    --------
    >>> from zelvix.seismic import Medium, reflectivity
    >>> log = Medium(vp=[2800.0, 3100.0, 2900.0], vsv=[1300.0, 1700.0, 1400.0],
    ...              density=[2350.0, 2400.0, 2300.0])
    >>> reflectivity(log, angle=[0.0, 30.0]).real.round(6)
    array([[ 0.061341,  0.010115],
           [-0.054571, -0.005928]])
    """
    method = method_name(method)
    angle = as_float(angle, "angle")
    first = _isotropic_and_thomsen(upper, "upper" if lower is not None else "log")
    if lower is None:
        if isinstance(offset, bool) or not isinstance(offset, (int, np.integer)) or offset < 1:
            raise ValueError(f"offset must be a whole number of at least 1, got {offset!r}")
        n = first["vp"].shape[0] if first["vp"].ndim else 0
        if offset >= n:
            raise ValueError(f"offset {offset} leaves no interface in a log of {n} depths")
        second = {name: value[offset:] for name, value in first.items()}
        first = {name: value[:-offset] for name, value in first.items()}
    else:
        second = _isotropic_and_thomsen(lower, "lower")
    # The angle's axes after the media's.
    extra = (np.newaxis,) * angle.ndim
    return pp_coefficient(
        method,
        {name: value[(..., *extra)] for name, value in first.items()},
        {name: value[(..., *extra)] for name, value in second.items()},
        angle,
    )


def _isotropic_and_thomsen(log: Any, what: str) -> dict[str, Any]:
    """The fields of a log but its stiffness, which no coefficient needs."""
    return {name: value for name, value in layers(log, what).items() if name != "stiffness"}

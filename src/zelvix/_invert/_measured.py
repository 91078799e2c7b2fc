"""The measured velocities of a fit and their uncertainties, checked."""

from __future__ import annotations

from typing import Any

import numpy as np

from zelvix._arrays import as_values, index_text, is_lazy
from zelvix._rules import UNCERTAINTY_RULE, VELOCITY_RULE, outside

#: The velocities a fit can use, as the fields of :class:`zelvix.Result` name them.
VELOCITIES = ("vp", "vsv", "vsh")


def measurements(
    given: dict[str, Any], errors: dict[str, Any], check: bool
) -> dict[str, tuple[np.ndarray, np.ndarray]]:
    """The velocities given and their uncertainties, as float64 arrays, checked (with `check`)."""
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
            bad = outside(value, VELOCITY_RULE) & ~np.isnan(value)
            if np.any(bad):
                where = np.unravel_index(np.argmax(bad), bad.shape)
                raise ValueError(
                    f"{name}{index_text(where)} = {float(value[where])!r} {VELOCITY_RULE[4]} (m/s), "
                    "or NaN where not measured"
                )
            given_here = np.broadcast_to(np.isfinite(value), np.broadcast_shapes(value.shape, error.shape))
            error_b = np.broadcast_to(error, given_here.shape)
            bad = given_here & outside(error_b, UNCERTAINTY_RULE)
            if np.any(bad):
                where = np.unravel_index(np.argmax(bad), bad.shape)
                raise ValueError(
                    f"{name}_error{index_text(where)} = {float(error_b[where])!r} {UNCERTAINTY_RULE[4]} (m/s) "
                    "where the velocity is measured"
                )
        measured[name] = (value, error)
    if not measured:
        raise ValueError("nothing to fit: give at least one of vp, vsv, vsh with its uncertainty")
    return measured

"""Results as xarray Datasets: the fields as variables with units, the stiffness with its Voigt
dimensions.  Used by :meth:`zelvix.Result.to_xarray` and by the Dask layer for labelled inputs;
xarray is imported only when called."""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

import numpy as np

from zelvix._contract import FIELDS

if TYPE_CHECKING:
    from zelvix._model import Result

__all__ = ["UNITS", "VOIGT_DIMS", "describe", "result_to_xarray"]

#: Dimensions of the stiffness matrix in labelled results; coordinates 1..6 are Voigt indices.
VOIGT_DIMS = ("voigt_row", "voigt_column")

UNITS = {
    "vp": "m/s",
    "vsv": "m/s",
    "vsh": "m/s",
    "density": "kg/m3",
    "epsilon": "1",
    "delta": "1",
    "gamma": "1",
    "inv_q_p": "1",
    "inv_q_sv": "1",
    "inv_q_sh": "1",
    "stiffness": "Pa",
}


def describe(array: Any, name: str) -> Any:
    """The field `name` as a DataArray with its units (and the Voigt indices as coordinates of
    the stiffness's dimensions)."""
    if name == "stiffness":
        array = array.assign_coords({dim: np.arange(1, 7) for dim in VOIGT_DIMS})
    array = array.copy(deep=False)
    array.attrs = {"units": UNITS[name]}
    return array


def result_to_xarray(result: Result, dims: Sequence[str] | None) -> Any:
    """`result` as an xarray.Dataset (see :meth:`zelvix.Result.to_xarray`).

    Fields that are already DataArrays keep their dimensions and coordinates; `dims`, when
    given, must then name the same sample dimensions.  NumPy and dask fields get the sample
    dimensions `dims` (``sample_0``, ``sample_1``, ... by default), dask fields stay lazy.
    """
    import xarray as xr

    ndim = len(result.shape)
    if isinstance(dims, str):
        dims = (dims,)
    names = tuple(f"sample_{i}" for i in range(ndim)) if dims is None else tuple(dims)
    if len(names) != ndim:
        raise ValueError(f"dims names {len(names)} dimension(s) but the result has {ndim} sample axes {result.shape}")
    variables = {}
    for name in FIELDS:
        value = getattr(result, name)
        if value is None:
            continue
        if isinstance(value, xr.DataArray):
            if dims is not None and value.dims[:ndim] != names:
                raise ValueError(f"the result's dimensions are {value.dims[:ndim]}, not {names}")
        else:
            value = describe(xr.DataArray(value, dims=names + (VOIGT_DIMS if name == "stiffness" else ())), name)
        variables[name] = value
    return xr.Dataset(variables)

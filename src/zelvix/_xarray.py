"""Results as xarray Datasets: the fields as variables with the units of the engine's table, the
stiffness with its Voigt dimensions.  Used by :meth:`zelvix.Result.to_xarray` and by the Dask
layer for labelled inputs; xarray is imported only when called."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import Any

import numpy as np

from zelvix._contract import FIELD_TABLE

__all__ = ["UNITS", "VOIGT_DIMS", "describe", "field_dims", "fields_to_xarray"]

#: Dimensions of the stiffness matrix in labelled results; coordinates 1..6 are Voigt indices.
VOIGT_DIMS = ("voigt_row", "voigt_column")

#: The unit of every field, as the engine's table gives it ("1": dimensionless).
UNITS = {field.name: field.unit for field in FIELD_TABLE}

_LAYOUTS = {field.name: field.layout for field in FIELD_TABLE}


def field_dims(name: str) -> tuple[str, ...]:
    """The dimensions of a field after the sample dimensions."""
    return VOIGT_DIMS if _LAYOUTS[name] == "voigt_matrix" else ()


def describe(array: Any, name: str) -> Any:
    """The field `name` as a DataArray with its units (and the Voigt indices as coordinates of
    the stiffness's dimensions)."""
    if field_dims(name):
        array = array.assign_coords({dim: np.arange(1, 7) for dim in field_dims(name)})
    array = array.copy(deep=False)
    array.attrs = {"units": UNITS[name]}
    return array


def fields_to_xarray(fields: Mapping[str, Any], shape: tuple[int, ...], dims: Sequence[str] | None) -> Any:
    """The computed fields of a result of sample shape `shape`, by name, as an xarray.Dataset
    (see :meth:`zelvix.Result.to_xarray`).

    Fields that are already DataArrays keep their dimensions and coordinates; `dims`, when
    given, must then name the same sample dimensions.  NumPy and dask fields get the sample
    dimensions `dims` (``sample_0``, ``sample_1``, ... by default), dask fields stay lazy.
    """
    import xarray as xr

    ndim = len(shape)
    if isinstance(dims, str):
        dims = (dims,)
    names = tuple(f"sample_{i}" for i in range(ndim)) if dims is None else tuple(dims)
    if len(names) != ndim:
        raise ValueError(f"dims names {len(names)} dimension(s) but the result has {ndim} sample axes {shape}")
    variables = {}
    for name, value in fields.items():
        if isinstance(value, xr.DataArray):
            if dims is not None and value.dims[:ndim] != names:
                raise ValueError(f"the result's dimensions are {value.dims[:ndim]}, not {names}")
            variables[name] = value
        else:
            variables[name] = describe(xr.DataArray(value, dims=names + field_dims(name)), name)
    return xr.Dataset(variables)

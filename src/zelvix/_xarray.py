"""Results as xarray Datasets: the fields as variables with the units of the engine's table, the
stiffness with its Voigt dimensions.  Used by :meth:`zelvix.Result.to_xarray` and by the Dask
layer for labelled inputs; xarray is imported only when called."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import Any

import numpy as np

from zelvix._contract import FIELD_TABLE

__all__ = ["UNITS", "VOIGT_DIMS", "describe", "field_dims", "fields_to_xarray", "shared_attrs"]

#: Dimensions of the stiffness matrix in labelled results; coordinates 1..6 are Voigt indices.
VOIGT_DIMS = ("voigt_row", "voigt_column")

#: The unit of every field, as the engine's table gives it ("1": dimensionless).
UNITS = {field.name: field.unit for field in FIELD_TABLE}

_LAYOUTS = {field.name: field.layout for field in FIELD_TABLE}


def field_dims(name: str) -> tuple[str, ...]:
    """The dimensions of a field after the sample dimensions."""
    return VOIGT_DIMS if _LAYOUTS[name] == "voigt_matrix" else ()


#: Attributes that describe one variable (its quantity, unit, encoding), which a result computed
#: from it does not share.
OWN_ATTRS = frozenset(
    (
        "units",
        "long_name",
        "standard_name",
        "description",
        "valid_min",
        "valid_max",
        "valid_range",
        "_FillValue",
        "missing_value",
        "scale_factor",
        "add_offset",
    )
)


def shared_attrs(arrays: Sequence[Any]) -> dict[str, Any]:
    """The attributes of the DataArrays combined as xarray's ``combine_attrs="drop_conflicts"``
    does (every attribute, less those two of them give different values), less those that
    describe one variable (its units, its name)."""
    shared: dict[str, Any] = {}
    dropped: set[str] = set(OWN_ATTRS)
    for array in arrays:
        for key, value in array.attrs.items():
            if key in dropped:
                continue
            if key in shared and not _same(shared[key], value):
                del shared[key]
                dropped.add(key)
            else:
                shared[key] = value
    return shared


def _same(a: Any, b: Any) -> bool:
    try:
        return bool(np.array_equal(np.asarray(a), np.asarray(b)))
    except (TypeError, ValueError):
        return False


def describe(array: Any, name: str, attrs: Mapping[str, Any] | None = None) -> Any:
    """The field `name` as a DataArray with its units and the inputs' shared attributes `attrs`
    (and the Voigt indices as coordinates of the stiffness's dimensions)."""
    if field_dims(name):
        array = array.assign_coords({dim: np.arange(1, 7) for dim in field_dims(name)})
    array = array.copy(deep=False)
    array.attrs = {**(attrs or {}), "units": UNITS[name]}
    return array


def fields_to_xarray(fields: Mapping[str, Any], shape: tuple[int, ...], dims: Sequence[str] | None) -> Any:
    """The computed fields of a result of sample shape `shape`, by name, as an xarray.Dataset
    (see :meth:`zelvix.Result.to_xarray`).

    Fields that are already DataArrays keep their dimensions, coordinates and attributes (the
    inputs' shared ones become the Dataset's too); `dims`, when given, must then name the same
    sample dimensions.  NumPy and dask fields get the sample dimensions `dims` (``sample_0``,
    ``sample_1``, ... by default), dask fields stay lazy.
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
    return xr.Dataset(variables, attrs=shared_attrs(list(variables.values())))

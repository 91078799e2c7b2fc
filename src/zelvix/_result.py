"""What zelvix.model computes: the Result record, whose fields and their documentation are made
from the engine's table of fields (one place for a new field)."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import numpy as np

from zelvix._arrays import is_lazy
from zelvix._contract import FIELD_TABLE, Field

__all__ = ["Result"]


class Result:
    # The docstring, the fields and the dataclass are made below, from the engine's table.

    derivatives: Any = None

    if TYPE_CHECKING:
        # The fields are attributes made at import: type checkers take any name for one.
        def __getattr__(self, name: str) -> Any: ...

    def __repr__(self) -> str:
        parts = [f"shape={self.shape}"]
        for field in FIELD_TABLE:
            value = getattr(self, field.name)
            if value is None:
                continue
            if not field.axes and np.ndim(value) == 0 and not is_lazy(value):
                parts.append(f"{field.name}={float(value):.10g}")
            else:  # without computing a lazy field
                kind = type(value).__module__.split(".")[0] if is_lazy(value) else "numpy"
                parts.append(f"{field.name}=<{kind} {value.dtype} array {tuple(value.shape)}>")
        return "Result(" + ", ".join(parts) + ")"

    @property
    def shape(self) -> tuple[int, ...]:
        """The sample shape S."""
        for field in FIELD_TABLE:
            value = getattr(self, field.name)
            if value is not None:
                shape = tuple(np.shape(value))
                return shape[: len(shape) - len(field.axes)]
        return ()

    def to_xarray(self, dims: Sequence[str] | None = None) -> Any:
        """The result as an :class:`xarray.Dataset` with one variable per computed field.

        Needs the ``zelvix[dask]`` extra (xarray).

        Parameters
        ----------
        dims : sequence of str, optional
            Names of the sample axes; ``sample_0``, ``sample_1``, ... by default.

        Returns
        -------
        xarray.Dataset
            One variable per computed field, with its SI unit among its attributes; the
            stiffness has the two extra dimensions ``voigt_row`` and ``voigt_column``.  A
            result of DataArray inputs keeps their dimensions and coordinates (with their
            attributes), and their attributes where no two inputs disagree (xarray's
            ``drop_conflicts``), less those of one variable (its "units", "long_name", ...): on
            every variable and on the Dataset.  ``dataset.merge(result.to_xarray())`` puts the
            results beside the inputs.
        """
        from zelvix._xarray import fields_to_xarray

        computed = {field.name: getattr(self, field.name) for field in FIELD_TABLE}
        return fields_to_xarray(
            {name: value for name, value in computed.items() if value is not None}, self.shape, dims
        )


def _parameter(field: Field) -> str:
    """The field's entry in the docstring: 'vp : numpy.ndarray' and its description."""
    unit = "dimensionless" if field.unit == "1" else field.unit
    what = field.description[0].upper() + field.description[1:]
    layout = f": {field.dtype} of shape S + {field.axes}" if field.axes else ""
    return f"{field.name} : numpy.ndarray\n    {what}, {unit}{layout}."


Result.__doc__ = (
    """What :func:`zelvix.model` computes, as arrays of the sample shape S.

A field that was not asked for (see `outputs` of :func:`zelvix.model`) is None.  The
velocities and the attenuations 1/Q = Im M / Re M (of the plane-wave moduli M) are those of the
waves at the angle; 1/Q is exactly 0 without connected pores, and the Thomsen parameters are 0,
to rounding, for an isotropic rock.  The stiffness is in Voigt notation (index order 11, 22,
33, 23, 13, 12), symmetry axis x3.  The fields of one call with a number per sample are views
of one block of memory, which any of them keeps alive: copy one (``r.vp.copy()``) to keep it
without the others.  Results come from :func:`zelvix.model`; the fields are the parameters of
the record.

Parameters
----------
"""
    + "\n".join(_parameter(field) for field in FIELD_TABLE)
    + """
derivatives : dict of str to Result, optional
    The derivatives asked for (see `derivatives` of :func:`zelvix.model`), by input name.
"""
)

# The fields, in the engine's order and before the derivatives, each None until computed.
Result.__annotations__ = {**{field.name: "Any" for field in FIELD_TABLE}, **Result.__annotations__}
for _field in FIELD_TABLE:
    setattr(Result, _field.name, None)
dataclass(frozen=True, eq=False)(Result)

"""zelvix.model over dask arrays and xarray objects.

A call with a dask input builds a graph with one engine call per block of samples: the inputs
are aligned to common chunks, each block runs through the compiled engine on whichever worker
holds it (checks and warnings included), and every field of the result is a dask array chunked
like the samples.  A call with xarray.DataArray inputs goes through xarray.apply_ufunc, which
aligns the labelled inputs and hands their data (NumPy or dask) to the same code.

dask and xarray are imported here only, when such an input is given.
"""

from __future__ import annotations

import sys
import warnings
from typing import Any

import numpy as np

from zelvix._contract import CHECKED_NAMES, FIELD_TABLE, PORE_NAMES
from zelvix._model import (
    check_inputs,
    compute,
    numpy_inputs,
    report_warnings,
    sample_shape,
    thread_count,
    unit_warnings,
)
from zelvix._result import Result
from zelvix._warning import ZelvixWarning
from zelvix._xarray import describe, field_dims, shared_attrs

__all__ = ["lazy_model"]

# How an input reaches a block.
PLAIN, SAMPLES, FAMILIES = "plain", "samples", "families"


def lazy_model(values: dict[str, Any], *, threads: int | None, check: bool, outputs: tuple[str, ...]) -> Result:
    """:func:`zelvix.model` for inputs of which at least one is a dask array or an xarray object.

    With a DataArray among the inputs every field of the result is a DataArray over the
    broadcast dimensions of the inputs (the stiffness with ``voigt_row`` and ``voigt_column``
    added), backed by dask when an input is; otherwise every field is a dask array whose
    samples are chunked like the inputs.  A lazy result computes one engine call per block.

    Parameters are those of :func:`zelvix.model`, already validated: `values` every input of the
    engine by its name (the records' fields and the conditions), `threads` what the caller gave
    (None: one engine thread per block, since dask runs a block on every worker thread) and
    `outputs` the tuple of fields to compute.
    """
    values = {name: values[name] for name in CHECKED_NAMES}
    if any(_is_xarray(v) for v in values.values()):
        return Result(**_labelled(values, threads, check, outputs))
    return Result(**_dask_fields(values, threads, check, outputs))


def _is_xarray(value: object) -> bool:
    return type(value).__module__.startswith("xarray.")


# ---------------------------------------------------------------------------------------------
# dask arrays


def _dask_fields(values: dict[str, Any], threads: int | None, check: bool, fields: tuple[str, ...]) -> dict[str, Any]:
    """The fields for the inputs by name (NumPy or dask arrays): dask arrays if any input is one."""
    import dask.array as da

    values = {name: _float_array(value, name) for name, value in values.items()}
    if not any(isinstance(v, da.Array) for v in values.values()):
        # Labelled NumPy data: the in-memory call, checks and warnings as they are there.
        inputs = numpy_inputs(values)
        assert inputs is not None
        computed = compute(inputs, fields, (), thread_count(threads), check)
        return {name: getattr(computed, name) for name in fields}

    shape = sample_shape(values)
    ndim = len(shape)
    # map_blocks lines the axes of its inputs up from the right, as NumPy broadcasting does;
    # a pore description with sample axes therefore goes in as one array per family, stacked
    # again in the block.  Numbers and a shared description go whole into every block.
    layout: list[tuple[str, str, int]] = []  # (name, how it reaches a block, arrays it takes)
    args: list[Any] = []  # None: the next array of `pairs`, once aligned
    pairs: list[Any] = []
    for name, value in values.items():
        families = name in PORE_NAMES
        if isinstance(value, np.ndarray) and value.ndim == int(families):
            layout.append((name, PLAIN, 1))
            args.append(value)
            continue
        lazy = da.asarray(value)
        parts = [lazy[..., j] for j in range(lazy.shape[-1])] if families else [lazy]
        layout.append((name, FAMILIES if families else SAMPLES, len(parts)))
        for part in parts:
            args.append(None)
            pairs += [part, tuple(range(ndim - part.ndim, ndim))]
    if check:
        # Numbers are looked at once, here; arrays block by block, where their values are.
        lazy_inputs = {name for name, kind, _ in layout if kind != PLAIN}
        for warning in unit_warnings(values, lambda: shape, skip=lazy_inputs):
            # Pointing at the call of zelvix.model (through lazy_model and model).
            warnings.warn(warning, stacklevel=4)
    chunks, aligned = da.unify_chunks(*pairs)
    aligned = iter(aligned)
    args = [next(aligned) if arg is None else arg for arg in args]

    # Nothing is contracted on the way, so dask fuses the steps that make the inputs into the
    # engine's task, and each field's step into the task that uses it.
    record = da.map_blocks(
        _run_block,
        *args,
        layout=tuple(layout),
        fields=fields,
        threads=1 if threads is None else threads,
        check=check,
        # The output's chunks: map_blocks would take the first input's, 1 along a broadcast axis.
        chunks=tuple(chunks[d] for d in range(ndim)),
        meta=np.empty((0,) * ndim, dtype=object),
        token="zelvix-model",
    )
    samples = tuple(range(ndim))
    result = {}
    for field in FIELD_TABLE:
        if field.name not in fields:
            continue
        extra = tuple(range(ndim, ndim + len(field.axes)))
        result[field.name] = da.blockwise(
            _pick,
            samples + extra,
            record,
            samples,
            field.name,
            None,
            new_axes=dict(zip(extra, field.axes, strict=True)),
            meta=np.empty((0,) * (ndim + len(extra)), dtype=field.dtype),
            token=f"zelvix-{field.name}",
        )
    return result


def _float_array(value: Any, name: str) -> Any:
    import dask.array as da

    if isinstance(value, da.Array):
        if any(np.isnan(extent) for extent in value.shape):
            raise ValueError(f"{name} has unknown chunk sizes; call its compute_chunk_sizes() first")
        return value if value.dtype == np.float64 else value.astype(np.float64)
    if type(value).__module__.startswith("dask."):
        raise TypeError(f"{name} must be a number, a NumPy or dask array, got {type(value).__name__}")
    return np.asarray(value, dtype=np.float64)


def _pick(record: dict[str, np.ndarray], name: str) -> np.ndarray:
    return record[name]


def _run_block(
    *blocks: Any,
    layout: tuple[tuple[str, str, int], ...],
    fields: tuple[str, ...],
    threads: int,
    check: bool,
    block_info: dict[Any, Any],
) -> dict[str, np.ndarray]:
    """Every field of one block of samples, by one engine call."""
    from zelvix import _engine

    values: dict[str, np.ndarray] = {}
    offsets: dict[str, tuple[int, ...]] = {}
    position = 0
    for name, kind, count in layout:
        values[name] = np.stack(blocks[position : position + count], axis=-1) if kind == FAMILIES else blocks[position]
        if check:
            # Where this block of the input starts, to name its elements as the whole call would.
            start = () if kind == PLAIN else tuple(low for low, _ in block_info[position]["array-location"])
            offsets[name] = start + (0,) * (np.ndim(values[name]) - len(start))
        position += count
    start = tuple(low for low, _ in block_info[None]["array-location"])
    if check:
        check_inputs(values, offsets)
        # The numbers were looked at when the graph was made.
        plain = {name for name, kind, _ in layout if kind == PLAIN}
        for warning in unit_warnings(values, lambda: sample_shape(values), start, skip=plain):
            _emit(warning)
    shape, computed, tallies, _ = _engine.run(values, list(fields), threads)
    _warn_block(tallies, tuple(shape), start, check)
    return computed


# ---------------------------------------------------------------------------------------------
# checks and warnings with the indices of the whole call


def _warn_block(
    tallies: dict[str, tuple[int, int]], shape: tuple[int, ...], start: tuple[int, ...], checked: bool
) -> None:
    """The in-memory call's warnings for one block, counted in the block, indexed in the call."""
    for warning in report_warnings(tallies, shape, checked, start):
        _emit(warning)


def _emit(warning: ZelvixWarning) -> None:
    # On a dask.distributed worker, distributed.warn also sends the warning to every client
    # connected to the scheduler, which re-issues it (pickled, with its kind, count and first);
    # elsewhere it is warnings.warn.
    distributed = sys.modules.get("distributed")
    if distributed is not None:
        distributed.warn(warning, ZelvixWarning)
    else:
        warnings.warn(warning, stacklevel=2)


# ---------------------------------------------------------------------------------------------
# xarray


def _labelled(values: dict[str, Any], threads: int | None, check: bool, fields: tuple[str, ...]) -> dict[str, Any]:
    """The fields as DataArrays, through xarray.apply_ufunc; the last dimension of a pore
    description given as a DataArray is its family axis."""
    import xarray as xr

    names = tuple(values)
    core_dims = []
    for name, value in values.items():
        families = name in PORE_NAMES
        if isinstance(value, xr.DataArray):
            core_dims.append([value.dims[-1]] if families else [])
            continue
        if _is_xarray(value):
            raise TypeError(f"{name} must be a number, an array or an xarray.DataArray, got {type(value).__name__}")
        if np.ndim(value) > int(families):
            allowed = "one description of shape (m,)" if families else "a number"
            raise ValueError(
                f"{name} of shape {np.shape(value)} has axes without names; with xarray inputs give it as an "
                f"xarray.DataArray with named dimensions, or as {allowed}"
            )
        core_dims.append([])

    def apply(*data: Any) -> Any:
        computed = _dask_fields(dict(zip(names, data, strict=True)), threads, check, fields)
        out = tuple(computed[name] for name in fields)
        return out if len(out) > 1 else out[0]

    # dask="allowed": the dask data goes to _dask_fields as it is, which runs one engine call per
    # block and knows where each block lies (for the checks' indices).
    out = xr.apply_ufunc(
        apply,
        *values.values(),
        input_core_dims=core_dims,
        output_core_dims=[list(field_dims(name)) for name in fields],
        dask="allowed",
        keep_attrs=True,  # the coordinates' attributes; the fields get their own below
    )
    out = out if isinstance(out, tuple) else (out,)
    # The attributes the inputs share (a survey's, a reference system's) go with the results.
    attrs = shared_attrs([value for value in values.values() if isinstance(value, xr.DataArray)])
    return {name: describe(value.rename(name), name, attrs) for name, value in zip(fields, out, strict=True)}

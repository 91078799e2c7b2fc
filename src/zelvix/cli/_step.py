"""The model step and the fit step of the ``zelvix`` command: the inputs of the rows (or cells)
that have everything they need derived from the presets, then zelvix.model or zelvix.invert on
them, the results put back in their places and NaN (or 0 for integers) in the others.  A log
and a cube go through the same steps, chunk by chunk or block by block."""

from __future__ import annotations

import warnings
from typing import Any

import numpy as np

import zelvix
from zelvix._checkpoints import checkpoint
from zelvix.cli._cells import Chunk
from zelvix.cli._columns import OUTPUTS
from zelvix.cli._mixture import NEEDS, OIL_DEFAULTS, Mixture
from zelvix.cli._plan import MeasurePlan, Plan
from zelvix.cli._report import WarningLog
from zelvix.cli._settings import FitSettings, Settings
from zelvix.io.stream import LogError, Source

__all__ = ["compute", "compute_fit", "derive"]


def _records(inputs: dict[str, Any]) -> tuple[zelvix.Mineral, zelvix.Fluid]:
    mineral = zelvix.Mineral(
        bulk_modulus=inputs["mineral_bulk_modulus"],
        shear_modulus=inputs["mineral_shear_modulus"],
        density=inputs["mineral_density"],
    )
    fluid = zelvix.Fluid(
        bulk_modulus=inputs["fluid_bulk_modulus"], density=inputs["fluid_density"], viscosity=inputs["viscosity"]
    )
    return mineral, fluid


def _only(values: dict[str, Any], ok: np.ndarray, rows: int) -> dict[str, Any]:
    """The per-row values of the rows kept (constants as they are)."""
    return {
        name: value[ok] if np.ndim(value) and np.shape(value)[0] == rows else value for name, value in values.items()
    }


def _spread(values: Any, ok: np.ndarray, rows: int, dtype: Any = np.float64) -> np.ndarray:
    """Results of the rows kept, put back in their rows (NaN, or 0 for integers, in the others)."""
    if ok.all():
        return np.ascontiguousarray(np.broadcast_to(np.asarray(values, dtype=dtype), (rows,)))
    full = np.zeros(rows, dtype=dtype) if np.dtype(dtype).kind == "i" else np.full(rows, np.nan)
    full[ok] = values
    return full


def derive(chunk: Chunk, offset: int, plan: Plan, mixture: Mixture, source: Source, log: WarningLog) -> None:
    """The inputs a mixture or fluids at reservoir conditions give, into chunk.inputs: computed on
    the rows that have everything they need, NaN in the others; a number when no column
    enters them.  The relations' warnings are counted like the model's."""
    if not plan.derived:
        return
    rows = len(chunk.ok)
    kept = np.flatnonzero(chunk.ok)
    if not kept.size:
        return
    every = kept.size == rows

    def pick(values: np.ndarray) -> np.ndarray:
        return values if every else values[kept]

    def caught(make: Any, *arguments: Any) -> Any:
        """make(*arguments), its warnings counted; for numbers alone, they concern every row."""
        with warnings.catch_warnings(record=True) as found:
            warnings.simplefilter("always", zelvix.ZelvixWarning)
            made = make(*arguments)
        scalar = all(np.ndim(argument) == 0 for argument in arguments if not isinstance(argument, list))
        for warning in found:
            log.add(warning.message, lambda row: source.where(offset + int(kept[row])), kept.size if scalar else None)
        return made

    def make() -> dict[str, Any]:
        values: dict[str, Any] = {}
        if mixture.mixes_minerals:
            minerals = [getattr(zelvix.minerals, phase.preset) for phase in mixture.minerals]
            fractions = [pick(chunk.shares[phase.preset]) for phase in mixture.minerals]
            mineral = zelvix.Mineral.mix(minerals, fractions, method=mixture.mineral_method)
            values.update(
                mineral_bulk_modulus=mineral.bulk_modulus,
                mineral_shear_modulus=mineral.shear_modulus,
                mineral_density=mineral.density,
            )
        if mixture.mixes_fluids:
            conditions: dict[str, Any] = {**OIL_DEFAULTS, **mixture.conditions}
            conditions.update({name: pick(column) for name, column in chunk.conditions.items()})
            fluids = []
            for phase in mixture.fluids:
                if not mixture.at_conditions:
                    fluids.append(getattr(zelvix.fluids, phase.preset))
                    continue
                needs = NEEDS[phase.preset] + (("gas_oil_ratio", "gas_gravity") if phase.preset == "oil" else ())
                at = getattr(zelvix.fluids, f"{phase.preset}_at")
                fluids.append(caught(at, *(conditions[name] for name in needs)))
            if len(fluids) == 1:
                fluid = fluids[0]
            else:
                saturations = [pick(chunk.shares[phase.preset]) for phase in mixture.fluids]
                fluid = zelvix.Fluid.mix(fluids, saturations, method=mixture.fluid_method, exponent=mixture.exponent)
            values.update(fluid_bulk_modulus=fluid.bulk_modulus, fluid_density=fluid.density, viscosity=fluid.viscosity)
        return values

    try:
        values = make()
    except ValueError as error:  # the checks of the shares and conditions should have caught it first
        raise LogError(f"{source.path}: rows from {source.where(offset)}: {error}") from None
    for name in plan.derived:
        value = values[name]
        chunk.inputs[name] = value if np.ndim(value) == 0 or every else _spread(value, chunk.ok, rows)


def compute(chunk: Chunk, offset: int, settings: Settings, source: Source, log: WarningLog) -> dict[str, np.ndarray]:
    """The model on the rows of one chunk that have their inputs; the results by name, in SI."""
    rows = len(chunk.ok)
    kept = np.flatnonzero(chunk.ok)
    if not kept.size:
        return {name: np.full(rows, np.nan) for name in OUTPUTS}
    inputs = _only(chunk.inputs, chunk.ok, rows) if kept.size < rows else chunk.inputs
    mineral, fluid = _records(inputs)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zelvix.ZelvixWarning)
        checkpoint("engine.before")
        try:
            result = zelvix.model(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                permeability=inputs["permeability"],
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                outputs=list(OUTPUTS),
            )
        except ValueError as error:  # the checks above should have caught it first
            raise LogError(f"{source.path}: rows from {source.where(offset)}: {error}") from None
        checkpoint("engine.after")
    scalar = np.ndim(result.vp) == 0
    for warning in caught:
        log.add(warning.message, lambda row: source.where(offset + int(kept[row])), rows if scalar else None)
    # All-constant inputs give scalars: one value for every row.
    return {name: _spread(getattr(result, name), chunk.ok, rows) for name in OUTPUTS}


def compute_fit(
    chunk: Chunk,
    offset: int,
    measures: MeasurePlan,
    settings: Settings,
    fit: FitSettings,
    source: Source,
    log: WarningLog,
) -> dict[str, np.ndarray]:
    """The fit of the rows of one chunk that have their inputs and a velocity; the columns it adds."""
    rows = len(chunk.ok)
    kept = np.flatnonzero(chunk.ok)
    inputs = dict(chunk.inputs)
    # An unknown's own input is not used by the fit: any allowed value does, its low bound.
    for column, name in fit.inputs.items():
        inputs[column] = fit.unknowns[name][0]
    velocities: dict[str, Any] = {
        key: chunk.measured[key] for name in measures.fields for key in (name, f"{name}_error")
    }
    if kept.size < rows:
        inputs, velocities = _only(inputs, chunk.ok, rows), _only(velocities, chunk.ok, rows)
    results: dict[str, np.ndarray] = {}
    if not kept.size:
        for column in fit.outputs.values():
            results[column] = results[f"{column}_error"] = np.full(rows, np.nan)
        results["misfit"] = np.full(rows, np.nan)
        for name in ("converged", "iterations", "flags"):
            results[name] = np.zeros(rows, dtype=np.int64)
        return results
    mineral, fluid = _records(inputs)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zelvix.ZelvixWarning)
        checkpoint("engine.before")
        try:
            found = zelvix.invert(
                mineral,
                fluid,
                inputs["porosity"],
                settings.pores,
                unknowns=fit.unknowns,
                permeability=inputs["permeability"],
                start=fit.starts,
                frequency=inputs["frequency"],
                connected=inputs["connected"],
                aligned=inputs["aligned"],
                angle=inputs["angle"],
                max_iterations=fit.max_iterations,
                **velocities,
            )
        except ValueError as error:
            raise LogError(f"{source.path}: rows from {source.where(offset)}: {error}") from None
        checkpoint("engine.after")
    for warning in caught:
        log.add(warning.message, lambda row: source.where(offset + int(kept[row])))
    for name, column in fit.outputs.items():
        results[column] = _spread(np.broadcast_to(found.estimates[name], kept.shape), chunk.ok, rows)
        results[f"{column}_error"] = _spread(np.broadcast_to(found.errors[name], kept.shape), chunk.ok, rows)
    results["misfit"] = _spread(np.broadcast_to(found.misfit, kept.shape), chunk.ok, rows)
    for name in ("converged", "iterations", "flags"):
        results[name] = _spread(np.broadcast_to(getattr(found, name), kept.shape), chunk.ok, rows, np.int64)
    return results

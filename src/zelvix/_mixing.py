"""Mixtures of minerals and of pore fluids: the averages and bounds of several phases, sample by
sample, broadcasting like :func:`zelvix.model`.

The bodies of :meth:`zelvix.Mineral.mix` and :meth:`zelvix.Fluid.mix`, on the phases' fields by
name (the records hand them over and make the mixture's record of what comes back), so that the
records depend on this module and not the other way round."""

from __future__ import annotations

import functools
import numbers
from collections.abc import Mapping, Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix._arrays import as_array, blocks, blockwise, broadcast_shape, index_text
from zelvix._rules import FRACTION_SUM_TOLERANCE, RULES, check_range, sums_to_one

__all__ = ["FLUID_METHODS", "MINERAL_METHODS", "SUM_TOLERANCE", "mix_fluids", "mix_minerals"]

MINERAL_METHODS = ("voigt", "reuss", "hill", "hashin-shtrikman", "hs-upper", "hs-lower")
FLUID_METHODS = ("wood", "voigt", "brie")

#: Tolerance of the sum of the volume fractions (or saturations) of a sample: |sum - 1| <= 1e-6.
SUM_TOLERANCE = FRACTION_SUM_TOLERANCE

Array = npt.NDArray[np.float64]

#: A phase of a mixture: its record's fields by name.
Phase = Mapping[str, Any]


def _shares(shares: Any, count: int, name: str, phases: str) -> list[Array]:
    """The volume fractions or saturations, one array per phase, each finite and >= 0."""
    if (
        isinstance(shares, str | bytes)
        or not isinstance(shares, Sequence | np.ndarray)
        or (isinstance(shares, np.ndarray) and shares.ndim == 0)
    ):
        raise TypeError(f"{name} must be a sequence of numbers or arrays, one for each of the {phases}")
    if len(shares) != count:
        raise ValueError(f"{name} has {len(shares)} entries but there are {count} {phases}")
    arrays = [as_array(share, f"{name}[{i}]") for i, share in enumerate(shares)]
    for i, values in enumerate(arrays):
        check_range(values, f"{name}[{i}]", RULES["pores.fractions"])
    return arrays


def _check_sum(shares: Sequence[Array], name: str, shape: tuple[int, ...]) -> None:
    for block, values in blocks(shape, shares):
        total = np.asarray(sum(values[1:], start=values[0]))
        good = sums_to_one(total)
        if not good.all():
            bad = ~good
            first = int(np.argmax(bad)) if bad.ndim else 0
            index = np.unravel_index(block.start + first, shape)
            where = f" of sample {index_text(index)}" if index else ""
            value = float(total[first] if total.ndim else total)
            raise ValueError(f"the {name}{where} sum to {value!r}, not 1 (tolerance {SUM_TOLERANCE:g})")


def _method(method: object, methods: Sequence[str]) -> str:
    if not isinstance(method, str) or method not in methods:
        raise ValueError(f"method must be one of {', '.join(repr(m) for m in methods)}; got {method!r}")
    return method


# The laws take the phases' shares and moduli as sequences of arrays that broadcast together,
# and add the phases one at a time: no array of all the phases is made.


def voigt(shares: Sequence[Array], moduli: Sequence[Array]) -> Array:
    """The volume average sum_k f_k M_k: the Voigt upper limit."""
    total = shares[0] * moduli[0]
    for f, m in zip(shares[1:], moduli[1:], strict=True):
        total = total + f * m
    return total


def reuss(shares: Sequence[Array], moduli: Sequence[Array]) -> Array:
    """The harmonic average (sum_k f_k / M_k)^-1: the Reuss lower limit.  A phase of modulus 0
    and a share above 0 gives 0; a phase of share 0 adds nothing whatever its modulus."""
    with np.errstate(divide="ignore", invalid="ignore"):
        compliance = _compliance(shares[0], moduli[0])
        for f, m in zip(shares[1:], moduli[1:], strict=True):
            compliance = compliance + _compliance(f, m)
        return 1.0 / compliance


def _compliance(f: Array, m: Array) -> Array:
    """f / m, and 0 where f is 0 and m too (a fluid of modulus 0): the where only when needed."""
    return np.where(f > 0, f / m, 0.0) if (m == 0).any() else f / m


def hashin_shtrikman(
    shares: Sequence[Array], bulk: Sequence[Array], shear: Sequence[Array], upper: bool
) -> tuple[Array, Array]:
    """The multi-phase Hashin-Shtrikman bound on the bulk and shear moduli, in Berryman's form.

    With Lambda(z) = <1/(K + 4z/3)>^-1 - 4z/3, Gamma(z) = <1/(mu + z)>^-1 - z and
    zeta(K, mu) = mu/6 (9K + 8mu)/(K + 2mu), <.> the volume average:
    K_HS+ = Lambda(mu_max), K_HS- = Lambda(mu_min), mu_HS+ = Gamma(zeta(K_max, mu_max)),
    mu_HS- = Gamma(zeta(K_min, mu_min)).  The extremes are taken, sample by sample, over the
    phases present (share > 0): a phase of share 0 is absent from the rock and does not widen
    the bounds.  For two phases whose stiffer phase has both the larger K and the larger mu,
    these are the textbook two-phase bounds.
    """
    pick = np.maximum if upper else np.minimum
    fill = -np.inf if upper else np.inf
    if all((f > 0).all() for f in shares):  # every phase present in every sample
        k_m: Array = functools.reduce(pick, bulk)
        mu_m: Array = functools.reduce(pick, shear)
    else:
        k_m = functools.reduce(pick, (np.where(f > 0, k, fill) for f, k in zip(shares, bulk, strict=True)))
        mu_m = functools.reduce(pick, (np.where(f > 0, mu, fill) for f, mu in zip(shares, shear, strict=True)))
    z_k = 4.0 * mu_m / 3.0
    k_hs = 1.0 / sum((f / (k + z_k) for f, k in zip(shares, bulk, strict=True)), start=0.0) - z_k
    z_mu = mu_m / 6.0 * (9.0 * k_m + 8.0 * mu_m) / (k_m + 2.0 * mu_m)
    mu_hs = 1.0 / sum((f / (mu + z_mu) for f, mu in zip(shares, shear, strict=True)), start=0.0) - z_mu
    return k_hs, mu_hs


def alone(shares: Sequence[Array]) -> list[tuple[int, npt.NDArray[np.bool_]]]:
    """The phases that are alone in some samples (share 1, the others 0), each with its samples.
    There a mixture is the phase itself to the last bit (see keep_alone), where the harmonic
    means would give 1 / (1 / M) and the geometric mean exp(ln M)."""
    phases = []
    for i, f in enumerate(shares):
        only = f == 1.0
        if only.any():
            for j, other in enumerate(shares):
                if j != i:
                    only &= other == 0.0
            if only.any():
                phases.append((i, only))
    return phases


def keep_alone(phases: Sequence[tuple[int, npt.NDArray[np.bool_]]], values: Sequence[Array], mixed: Array) -> Array:
    """mixed, with the phases' own values in the samples where they are alone (from alone)."""
    for i, only in phases:
        mixed = np.where(only, values[i], mixed)
    return mixed


def _phase_fields(phases: Sequence[Phase], kind: str, fields: Sequence[str]) -> list[tuple[str, Array]]:
    """Every phase's fields as float64 arrays, checked, named as errors give them
    ("minerals[1].bulk_modulus"), phase by phase."""
    named: list[tuple[str, Array]] = []
    for i, phase in enumerate(phases):
        for field in fields:
            name = f"{kind}s[{i}].{field}"
            values = as_array(phase[field], name)
            check_range(values, name, RULES[f"{kind}.{field}"])
            named.append((name, values))
    return named


def mix_minerals(minerals: Sequence[Phase], fractions: Any, method: str = "hill") -> dict[str, Array]:
    """The body of :meth:`zelvix.Mineral.mix` (its docstring says what it does): the mixture's
    fields by name, of the minerals' fields by name."""
    how = _method(method, MINERAL_METHODS)
    shares = _shares(fractions, len(minerals), "fractions", "minerals")
    fields = ("bulk_modulus", "shear_modulus", "density")
    named = _phase_fields(minerals, "mineral", fields)
    named += [(f"fractions[{i}]", values) for i, values in enumerate(shares)]
    shape = broadcast_shape([(name, values.shape) for name, values in named])
    _check_sum(shares, "fractions", shape)
    count = len(minerals)

    def law(*values: Array) -> tuple[Array, Array, Array]:
        f, k, mu, rho = (values[j * count : (j + 1) * count] for j in range(4))
        if how == "voigt":
            bulk, shear = voigt(f, k), voigt(f, mu)
        elif how == "reuss":
            bulk, shear = reuss(f, k), reuss(f, mu)
        elif how == "hill":
            bulk, shear = 0.5 * (voigt(f, k) + reuss(f, k)), 0.5 * (voigt(f, mu) + reuss(f, mu))
        elif how == "hs-upper":
            bulk, shear = hashin_shtrikman(f, k, mu, upper=True)
        elif how == "hs-lower":
            bulk, shear = hashin_shtrikman(f, k, mu, upper=False)
        else:  # the mean of the two bounds
            k_up, mu_up = hashin_shtrikman(f, k, mu, upper=True)
            k_low, mu_low = hashin_shtrikman(f, k, mu, upper=False)
            bulk, shear = 0.5 * (k_up + k_low), 0.5 * (mu_up + mu_low)
        pure = alone(f)
        return keep_alone(pure, k, bulk), keep_alone(pure, mu, shear), voigt(f, rho)

    # The fields by kind: the fractions, then every mineral's bulk moduli, shear moduli, densities.
    by_kind = [*shares, *(named[3 * i + j][1] for j in range(3) for i in range(count))]
    return dict(zip(fields, blockwise(law, 3, shape, by_kind), strict=True))


def mix_fluids(
    fluids: Sequence[Phase], saturations: Any, method: str = "wood", exponent: Any = 3.0
) -> dict[str, Array]:
    """The body of :meth:`zelvix.Fluid.mix` (its docstring says what it does): the mixture's
    fields by name, of the fluids' fields by name."""
    how = _method(method, FLUID_METHODS)
    if how == "brie":
        if len(fluids) != 2:
            raise ValueError(
                f"method 'brie' mixes two fluids, the liquid first and the gas second; got {len(fluids)} fluids"
            )
        if isinstance(exponent, bool) or not isinstance(exponent, numbers.Real) or not 1.0 <= float(exponent) < np.inf:
            raise ValueError(f"exponent must be a finite number >= 1 (1 gives the Voigt average); got {exponent!r}")
    shares = _shares(saturations, len(fluids), "saturations", "fluids")
    fields = ("bulk_modulus", "density", "viscosity")
    named = _phase_fields(fluids, "fluid", fields)
    named += [(f"saturations[{i}]", values) for i, values in enumerate(shares)]
    shape = broadcast_shape([(name, values.shape) for name, values in named])
    _check_sum(shares, "saturations", shape)
    count = len(fluids)

    def law(*values: Array) -> tuple[Array, Array, Array]:
        s, k, rho, eta = (values[j * count : (j + 1) * count] for j in range(4))
        if how == "wood":
            bulk = reuss(s, k)
        elif how == "voigt":
            bulk = voigt(s, k)
        else:
            bulk = (k[0] - k[1]) * s[0] ** float(exponent) + k[1]
        # Saturation-weighted geometric mean of the viscosities, exp(sum_k S_k ln eta_k).
        viscosity = np.exp(voigt(s, [np.log(e) for e in eta]))
        pure = alone(s)
        return keep_alone(pure, k, bulk), voigt(s, rho), keep_alone(pure, eta, viscosity)

    by_kind = [*shares, *(named[3 * i + j][1] for j in range(3) for i in range(count))]
    return dict(zip(fields, blockwise(law, 3, shape, by_kind), strict=True))

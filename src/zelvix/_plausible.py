"""Values no rock or fluid has: the usual trace of a unit mistake, worded as a warning.

Every input is in SI units, and a number in the unit a data sheet or a log uses passes the range
checks: a bulk modulus of 37 (GPa) is a positive number of pascals, a permeability of 500 (mD) a
positive number of square metres.  The model then computes something, and the velocities come
out wrong by orders of magnitude.  These limits lie far outside anything natural (mineral moduli
are gigapascals and mineral densities near 1000 kg/m³ or above; gas at one atmosphere has a bulk
modulus of about 1e5 Pa; a rock's permeability stays below 1e-9 m², about 1000 D; waves in rock
are faster than sound in air and slower than 15 km/s), so a value beyond one is almost surely in
another unit: the warning names the input and the unit it is likely in.

The test is one pass of a min or max reduction over an input given as an array (NaN skipped: the
range checks report it, or it marks a velocity not measured), and a comparison for a number; the
values are counted and located only when one is beyond its limit.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass

import numpy as np

from zelvix._warning import ZelvixWarning, sample_warning

__all__ = ["INPUT_LIMITS", "VELOCITY_LIMITS", "Limit", "implausible"]


@dataclass(frozen=True)
class Limit:
    """Values beyond `value` on one side are taken for a unit mistake."""

    side: str  # "below", "above", or "positive below" (0 is allowed: a dry rock, say)
    value: float
    text: str  # the limit as the warning writes it, with its unit
    reason: str  # what no rock or fluid does
    hint: str  # the unit it is likely in, and how to convert

    @property
    def words(self) -> str:
        """The side, as the warning writes it."""
        return "above 0 and below" if self.side == "positive below" else self.side

    def beyond(self, values: np.ndarray) -> np.ndarray:
        """Whether each value is beyond the limit (False for NaN)."""
        if self.side == "above":
            return np.asarray(values > self.value)
        outside = values < self.value
        return np.asarray(outside & (values > 0.0) if self.side == "positive below" else outside)

    def beyond_number(self, value: float) -> bool:
        """Whether one number is beyond the limit, in Python floats (a call of one sample costs
        microseconds, NumPy's scalars a microsecond each)."""
        if self.side == "above":
            return value > self.value
        return value < self.value and (value > 0.0 or self.side == "below")

    def reached_by(self, values: np.ndarray) -> bool:
        """Whether some value of an array may be beyond the limit: a reduction, no copy."""
        if values.size == 0:
            return False
        if self.side == "above":
            return bool(np.fmax.reduce(values, axis=None) > self.value)
        return bool(np.fmin.reduce(values, axis=None) < self.value)


GPA_HINT = "given in GPa? (multiply by zelvix.units.GPa)"

#: The model's inputs checked for a unit mistake, by the names the range checks use.
INPUT_LIMITS: dict[str, tuple[Limit, ...]] = {
    "mineral.bulk_modulus": (Limit("below", 1e6, "1e6 Pa", "no mineral is that soft", GPA_HINT),),
    "mineral.shear_modulus": (Limit("below", 1e6, "1e6 Pa", "no mineral is that soft", GPA_HINT),),
    "mineral.density": (
        Limit("below", 100.0, "100 kg/m³", "no mineral is that light", "given in g/cm³? (multiply by 1000)"),
    ),
    "fluid.bulk_modulus": (Limit("positive below", 1e3, "1e3 Pa", "no fluid is that compressible", GPA_HINT),),
    "permeability": (
        Limit("above", 1e-9, "1e-9 m²", "no rock is that permeable", "given in mD? (multiply by zelvix.units.mD)"),
    ),
}

#: The measured velocities of a fit: slower than sound in air, or faster than any rock.
VELOCITY_LIMITS = (
    Limit(
        "below",
        300.0,
        "300 m/s",
        "no rock is that slow",
        "a slowness or km/s? (304800 / slowness in us/ft, or 1000 * km/s, gives m/s)",
    ),
    Limit("above", 15e3, "15000 m/s", "no rock is that fast", "given in ft/s? (multiply by 0.3048)"),
)


def implausible(
    name: str,
    values: np.ndarray,
    limits: Iterable[Limit],
    shape: Callable[[], tuple[int, ...]],
    start: Sequence[int] = (),
    measurements: bool = False,
) -> list[ZelvixWarning]:
    """The warnings for the values of one input beyond its limits.

    Parameters
    ----------
    name : str
        The input's name, as the range checks give it.
    values : numpy.ndarray
        The input (float64), broadcasting to the sample shape.
    limits : iterable of Limit
        The limits of the input.
    shape : callable
        Gives the sample shape S (called only when a value is beyond a limit, to count the
        samples).
    start : sequence of int, optional
        For a block of a larger call, where the block begins: the warning then names the block
        and the sample in the whole call.
    measurements : bool, default False
        Whether the last axis of S lists several measurements of each sample.

    Returns
    -------
    list of ZelvixWarning
        One per limit a value is beyond (kind ``"implausible"``), its text giving the number of
        samples and the first of them (or the value, for a number), the limit, and the unit the
        input is likely in.
    """
    if values.ndim == 0:
        value = float(values)
        reached = [limit for limit in limits if limit.beyond_number(value)]
        if not reached:
            return []
        # A number stands for every sample; its text counts none.
        samples = shape()
        found = []
        for limit in reached:
            text = f"{name} = {value!r} is {limit.words} {limit.text}: {limit.reason}; {limit.hint}"
            found.append(
                ZelvixWarning(
                    text,
                    kind="implausible",
                    count=math.prod(samples),
                    first=tuple(int(b) for b in start) if start else (0,) * len(samples),
                    template=text.replace("{", "{{").replace("}", "}}"),
                    subject=f"{name} {limit.words} {limit.text}",
                )
            )
        return found
    messages = []
    for limit in limits:
        if not limit.reached_by(values):
            continue
        beyond = limit.beyond(values)
        count = int(np.count_nonzero(beyond))
        if not count:  # a NaN, or 0 with a positive limit: reduced past, not beyond
            continue
        samples = shape()
        count *= math.prod(samples) // values.size  # each value stands for that many samples
        own = np.unravel_index(int(np.argmax(beyond)), values.shape)
        # Broadcasting puts the input's axes last, and its first value beyond the limit falls
        # first on the sample with index 0 along the axes it lacks or has of length 1.
        index = (0,) * (len(samples) - values.ndim) + tuple(int(i) for i in own)
        index = tuple(i + (int(start[k]) if start else 0) for k, i in enumerate(index))
        block = ""
        if start and samples:
            block = " of the block [" + ", ".join(f"{b}:{b + n}" for b, n in zip(start, samples, strict=True)) + "]"
        if measurements:
            sample = index[:-1]
            where = f"sample {sample[0] if len(sample) == 1 else sample}, " if sample else ""
            where += f"measurement {index[-1]}"
            noun = "measurement(s)"
        else:
            where = f"sample {index[0] if len(index) == 1 else index}"
            noun = "sample(s)"
        template = (
            f"{{count}} {noun}{block} have {name} {limit.words} {limit.text}{{first}}, "
            f"where it is {float(values[own])!r}: {limit.reason}; {limit.hint}"
        )
        subject = f"{name} {limit.words} {limit.text}"
        messages.append(
            sample_warning(
                template, kind="implausible", count=count, first=index, at=f", first at {where}", subject=subject
            )
        )
    return messages

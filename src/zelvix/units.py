"""Multipliers into SI units.

Every quantity :mod:`zelvix` takes or returns is in SI units; multiply a value in another unit
by the constant of that unit to convert it, and divide to convert back::

    from zelvix.units import GPa, mD, cP
    37 * GPa      # 3.7e10 Pa
    500 * mD      # permeability in m^2
    0.5 * cP      # viscosity in Pa s
    r.vp / 1000   # m/s to km/s

Temperatures are in kelvin; :func:`celsius` converts from degrees Celsius.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

if TYPE_CHECKING:  # the constants cost no NumPy: it is imported when celsius is called
    import numpy as np
    import numpy.typing as npt

# Moduli and pressure, into pascals.
Pa = 1.0
kPa = 1e3
MPa = 1e6
GPa = 1e9
bar = 1e5
# The pound-force per square inch: 0.45359237 kg x 9.80665 m/s^2 over (0.0254 m)^2.
psi = 0.45359237 * 9.80665 / 0.0254**2

# Density, into kg/m^3.
kg_m3 = 1.0
g_cm3 = 1e3

# Permeability, into m^2: the millidarcy as the raw module converts it.
m2 = 1.0
mD = 9.86923e-16
D = 9.86923e-13

# Dynamic viscosity, into Pa s.
Pa_s = 1.0
cP = 1e-3
P = 0.1

# Frequency, into hertz.
Hz = 1.0
kHz = 1e3
MHz = 1e6

# Dimensionless ratios: parts per million (a salinity of 35000 * ppm is a mass fraction of 0.035).
ppm = 1e-6


def celsius(t: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """Temperature in degrees Celsius converted into kelvin.

    Parameters
    ----------
    t : array_like
        Temperature, °C.

    Returns
    -------
    numpy.ndarray
        The same temperature in kelvin, t + 273.15, as float64 of the shape of t (a NumPy
        float for a number).

    Examples
    --------
    >>> float(celsius(80.0))
    353.15
    """
    import numpy as np

    return np.asarray(t, dtype=np.float64) + 273.15


__all__ = [
    "D",
    "GPa",
    "Hz",
    "MHz",
    "MPa",
    "P",
    "Pa",
    "Pa_s",
    "bar",
    "cP",
    "celsius",
    "g_cm3",
    "kHz",
    "kPa",
    "kg_m3",
    "m2",
    "mD",
    "ppm",
    "psi",
]

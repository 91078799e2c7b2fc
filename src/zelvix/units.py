"""Multipliers into SI units.

Every quantity :mod:`zelvix` takes or returns is in SI units; multiply a value in another unit
by the constant of that unit to convert it, and divide to convert back::

    from zelvix.units import GPa, mD, cP
    37 * GPa      # 3.7e10 Pa
    500 * mD      # permeability in m^2
    0.5 * cP      # viscosity in Pa s
    r.vp / 1000   # m/s to km/s
"""

# Moduli and pressure, into pascals.
Pa = 1.0
kPa = 1e3
MPa = 1e6
GPa = 1e9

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

__all__ = ["D", "GPa", "Hz", "MHz", "MPa", "P", "Pa", "Pa_s", "cP", "g_cm3", "kHz", "kPa", "kg_m3", "m2", "mD"]

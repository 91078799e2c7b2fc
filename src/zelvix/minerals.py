"""Typical host minerals, as :class:`zelvix.Mineral` records in SI units.

The moduli and densities are the values of the usual rock-physics compilations of mineral
properties (for example the tables of Mavko, Mukerji and Dvorkin, *The Rock Physics
Handbook*); each record's docstring names the measurement it follows.
"""

from zelvix._records import Mineral

__all__ = ["calcite", "clay", "dolomite", "quartz"]

quartz = Mineral(bulk_modulus=37.0e9, shear_modulus=44.0e9, density=2650.0)
"""Quartz: K 37.0 GPa, mu 44.0 GPa, rho 2650 kg/m³ (Carmichael, 1989)."""

calcite = Mineral(bulk_modulus=70.8e9, shear_modulus=30.3e9, density=2710.0)
"""Calcite: K 70.8 GPa, mu 30.3 GPa, rho 2710 kg/m³ (Woeber et al., 1963; the lower of the commonly
tabulated sets)."""

dolomite = Mineral(bulk_modulus=94.9e9, shear_modulus=45.0e9, density=2870.0)
"""Dolomite: K 94.9 GPa, mu 45.0 GPa, rho 2870 kg/m³ (Humbert and Plicque, 1972)."""

clay = Mineral(bulk_modulus=21.0e9, shear_modulus=7.0e9, density=2580.0)
"""Clay: K 21.0 GPa, mu 7.0 GPa, rho 2580 kg/m³, the "average clay" of shaly-sand studies (Han, 1986)."""

"""Typical pore fluids, as :class:`zelvix.Fluid` records in SI units.

Values for a reservoir at about 30 MPa pore pressure and 60-80 °C, from the fluid-property
relations of Batzle and Wang (1992, *Seismic properties of pore fluids*, Geophysics 57).
The permeability is the rock's: give it to :func:`zelvix.model` beside the porosity.

The functions :func:`brine_at`, :func:`oil_at` and :func:`gas_at` compute the fluids at the
temperature and pore pressure of each sample, from the same relations.
"""

from zelvix._batzle_wang import brine_at, gas_at, oil_at
from zelvix._records import Fluid

__all__ = ["brine", "brine_at", "gas", "gas_at", "oil", "oil_at"]

brine = Fluid(bulk_modulus=2.6e9, density=1030.0, viscosity=0.5e-3)
"""Brine of about 35,000 ppm NaCl: Kf 2.60 GPa, rho 1030 kg/m³, viscosity 0.5 cP (5e-4 Pa s)."""

oil = Fluid(bulk_modulus=1.3e9, density=800.0, viscosity=2.0e-3)
"""Medium oil of about 35 API: Kf 1.30 GPa, rho 800 kg/m³, viscosity 2 cP (2e-3 Pa s)."""

gas = Fluid(bulk_modulus=0.06e9, density=170.0, viscosity=0.02e-3)
"""Methane-rich gas: Kf 0.06 GPa, rho 170 kg/m³, viscosity 0.02 cP (2e-5 Pa s)."""

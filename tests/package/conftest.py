"""Shared inputs for the tests of the zelvix package."""

import numpy as np
import pytest

import zelvix
from zelvix.units import GPa, cP

QUARTZ = zelvix.Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=2650.0)
BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)


@pytest.fixture
def rng():
    return np.random.default_rng(20261216)

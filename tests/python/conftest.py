"""Shared inputs for the tests of the raw module _zelvix (built in this tree; ctest puts it
on PYTHONPATH)."""

import numpy as np
import pytest

import _zelvix  # noqa: F401  (fails the whole run early if the module does not import)

# Quartz (K, mu in Pa, rho in kg/m^3) with brine (K Pa, rho kg/m^3, permeability mD,
# viscosity as the module takes it).
QUARTZ = (37e9, 44e9, 2650.0)
BRINE = (2.25e9, 1030.0, 100.0, 1.0)


def make_samples(n, seed=0):
    """n realistic samples: mineral (n, 3), fluid (n, 4), porosity (n,)."""
    rng = np.random.default_rng(seed)
    mineral = np.tile(QUARTZ, (n, 1)) * rng.uniform(0.9, 1.1, (n, 3))
    fluid = np.tile(BRINE, (n, 1)) * rng.uniform(0.8, 1.2, (n, 4))
    phi = rng.uniform(0.02, 0.3, n)
    return mineral, fluid, phi


@pytest.fixture
def samples():
    return make_samples(5)


def run_scenario(mineral, fluid, phi, scenario=3, frequency=50.0, angle=30.0, con=0.5, ani=0.25):
    """zelvix_porosity over all samples; returns the (N, 4) result."""
    n = len(phi)
    out = np.zeros((n, 4))
    assert _zelvix.zelvix_porosity(out, n, mineral.ravel(), fluid.ravel(), phi, scenario, frequency, angle, con, ani) == 0
    return out

"""Shared inputs for the tests of the raw module _zelvix (built in this tree; ctest puts it
on PYTHONPATH)."""

import numpy as np
import pytest

import _zelvix  # noqa: F401  (fails the whole run early if the module does not import)

# Quartz (K, mu in Pa, rho in kg/m^3) with brine (K Pa, rho kg/m^3, permeability mD,
# viscosity as the module takes it).
QUARTZ = (37e9, 44e9, 2650.0)
BRINE = (2.25e9, 1030.0, 100.0, 1.0)

# A few more minerals and pore fluids for the tables of physical checks.
CALCITE = (76.8e9, 32e9, 2710.0)
DOLOMITE = (94.9e9, 45e9, 2870.0)
OIL = (1.0e9, 800.0, 10.0, 5.0)
GAS = (0.02e9, 100.0, 500.0, 0.02)

# Fill value of output arrays, to see which elements a call has written.
UNTOUCHED = -999.0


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
    assert _zelvix.zelvix_porosity(out, n, mineral.ravel(), fluid.ravel(), phi, scenario, frequency, angle, con,
                                   ani) == 0
    return out


def run_custom(mineral, fluid, phi, alphas, fractions, sizes, con, ani, frequency=50.0, angle=30.0):
    """zelvix_porosity_noscenario over all samples; returns the (N, 4) result.

    alphas and fractions are the concatenated lists, sizes their lengths (alpha_N = len(sizes));
    con and ani are one share pair or one per sample (inc_con_N = their length)."""
    n = len(phi)
    out = np.full((n, 4), UNTOUCHED)
    con = np.atleast_1d(np.asarray(con, dtype=np.float64))
    ani = np.atleast_1d(np.asarray(ani, dtype=np.float64))
    sizes = np.asarray(sizes, dtype=np.int32)
    assert _zelvix.zelvix_porosity_noscenario(
        out, n, np.asarray(mineral, dtype=np.float64).ravel(), np.asarray(fluid, dtype=np.float64).ravel(),
        np.asarray(phi, dtype=np.float64), np.asarray(alphas, dtype=np.float64),
        np.asarray(fractions, dtype=np.float64), sizes, len(sizes), frequency, angle, con, ani, len(con)) is None
    return out


def one_sample(mineral, fluid, phi):
    """The arrays of a single sample."""
    return np.array([mineral], dtype=np.float64), np.array([fluid], dtype=np.float64), np.array([phi])

"""Shared inputs for the tests of the zelvix package."""

import importlib.util
import sys
import types

import numpy as np
import pytest

import zelvix
from zelvix.units import GPa, cP

QUARTZ = zelvix.Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=2650.0)
BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)


@pytest.fixture
def rng():
    return np.random.default_rng(20261216)


@pytest.fixture
def bruges(monkeypatch):
    """Imports a module of bruges, a test-only reference, or skips where it is not installed.
    bruges 0.5 asks pkg_resources (from setuptools, which the environment does not have) for its
    own version at import; a stand-in that knows no version is enough for it."""
    if importlib.util.find_spec("pkg_resources") is None:
        stand_in = types.ModuleType("pkg_resources")

        class DistributionNotFound(Exception):
            pass

        def get_distribution(name):
            raise DistributionNotFound(name)

        stand_in.DistributionNotFound = DistributionNotFound
        stand_in.get_distribution = get_distribution
        monkeypatch.setitem(sys.modules, "pkg_resources", stand_in)
    return pytest.importorskip

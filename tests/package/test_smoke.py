"""The package imports and its documented example runs."""

import numpy as np

import zelvix
from zelvix.units import GPa, cP, mD


def test_issue_example_gives_dispersion_and_attenuation_curves():
    host = zelvix.Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=2650.0)
    brine = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
    r = zelvix.model(
        host,
        brine,
        porosity=0.2,
        pores=zelvix.scenario(4),
        permeability=500 * mD,
        connected=1.0,
        frequency=np.logspace(-2, 8, 200),
    )
    assert r.vp.shape == r.inv_q_p.shape == (200,)
    assert r.stiffness.shape == (200, 6, 6)
    assert r.vp[-1] > r.vp[0]  # unrelaxed above relaxed

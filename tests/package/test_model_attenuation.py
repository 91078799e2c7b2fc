"""Attenuation and dispersion held against each other: Kramers-Kronig where the model is a sum
of relaxations (zero permeability), and the Darcy term, which adds loss that the dispersion
does not mirror, kept as the model defines it."""

import warnings

import numpy as np
import pytest

import zelvix
from zelvix.units import GPa, mD

QUARTZ = zelvix.Mineral(37 * GPa, 44 * GPa, 2650.0)
# Frequencies far enough on both sides of the relaxation for the integral to converge.
FREQUENCY = np.logspace(-6, 16, 4401)


BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=5e-3)


def sweep(pores, permeability, porosity=0.1):
    with warnings.catch_warnings():
        # porosity 0.1 with a single crack family sits exactly at the dilute cap (0.1 * 0.1 > 0.01
        # by one rounding): the cap holds the concentration at half the aspect ratio.
        warnings.simplefilter("ignore", zelvix.ZelvixWarning)
        return zelvix.model(
            QUARTZ, BRINE, porosity, pores, permeability=permeability, frequency=FREQUENCY, connected=1.0
        )


def kramers_kronig(c33):
    """The step of Re C33 across the sweep and (2/pi) * integral of Im C33 d(ln omega)."""
    step = c33.real[-1] - c33.real[0]
    integral = 2.0 / np.pi * np.trapezoid(c33.imag, np.log(2.0 * np.pi * FREQUENCY))
    return step, integral


@pytest.mark.parametrize(
    "pores",
    [zelvix.Pores([0.01], [1.0]), zelvix.scenario(3), zelvix.scenario(4)],
    ids=["one crack family", "scenario 3", "scenario 4"],
)
def test_without_darcy_flow_loss_and_dispersion_obey_kramers_kronig(pores):
    r = sweep(pores, permeability=0.0)
    step, integral = kramers_kronig(r.stiffness[..., 2, 2])
    assert step > 0.0
    assert integral == pytest.approx(step, rel=1e-10)
    for inv_q in (r.inv_q_p, r.inv_q_sv, r.inv_q_sh):
        assert np.all(inv_q > 0.0)
        # Relaxed and unrelaxed ends: no loss left.
        assert inv_q[0] < 1e-11 and inv_q[-1] < 1e-11


def test_single_relaxation_peaks_where_the_velocity_rises_fastest():
    r = sweep(zelvix.Pores([0.01], [1.0]), permeability=0.0)
    rise = np.gradient(r.vp, np.log(FREQUENCY))
    assert np.all(rise > -1e-6)  # flat to rounding at both ends, rising in between
    assert abs(int(np.argmax(r.inv_q_p)) - int(np.argmax(rise))) <= 1
    assert 1e5 < FREQUENCY[np.argmax(r.inv_q_p)] < 1e6


def test_darcy_term_adds_loss_that_the_dispersion_does_not_mirror():
    # Quartz with brine of 5e-3 Pa s, porosity 0.1, one crack family, everything connected.
    crack = zelvix.Pores([0.01], [1.0])
    no_flow = sweep(crack, permeability=0.0).stiffness[..., 2, 2]
    darcy = sweep(crack, permeability=500 * mD).stiffness[..., 2, 2]
    relaxed = darcy.real[0]
    assert relaxed == pytest.approx(no_flow.real[0], rel=1e-12)
    assert relaxed / 1e9 == pytest.approx(82.83, abs=0.005)
    at_100_khz = darcy.real[np.argmin(abs(FREQUENCY - 1e5))]
    # The modulus dips below its relaxed value before it rises.
    assert at_100_khz / 1e9 == pytest.approx(82.05, abs=0.005)
    assert darcy.real.min() < relaxed
    # Loss: about 3 times the peak without the Darcy term (0.0547 against 0.0178 on this grid;
    # 0.037 against 0.011 read at whole decades).
    ratio, ratio_without = darcy.imag / darcy.real, no_flow.imag / no_flow.real
    assert ratio.max() == pytest.approx(0.0547, abs=5e-4)
    assert ratio_without.max() == pytest.approx(0.0178, abs=5e-4)
    decades = np.isin(np.round(np.log10(FREQUENCY), 9), np.arange(-2, 9))
    assert ratio[decades].max() == pytest.approx(0.037, abs=5e-4)
    assert ratio_without[decades].max() == pytest.approx(0.011, abs=5e-4)
    # The Kramers-Kronig integral of that loss is 3.4 times the actual step.
    step, integral = kramers_kronig(darcy)
    assert integral / step == pytest.approx(3.42, abs=0.005)


def test_indefinite_stiffness_warns_where_the_velocities_swap():
    # Dry clay with one family of aspect ratio 0.1 at porosity 0.3 leaves the dilute range: the
    # normal block of the stiffness has a negative eigenvalue, and the velocity formulas give
    # vp = vsh with nothing aligned.
    clay = zelvix.Mineral(21 * GPa, 7 * GPa, 2580.0)
    dry = zelvix.Fluid(bulk_modulus=0.0, density=0.0, viscosity=1e-3)
    with pytest.warns(zelvix.ZelvixWarning, match="not positive definite for 1 sample"):
        r = zelvix.model(clay, dry, 0.3, zelvix.Pores([0.1], [1.0]), frequency=50.0)
    assert r.vp == pytest.approx(880.9, abs=0.05)
    assert r.vsv == pytest.approx(693.4, abs=0.05)
    assert r.vp == r.vsh
    c = r.stiffness.real
    assert c[0, 0] - c[0, 1] > 0 and c[0, 0] + c[0, 1] < 0  # C11 + C12 < 0: not positive definite

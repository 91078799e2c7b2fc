"""Backus averaging and the blocked log: identical layers give the layer back (a lossy anisotropic
rock of the model too), two isotropic layers against the closed form in exact fractions, layers
of one shear modulus average to an isotropic medium, the running window against the overlaps
computed layer by layer, and the checks."""

from fractions import Fraction

import numpy as np
import pytest

import zelvix
from zelvix import seismic
from zelvix.units import GPa, cP, mD

BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=1.0 * cP)
PERMEABILITY = 50 * mD  # of the rock
CRACKS = zelvix.Pores(aspect_ratios=[0.5, 0.01], fractions=[0.97, 0.03])

THOMSEN = ("epsilon", "delta", "gamma")


def test_identical_layers_give_the_layer_back():
    depth = np.cumsum(np.random.default_rng(3).uniform(0.1, 0.5, 40))
    log = seismic.Medium(vp=np.full(40, 3000.0), vsv=1400.0, density=2300.0)
    for average in (seismic.backus(log, depth, 5.0), seismic.blocked(log, depth, 5.0)):
        np.testing.assert_allclose(average.vp, 3000.0, rtol=1e-14)
        np.testing.assert_allclose(average.vsv, 1400.0, rtol=1e-14)
        np.testing.assert_allclose(average.density, 2300.0, rtol=1e-14)
        for name in THOMSEN:
            np.testing.assert_allclose(getattr(average, name), 0.0, rtol=0, atol=1e-15)
    # A lossy transversely isotropic rock of the model, in its dispersion band: the average of
    # its complex stiffness is the stiffness, and the velocities and Thomsen parameters are the
    # model's own, by the model's definitions for complex moduli.
    rock = zelvix.model(
        zelvix.minerals.quartz,
        BRINE,
        np.full(12, 0.2),
        CRACKS,
        permeability=PERMEABILITY,
        frequency=3e4,
        connected=1.0,
        aligned=0.7,
    )
    assert np.all(rock.inv_q_p > 1e-3) and np.all(rock.epsilon > 0.02)
    depth = np.linspace(2000.0, 2011.0, 12)
    average = seismic.backus(rock, depth, 4.0)
    np.testing.assert_allclose(average.stiffness, rock.stiffness, rtol=1e-14, atol=1e-14 * np.abs(rock.stiffness).max())
    for name in ("vp", "vsv", "density", *THOMSEN):
        np.testing.assert_allclose(getattr(average, name), getattr(rock, name), rtol=1e-12, err_msg=name)
    np.testing.assert_allclose(average.vsh_horizontal, rock.vsv * np.sqrt(1 + 2 * rock.gamma), rtol=1e-12)
    # Without its stiffness, the log's velocities and Thomsen parameters make the same medium.
    lossless = zelvix.model(
        zelvix.minerals.quartz, BRINE, np.full(12, 0.2), CRACKS, permeability=PERMEABILITY, frequency=3e4, aligned=0.7
    )
    fields = ("vp", "vsv", "density", *THOMSEN)
    without = seismic.Medium(**{name: getattr(lossless, name) for name in fields})
    for name in fields:
        np.testing.assert_allclose(
            getattr(seismic.backus(without, depth, 4.0), name), getattr(lossless, name), rtol=1e-12, atol=1e-13
        )


def test_two_isotropic_layers_against_the_closed_form():
    """Backus's VTI medium of two isotropic constituents, in exact fractions of the layers'
    Lame constants: C33 = <1/(lambda + 2 mu)>^-1, C13 = C33 <lambda/(lambda + 2 mu)>, C11 =
    <4 mu (lambda + mu)/(lambda + 2 mu)> + C33 <lambda/(lambda + 2 mu)>^2, C44 = <1/mu>^-1,
    C66 = <mu>.  The log: depths 0 to 9 m, layer A down to 4 m, layer B from 5 m (the boundary
    at 4.5 m); the 4 m window at 4 m holds 2.5 m of A and 1.5 m of B, at 5 m the reverse."""
    a = {"vp": 3000, "vs": 1500, "density": 2000}
    b = {"vp": 4000, "vs": 2000, "density": 2500}
    depth = np.arange(10.0)
    in_a = depth <= 4
    log = seismic.Medium(*(np.where(in_a, a[name], b[name]) for name in ("vp", "vs", "density")))
    average = seismic.backus(log, depth, 4.0)
    blocked = seismic.blocked(log, depth, 4.0)

    def lame(layer):
        mu = Fraction(layer["density"] * layer["vs"] ** 2)
        return Fraction(layer["density"] * layer["vp"] ** 2) - 2 * mu, mu

    for at, share_a in ((4, Fraction(5, 8)), (5, Fraction(3, 8))):
        shares = ((share_a, *lame(a), a), (1 - share_a, *lame(b), b))
        c33 = 1 / sum(f / (lam + 2 * mu) for f, lam, mu, _ in shares)
        ratio = sum(f * lam / (lam + 2 * mu) for f, lam, mu, _ in shares)
        c11 = sum(f * 4 * mu * (lam + mu) / (lam + 2 * mu) for f, lam, mu, _ in shares) + c33 * ratio**2
        c13 = c33 * ratio
        c44 = 1 / sum(f / mu for f, _, mu, _ in shares)
        c66 = sum(f * mu for f, _, mu, _ in shares)
        rho = sum(f * layer["density"] for f, _, _, layer in shares)
        expected = {
            (0, 0): c11, (1, 1): c11, (2, 2): c33, (3, 3): c44, (4, 4): c44, (5, 5): c66,
            (0, 1): c11 - 2 * c66, (0, 2): c13, (1, 2): c13,
        }  # fmt: skip
        for (i, j), value in expected.items():
            assert average.stiffness[at, i, j] == pytest.approx(float(value), rel=1e-13)
            assert average.stiffness[at, j, i] == average.stiffness[at, i, j]
        close = {
            "density": rho,
            "vp": (c33 / rho) ** 0.5,
            "vsv": (c44 / rho) ** 0.5,
            "epsilon": (c11 - c33) / (2 * c33),
            "gamma": (c66 - c44) / (2 * c44),
            "delta": ((c13 + c44) ** 2 - (c33 - c44) ** 2) / (2 * c33 * (c33 - c44)),
        }
        for name, value in close.items():
            assert getattr(average, name)[at] == pytest.approx(float(value), rel=1e-13), name
        assert average.vp_horizontal[at] == pytest.approx(float(c11 / rho) ** 0.5, rel=1e-13)
        # The blocked log: the plain means of the velocities, faster than the layered medium.
        assert blocked.vp[at] == pytest.approx(float(share_a * a["vp"] + (1 - share_a) * b["vp"]), rel=1e-14)
        assert blocked.vp[at] > average.vp[at] and blocked.epsilon[at] == 0
    # Thin layers make the medium slower vertically than horizontally, for SH too (gamma > 0).
    assert average.epsilon[4] > 0 and average.gamma[4] > 0


def test_layers_of_one_shear_modulus_average_to_an_isotropic_medium():
    """Backus (1962): isotropic layers that differ only in lambda give an isotropic medium."""
    rng = np.random.default_rng(8)
    depth = np.cumsum(rng.uniform(0.2, 1.0, 60))
    density = rng.uniform(2100.0, 2600.0, 60)
    mu = 8 * GPa
    vp = np.sqrt((rng.uniform(5.0, 30.0, 60) * GPa + 2 * mu) / density)
    average = seismic.backus(seismic.Medium(vp=vp, vsv=np.sqrt(mu / density), density=density), depth, 7.0)
    for name in THOMSEN:
        np.testing.assert_allclose(getattr(average, name), 0.0, rtol=0, atol=1e-14, err_msg=name)
    np.testing.assert_allclose(average.vsv**2 * average.density, mu, rtol=1e-13)


def test_the_window_covers_each_layer_by_its_overlap():
    """Irregular depths: every sample is the layer between the midpoints to its neighbours (the
    first and last from and to their own depth), and the window, cut to the log's ends, weighs
    each by its overlap, computed here layer by layer."""
    rng = np.random.default_rng(5)
    depth = np.cumsum(rng.uniform(0.05, 1.5, 30))
    values = rng.uniform(1.0, 2.0, 30)
    log = seismic.Medium(vp=values * 2000, vsv=1000.0, density=values * 1000)
    bounds = np.concatenate([[depth[0]], (depth[1:] + depth[:-1]) / 2, [depth[-1]]])
    for length in (0.3, 2.5, 40.0):
        blocked = seismic.blocked(log, depth, length)
        for i, z in enumerate(depth):
            top, bottom = max(z - length / 2, depth[0]), min(z + length / 2, depth[-1])
            overlap = np.clip(np.minimum(bounds[1:], bottom) - np.maximum(bounds[:-1], top), 0, None)
            assert blocked.density[i] == pytest.approx(1000 * np.sum(overlap * values) / (bottom - top), rel=1e-13)
    # A window inside one layer gives that layer.
    np.testing.assert_allclose(seismic.backus(log, depth, 1e-3).vp, log.vp, rtol=1e-13)


@pytest.mark.parametrize(
    ("depth", "length", "message"),
    [
        (np.array([0.0, 1.0, 1.0, 2.0]), 1.0, r"depth must increase: depth\[2\] = 1.0 follows depth\[1\] = 1.0"),
        (np.arange(3.0), 1.0, r"one value per depth of the log \(4\), got shape \(3,\)"),
        (np.array([0.0, 1.0, np.nan, 3.0]), 1.0, r"depth\[2\] = nan is not finite"),
        (np.arange(4.0), 0.0, "length = 0.0 is not a positive number of metres"),
    ],
    ids=["not increasing", "not matching", "not finite", "no window"],
)
def test_bad_depths_and_windows(depth, length, message):
    log = seismic.Medium(vp=[3000.0, 3100.0, 3200.0, 3300.0], vsv=1500.0, density=2300.0)
    for average in (seismic.backus, seismic.blocked):
        with pytest.raises(ValueError, match=message):
            average(log, depth, length)


def test_a_gap_in_the_log_is_an_error():
    log = seismic.Medium(vp=[3000.0, np.nan, 3200.0], vsv=1500.0, density=2300.0)
    with pytest.raises(ValueError, match=r"log.vp\[1\] = nan is not finite"):
        seismic.backus(log, np.arange(3.0), 1.0)

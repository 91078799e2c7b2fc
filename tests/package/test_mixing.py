"""Mixtures of minerals and of fluids: against the closed forms of two phases, the order of the
averages and bounds, the limits, and the checks."""

import numpy as np
import pytest

import zelvix
from zelvix.units import GPa, cP

QUARTZ = zelvix.Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=2650.0)
CLAY = zelvix.Mineral(bulk_modulus=21 * GPa, shear_modulus=7 * GPa, density=2580.0)
# Stiffer than quartz in bulk, softer in shear: the extremes of the bounds then come from
# different minerals.
CALCITE = zelvix.Mineral(bulk_modulus=70.8 * GPa, shear_modulus=30.3 * GPa, density=2710.0)
BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
GAS = zelvix.Fluid(bulk_modulus=0.06 * GPa, density=170.0, viscosity=0.02 * cP)

MINERAL_METHODS = ["voigt", "reuss", "hill", "hashin-shtrikman", "hs-upper", "hs-lower"]


def close(actual, expected, rtol=1e-12):
    np.testing.assert_allclose(actual, expected, rtol=rtol, atol=0)


def test_two_mineral_bounds_are_the_textbook_hashin_shtrikman_formulas():
    # Quartz is the stiffer phase in both moduli: the two-phase bounds with phase 1 the stiff one
    # (upper) or the soft one (lower):
    #   K = K1 + f2 / [1/(K2 - K1) + f1 / (K1 + 4/3 mu1)]
    #   mu = mu1 + f2 / [1/(mu2 - mu1) + 2 f1 (K1 + 2 mu1) / (5 mu1 (K1 + 4/3 mu1))]
    def textbook(k1, mu1, f1, k2, mu2, f2):
        k = k1 + f2 / (1 / (k2 - k1) + f1 / (k1 + 4 * mu1 / 3))
        mu = mu1 + f2 / (1 / (mu2 - mu1) + 2 * f1 * (k1 + 2 * mu1) / (5 * mu1 * (k1 + 4 * mu1 / 3)))
        return k, mu

    vcl = np.array([0.05, 0.3, 0.5, 0.8, 0.95])
    kq, muq, kc, muc = 37 * GPa, 44 * GPa, 21 * GPa, 7 * GPa
    for method, expected in (
        ("hs-upper", textbook(kq, muq, 1 - vcl, kc, muc, vcl)),
        ("hs-lower", textbook(kc, muc, vcl, kq, muq, 1 - vcl)),
    ):
        mixed = zelvix.Mineral.mix([QUARTZ, CLAY], [1 - vcl, vcl], method=method)
        close(mixed.bulk_modulus, expected[0])
        close(mixed.shear_modulus, expected[1])
    # The same bounds with the phases in the other order.
    upper = zelvix.Mineral.mix([CLAY, QUARTZ], [vcl, 1 - vcl], method="hs-upper")
    close(upper.bulk_modulus, textbook(kq, muq, 1 - vcl, kc, muc, vcl)[0])


def test_averages_by_hand_and_density_is_the_volume_average():
    f = 0.3  # of clay
    voigt = zelvix.Mineral.mix([QUARTZ, CLAY], [1 - f, f], method="voigt")
    reuss = zelvix.Mineral.mix([QUARTZ, CLAY], [1 - f, f], method="reuss")
    hill = zelvix.Mineral.mix([QUARTZ, CLAY], [1 - f, f])
    close(voigt.bulk_modulus, 0.7 * 37e9 + 0.3 * 21e9)
    close(reuss.shear_modulus, 1 / (0.7 / 44e9 + 0.3 / 7e9))
    close(hill.bulk_modulus, 0.5 * (0.7 * 37e9 + 0.3 * 21e9 + 1 / (0.7 / 37e9 + 0.3 / 21e9)))
    for mixed in (voigt, reuss, hill):
        close(mixed.density, 0.7 * 2650.0 + 0.3 * 2580.0)


def test_order_of_the_averages_and_bounds_for_three_minerals(rng):
    # Random fractions of three minerals whose stiffest in bulk is not the stiffest in shear.
    f = rng.dirichlet([1.0, 1.0, 1.0], size=200).T
    f[:, :10] = np.eye(3)[:, rng.integers(0, 3, 10)]  # some samples of one mineral alone
    f[2, 10:20] = 0.0  # and some without calcite
    f[:, 10:20] /= f[:, 10:20].sum(axis=0)
    minerals = [QUARTZ, CLAY, CALCITE]
    m = {method: zelvix.Mineral.mix(minerals, list(f), method=method) for method in MINERAL_METHODS}
    slack = 1 + 1e-12
    for field in ("bulk_modulus", "shear_modulus"):
        v, r, h = (getattr(m[k], field) for k in ("voigt", "reuss", "hill"))
        up, low, mean = (getattr(m[k], field) for k in ("hs-upper", "hs-lower", "hashin-shtrikman"))
        assert np.all(up <= v * slack) and np.all(low <= up * slack) and np.all(r <= low * slack), field
        assert np.all(r <= h * slack) and np.all(h <= v * slack), field
        close(mean, 0.5 * (up + low))
        # Where the bounds are strictly inside Voigt-Reuss, they are tighter.
        mixed = ~np.any(f == 1.0, axis=0)
        assert np.all((up - low)[mixed] < (v - r)[mixed]), field


@pytest.mark.parametrize("method", MINERAL_METHODS)
def test_one_mineral_gives_itself_and_absent_minerals_change_nothing(method):
    alone = zelvix.Mineral.mix([CALCITE], [1.0], method=method)
    close(alone.bulk_modulus, 70.8e9, rtol=1e-15)
    close(alone.shear_modulus, 30.3e9, rtol=1e-15)
    close(alone.density, 2710.0, rtol=1e-15)
    # Calcite with fraction 0 is not in the rock: it does not widen the bounds of quartz and clay.
    three = zelvix.Mineral.mix([QUARTZ, CLAY, CALCITE], [0.6, 0.4, 0.0], method=method)
    two = zelvix.Mineral.mix([QUARTZ, CLAY], [0.6, 0.4], method=method)
    for field in ("bulk_modulus", "shear_modulus", "density"):
        close(getattr(three, field), getattr(two, field), rtol=1e-15)


def test_a_phase_alone_in_a_sample_is_that_phase_to_the_last_bit():
    # A rock of one mineral, a pore of one fluid: the mixture is the phase itself, not its
    # round trip through a harmonic mean (1 / (1 / x) and exp(ln x) lose the last bit of some
    # moduli and viscosities); a log whose clay fraction is 0 gets exactly quartz.
    varying = zelvix.Mineral(
        bulk_modulus=np.linspace(1e9, 80e9, 51), shear_modulus=np.linspace(80e9, 2e9, 51), density=2500.0
    )
    field_names = ("bulk_modulus", "shear_modulus", "density")
    for method in MINERAL_METHODS:
        alone = zelvix.Mineral.mix([varying], [1.0], method=method)
        first = zelvix.Mineral.mix([varying, CLAY], [1.0, 0.0], method=method)
        last = zelvix.Mineral.mix([CLAY, CALCITE, varying], [0.0, 0.0, 1.0], method=method)
        for field in field_names:
            expected = np.broadcast_to(getattr(varying, field), (51,))
            for mixed in (alone, first, last):
                np.testing.assert_array_equal(getattr(mixed, field), expected, err_msg=f"{method} {field}")
    moduli, viscosities = np.linspace(0.5e9, 3e9, 51), np.linspace(1e-4, 5e-2, 51)
    liquid = zelvix.Fluid(bulk_modulus=moduli, density=1000.0, viscosity=viscosities)
    for method in ("wood", "voigt", "brie"):
        pure = zelvix.Fluid.mix([liquid, GAS], [1.0, 0.0], method=method)
        dry = zelvix.Fluid.mix([liquid, GAS], [0.0, 1.0], method=method)
        for field in ("bulk_modulus", "density", "viscosity"):
            np.testing.assert_array_equal(getattr(pure, field), getattr(liquid, field), err_msg=f"{method} {field}")
            np.testing.assert_array_equal(
                getattr(dry, field), np.full(51, getattr(GAS, field)), err_msg=f"{method} {field}"
            )
    alone = zelvix.Fluid.mix([liquid], [1.0])
    np.testing.assert_array_equal(alone.bulk_modulus, liquid.bulk_modulus)
    np.testing.assert_array_equal(alone.viscosity, liquid.viscosity)


def test_mixtures_broadcast_fractions_and_fields():
    vcl = np.array([[0.1], [0.4], [0.7]])  # (3, 1)
    varying = zelvix.Mineral(bulk_modulus=[36e9, 37e9, 38e9, 39e9], shear_modulus=44e9, density=2650.0)  # (4,)
    mixed = zelvix.Mineral.mix([varying, CLAY], [1 - vcl, vcl], method="hashin-shtrikman")
    assert mixed.bulk_modulus.shape == mixed.shear_modulus.shape == mixed.density.shape == (3, 4)
    one = zelvix.Mineral(bulk_modulus=38e9, shear_modulus=44e9, density=2650.0)
    single = zelvix.Mineral.mix([one, CLAY], [0.6, 0.4], method="hashin-shtrikman")
    close(mixed.bulk_modulus[1, 2], single.bulk_modulus, rtol=1e-15)
    assert not mixed.bulk_modulus.flags.writeable

    sw = np.linspace(0, 1, 5)
    fluid = zelvix.Fluid.mix([BRINE, GAS], [sw[:, None], 1 - sw[:, None]], method="brie", exponent=2.0)
    assert fluid.bulk_modulus.shape == fluid.viscosity.shape == fluid.density.shape == (5, 1)


def test_mixtures_of_many_samples_are_put_together_in_order():
    # More samples than a block holds, broadcast from a column of clay fractions and a row of
    # quartz moduli: every sample is the closed form at its own place.
    vcl = np.linspace(0.0, 1.0, 150)[:, None]
    k_quartz = np.linspace(30e9, 40e9, 201)
    quartz = zelvix.Mineral(bulk_modulus=k_quartz, shear_modulus=44e9, density=2650.0)
    hill = zelvix.Mineral.mix([quartz, CLAY], [1 - vcl, vcl])
    assert hill.bulk_modulus.shape == (150, 201)
    k = 0.5 * ((1 - vcl) * k_quartz + vcl * 21e9 + 1 / ((1 - vcl) / k_quartz + vcl / 21e9))
    close(hill.bulk_modulus, k)
    np.testing.assert_array_equal(hill.bulk_modulus[0], k_quartz)  # no clay: quartz itself
    close(hill.density, np.broadcast_to((1 - vcl) * 2650.0 + vcl * 2580.0, (150, 201)))
    sw = np.linspace(0.0, 1.0, 40000)
    wood = zelvix.Fluid.mix([BRINE, GAS], [sw, 1 - sw])
    close(wood.bulk_modulus, 1 / (sw / 2.6e9 + (1 - sw) / 0.06e9))


@pytest.mark.parametrize(
    ("minerals", "fractions", "kwargs", "error", "message"),
    [
        ([QUARTZ, CLAY], [1.2, -0.2], {}, ValueError, r"^fractions\[1\] = -0\.2 must be >= 0$"),
        ([QUARTZ, CLAY], [[0.5, np.nan], 0.5], {}, ValueError, r"^fractions\[0\]\[1\] = nan is not finite$"),
        (
            [QUARTZ, CLAY],
            [[0.5, 0.6, 0.7], [0.5, 0.4, 0.31]],
            {},
            ValueError,
            r"^the fractions of sample \[2\] sum to 1\.01, not 1 \(tolerance 1e-06\)$",
        ),
        ([QUARTZ, CLAY], [0.5, 0.5 + 2e-6], {}, ValueError, r"^the fractions sum to 1\.00000199"),
        ([QUARTZ, CLAY], [1.0], {}, ValueError, r"^fractions has 1 entries but there are 2 minerals$"),
        ([QUARTZ, CLAY], [[0.5, 0.5], [0.5, 0.5, 0.5]], {}, ValueError, r"^fractions\[1\] of shape \(3,\) does not"),
        ([QUARTZ, CLAY], [0.5, 0.5], {"method": "wood"}, ValueError, r"^method must be one of 'voigt', 'reuss'"),
        (
            [QUARTZ, zelvix.Mineral(bulk_modulus=[1e9, -1e9], shear_modulus=1e9, density=2000.0)],
            [0.5, 0.5],
            {},
            ValueError,
            r"^minerals\[1\]\.bulk_modulus\[1\] = -1000000000\.0 must be > 0 \(Pa\)$",
        ),
        ([], [], {}, ValueError, r"^minerals must hold at least one zelvix\.Mineral$"),
        (QUARTZ, [1.0], {}, TypeError, r"^minerals must be a sequence of zelvix\.Mineral, got Mineral$"),
        ([QUARTZ, BRINE], [0.5, 0.5], {}, TypeError, r"^minerals\[1\] must be a zelvix\.Mineral, got Fluid$"),
        ([QUARTZ], 1.0, {}, TypeError, r"^fractions must be a sequence"),
    ],
    ids=[
        "negative",
        "nan",
        "sum-per-sample",
        "sum-just-outside-tolerance",
        "count",
        "shapes",
        "method",
        "mineral-field",
        "empty",
        "not-a-sequence",
        "not-a-mineral",
        "fractions-scalar",
    ],
)
def test_mineral_mix_errors_name_the_argument_element_and_value(minerals, fractions, kwargs, error, message):
    with pytest.raises(error, match=message):
        zelvix.Mineral.mix(minerals, fractions, **kwargs)


def test_fractions_within_the_tolerance_are_used_as_given():
    mixed = zelvix.Mineral.mix([QUARTZ, CLAY], [0.5, 0.5 + 5e-7], method="voigt")
    close(mixed.density, 0.5 * 2650.0 + (0.5 + 5e-7) * 2580.0)


def test_fluid_mixtures_by_hand():
    sw = np.array([0.0, 0.2, 0.8, 1.0])
    sg = 1 - sw
    kb, kg = 2.6e9, 0.06e9
    wood = zelvix.Fluid.mix([BRINE, GAS], [sw, sg])
    close(wood.bulk_modulus, 1 / (sw / kb + sg / kg))
    # Wood with a little gas is near the gas modulus, far below the saturation average.
    assert wood.bulk_modulus[2] < 0.3e9 < 0.8 * kb
    voigt = zelvix.Fluid.mix([BRINE, GAS], [sw, sg], method="voigt")
    close(voigt.bulk_modulus, sw * kb + sg * kg)
    brie = zelvix.Fluid.mix([BRINE, GAS], [sw, sg], method="brie")
    close(brie.bulk_modulus, (kb - kg) * sw**3 + kg)
    # The exponent as NumPy gives it, from an array of exponents say.
    for e in (np.int64(2), np.float32(2.0)):
        squared = zelvix.Fluid.mix([BRINE, GAS], [sw, sg], method="brie", exponent=e)
        close(squared.bulk_modulus, (kb - kg) * sw**2 + kg)
    close(zelvix.Fluid.mix([BRINE, GAS], [sw, sg], method="brie", exponent=1.0).bulk_modulus, voigt.bulk_modulus)
    # Brie lies between Wood and Voigt.
    assert np.all(wood.bulk_modulus <= brie.bulk_modulus * (1 + 1e-12))
    assert np.all(brie.bulk_modulus <= voigt.bulk_modulus * (1 + 1e-12))
    for mixed in (wood, voigt, brie):
        close(mixed.density, sw * 1030.0 + sg * 170.0)
        close(mixed.viscosity, np.exp(sw * np.log(0.5e-3) + sg * np.log(0.02e-3)))


def test_wood_with_an_empty_phase_and_a_phase_of_zero_modulus():
    vacuum = zelvix.Fluid(bulk_modulus=0.0, density=0.0, viscosity=1e-5)
    # A phase of modulus 0 with saturation 0 adds nothing (no 0 x infinity); with any
    # saturation it makes the Reuss average 0.
    mixed = zelvix.Fluid.mix([BRINE, vacuum], [[1.0, 0.5], [0.0, 0.5]])
    assert mixed.bulk_modulus.tolist() == [2.6e9, 0.0]


@pytest.mark.parametrize(
    ("fluids", "saturations", "kwargs", "message"),
    [
        ([BRINE, GAS, BRINE], [0.5, 0.3, 0.2], {"method": "brie"}, r"^method 'brie' mixes two fluids"),
        ([BRINE, GAS], [0.5, 0.5], {"method": "brie", "exponent": 0.5}, r"^exponent must be a finite number >= 1"),
        ([BRINE, GAS], [0.5, 0.5], {"method": "brie", "exponent": np.inf}, r"^exponent must be a finite number"),
        ([BRINE, GAS], [0.5, 0.6], {}, r"^the saturations sum to 1\.1, not 1"),
        ([BRINE, GAS], [1.5, -0.5], {}, r"^saturations\[1\] = -0\.5 must be >= 0$"),
        (
            [BRINE, GAS],
            [0.5, 0.5],
            {"method": "reuss"},
            r"^method must be one of 'wood', 'voigt', 'brie'; got 'reuss'$",
        ),
        (
            [BRINE, zelvix.Fluid(bulk_modulus=6e7, density=170.0, viscosity=0.0)],
            [0.5, 0.5],
            {},
            r"^fluids\[1\]\.viscosity = 0\.0 must be > 0 \(Pa s\)$",
        ),
    ],
    ids=["brie-three", "brie-exponent", "brie-infinite", "sum", "negative", "method", "viscosity"],
)
def test_fluid_mix_errors(fluids, saturations, kwargs, message):
    with pytest.raises(ValueError, match=message):
        zelvix.Fluid.mix(fluids, saturations, **kwargs)


def test_mixtures_feed_the_model():
    vcl = np.array([0.1, 0.5])
    sw = np.array([1.0, 0.3])
    host = zelvix.Mineral.mix([QUARTZ, CLAY], [1 - vcl, vcl])
    fluid = zelvix.Fluid.mix([BRINE, GAS], [sw, 1 - sw])
    r = zelvix.model(host, fluid, 0.2, zelvix.scenario(1), frequency=1e4)
    assert r.vp.shape == (2,)
    # More clay and gas: slower.
    assert r.vp[1] < r.vp[0]

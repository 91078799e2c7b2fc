"""Physical checks of the results through the Python API, against limits and bounds that are
known independently of the scheme's internals."""

import numpy as np
import pytest

from conftest import BRINE, CALCITE, DOLOMITE, GAS, OIL, QUARTZ, make_samples, one_sample, run_custom, run_scenario

MINERALS = {"quartz": QUARTZ, "calcite": CALCITE, "dolomite": DOLOMITE}
FLUIDS = {"brine": BRINE, "oil": OIL, "gas": GAS}
EMPTY = (0.0, 0.0, 100.0, 1.0)  # a vacuum in the pores: the dry rock
FAMILIES = ([0.9, 0.1, 0.01], [0.8, 0.19, 0.01])
SHARE_VALUES = {"none": 0.0, "mixed": 0.4, "all": 1.0}
SHARES = [(con, ani) for con in SHARE_VALUES for ani in SHARE_VALUES]


def mineral_row(mineral):
    k, mu, rho = mineral
    return [np.sqrt((k + 4 * mu / 3) / rho), np.sqrt(mu / rho), np.sqrt(mu / rho), rho]


def moduli(row):
    """Bulk and shear modulus of an isotropic rock from vp, vs and density."""
    vp, vs, _, rho = row
    mu = rho * vs**2
    return rho * vp**2 - 4 * mu / 3, mu


def run_layout(layout, mineral, fluid, phi, con, ani, **kwargs):
    """The custom driver with FAMILIES given once (A), per sample (B) or with shares per sample (C)."""
    n = len(phi)
    alphas, fractions = FAMILIES
    if layout == "A":
        return run_custom(mineral, fluid, phi, alphas, fractions, [3], con, ani, **kwargs)
    shares = (con, ani) if layout == "B" else ([con] * n, [ani] * n)
    return run_custom(mineral, fluid, phi, alphas * n, fractions * n, [3] * n, *shares, **kwargs)


@pytest.mark.parametrize("con, ani", [(0.0, 0.0), (0.5, 0.25), (1.0, 1.0)], ids=str)
@pytest.mark.parametrize("fluid", FLUIDS.values(), ids=FLUIDS.keys())
@pytest.mark.parametrize("mineral", MINERALS.values(), ids=MINERALS.keys())
def test_zero_porosity_gives_the_mineral(mineral, fluid, con, ani):
    samples = one_sample(mineral, fluid, 0.0)
    expected = mineral_row(mineral)
    for scenario in (1, 2, 3, 4):
        np.testing.assert_allclose(run_scenario(*samples, scenario=scenario, con=con, ani=ani)[0], expected,
                                   rtol=1e-13)
    np.testing.assert_allclose(run_custom(*samples, *FAMILIES, [3], con, ani)[0], expected, rtol=1e-13)


def hashin_shtrikman_upper(mineral, fluid, porosity):
    k1, mu1, _ = mineral
    k2, f2, f1 = fluid[0], porosity, 1 - porosity
    k = k1 + f2 / (1 / (k2 - k1) + f1 / (k1 + 4 * mu1 / 3))
    mu = mu1 + f2 / (-1 / mu1 + 2 * f1 * (k1 + 2 * mu1) / (5 * mu1 * (k1 + 4 * mu1 / 3)))
    return k, mu


SPHERES = {
    # (aspect ratios, fractions, connected share, aligned share)
    "one family": ([1.0], [1.0], 0.0, 0.0),
    "two families": ([1.0, 1.0], [0.4, 0.6], 0.0, 0.0),
    "aligned": ([1.0], [1.0], 0.0, 1.0),
    "half aligned": ([1.0], [1.0], 0.0, 0.5),
}


@pytest.mark.parametrize("spheres", SPHERES.values(), ids=SPHERES.keys())
@pytest.mark.parametrize("porosity", [0.05, 0.3, 0.6])
@pytest.mark.parametrize("fluid", [BRINE, GAS, EMPTY], ids=["brine", "gas", "empty"])
@pytest.mark.parametrize("mineral", MINERALS.values(), ids=MINERALS.keys())
def test_isolated_spherical_pores_give_the_hashin_shtrikman_upper_bound(mineral, fluid, porosity, spheres):
    alphas, fractions, con, ani = spheres
    row = run_custom(*one_sample(mineral, fluid, porosity), alphas, fractions, [len(alphas)], con, ani, angle=40.0)[0]
    np.testing.assert_allclose(moduli(row), hashin_shtrikman_upper(mineral, fluid, porosity), rtol=1e-12)
    assert row[2] == pytest.approx(row[1], rel=1e-12)
    assert row[3] == pytest.approx((1 - porosity) * mineral[2] + porosity * fluid[1], rel=1e-14)


@pytest.mark.parametrize("porosity", [0.05, 0.2])
@pytest.mark.parametrize("fluid", [BRINE, OIL], ids=["brine", "oil"])
@pytest.mark.parametrize("mineral", [QUARTZ, CALCITE], ids=["quartz", "calcite"])
def test_connected_pores_at_low_frequency_follow_gassmann(mineral, fluid, porosity):
    # Fully relaxed pore pressure: the saturated bulk modulus is Gassmann's, from the dry rock
    # (the same pores empty) and the mineral; the shear modulus is the dry one.
    k_dry, mu_dry = moduli(run_custom(*one_sample(mineral, EMPTY, porosity), *FAMILIES, [3], 0.0, 0.0)[0])
    k0, kf = mineral[0], fluid[0]
    k_gassmann = k_dry + (1 - k_dry / k0)**2 / (porosity / kf + (1 - porosity) / k0 - k_dry / k0**2)
    row = run_custom(*one_sample(mineral, fluid, porosity), *FAMILIES, [3], 1.0, 0.0, frequency=1e-6)[0]
    np.testing.assert_allclose(moduli(row), (k_gassmann, mu_dry), rtol=1e-12)


@pytest.mark.parametrize("ani", [0.0, 0.4, 1.0])
@pytest.mark.parametrize("con", [0.4, 1.0])
def test_connected_pores_at_high_frequency_act_as_isolated_ones(con, ani):
    # No time for the fluid to move between pores: the unrelaxed limit is the rock whose
    # pores are all isolated.
    samples = make_samples(3, seed=4)
    np.testing.assert_allclose(run_layout("A", *samples, con, ani, frequency=1e14),
                               run_layout("A", *samples, 0.0, ani, frequency=1e14), rtol=1e-12)


def test_without_connected_pores_frequency_permeability_and_viscosity_change_nothing():
    mineral, fluid, phi = make_samples(3, seed=8)
    expected = run_scenario(mineral, fluid, phi, con=0.0)
    expected_custom = run_layout("A", mineral, fluid, phi, 0.0, 0.25)
    for frequency, permeability, viscosity in [(1e-3, 1.0, 1.0), (1e6, 1.0, 1.0), (50.0, 1e3, 1.0),
                                               (50.0, 0.0, 1.0), (50.0, 1.0, 1e2), (1e5, 1e-3, 1e-3)]:
        changed = fluid * [1.0, 1.0, permeability, viscosity]
        np.testing.assert_array_equal(run_scenario(mineral, changed, phi, frequency=frequency, con=0.0), expected)
        np.testing.assert_array_equal(run_layout("A", mineral, changed, phi, 0.0, 0.25, frequency=frequency),
                                      expected_custom)
    # With connected pores all three matter.
    connected = run_scenario(mineral, fluid, phi, con=0.5)
    for frequency, permeability, viscosity in [(1e6, 1.0, 1.0), (50.0, 1e6, 1.0), (50.0, 1.0, 1e-6)]:
        changed = fluid * [1.0, 1.0, permeability, viscosity]
        assert np.all(run_scenario(mineral, changed, phi, frequency=frequency, con=0.5)[:, 0] != connected[:, 0])


@pytest.mark.parametrize("con", [0.0, 0.5, 1.0])
def test_without_aligned_pores_the_rock_is_isotropic(con):
    mineral, fluid, phi = make_samples(3, seed=9)
    expected = run_scenario(mineral, fluid, phi, angle=0.0, con=con, ani=0.0)
    np.testing.assert_allclose(expected[:, 2], expected[:, 1], rtol=1e-12)
    expected_custom = run_layout("C", mineral, fluid, phi, con, 0.0, angle=0.0)
    for angle in (30.0, 90.0, -45.0, 400.0):
        np.testing.assert_array_equal(run_scenario(mineral, fluid, phi, angle=angle, con=con, ani=0.0), expected)
        np.testing.assert_array_equal(run_layout("C", mineral, fluid, phi, con, 0.0, angle=angle), expected_custom)


@pytest.mark.parametrize("ani", [0.4, 1.0])
def test_aligned_pores_make_the_rock_transversely_isotropic(ani):
    mineral, fluid, phi = make_samples(3, seed=10)
    rows = {angle: run_scenario(mineral, fluid, phi, angle=angle, con=0.5, ani=ani) for angle in (0, 30, 60, 90)}
    # Along the symmetry axis the two shear waves coincide; off it they split.
    np.testing.assert_allclose(rows[0][:, 2], rows[0][:, 1], rtol=1e-12)
    assert np.all(np.abs(rows[60][:, 2] / rows[60][:, 1] - 1) > 1e-4)
    assert np.all(rows[0][:, 0] != rows[90][:, 0])
    # Mirror images of a direction about the axis or the plane of isotropy are equivalent.
    for mirrored in (-30.0, 150.0, 210.0):
        np.testing.assert_allclose(run_scenario(mineral, fluid, phi, angle=mirrored, con=0.5, ani=ani), rows[30],
                                   rtol=1e-12)


@pytest.mark.parametrize(
    ("aspect_ratio", "con", "porosity", "pore_concentration"),
    [
        (0.5, 1.0, 0.3, 0.3),       # 0.3 * 0.3 < 0.5: no cap
        (0.01, 1.0, 0.3, 0.005),    # 0.3 * 0.3 > 0.01: capped at half the aspect ratio
        (0.01, 0.0, 0.3, 0.005),    # the same cap on isolated pores
        (0.01, 0.5, 0.3, 0.01),     # both halves capped: 0.15 * 0.3 > 0.01
        (0.1, 0.5, 0.3, 0.3),       # 0.15 * 0.3 < 0.1: no cap
        (0.25, 1.0, 0.5, 0.5),      # 0.5 * 0.5 = 0.25 exactly: the cap is strict
    ],
)
@pytest.mark.parametrize("fluid", [BRINE, GAS], ids=["brine", "gas"])
def test_density_is_the_volume_weighted_mix_of_mineral_and_pore_fluid(fluid, aspect_ratio, con, porosity,
                                                                     pore_concentration):
    row = run_custom(*one_sample(QUARTZ, fluid, porosity), [aspect_ratio], [1.0], [1], con, 0.0)[0]
    expected = (1 - pore_concentration) * QUARTZ[2] + pore_concentration * fluid[1]
    assert row[3] == pytest.approx(expected, rel=1e-14)


def realistic_samples(seed):
    # Porosities up to 0.2: beyond about 0.25 the crack-rich scenarios with every pore aligned
    # exceed what the scheme's spherical pore distribution can hold, the vertical stiffness of
    # the frame drops below zero and vp turns NaN (the dry rock does the same).
    mineral, fluid, phi = make_samples(8, seed=seed)
    return mineral, fluid, phi * (2 / 3)


def assert_sensible(rows, mineral, fluid):
    vp0, vs0, _, rho0 = np.transpose([mineral_row(m) for m in mineral])
    vp, vsv, vsh, rho = rows.T
    assert np.all(np.isfinite(rows))
    assert np.all((0 < vsv) & (vsv < vp) & (0 < vsh) & (vsh < vp))
    # Fluid-filled pores soften the rock and lighten it.
    assert np.all((vp < vp0) & (vsv < vs0) & (vsh < vs0))
    assert np.all((fluid[:, 1] < rho) & (rho < rho0))


@pytest.mark.parametrize("con, ani", [(SHARE_VALUES[c], SHARE_VALUES[a]) for c, a in SHARES],
                         ids=[f"con {c}, ani {a}" for c, a in SHARES])
@pytest.mark.parametrize("scenario", [1, 2, 3, 4])
def test_scenario_driver_gives_sensible_velocities(scenario, con, ani):
    mineral, fluid, phi = realistic_samples(seed=scenario)
    assert_sensible(run_scenario(mineral, fluid, phi, scenario=scenario, con=con, ani=ani), mineral, fluid)


@pytest.mark.parametrize("con, ani", [(SHARE_VALUES[c], SHARE_VALUES[a]) for c, a in SHARES],
                         ids=[f"con {c}, ani {a}" for c, a in SHARES])
@pytest.mark.parametrize("layout", ["A", "B", "C"])
def test_custom_driver_gives_sensible_velocities(layout, con, ani):
    mineral, fluid, phi = realistic_samples(seed=12)
    assert_sensible(run_layout(layout, mineral, fluid, phi, con, ani), mineral, fluid)


@pytest.mark.parametrize(
    ("mineral", "fluid", "porosity", "frequency", "density_nan"),
    [
        (QUARTZ, BRINE, np.nan, 50.0, True),
        (QUARTZ, (2.25e9, np.nan, 100.0, 1.0), 0.1, 50.0, True),
        ((37e9, -44e9, 2650.0), BRINE, 0.1, 50.0, False),    # imaginary shear velocity of the mineral
        ((np.nan, 44e9, 2650.0), BRINE, 0.1, 50.0, False),
        (QUARTZ, BRINE, 0.1, np.nan, False),                 # a NaN frequency passes the positivity check
    ],
    ids=["nan porosity", "nan fluid density", "negative shear modulus", "nan bulk modulus", "nan frequency"],
)
@pytest.mark.parametrize("con", [0.5, 1.0])
def test_numerical_trouble_gives_nan_without_an_error(mineral, fluid, porosity, frequency, density_nan, con):
    samples = one_sample(mineral, fluid, porosity)
    for row in (run_scenario(*samples, frequency=frequency, con=con)[0],
                run_custom(*samples, *FAMILIES, [3], con, 0.25, frequency=frequency)[0]):
        assert np.all(np.isnan(row[:3]))
        if density_nan:
            assert np.isnan(row[3])
        else:
            assert row[3] == pytest.approx((1 - porosity) * mineral[2] + porosity * fluid[1], rel=1e-14)

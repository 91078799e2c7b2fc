"""Fluids at reservoir conditions: hand calculations at the relations' simplest points, pure water
against IAPWS-95, brine, oil and gas against two general rock-physics libraries (run here only,
with every disagreement pinned), the viscosity correlations, the warnings outside the calibrated
ranges, the checks and the broadcasting."""

import re
import warnings

import numpy as np
import pytest

import zelvix
from zelvix import _batzle_wang as bw
from zelvix import units
from zelvix.units import MPa, celsius

ZelvixWarning = zelvix.ZelvixWarning


def close(actual, expected, rtol=1e-12):
    np.testing.assert_allclose(actual, expected, rtol=rtol, atol=0)


@pytest.fixture
def bruges_fluids(bruges):
    """bruges's fluid relations."""
    return bruges("bruges.rockphysics.fluids")


@pytest.fixture
def rockphypy_bw():
    return pytest.importorskip("rockphypy").BW


# Conditions inside every relation's calibrated range, as a grid: temperature (°C) down the
# rows, pressure (MPa) along the columns.
T_C = np.array([[40.0], [60.0], [80.0], [95.0]])
P_MPA = np.array([5.0, 20.0, 45.0, 90.0])


def test_units_of_pressure_salinity_and_temperature():
    # The pound-force per square inch from the avoirdupois pound, standard gravity and the inch.
    assert units.psi == 0.45359237 * 9.80665 / 0.0254**2
    close(units.psi, 6894.757293168361, rtol=1e-15)
    assert units.bar == 1e5 and 14.5 * units.psi == pytest.approx(units.bar, rel=1e-3)
    assert 35000 * units.ppm == pytest.approx(0.035, rel=1e-15)
    assert celsius(-273.15) == 0.0 and celsius(100.0) == 373.15
    assert celsius([0.0, 25.0]).tolist() == [273.15, 298.15]


def test_brine_at_zero_celsius_and_zero_pressure_by_hand():
    # At T = 0 °C and P = 0 every temperature and pressure term vanishes: the density is
    # 1 + S (0.668 + 0.44 S) g/cm³ (eq 27), the velocity w00 + 1170 S + 780 S^1.5 - 1820 S² m/s
    # (eq 28-29), the viscosity 0.1 + 0.333 S + 1.65 + 91.9 S³ cP (eq 32).
    s = np.array([0.0, 0.1, 0.25])
    brine = zelvix.fluids.brine_at(273.15, 0.0, s)
    density = 1000.0 * (1.0 + s * (0.668 + 0.44 * s))
    velocity = 1402.85 + 1170.0 * s + 780.0 * s**1.5 - 1820.0 * s**2
    close(brine.density, density)
    close(brine.bulk_modulus, density * velocity**2)
    close(brine.viscosity, 1e-3 * (1.75 + 0.333 * s + 91.9 * s**3))


def test_pure_water_against_iapws95():
    iapws = pytest.importorskip("iapws")
    # The grid holds the worst points: 100 °C at 0.2 MPa for the density, 35 °C at 100 MPa for
    # the velocity.
    t = np.array([0.01, 10.0, 20.0, 35.0, 50.0, 65.0, 80.0, 85.0, 90.0, 100.0])
    p = np.array([0.2, 0.5, 1.0, 5.0, 20.0, 50.0, 80.0, 100.0])
    tt, pp = np.meshgrid(t, p, indexing="ij")
    water = zelvix.fluids.brine_at(celsius(tt), pp * MPa, 0.0)
    ref = [[iapws.IAPWS95(T=ti + 273.15, P=pi) for pi in p] for ti in t]
    rho = np.array([[w.rho for w in row] for row in ref])
    speed = np.array([[w.w for w in row] for row in ref])
    density_error = np.abs(water.density / rho - 1)
    velocity_error = np.abs(np.sqrt(water.bulk_modulus / water.density) / speed - 1)
    # The velocity is within 0.4 % over the whole range, 0-100 °C and up to 100 MPa.
    assert velocity_error.max() < 0.004
    # The density is within 0.2 % up to 85 °C; above it, at low pressure, eq 27a runs up to
    # 0.26 % above IAPWS-95 (0.255 % at 100 °C and 0.2 MPa).
    assert density_error[t <= 85.0].max() < 0.002
    assert density_error.max() < 0.0026
    # Eq 32 has no pressure term; near atmospheric pressure it is within 5.5 % of the IAPWS
    # viscosity (it runs low at both ends of the range, 5.0 % at 5 °C).
    viscosity = np.array([row[1].mu for row in ref])  # at 0.5 MPa
    assert np.abs(water.viscosity[:, 1] / viscosity - 1).max() < 0.055


def test_brine_against_bruges_and_rockphypy(bruges_fluids, rockphypy_bw):
    t, p = T_C, P_MPA
    for s in (0.0, 0.035, 0.1, 0.25):
        brine = zelvix.fluids.brine_at(celsius(t), p * MPa, s)
        rho = brine.density / 1000.0
        velocity = np.sqrt(brine.bulk_modulus / brine.density)
        # The densities agree (bruges gives its brine density in g/cm³, its water density in kg/m³).
        close(bruges_fluids.rho_brine(t, p * 1e6, s), rho)
        rho_r, k_r = rockphypy_bw.rho_K_brine(t, p, s)
        close(rho_r, rho)
        # Both carry -820 S² in the brine velocity where the paper prints -1820 S² (eq 29): they
        # are faster by exactly 1000 S² m/s, 62.5 m/s (4 %) at S = 0.25.
        for theirs in (bruges_fluids.v_brine(t, p * 1e6, s), rockphypy_bw.v_brine(t, p, s)):
            np.testing.assert_allclose(theirs - velocity, 1000.0 * s**2, rtol=0, atol=1e-9)
        close(k_r * 1e9, rho_r * 1000.0 * (velocity + 1000.0 * s**2) ** 2)


def test_dead_oil_velocity_agrees_with_the_papers_api_form():
    # Eq 20a, the same fit as eq 20b printed in API gravity, written out:
    #   V = 15450 (77.1 + API)^-1/2 - 3.7 T + 4.64 P + 0.0115 (0.36 API^1/2 - 1) T P.
    # The two printed forms agree within 0.4 % over the range (the T P terms differ most for
    # heavy oils); a wrong sign or factor in the T P term moves the velocity by several per cent.
    t = np.array([[25.0], [60.0], [100.0], [140.0]])
    p = np.array([0.1, 10.0, 30.0, 60.0, 100.0])
    for api in (16.0, 25.0, 35.0, 45.0, 58.0):
        oil = zelvix.fluids.oil_at(celsius(t), p * MPa, api)
        eq_20a = 15450.0 / np.sqrt(77.1 + api) - 3.7 * t + 4.64 * p + 0.0115 * (0.36 * np.sqrt(api) - 1.0) * t * p
        close(np.sqrt(oil.bulk_modulus / oil.density), eq_20a, rtol=0.004)


def test_oil_against_rockphypy(rockphypy_bw):
    t, p = T_C, P_MPA
    for api in (20.0, 30.0, 45.0):
        rho0 = 141.5 / (api + 131.5)
        # Dead oil: the same density (eq 18-19) and modulus, so the same T P term in eq 20b.
        dead = zelvix.fluids.oil_at(celsius(t), p * MPa, api)
        rho_r, k_r = rockphypy_bw.rho_K_oil(p, t, rho0)
        close(dead.density, 1000.0 * rho_r)
        close(dead.bulk_modulus, 1e9 * k_r)
        # Live oil below its saturation: the density at saturation of eq 24 and the velocity of
        # eq 20b with the pseudo-density of eq 22.
        # (From 20 MPa, where the oils dissolve that much gas.)
        for gor, gravity in ((10.0, 0.6), (50.0, 0.8)):
            live = zelvix.fluids.oil_at(celsius(t), p[1:] * MPa, api, gas_oil_ratio=gor, gas_gravity=gravity)
            rho_r, k_r = rockphypy_bw.rho_K_go(p[1:], t, rho0, gravity, gor)
            close(live.density, np.broadcast_to(1000.0 * rho_r, live.density.shape))  # no pressure in eq 24
            close(live.bulk_modulus, 1e9 * k_r)


def test_gas_against_rockphypy(rockphypy_bw):
    t, p = T_C, np.array([5.0, 20.0, 35.0, 50.0])  # pseudo-reduced pressures up to 15
    for gravity in (0.6, 0.8, 1.0):
        gas = zelvix.fluids.gas_at(celsius(t), p * MPa, gravity)
        rho_r, k_r = rockphypy_bw.rho_K_gas(p, t, gravity)
        close(gas.bulk_modulus, 1e9 * k_r)
        # rockphypy takes the gas constant as 8.3145 J/(mol K), the paper 8.31441: its density
        # is lower by their ratio, 1.1e-5.
        close(gas.density, 1000.0 * rho_r * 8.3145 / 8.31441)
        # Both use the absolute temperature in the pseudo-reduced temperature.
        _, _, tpr = rockphypy_bw.pseudo_p_t(p, t, gravity)
        close(tpr, (t + 273.15) / (94.72 + 170.75 * gravity))


def test_gas_pseudo_reduced_conditions_and_its_low_pressure_limit():
    # Eq 9 with the absolute temperature: at 80 °C and 10 MPa a 0.6 gas has Tpr = 353.15 / 197.17
    # (a gas well above its pseudo-critical point; with 80 °C it would be 0.41, a liquid).
    tpr, ppr = bw.pseudo_reduced(80.0, 10.0, 0.6)
    close(tpr, 353.15 / (94.72 + 170.75 * 0.6))
    close(ppr, 10.0 / (4.892 - 0.4048 * 0.6))
    # At vanishing pressure Ppr dZ/dPpr / Z -> 0 and the adiabatic modulus is gamma0(0) P
    # (eq 11): 0.85 + 5.6 / 2 + 27.1 / 3.5² - 8.7 exp(-0.65) = 1.320, near methane's 1.31.
    gamma0 = 0.85 + 5.6 / 2 + 27.1 / 3.5**2 - 8.7 * np.exp(-0.65)
    gas = zelvix.fluids.gas_at(celsius(80.0), 1.0, 0.6)  # 1 Pa
    close(gas.bulk_modulus / 1.0, gamma0, rtol=1e-6)


def test_gas_is_stiffer_and_denser_with_pressure_and_viscosity_near_methane():
    p = np.array([5.0, 10.0, 20.0, 40.0])
    gas = zelvix.fluids.gas_at(celsius(80.0), p * MPa, 0.65)
    assert np.all(np.diff(gas.density) > 0) and np.all(np.diff(gas.bulk_modulus) > 0)
    # Methane (gravity 16.043 / 28.97) at 300 K and 0.1 MPa has a viscosity of about 11.2 uPa s;
    # the correlation, fitted to natural gases above 38 °C, is within 5 %.
    with pytest.warns(ZelvixWarning, match=r"gas viscosity \(Lee, Gonzalez and Eakin 1966\): temperature 26\.85 °C"):
        methane = zelvix.fluids.gas_at(300.0, 0.1 * MPa, 16.043 / 28.97)
    assert methane.viscosity == pytest.approx(11.2e-6, rel=0.05)


def test_dead_oil_viscosity_against_batzle_and_wang_eq_35():
    # Eq 35 written out: log10(eta + 1) = 0.505 y (17.8 + T)^-1.163, log10 y = 5.693 - 2.863 / rho0,
    # eta in cP.  It is Beggs and Robinson's relation in °C and rho0, and agrees with it within
    # 0.1 % at 80 °C and 30 API (0.047 %).
    rho0 = 141.5 / (30.0 + 131.5)
    eta = 10.0 ** (0.505 * 10.0 ** (5.693 - 2.863 / rho0) * (17.8 + 80.0) ** -1.163) - 1.0
    oil = zelvix.fluids.oil_at(celsius(80.0), 20 * MPa, 30.0)
    assert oil.viscosity == pytest.approx(1e-3 * eta, rel=1e-3)


def test_live_oil_is_lighter_softer_and_thinner_than_its_dead_oil():
    gor = np.array([0.0, 10.0, 50.0, 100.0])
    oil = zelvix.fluids.oil_at(celsius(80.0), 30 * MPa, 32.0, gas_oil_ratio=gor, gas_gravity=0.7)
    for field in ("density", "bulk_modulus", "viscosity"):
        assert np.all(np.diff(getattr(oil, field)) < 0), field
    # Beggs and Robinson's live-oil factors tend to 1 as the gas vanishes (within 3e-5): no step in
    # the viscosity beyond 0.02 %.
    with pytest.warns(ZelvixWarning, match="gas_oil_ratio 1e-09 m³/m³ is outside"):
        trace = zelvix.fluids.oil_at(celsius(80.0), 30 * MPa, 32.0, gas_oil_ratio=1e-9, gas_gravity=0.7)
    close(trace.viscosity, oil.viscosity[0], rtol=2e-4)


def test_the_fluids_broadcast_and_feed_the_model():
    t = celsius(np.array([[50.0], [70.0], [90.0]]))  # (3, 1)
    gor = np.array([0.0, 30.0, 60.0, 90.0])  # (4,): a dead oil and three live ones
    oil = zelvix.fluids.oil_at(t, 30 * MPa, 35.0, gas_oil_ratio=gor, gas_gravity=0.7)
    assert oil.bulk_modulus.shape == oil.density.shape == oil.viscosity.shape == (3, 4)
    for i, j in ((0, 0), (2, 1), (1, 3)):
        one = zelvix.fluids.oil_at(t[i, 0], 30 * MPa, 35.0, gas_oil_ratio=gor[j], gas_gravity=0.7)
        for field in ("bulk_modulus", "density", "viscosity"):
            assert getattr(oil, field)[i, j] == getattr(one, field), (field, i, j)
    brine = zelvix.fluids.brine_at(t, 30 * MPa, [0.01, 0.05, 0.1, 0.2])
    gas = zelvix.fluids.gas_at(t, 30 * MPa, [0.6, 0.7, 0.8, 0.9])
    assert brine.density.shape == gas.density.shape == (3, 4)
    # Stiffness in the order of the phases, everywhere.
    assert np.all(gas.bulk_modulus < oil.bulk_modulus) and np.all(oil.bulk_modulus < brine.bulk_modulus)
    # Beyond one block of samples: the blocks are put together in order.
    t_c, p_mpa = np.linspace(20.0, 95.0, 150)[:, None], np.linspace(1.0, 90.0, 201)
    many = zelvix.fluids.brine_at(celsius(t_c), p_mpa * MPa, 0.08)
    t_full, p_full = np.broadcast_arrays(t_c, p_mpa)
    close(many.density, 1000.0 * bw.brine_density(t_full, p_full, 0.08))
    close(many.bulk_modulus, many.density * bw.brine_velocity(t_full, p_full, 0.08) ** 2)
    sw = np.array([1.0, 0.8, 0.5, 0.2])
    fluid = zelvix.Fluid.mix([brine, gas], [sw, 1 - sw])
    r = zelvix.model(zelvix.minerals.quartz, fluid, 0.2, zelvix.scenario(2), frequency=1e4)
    assert r.vp.shape == (3, 4) and np.all(np.isfinite(r.vp))


@pytest.mark.parametrize(
    ("function", "args", "message"),
    [
        (
            "brine_at",
            (celsius([50.0, 120.0, 130.0]), 30 * MPa, 0.05),
            (
                r"^brine \(Batzle and Wang 1992, eq 27-29 and 32\): temperature 120 °C is outside the calibrated "
                r"range 0 to 100 °C for 2 sample\(s\), first at sample 1; the values there are extrapolated$"
            ),
        ),
        (
            "brine_at",
            (celsius(50.0), 120 * MPa, 0.05),
            r"^brine .*: pressure 120 MPa is outside .* 0 to 100 MPa for 1 sample\(s\);",
        ),
        ("brine_at", (celsius(50.0), 30 * MPa, 0.35), r"^brine .*: salinity 0\.35 mass fraction is outside"),
        ("oil_at", (celsius(170.0), 30 * MPa, 30.0), r"^oil \(Batzle and Wang 1992, eq 18-24\): temperature 170 °C"),
        (
            "oil_at",
            (celsius(50.0), 30 * MPa, 3.0),
            r"^oil \(.*\): api 3 degrees API is outside the calibrated range 5 to",
        ),
        ("oil_at", (celsius(15.0), 30 * MPa, 30.0), r"^oil viscosity \(Beggs and Robinson 1975\): temperature 15 °C"),
        ("oil_at", (celsius(50.0), 30 * MPa, 12.0), r"^oil viscosity .*: api 12 degrees API is outside .* 16 to 58"),
        (
            "oil_at",
            (celsius(50.0), 30 * MPa, 40.0, [0.0, 400.0], 0.9),
            r"^oil viscosity .*: gas_oil_ratio 400 m³/m³ is outside .* 3\.56\d* to 368\.\d+ m³/m³ for 1 sample\(s\)",
        ),
        (
            "oil_at",
            (celsius(90.0), 5 * MPa, 30.0, [10.0, 150.0], 0.6),
            (
                r"^oil: gas_oil_ratio 150 m³/m³ is more than the 15\.9\d* m³/m³ of gas the oil can dissolve at the "
                r"conditions \(Batzle and Wang eq 21a\) for 1 sample\(s\), first at sample 1: "
            ),
        ),
        (
            "gas_at",
            (celsius(50.0), 90 * MPa, 0.6),
            r"^gas \(Batzle and Wang 1992, eq 9-11\): pseudo-reduced pressure 19\.3",
        ),
        (
            "gas_at",
            (celsius(10.0), 20 * MPa, 1.2),
            r"^gas .*: pseudo-reduced temperature 0\.94\d+ is outside .* 1\.05 to 3",
        ),
        (
            "gas_at",
            (celsius(60.0), 20 * MPa, 2.0),
            r"^gas .*: gas_gravity 2 relative to air is outside .* 0\.55 to 1\.8",
        ),
        (
            "gas_at",
            (celsius(50.0), 4.4 * MPa, 1.2),
            r"^gas .*: the pseudo-reduced temperature and pressure are both within",
        ),
        ("gas_at", (celsius(60.0), 60 * MPa, 0.6), r"^gas viscosity \(Lee, Gonzalez and Eakin 1966\): pressure 60 MPa"),
    ],
    ids=[
        "brine-temperature",
        "brine-pressure",
        "brine-salinity",
        "oil-temperature",
        "oil-api",
        "beggs-robinson-temperature",
        "beggs-robinson-api",
        "beggs-robinson-gas",
        "gas-over-saturation",
        "gas-ppr",
        "gas-tpr",
        "gas-gravity",
        "gas-near-critical",
        "lee-gonzalez-eakin-pressure",
    ],
)
def test_warnings_outside_the_calibrated_ranges(function, args, message):
    with pytest.warns(ZelvixWarning) as caught:
        fluid = getattr(zelvix.fluids, function)(*args)
    texts = [str(w.message) for w in caught]
    assert any(re.search(message, text) for text in texts), texts
    assert all(np.all(np.isfinite(getattr(fluid, f))) for f in ("bulk_modulus", "density", "viscosity"))


@pytest.mark.parametrize(
    ("function", "args", "message"),
    [
        ("brine_at", ([300.0, -1.0], 1e7, 0.0), r"^temperature\[1\] = -1\.0 must be > 0 \(K\)$"),
        ("brine_at", (300.0, -1e5, 0.0), r"^pressure = -100000\.0 must be >= 0 \(Pa\)$"),
        ("brine_at", (300.0, 1e7, [0.1, 1.0]), r"^salinity\[1\] = 1\.0 must be in \[0, 1\) \(mass fraction\)$"),
        ("brine_at", (np.nan, 1e7, 0.0), r"^temperature = nan is not finite$"),
        ("oil_at", (300.0, 1e7, -2.0), r"^api = -2\.0 must be >= 0 \(degrees API\)$"),
        ("oil_at", (300.0, 1e7, 30.0, -5.0), r"^gas_oil_ratio = -5\.0 must be >= 0 \(m³/m³\)$"),
        ("gas_at", (300.0, 1e7, 0.0), r"^gas_gravity = 0\.0 must be > 0 \(relative to air\)$"),
        ("gas_at", ([300.0, 310.0], 1e7, [0.6, 0.7, 0.8]), r"^gas_gravity of shape \(3,\) does not broadcast"),
        ("brine_at", ("hot", 1e7, 0.0), r"^temperature must be a number or an array of numbers"),
        # Where a relation has no value: brine below 0 °C (eq 32's T^0.8), oil at or below 0 °F.
        (
            "brine_at",
            ([300.0, 268.15], 1e7, 0.1),
            r"^temperature\[1\] = 268\.15 must be >= 273\.15 K \(0 °C\) for",
        ),
        ("oil_at", (253.15, 1e7, 30.0), r"^temperature = 253\.15 must be > 255\.37 K \(0 °F\) for oil"),
    ],
    ids=[
        "temperature",
        "pressure",
        "salinity",
        "nan",
        "api",
        "gas-oil-ratio",
        "gravity",
        "shapes",
        "text",
        "brine-frozen",
        "oil-below-0-F",
    ],
)
def test_errors_name_the_argument_element_and_value(function, args, message):
    with pytest.raises(ValueError, match=message):
        getattr(zelvix.fluids, function)(*args)


def test_the_relations_warnings_count_their_samples_and_locate_the_first():
    # The kind, the count and the first sample as attributes, as the text says them.
    cases = [
        (zelvix.fluids.brine_at, (celsius([50.0, 120.0, 130.0]), 30 * MPa, 0.05), "extrapolated", 2, (1,)),
        (zelvix.fluids.oil_at, (celsius(90.0), 5 * MPa, 30.0, [10.0, 150.0], 0.6), "undissolved_gas", 1, (1,)),
        (zelvix.fluids.gas_at, (celsius(50.0), [[30 * MPa], [4.4 * MPa]], 1.2), "near_critical", 1, (1, 0)),
    ]
    for function, args, kind, count, first in cases:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", ZelvixWarning)
            function(*args)
        found = [w.message for w in caught if w.message.kind == kind]
        assert [(w.count, w.first) for w in found] == [(count, first)], [str(w.message) for w in caught]

"""Reflection coefficients of zelvix.seismic: Zoeppritz against a direct solve of the boundary
conditions written here and against the energy flux, every method at normal incidence, the
linear forms against each other, against hand values of Ruger's anisotropic terms and converging
to Zoeppritz, bruges as an outside reference, the coefficients of the model's results, and the
checks."""

import numpy as np
import pytest

import zelvix
from zelvix import seismic
from zelvix.units import GPa, cP, mD

# (vp1, vs1, density1, vp2, vs2, density2): a shale over a gas sand (the impedance falls), over
# a brine sand, over a tight carbonate (P critical angle 31.8 degrees, and the transmitted S's
# at 75 degrees), and a sand over a shale.
INTERFACES = {
    "shale/gas sand": (2900.0, 1300.0, 2400.0, 2700.0, 1650.0, 2100.0),
    "shale/brine sand": (2900.0, 1300.0, 2400.0, 3300.0, 1700.0, 2350.0),
    "shale/carbonate": (2900.0, 1300.0, 2400.0, 5500.0, 3000.0, 2650.0),
    "sand/shale": (3300.0, 1700.0, 2350.0, 2900.0, 1300.0, 2400.0),
}
ANGLES = np.arange(0.0, 90.0, 5.0)


def linear_methods(vp1, vs1, rho1, vp2, vs2, rho2, angle):
    """Every linearised P-P coefficient (isotropic sides for Ruger)."""
    args = (vp1, vs1, rho1, vp2, vs2, rho2, angle)
    return {
        "aki_richards": seismic.aki_richards(*args),
        "shuey 3": seismic.shuey(*args).coefficient,
        "shuey 2": seismic.shuey(*args, terms=2).coefficient,
        "ruger": seismic.ruger(vp1, vs1, rho1, 0.0, 0.0, vp2, vs2, rho2, 0.0, 0.0, angle),
    }


def vertical_slowness(velocity, p):
    """cos(angle)/velocity; past the critical angle the root with Im < 0, for which the wave
    exp(i omega (t - p x - q z)) decays with depth z below the interface."""
    square = 1.0 / velocity**2 - p**2
    return np.sqrt(square + 0j) if square >= 0 else -1j * np.sqrt(-square)


def boundary_condition_solve(vp1, vs1, rho1, vp2, vs2, rho2, angle):
    """Rpp, Rps, Tpp, Tps of a welded interface, from the 4 x 4 system of its boundary
    conditions: x along the interface, z down, medium 1 above.  A plane wave of unit amplitude
    is U d exp(i omega (t - p x - eta z)) with polarisation d; its tractions on the interface
    follow from Hooke's law (the common factor -i omega dropped): sigma_zz = lambda (p d_x +
    eta d_z) + 2 mu eta d_z, sigma_xz = mu (eta d_x + p d_z).  The polarisations are Aki and
    Richards's: P along its direction of travel, the reflected S along (cos j1, sin j1), the
    transmitted S along (cos j2, -sin j2)."""
    p = np.sin(np.radians(angle)) / vp1
    qa1, qb1 = vertical_slowness(vp1, p), vertical_slowness(vs1, p)
    qa2, qb2 = vertical_slowness(vp2, p), vertical_slowness(vs2, p)

    def wave(eta, d, vp, vs, rho):
        mu = rho * vs**2
        lam = rho * vp**2 - 2 * mu
        dx, dz = d
        return np.array([dx, dz, lam * (p * dx + eta * dz) + 2 * mu * eta * dz, mu * (eta * dx + p * dz)])

    incident = wave(qa1, (vp1 * p, vp1 * qa1), vp1, vs1, rho1)
    reflected_p = wave(-qa1, (vp1 * p, -vp1 * qa1), vp1, vs1, rho1)
    reflected_s = wave(-qb1, (vs1 * qb1, vs1 * p), vp1, vs1, rho1)
    transmitted_p = wave(qa2, (vp2 * p, vp2 * qa2), vp2, vs2, rho2)
    transmitted_s = wave(qb2, (vs2 * qb2, -vs2 * p), vp2, vs2, rho2)
    # Displacements and tractions continuous: the waves above equal the waves below.
    matrix = np.column_stack([reflected_p, reflected_s, -transmitted_p, -transmitted_s])
    return np.linalg.solve(matrix, -incident)


@pytest.mark.parametrize("name", INTERFACES)
def test_zoeppritz_solves_the_boundary_conditions_at_every_angle(name):
    media = INTERFACES[name]
    got = np.array(seismic.zoeppritz(*media, ANGLES))
    expected = np.array([boundary_condition_solve(*media, angle) for angle in ANGLES]).T
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-12)
    # Below every critical angle the coefficients are real; past one they are not.
    vp1, _, _, vp2, vs2, _ = media
    fastest = max(vp2, vs2)
    critical = np.degrees(np.arcsin(vp1 / fastest)) if fastest > vp1 else 90.0
    below = critical > ANGLES
    assert not np.any(got[:, below].imag)
    assert np.all(np.abs(got[0, ~below].imag) > 0)


@pytest.mark.parametrize("name", INTERFACES)
def test_zoeppritz_conserves_the_energy_flux(name):
    """The energy flux across the interface of each wave is density v^2 Re(eta) |amplitude|^2:
    the reflected and transmitted waves carry the incident flux away, 1 to 1e-12, and the waves
    that cannot propagate past their critical angles carry none."""
    vp1, vs1, rho1, vp2, vs2, rho2 = INTERFACES[name]
    rpp, rps, tpp, tps = seismic.zoeppritz(*INTERFACES[name], ANGLES)
    p = np.sin(np.radians(ANGLES)) / vp1

    def flux(amplitude, v, rho):
        eta = np.array([vertical_slowness(v, each) for each in p])
        return rho * v**2 * eta.real * np.abs(amplitude) ** 2

    incident = flux(1.0, vp1, rho1)
    total = flux(rpp, vp1, rho1) + flux(rps, vs1, rho1) + flux(tpp, vp2, rho2) + flux(tps, vs2, rho2)
    np.testing.assert_allclose(total / incident, 1.0, rtol=0, atol=1e-12)


def test_every_method_gives_the_impedance_contrast_at_normal_incidence():
    # The interfaces as arrays, broadcast against two angles of 0.
    vp1, vs1, rho1, vp2, vs2, rho2 = (np.array(column)[:, None] for column in zip(*INTERFACES.values()))
    angle = np.zeros(2)
    expected = np.broadcast_to((rho2 * vp2 - rho1 * vp1) / (rho2 * vp2 + rho1 * vp1), (len(INTERFACES), 2))
    exact = seismic.zoeppritz(vp1, vs1, rho1, vp2, vs2, rho2, angle)
    np.testing.assert_allclose(exact.rpp, expected, rtol=1e-14, atol=0)
    assert not np.any(exact.rps) and not np.any(exact.tps)
    np.testing.assert_allclose(exact.tpp, 1 - expected, rtol=1e-14, atol=0)
    for name, coefficient in linear_methods(vp1, vs1, rho1, vp2, vs2, rho2, angle).items():
        np.testing.assert_array_equal(coefficient, expected, err_msg=name)
    terms = seismic.shuey(vp1, vs1, rho1, vp2, vs2, rho2, angle)
    np.testing.assert_array_equal(terms.intercept, expected[:, :1])


def test_the_linear_forms_are_one_approximation_arranged_three_ways():
    """Aki-Richards, the three-term Shuey and Ruger without anisotropy are the same coefficient;
    the two-term Shuey drops the curvature; the terms have the media's shape."""
    media = INTERFACES["shale/gas sand"]
    angle = np.array([[5.0], [25.0], [45.0]])
    forms = linear_methods(*media, angle)
    np.testing.assert_allclose(forms["shuey 3"], forms["aki_richards"], rtol=1e-15, atol=1e-17)
    np.testing.assert_allclose(forms["ruger"], forms["aki_richards"], rtol=1e-15, atol=1e-17)
    s = seismic.shuey(*media, angle)
    assert s.intercept.shape == s.gradient.shape == s.curvature.shape == () and s.coefficient.shape == (3, 1)
    # The average of the angles of incidence and transmission, by hand.
    theta = np.radians(0.5 * (angle + np.degrees(np.arcsin(np.sin(np.radians(angle)) * media[3] / media[0]))))
    np.testing.assert_allclose(forms["shuey 2"], s.intercept + s.gradient * np.sin(theta) ** 2, rtol=1e-14)
    np.testing.assert_allclose(
        forms["shuey 3"] - forms["shuey 2"], s.curvature * (np.tan(theta) ** 2 - np.sin(theta) ** 2), rtol=1e-12
    )
    # Shuey's terms by hand for this interface (contrasts over the means).
    vp1, vs1, rho1, vp2, vs2, rho2 = media
    g1, g2 = rho1 * vs1**2, rho2 * vs2**2
    d_vp = (vp2 - vp1) / ((vp1 + vp2) / 2)
    np.testing.assert_allclose(s.curvature, d_vp / 2, rtol=1e-15)
    np.testing.assert_allclose(
        s.gradient, (d_vp - 4 * ((vs1 + vs2) / (vp1 + vp2)) ** 2 * (g2 - g1) / ((g1 + g2) / 2)) / 2, rtol=1e-14
    )


def test_ruger_anisotropic_terms_by_hand():
    """Two media alike but in Thomsen's delta and epsilon: the coefficient is Ruger's two
    anisotropic terms alone, (delta2 - delta1)/2 sin^2 + (epsilon2 - epsilon1)/2 sin^2 tan^2
    (the angles of incidence and transmission are equal)."""
    angle = np.array([0.0, 10.0, 30.0, 50.0])
    theta = np.radians(angle)
    r = seismic.ruger(3000.0, 1500.0, 2300.0, 0.05, 0.02, 3000.0, 1500.0, 2300.0, 0.25, 0.12, angle)
    expected = 0.05 * np.sin(theta) ** 2 + 0.1 * np.sin(theta) ** 2 * np.tan(theta) ** 2
    np.testing.assert_allclose(r, expected, rtol=1e-13, atol=1e-17)


def test_the_linear_forms_converge_to_zoeppritz_at_second_order():
    """Halving every contrast about the same mean medium divides the error of the linear forms
    by about 4 at every angle."""
    mean = np.array([3000.0, 1500.0, 2300.0])
    direction = np.array([0.1, 0.15, 0.05])  # relative contrasts of vp, vs, density
    angle = np.array([10.0, 20.0, 30.0, 40.0])
    errors = []
    for h in (0.4, 0.2, 0.1, 0.05):
        upper, lower = mean * (1 - h * direction / 2), mean * (1 + h * direction / 2)
        exact = seismic.zoeppritz(*upper, *lower, angle).rpp.real
        errors.append(
            [forms - exact for name, forms in linear_methods(*upper, *lower, angle).items() if name != "shuey 2"]
        )
    errors = np.abs(np.array(errors))
    ratios = errors[:-1] / errors[1:]
    assert np.all((ratios > 3.6) & (ratios < 4.4)), ratios


def test_zoeppritz_against_bruges(bruges):
    """bruges's scattering matrix gives the same four coefficients at every angle, past the
    critical ones too (both take the branch of the exp(i omega t) convention there)."""
    reflection = bruges("bruges.reflection")
    for media in INTERFACES.values():
        ours = seismic.zoeppritz(*media, ANGLES)
        for element, mine in zip(("PdPu", "PdSu", "PdPd", "PdSd"), ours):
            theirs = reflection.zoeppritz_element(*media, ANGLES, element)
            np.testing.assert_allclose(mine, theirs, rtol=0, atol=1e-12, err_msg=element)


def test_past_the_p_critical_angle():
    """The linear forms have no transmission angle to average there: NaN; the exact P-P
    coefficient is complex, of modulus 1 past every critical angle of the lower medium (total
    reflection but for the converted S)."""
    media = INTERFACES["shale/carbonate"]
    forms = linear_methods(*media, np.array([30.0, 40.0]))
    for name, coefficient in forms.items():
        assert np.isfinite(coefficient[0]) and np.isnan(coefficient[1]), name
    r = seismic.zoeppritz(*media, 80.0)
    assert r.rpp.imag != 0 and r.tpp.imag != 0


def test_ps_sign_and_broadcasting():
    """The converted wave's sign in Aki and Richards's polarisations: negative at small angles
    where the density and the S velocity rise downward.  Arguments broadcast by NumPy's rules,
    and NaN gives NaN where it is, quietly."""
    media = INTERFACES["shale/brine sand"]
    assert seismic.zoeppritz(*media, 10.0).rps.real < 0
    vp2 = np.array([[3300.0], [np.nan]])
    r = seismic.zoeppritz(2900.0, 1300.0, 2400.0, vp2, 1700.0, 2350.0, np.array([0.0, 20.0, 40.0]))
    assert r.rpp.shape == (2, 3) and np.isnan(r.rpp[1]).all() and np.isfinite(r.rpp[0]).all()
    assert seismic.zoeppritz(*media, 20.0).rpp.shape == ()
    # A large broadcast runs block by block and gives what one call per element gives.
    angle = np.linspace(0.0, 89.0, 3000)
    np.testing.assert_array_equal(
        seismic.zoeppritz(*media, angle[:, None] * np.ones(7)).rpp[:, 3], seismic.zoeppritz(*media, angle).rpp
    )


SHALE, SAND = (2900.0, 1300.0, 2400.0), (3300.0, 1700.0, 2350.0)


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: seismic.zoeppritz(2900.0, [1300.0, -1.0], 2400.0, *SAND, 0.0), r"vs1\[1\] = -1.0 is not positive"),
        (lambda: seismic.aki_richards(2900.0, 1300.0, 0.0, *SAND, 0.0), r"density1 = 0.0 is not positive"),
        (lambda: seismic.shuey(*SHALE, *SAND, [10.0, 90.0]), r"angle\[1\] = 90.0 is not in \[0, 90\) degrees"),
        (lambda: seismic.ruger(*SHALE, 0, 0, *SAND, 0, 0, -5.0), r"angle = -5.0 is not in"),
        (lambda: seismic.ruger(*SHALE, "a", 0, *SAND, 0, 0, 5.0), r"epsilon1 must be a number"),
        (lambda: seismic.shuey(*SHALE, *SAND, 10.0, terms=1), "terms must be 2 or 3"),
        (lambda: seismic.zoeppritz(*SHALE, [3300.0, 3000.0], 1700.0, 2350.0, [0.0, 1.0, 2.0]), "broadcast"),
    ],
    ids=["negative vs", "zero density", "grazing angle", "negative angle", "not a number", "terms", "shapes"],
)
def test_bad_arguments_are_named(call, message):
    with pytest.raises((ValueError, TypeError), match=message):
        call()


# --- the coefficients of the model's results ------------------------------------------------

BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
PERMEABILITY = 500 * mD  # of the rock
CRACKS = zelvix.Pores(aspect_ratios=[0.5, 0.01], fractions=[0.95, 0.05])


def test_reflectivity_of_results_and_of_a_log():
    porosity = np.array([0.05, 0.12, 0.2, 0.28, 0.22])
    r = zelvix.model(
        zelvix.minerals.quartz, BRINE, porosity, CRACKS, permeability=PERMEABILITY, frequency=30.0, aligned=0.6
    )
    angle = np.array([0.0, 15.0, 30.0])
    # Between consecutive depths, and two depths apart: the functions on the fields themselves.
    for offset in (1, 2):
        got = seismic.reflectivity(r, angle=angle, offset=offset)
        upper = (r.vp[:-offset, None], r.vsv[:-offset, None], r.density[:-offset, None])
        lower = (r.vp[offset:, None], r.vsv[offset:, None], r.density[offset:, None])
        np.testing.assert_array_equal(got, seismic.zoeppritz(*upper, *lower, angle).rpp)
    ruger = seismic.reflectivity(r, angle=angle, method="ruger")
    np.testing.assert_array_equal(
        ruger,
        seismic.ruger(
            r.vp[:-1, None], r.vsv[:-1, None], r.density[:-1, None], r.epsilon[:-1, None], r.delta[:-1, None],
            r.vp[1:, None], r.vsv[1:, None], r.density[1:, None], r.epsilon[1:, None], r.delta[1:, None],
            angle,
        ),
    )  # fmt: skip
    assert np.any(np.abs(ruger - seismic.reflectivity(r, angle=angle, method="aki-richards")) > 1e-3)
    # Two results, a log over another: their shapes and the angle's, one after the other.
    other = zelvix.model(zelvix.minerals.quartz, BRINE, 0.3, CRACKS, permeability=PERMEABILITY, frequency=30.0)
    both = seismic.reflectivity(r, other, angle=angle[:, None] * [1, 1], method="shuey")
    assert both.shape == (5, 3, 2) and both.dtype == np.float64
    column = (r.vp[:, None], r.vsv[:, None], r.density[:, None])
    two_term = seismic.shuey(*column, other.vp, other.vsv, other.density, angle, terms=2).coefficient
    np.testing.assert_array_equal(both[:, :, 0], two_term)


def test_reflectivity_checks():
    log = seismic.Medium(vp=[3000.0, 3200.0], vsv=[1500.0, 1600.0], density=[2300.0, 2350.0])
    with pytest.raises(ValueError, match="unknown method 'bortfeld'"):
        seismic.reflectivity(log, angle=10.0, method="bortfeld")
    with pytest.raises(ValueError, match="offset 2 leaves no interface in a log of 2 depths"):
        seismic.reflectivity(log, angle=10.0, offset=2)
    with pytest.raises(ValueError, match="offset must be a whole number"):
        seismic.reflectivity(log, angle=10.0, offset=0)
    with pytest.raises(TypeError, match="must have the fields vp, vsv and density"):
        seismic.reflectivity(log, object(), angle=10.0)
    with pytest.raises(ValueError, match=r"log.vsv\[1\] = -1.0 is not positive"):
        seismic.reflectivity(seismic.Medium(vp=[3000.0, 3200.0], vsv=[1500.0, -1.0], density=2300.0), angle=0.0)

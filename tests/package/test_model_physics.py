"""zelvix.model against physical limits, closed-form bounds, fluid substitution and the raw module.

Every reference here is computed independently of the package: Hashin-Shtrikman bounds,
Gassmann / Brown-Korringa fluid substitution, plane-wave moduli of a transversely isotropic
medium from its stiffness, and the raw module _zelvix fed the same rocks in its own units.
"""

import _zelvix
import numpy as np
import pytest

import zelvix
from zelvix.units import GPa, cP, mD

QUARTZ, CALCITE, CLAY = zelvix.minerals.quartz, zelvix.minerals.calcite, zelvix.minerals.clay
BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
OIL = zelvix.Fluid(bulk_modulus=1.3 * GPa, density=800.0, viscosity=2.0 * cP)
GAS = zelvix.Fluid(bulk_modulus=0.06 * GPa, density=170.0, viscosity=0.02 * cP)
DRY = zelvix.Fluid(bulk_modulus=0.0, density=0.0, viscosity=0.5 * cP)
#: The permeability of the rock that each fluid saturates here, m².
PERMEABILITY = {BRINE: 500 * mD, OIL: 40 * mD, GAS: 5 * mD, DRY: 500 * mD}


def model(mineral, fluid, *args, **kwargs):
    """zelvix.model of the rock that the fluid saturates here, with its permeability."""
    return zelvix.model(mineral, fluid, *args, permeability=PERMEABILITY[fluid], **kwargs)


SPHERES = zelvix.Pores(aspect_ratios=[1.0], fractions=[1.0])

# Frequencies far below and far above every relaxation of the flow term (relaxation time
# 1e-7 s): the fluid pressure is equilibrated, or every pore keeps its fluid.
RELAXED, UNRELAXED = 1e-9, 1e20

# The entries a transversely isotropic stiffness about x3 can hold: the normal block and the
# shear diagonal.
LIVE = np.zeros((6, 6), dtype=bool)
LIVE[:3, :3] = True
LIVE[[3, 4, 5], [3, 4, 5]] = True


def moduli(mineral):
    return float(mineral.bulk_modulus), float(mineral.shear_modulus), float(mineral.density)


def bulk_and_shear(stiffness):
    """K and mu of an isotropic Voigt stiffness."""
    mu = stiffness[..., 3, 3]
    return stiffness[..., 0, 0] - 4 / 3 * mu, mu


def plane_wave_moduli(c, theta):
    """qP, qSV and SH plane-wave moduli (Christoffel eigenvalues) of a transversely isotropic
    Voigt stiffness c about x3, for propagation at theta radians from x3; complex if c is."""
    s2, c2 = np.sin(theta) ** 2, np.cos(theta) ** 2
    c11, c33, c13, c44, c66 = c[..., 0, 0], c[..., 2, 2], c[..., 0, 2], c[..., 3, 3], c[..., 5, 5]
    p = c11 * s2 + c33 * c2 + c44
    root = np.sqrt(((c11 - c44) * s2 - (c33 - c44) * c2) ** 2 + 4 * (c13 + c44) ** 2 * s2 * c2)
    return (p + root) / 2, (p - root) / 2, c66 * s2 + c44 * c2


def phase_velocity(modulus, density):
    """omega / Re(k) of a plane wave with complex modulus M: 1 / Re(sqrt(rho / M))."""
    return 1 / np.real(np.sqrt(density / modulus))


def assert_isotropic(r, atol=1e-13):
    c = r.stiffness
    for i, j in [(1, 1), (2, 2)]:
        np.testing.assert_allclose(c[..., i, j], c[..., 0, 0], rtol=1e-13)
    for i, j in [(0, 2), (1, 2)]:
        np.testing.assert_allclose(c[..., i, j], c[..., 0, 1], rtol=1e-13)
    for k in (4, 5):
        np.testing.assert_allclose(c[..., k, k], c[..., 3, 3], rtol=1e-13)
    np.testing.assert_allclose(c[..., 3, 3], (c[..., 0, 0] - c[..., 0, 1]) / 2, rtol=1e-12)
    for name in ("epsilon", "delta", "gamma"):
        np.testing.assert_allclose(getattr(r, name), 0.0, atol=atol, err_msg=name)
    np.testing.assert_allclose(r.vsv, r.vsh, rtol=1e-13)


@pytest.mark.parametrize("connected", [0.0, 1.0])
@pytest.mark.parametrize("mineral", [QUARTZ, CALCITE], ids=["quartz", "calcite"])
def test_no_porosity_gives_the_mineral(mineral, connected):
    k0, mu0, rho0 = moduli(mineral)
    r = model(
        mineral,
        BRINE,
        0.0,
        zelvix.scenario(4),
        frequency=np.logspace(-1, 8, 10),
        connected=connected,
        aligned=0.4,
        angle=35.0,
    )
    lam = k0 - 2 / 3 * mu0
    expected = np.zeros((6, 6))
    expected[:3, :3] = lam
    expected[[0, 1, 2], [0, 1, 2]] = lam + 2 * mu0
    expected[[3, 4, 5], [3, 4, 5]] = mu0  # Voigt notation: C44 = mu, not 2 mu
    np.testing.assert_allclose(r.stiffness.real, np.broadcast_to(expected, (10, 6, 6)), rtol=1e-14, atol=1e-4)
    np.testing.assert_array_equal(r.stiffness.imag, 0.0)
    np.testing.assert_allclose(r.vp, np.sqrt((k0 + 4 / 3 * mu0) / rho0), rtol=1e-14)
    np.testing.assert_allclose(r.vsv, np.sqrt(mu0 / rho0), rtol=1e-14)
    np.testing.assert_allclose(r.vsh, np.sqrt(mu0 / rho0), rtol=1e-14)
    np.testing.assert_array_equal(r.density, rho0)
    for name in ("epsilon", "delta", "gamma", "inv_q_p", "inv_q_sv", "inv_q_sh"):
        np.testing.assert_allclose(getattr(r, name), 0.0, atol=1e-14, err_msg=name)


@pytest.mark.parametrize(
    ("mineral", "fluid"),
    [(QUARTZ, BRINE), (CALCITE, OIL), (CLAY, GAS), (QUARTZ, DRY)],
    ids=["quartz-brine", "calcite-oil", "clay-gas", "quartz-dry"],
)
@pytest.mark.parametrize("aligned", [0.0, 0.5, 1.0])
def test_isolated_spheres_reach_the_hashin_shtrikman_upper_bound(mineral, fluid, aligned):
    # Spherical pores in a stiff host, distributed spherically: the transition-tensor scheme is
    # then the Hashin-Shtrikman upper bound of mineral and fluid, whatever the alignment.
    k0, mu0, rho0 = moduli(mineral)
    kf, rhof = float(fluid.bulk_modulus), float(fluid.density)
    phi = np.array([0.01, 0.1, 0.25, 0.4, 0.6])
    r = model(mineral, fluid, phi, SPHERES, frequency=50.0, aligned=aligned, angle=60.0)
    z = mu0 / 6 * (9 * k0 + 8 * mu0) / (k0 + 2 * mu0)
    k_hs = 1 / ((1 - phi) / (k0 + 4 / 3 * mu0) + phi / (kf + 4 / 3 * mu0)) - 4 / 3 * mu0
    mu_hs = 1 / ((1 - phi) / (mu0 + z) + phi / z) - z
    rho = (1 - phi) * rho0 + phi * rhof
    k, mu = bulk_and_shear(r.stiffness.real)
    np.testing.assert_allclose(k, k_hs, rtol=1e-12)
    np.testing.assert_allclose(mu, mu_hs, rtol=1e-12)
    np.testing.assert_allclose(r.density, rho, rtol=1e-15)
    np.testing.assert_allclose(r.vp, np.sqrt((k_hs + 4 / 3 * mu_hs) / rho), rtol=1e-12)
    np.testing.assert_allclose(r.vsh, np.sqrt(mu_hs / rho), rtol=1e-12)
    assert_isotropic(r)


@pytest.mark.parametrize(
    ("mineral", "fluid", "pores"),
    [
        (QUARTZ, BRINE, SPHERES),
        (QUARTZ, BRINE, zelvix.scenario(4)),
        (CALCITE, OIL, zelvix.scenario(3)),
        (CLAY, GAS, zelvix.scenario(2)),
        (QUARTZ, GAS, zelvix.Pores(aspect_ratios=[0.9, 0.2, 0.003], fractions=[0.797, 0.2, 0.003])),
    ],
    ids=["spheres", "scenario-4", "calcite-oil", "clay-gas", "own-cracks"],
)
@pytest.mark.parametrize("aligned", [0.0, 0.3, 1.0])
def test_relaxed_connected_pores_obey_fluid_substitution(mineral, fluid, pores, aligned):
    # At seismic frequencies far below every relaxation, with all pores connected, the
    # saturated stiffness is the dry one substituted by Brown-Korringa (Gassmann for an
    # isotropic rock); the shear moduli do not see the fluid.
    k0 = float(mineral.bulk_modulus)
    kf = float(fluid.bulk_modulus)
    phi = np.array([0.02, 0.08, 0.15])[:, None, None]
    dry = model(mineral, DRY, phi[..., 0, 0], pores, frequency=50.0, aligned=aligned, angle=20.0)
    sat = model(mineral, fluid, phi[..., 0, 0], pores, frequency=RELAXED, connected=1.0, aligned=aligned, angle=20.0)
    c_dry = dry.stiffness.real
    one = np.array([1.0, 1.0, 1.0, 0.0, 0.0, 0.0])
    mismatch = k0 * one - c_dry @ one / 3
    k_dry_reuss = (one @ c_dry @ one / 9)[:, None, None]
    denominator = k0 / kf * phi * (k0 - kf) + k0 - k_dry_reuss
    expected = c_dry + mismatch[:, :, None] * mismatch[:, None, :] / denominator
    scale = np.abs(expected).max()
    np.testing.assert_allclose(sat.stiffness.real, expected, rtol=1e-12, atol=1e-13 * scale)
    np.testing.assert_allclose(sat.stiffness.imag, 0.0, atol=1e-8 * scale)
    for k in (3, 4, 5):
        np.testing.assert_allclose(sat.stiffness.real[:, k, k], c_dry[:, k, k], rtol=1e-12)
    if aligned == 0.0:
        k_d, _ = bulk_and_shear(c_dry)
        k_gassmann = k_d + (1 - k_d / k0) ** 2 / (phi[:, 0, 0] / kf + (1 - phi[:, 0, 0]) / k0 - k_d / k0**2)
        np.testing.assert_allclose(bulk_and_shear(sat.stiffness.real)[0], k_gassmann, rtol=1e-12)


@pytest.mark.parametrize("pores", [SPHERES, zelvix.scenario(1), zelvix.scenario(4)], ids=["spheres", "s1", "s4"])
@pytest.mark.parametrize("aligned", [0.0, 0.6])
def test_unrelaxed_connected_pores_act_as_isolated(pores, aligned):
    # Far above every relaxation the fluid cannot move between pores in a wave period.
    phi = np.array([0.05, 0.2])
    isolated = model(QUARTZ, BRINE, phi, pores, frequency=50.0, aligned=aligned, angle=40.0)
    unrelaxed = model(QUARTZ, BRINE, phi, pores, frequency=UNRELAXED, connected=1.0, aligned=aligned, angle=40.0)
    scale = np.abs(isolated.stiffness).max()
    np.testing.assert_allclose(unrelaxed.stiffness, isolated.stiffness, rtol=1e-12, atol=1e-13 * scale)
    for name in ("vp", "vsv", "vsh", "density", "epsilon", "gamma"):
        np.testing.assert_allclose(
            getattr(unrelaxed, name), getattr(isolated, name), rtol=1e-12, atol=1e-14, err_msg=name
        )
    for name in ("inv_q_p", "inv_q_sv", "inv_q_sh"):
        np.testing.assert_allclose(getattr(unrelaxed, name), 0.0, atol=1e-13, err_msg=name)


def test_dry_rock_does_not_disperse():
    f = np.logspace(-2, 9, 12)
    isolated = model(QUARTZ, DRY, 0.2, zelvix.scenario(4), frequency=50.0, aligned=0.3, angle=30.0)
    connected = model(QUARTZ, DRY, 0.2, zelvix.scenario(4), frequency=f, connected=1.0, aligned=0.3, angle=30.0)
    scale = np.abs(isolated.stiffness).max()
    np.testing.assert_allclose(
        connected.stiffness, np.broadcast_to(isolated.stiffness, (12, 6, 6)), rtol=1e-13, atol=1e-14 * scale
    )
    for name in ("inv_q_p", "inv_q_sv", "inv_q_sh"):
        np.testing.assert_allclose(getattr(connected, name), 0.0, atol=1e-15, err_msg=name)


def test_without_connected_pores_flow_properties_do_not_matter():
    pores = zelvix.scenario(4)
    reference = model(QUARTZ, BRINE, 0.2, pores, frequency=50.0, aligned=0.3, angle=30.0)
    other_fluid = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=[1e-5, 1.0, 1e3])
    flow = {"permeability": [0.0, 1e-9, 3.0], "frequency": [1e-3, 5e4, 1e9]}
    with pytest.warns(zelvix.ZelvixWarning, match="permeability above 1e-9"):  # 3 m², far beyond any rock
        r = zelvix.model(QUARTZ, other_fluid, 0.2, pores, **flow, aligned=0.3, angle=30.0)
    for name in zelvix.FIELDS:
        value = getattr(r, name)
        np.testing.assert_array_equal(value, np.broadcast_to(getattr(reference, name), value.shape), err_msg=name)
    for name in ("inv_q_p", "inv_q_sv", "inv_q_sh"):
        assert np.all(getattr(r, name) == 0.0), name
    assert np.all(r.stiffness.imag == 0.0)


def test_flow_depends_on_permeability_over_viscosity_only():
    f = np.logspace(0, 8, 9)
    base = model(QUARTZ, BRINE, 0.2, zelvix.scenario(4), frequency=f, connected=1.0)
    for factor in (1e-6, 1e-3, 7.0, 1e3):  # up to 500 D: beyond 1e-9 m² the model warns of a unit mistake
        fluid = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP * factor)
        r = zelvix.model(
            QUARTZ, fluid, 0.2, zelvix.scenario(4), permeability=500 * mD * factor, frequency=f, connected=1.0
        )
        np.testing.assert_allclose(r.stiffness, base.stiffness, rtol=1e-13, atol=1e-13 * np.abs(base.stiffness).max())
    # ... and it does depend on it: a very mobile fluid changes the high-frequency velocities.
    r = zelvix.model(QUARTZ, BRINE, 0.2, zelvix.scenario(4), permeability=50e3 * mD, frequency=f, connected=1.0)
    assert np.abs(r.vp / base.vp - 1).max() > 1e-4


def test_attenuation_is_never_negative_and_vanishes_at_both_ends():
    f = np.logspace(-6, 14, 81)
    for k in (1, 2, 3, 4):
        for aligned, angle in [(0.0, 0.0), (0.5, 30.0), (1.0, 75.0)]:
            r = model(
                QUARTZ,
                BRINE,
                0.2,
                zelvix.scenario(k),
                frequency=f,
                connected=[[0.3], [1.0]],
                aligned=aligned,
                angle=angle,
            )
            for name in ("inv_q_p", "inv_q_sv", "inv_q_sh"):
                q = getattr(r, name)
                assert np.all(q >= -1e-15), (k, aligned, name)
                np.testing.assert_allclose(q[:, [0, -1]], 0.0, atol=1e-6, err_msg=name)
            assert np.all(r.inv_q_p.max(axis=1) > 1e-3), k


@pytest.mark.parametrize(
    ("connected", "aligned", "angle"),
    [(0.0, 0.0, 50.0), (0.0, 0.7, 35.0), (0.0, 1.0, 90.0), (0.5, 0.0, 20.0), (1.0, 0.6, 55.0), (0.4, 1.0, 10.0)],
)
def test_attenuation_is_that_of_the_plane_wave_moduli(connected, aligned, angle):
    # 1/Q = Im M / Re M of the Christoffel eigenvalues of the complex stiffness at the angle.
    r = model(
        QUARTZ,
        BRINE,
        0.15,
        zelvix.scenario(4),
        frequency=np.logspace(1, 7, 13),
        connected=connected,
        aligned=aligned,
        angle=angle,
    )
    theta = np.radians(angle) if aligned > 0 else 0.0
    for m, name in zip(plane_wave_moduli(r.stiffness, theta), ("inv_q_p", "inv_q_sv", "inv_q_sh")):
        np.testing.assert_allclose(getattr(r, name), m.imag / m.real, rtol=1e-10, atol=1e-15, err_msg=name)


@pytest.mark.parametrize(("aligned", "angle"), [(1.0, 0.0), (1.0, 35.0), (0.4, 60.0), (0.4, 90.0), (0.0, 70.0)])
def test_real_stiffness_gives_the_velocities_and_thomsen_parameters(aligned, angle):
    # Isolated pores: the stiffness is real and transversely isotropic about x3, and every
    # other field follows from it and the density.
    r = model(QUARTZ, BRINE, [0.05, 0.2], zelvix.scenario(4), frequency=50.0, aligned=aligned, angle=angle)
    c = r.stiffness.real
    assert np.all(r.stiffness.imag == 0.0)
    np.testing.assert_allclose(c, np.swapaxes(c, -1, -2), rtol=1e-14, atol=1e-5)
    np.testing.assert_allclose(c[:, 1, 1], c[:, 0, 0], rtol=1e-14)
    np.testing.assert_allclose(c[:, 1, 2], c[:, 0, 2], rtol=1e-14)
    np.testing.assert_allclose(c[:, 4, 4], c[:, 3, 3], rtol=1e-14)
    np.testing.assert_allclose(c[:, 5, 5], (c[:, 0, 0] - c[:, 0, 1]) / 2, rtol=1e-13)
    assert np.all(c[:, ~LIVE] == 0.0)
    m_p, m_sv, m_sh = plane_wave_moduli(c, np.radians(angle))
    np.testing.assert_allclose(r.vp, np.sqrt(m_p / r.density), rtol=1e-13)
    np.testing.assert_allclose(r.vsv, np.sqrt(m_sv / r.density), rtol=1e-13)
    np.testing.assert_allclose(r.vsh, np.sqrt(m_sh / r.density), rtol=1e-13)
    c11, c33, c13, c44, c66 = c[:, 0, 0], c[:, 2, 2], c[:, 0, 2], c[:, 3, 3], c[:, 5, 5]
    np.testing.assert_allclose(r.epsilon, (c11 - c33) / (2 * c33), rtol=1e-12, atol=1e-14)
    np.testing.assert_allclose(r.gamma, (c66 - c44) / (2 * c44), rtol=1e-12, atol=1e-14)
    np.testing.assert_allclose(
        r.delta, ((c13 + c44) ** 2 - (c33 - c44) ** 2) / (2 * c33 * (c33 - c44)), rtol=1e-11, atol=1e-14
    )
    if aligned == 0.0:
        assert_isotropic(r)
    else:
        # Cracks with their short axes along x3 soften x3 most.
        assert np.all(c33 < c11) and np.all(c44 < c66)
        assert np.all(r.epsilon > 0.0) and np.all(r.gamma > 0.0)


@pytest.mark.parametrize("connected", [0.3, 1.0])
def test_complex_stiffness_gives_the_axial_phase_velocities(connected):
    # Along and across the symmetry axis the waves are pure modes: each velocity is the phase
    # velocity omega / Re(k) of one complex modulus.
    f = np.logspace(2, 7, 11)
    along = model(QUARTZ, BRINE, 0.2, zelvix.scenario(4), frequency=f, connected=connected, aligned=0.5, angle=0.0)
    across = model(QUARTZ, BRINE, 0.2, zelvix.scenario(4), frequency=f, connected=connected, aligned=0.5, angle=90.0)
    c, rho = along.stiffness, along.density
    np.testing.assert_array_equal(across.stiffness, c)
    np.testing.assert_allclose(along.vp, phase_velocity(c[:, 2, 2], rho), rtol=1e-13)
    np.testing.assert_allclose(along.vsv, phase_velocity(c[:, 3, 3], rho), rtol=1e-13)
    np.testing.assert_allclose(along.vsh, phase_velocity(c[:, 3, 3], rho), rtol=1e-13)
    np.testing.assert_allclose(across.vp, phase_velocity(c[:, 0, 0], rho), rtol=1e-12)
    np.testing.assert_allclose(across.vsv, phase_velocity(c[:, 3, 3], rho), rtol=1e-12)
    np.testing.assert_allclose(across.vsh, phase_velocity(c[:, 5, 5], rho), rtol=1e-12)
    assert np.abs(c.imag).max() > 1e-3 * np.abs(c.real).max()


def test_random_orientation_is_isotropic_and_ignores_the_angle():
    angles = np.array([0.0, 17.0, 45.0, 90.0, -120.0])
    r = model(QUARTZ, BRINE, 0.2, zelvix.scenario(4), frequency=[[1e2], [1e5]], connected=0.5, angle=angles)
    for name in zelvix.FIELDS:
        value = getattr(r, name)
        np.testing.assert_array_equal(value, np.broadcast_to(value[:, :1], value.shape), err_msg=name)
    assert_isotropic(r)


def test_velocities_are_symmetric_about_the_axis_and_the_plane():
    # A transversely isotropic medium looks the same at theta, -theta and 180 - theta degrees.
    theta = np.array([10.0, 33.0, 71.0])
    angles = np.stack([theta, -theta, 180.0 - theta, 180.0 + theta])
    r = model(QUARTZ, BRINE, 0.2, zelvix.scenario(3), frequency=2e4, connected=0.5, aligned=0.7, angle=angles)
    for name in ("vp", "vsv", "vsh", "inv_q_p", "inv_q_sv", "inv_q_sh"):
        value = getattr(r, name)
        np.testing.assert_allclose(value, np.broadcast_to(value[0], value.shape), rtol=1e-12, atol=1e-15, err_msg=name)
    assert np.ptp(r.vp[0]) > 1.0  # the angle does matter


def test_pore_families_are_a_set():
    # A family with no share of the porosity adds nothing, and the order of the families
    # (with their fractions) does not matter.
    kwargs = {"frequency": [10.0, 1e4, 1e6], "connected": 0.5, "aligned": 0.3, "angle": 40.0}
    reference = model(QUARTZ, BRINE, 0.2, zelvix.scenario(3), **kwargs)
    padded = zelvix.Pores(aspect_ratios=[0.9, 0.05, 0.1, 0.01], fractions=[0.8, 0.0, 0.19, 0.01])
    shuffled = zelvix.Pores(aspect_ratios=[0.01, 0.9, 0.1], fractions=[0.01, 0.8, 0.19])
    for pores in (padded, shuffled):
        r = model(QUARTZ, BRINE, 0.2, pores, **kwargs)
        np.testing.assert_allclose(
            r.stiffness, reference.stiffness, rtol=1e-12, atol=1e-13 * np.abs(reference.stiffness).max()
        )
        for name in zelvix.FIELDS[:-1]:
            np.testing.assert_allclose(getattr(r, name), getattr(reference, name), rtol=1e-12, atol=1e-15, err_msg=name)


def test_density_is_the_volume_average(rng):
    rho0 = rng.uniform(2000.0, 3000.0, 50)
    rhof = rng.uniform(0.0, 1200.0, 50)
    phi = rng.uniform(0.0, 0.4, 50)
    mineral = zelvix.Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=rho0)
    fluid = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=rhof, viscosity=0.5 * cP)
    r = zelvix.model(mineral, fluid, phi, zelvix.scenario(2), permeability=500 * mD, frequency=50.0, connected=0.5,
                     outputs="density")  # fmt: skip
    np.testing.assert_allclose(r.density, (1 - phi) * rho0 + phi * rhof, rtol=1e-15)


def test_same_numbers_as_the_raw_module_in_its_units(rng):
    # The raw module takes permeability in millidarcy and uses 0.01 x its viscosity as the
    # viscosity of the Darcy term, so an SI viscosity eta goes in as 100 eta.  Each sample runs
    # alone through the raw module with its own pore description (layout C).
    n = 64
    k0 = rng.uniform(20, 95, n) * GPa
    mu0 = k0 * rng.uniform(0.3, 1.2, n)
    rho0 = rng.uniform(2500, 2900, n)
    kf = rng.choice([0.0, 0.06, 1.3, 2.6], n) * GPa
    rhof = rng.uniform(100, 1100, n)
    perm = 10 ** rng.uniform(-1, 4, n) * mD
    visc = 10 ** rng.uniform(-5, -2, n)
    phi = rng.uniform(0.0, 0.3, n)
    aspect = np.column_stack([rng.uniform(0.5, 1.0, n), rng.uniform(0.1, 0.3, n), rng.uniform(0.001, 0.01, n)])
    fractions = np.column_stack([np.zeros(n), rng.uniform(0.02, 0.1, n), aspect[:, 2]])
    fractions[:, 0] = 1 - fractions[:, 1] - fractions[:, 2]
    connected = rng.choice([0.0, 1.0, 0.5, 0.2], n)
    aligned = rng.choice([0.0, 1.0, 0.25, 0.8], n)
    frequency = 10 ** rng.uniform(-1, 7, n)
    angle = rng.uniform(0, 90, n)

    r = zelvix.model(
        zelvix.Mineral(k0, mu0, rho0),
        zelvix.Fluid(kf, rhof, visc),
        phi,
        zelvix.Pores(aspect, fractions),
        permeability=perm,
        frequency=frequency,
        connected=connected,
        aligned=aligned,
        angle=angle,
        outputs=("vp", "vsv", "vsh", "density"),
    )
    raw = np.empty((n, 4))
    for i in range(n):
        out = raw[i : i + 1]
        _zelvix.zelvix_porosity_noscenario(
            out,
            1,
            np.array([k0[i], mu0[i], rho0[i]]),
            np.array([kf[i], rhof[i], perm[i] / mD, 100 * visc[i]]),
            phi[i : i + 1],
            aspect[i],
            fractions[i],
            np.array([3], dtype=np.int32),
            1,
            frequency[i],
            angle[i],
            connected[i : i + 1],
            aligned[i : i + 1],
            1,
        )
    for column, name in enumerate(("vp", "vsv", "vsh", "density")):
        np.testing.assert_allclose(getattr(r, name), raw[:, column], rtol=1e-12, err_msg=name)


@pytest.mark.parametrize("k", [1, 2, 3, 4])
def test_built_in_scenarios_match_the_raw_module(k):
    phi = np.linspace(0.0, 0.3, 7)
    n = len(phi)
    r = model(QUARTZ, BRINE, phi, zelvix.scenario(k), frequency=50.0, connected=0.5, aligned=0.25, angle=30.0)
    raw = np.empty((n, 4))
    _zelvix.zelvix_porosity(
        raw,
        n,
        np.tile([37e9, 44e9, 2650.0], n),
        np.tile([2.6e9, 1030.0, 500.0, 0.05], n),
        phi,
        k,
        50.0,
        30.0,
        0.5,
        0.25,
    )
    for column, name in enumerate(("vp", "vsv", "vsh", "density")):
        np.testing.assert_allclose(getattr(r, name), raw[:, column], rtol=1e-12, err_msg=name)

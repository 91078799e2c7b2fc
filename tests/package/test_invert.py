"""zelvix.invert: known pore spaces recovered from velocities made by zelvix.model, exactly without
noise and within the reported errors with noise; bounds, non-unique fits and fraction constraints."""

import warnings

import numpy as np
import pytest

import zelvix
from zelvix import FitFlag
from zelvix.units import GPa, cP, mD

QUARTZ = zelvix.Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=2650.0)
BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
PERMEABILITY = 500 * mD  # of the rock


def model(*args, **kwargs):
    """zelvix.model of the rock of these tests, of permeability PERMEABILITY."""
    return zelvix.model(*args, **{"permeability": PERMEABILITY, **kwargs})


def invert(*args, **kwargs):
    """zelvix.invert of the rock of these tests, of permeability PERMEABILITY."""
    return zelvix.invert(*args, **{"permeability": PERMEABILITY, **kwargs})


CRACKS = zelvix.Pores(aspect_ratios=[0.9, 0.01], fractions=[0.99, 0.01])
THREE = zelvix.scenario(3)


def rescaled(fractions, family, x):
    """The description with family's fraction x, the others sharing 1 - x in proportion."""
    fractions = np.asarray(fractions, dtype=float)
    others = np.delete(np.arange(fractions.shape[-1]), family)
    out = np.empty(np.broadcast_shapes((*np.shape(x), 1), fractions.shape))
    rest = fractions[..., others] / fractions[..., others].sum(axis=-1, keepdims=True)
    out[..., others] = rest * (1 - np.asarray(x))[..., None]
    out[..., family] = x
    return out


def synthetic(rng, n, pores, *, fractions=None, aspect_ratios=None, porosity=None, fields=("vp", "vsv"), **known):
    """Velocities of n samples from zelvix.model with the given true pore space and shares."""
    porosity = rng.uniform(0.1, 0.3, n) if porosity is None else porosity
    truth = zelvix.Pores(
        pores.aspect_ratios if aspect_ratios is None else aspect_ratios,
        pores.fractions if fractions is None else fractions,
    )
    frequency = known.pop("frequency", 1e4)
    fluid = known.pop("fluid", BRINE)
    r = model(QUARTZ, fluid, porosity, truth, frequency=frequency, outputs=fields, **known)
    return porosity, {name: getattr(r, name) for name in fields}


def assert_exact(fit, truth, measured):
    assert np.all(fit.flags == 0) and np.all(fit.converged)
    for name, values in truth.items():
        np.testing.assert_allclose(fit.estimates[name], values, rtol=1e-8, atol=1e-12, err_msg=name)
        assert np.all(np.isfinite(fit.errors[name])) and np.all(fit.errors[name] > 0)
    assert np.all(fit.misfit < 1e-12)
    for name, values in measured.items():
        np.testing.assert_allclose(getattr(fit.fitted, name), values, rtol=1e-12)


ERRORS = {"vp_error": 30.0, "vsv_error": 20.0, "vsh_error": 20.0}


def test_noise_free_logs_are_recovered_exactly(rng):
    n = 40
    # A crack fraction, the rounder family taking up the rest.
    crack = rng.uniform(0.0, 0.05, n)
    porosity, measured = synthetic(rng, n, CRACKS, fractions=rescaled(CRACKS.fractions, 1, crack), connected=0.5)
    fit = invert(
        QUARTZ, BRINE, porosity, CRACKS, frequency=1e4, connected=0.5,
        unknowns={"pores.fractions[1]": (0.0, 0.05)}, **measured, vp_error=30.0, vsv_error=20.0,
    )  # fmt: skip
    assert_exact(fit, {"pores.fractions[1]": crack}, measured)
    assert fit.shape == (n,) and np.all(fit.dof == 1) and np.all(fit.iterations < 10)

    # The thinnest of three families and the connected share; the other two keep their ratio.
    crack, connected = rng.uniform(0.005, 0.04, n), rng.uniform(0.0, 1.0, n)
    porosity, measured = synthetic(rng, n, THREE, fractions=rescaled(THREE.fractions, 2, crack), connected=connected)
    fit = invert(
        QUARTZ, BRINE, porosity, THREE, frequency=1e4,
        unknowns={"pores.fractions[2]": (0.0, 0.05), "connected": (0.0, 1.0)},
        **measured, vp_error=5.0, vsv_error=3.0,  # laboratory precision: the share is weakly seen
    )  # fmt: skip
    assert_exact(fit, {"pores.fractions[2]": crack, "connected": connected}, measured)

    # The crack aspect ratio, on a 2-d sample shape with one description per row.
    aspect = rng.uniform(0.003, 0.04, (4, 5))
    porosity = rng.uniform(0.1, 0.3, (4, 1))
    description = np.stack([np.full((4, 5), 0.9), aspect], axis=-1)
    _, measured = synthetic(rng, 20, CRACKS, aspect_ratios=description, porosity=porosity, connected=0.3)
    fit = invert(
        QUARTZ, BRINE, porosity, CRACKS, frequency=1e4, connected=0.3,
        unknowns={"pores.aspect_ratios[1]": (0.002, 0.05)}, **measured, vp_error=30.0, vsv_error=20.0,
    )  # fmt: skip
    assert fit.shape == (4, 5) and fit.covariance.shape == (4, 5, 1, 1)
    assert_exact(fit, {"pores.aspect_ratios[1]": aspect}, measured)

    # Aligned pores seen at 45 degrees by all three waves, and a fluid modulus with the porosity.
    aligned = rng.uniform(0.0, 1.0, n)
    porosity, measured = synthetic(
        rng, n, THREE, aligned=aligned, angle=45.0, connected=0.5, fields=("vp", "vsv", "vsh")
    )
    fit = invert(
        QUARTZ, BRINE, porosity, THREE, frequency=1e4, connected=0.5, angle=45.0,
        unknowns={"aligned": (0.0, 1.0)}, **measured, **ERRORS,
    )  # fmt: skip
    assert_exact(fit, {"aligned": aligned}, measured)
    modulus = rng.uniform(0.05e9, 2.8e9, n)
    fluid = zelvix.Fluid(modulus, BRINE.density, BRINE.viscosity)
    porosity, measured = synthetic(rng, n, THREE, fluid=fluid, connected=0.5)
    fit = invert(
        QUARTZ, BRINE, 0.2, THREE, frequency=1e4, connected=0.5,
        unknowns={"fluid.bulk_modulus": (0.01e9, 3e9), "porosity": (0.0, 0.4)},
        **measured, vp_error=30.0, vsv_error=20.0,
    )  # fmt: skip
    assert_exact(fit, {"fluid.bulk_modulus": modulus, "porosity": porosity}, measured)


def test_the_rocks_permeability_is_an_unknown_beside_the_porosity():
    # The Darcy term of connected cracks at 100 kHz: the velocities tell the permeability.
    permeability = np.array([1200.0, 2000.0, 3000.0, 4500.0]) * mD
    r = zelvix.model(QUARTZ, BRINE, 0.2, CRACKS, permeability=permeability, frequency=1e5, connected=1.0)
    measured = {"vp": r.vp, "vsv": r.vsv}
    fit = zelvix.invert(
        QUARTZ, BRINE, 0.2, CRACKS, frequency=1e5, connected=1.0, unknowns={"permeability": (1000 * mD, 5000 * mD)},
        **measured, vp_error=1.0, vsv_error=1.0,
    )  # fmt: skip
    assert_exact(fit, {"permeability": permeability}, measured)
    np.testing.assert_allclose(fit.estimates["permeability"], permeability, rtol=1e-8, atol=0)  # m², far below 1


def test_several_frequencies_fit_together_along_the_measurement_axis(rng):
    # Dispersion between 10 Hz and 1 MHz tells the connected share; one set of unknowns per sample.
    n, frequency = 30, np.array([10.0, 1e6])
    crack, connected = rng.uniform(0.01, 0.04, n), rng.uniform(0.0, 1.0, n)
    truth = zelvix.Pores(CRACKS.aspect_ratios, rescaled(CRACKS.fractions, 1, crack)[:, None, :])
    porosity = rng.uniform(0.1, 0.3, n)
    r = model(QUARTZ, BRINE, porosity[:, None], truth, frequency=frequency, connected=connected[:, None])
    fit = invert(
        QUARTZ, BRINE, porosity, CRACKS, frequency=frequency, measurement_axis=True,
        unknowns={"pores.fractions[1]": (0.0, 0.05), "connected": (0.0, 1.0)},
        vp=r.vp, vsv=r.vsv, vp_error=[30.0, 10.0], vsv_error=20.0,
    )  # fmt: skip
    assert fit.shape == (n,) and fit.fitted.vp.shape == (n, 2) and np.all(fit.dof == 2)
    assert_exact(fit, {"pores.fractions[1]": crack, "connected": connected}, {"vp": r.vp, "vsv": r.vsv})
    # The measurements at one frequency alone determine the connected share far less well.
    alone = invert(
        QUARTZ, BRINE, porosity, CRACKS, frequency=1e6,
        unknowns={"pores.fractions[1]": (0.0, 0.05), "connected": (0.0, 1.0)},
        vp=r.vp[:, 1], vsv=r.vsv[:, 1], vp_error=10.0, vsv_error=20.0,
    )  # fmt: skip
    ratio = alone.errors["connected"] / fit.errors["connected"]
    assert np.all(ratio > 1) and np.median(ratio) > 2


def test_with_noise_the_truth_lies_within_the_reported_errors_as_often_as_it_should():
    # 2000 samples: the share within one standard error is 0.683 for a Gaussian, with a binomial
    # standard deviation of 0.010; the bounds 0.64..0.72 are 4 of them.  With two unknowns the
    # covariance is checked whole: (x - truth)^T C^-1 (x - truth) <= 2.2958 with probability 0.683.
    rng = np.random.default_rng(20261216)
    n = 2000
    crack = rng.uniform(0.005, 0.035, n)
    porosity, measured = synthetic(rng, n, CRACKS, fractions=rescaled(CRACKS.fractions, 1, crack), connected=0.5)
    noisy = {name: values + rng.normal(0.0, ERRORS[f"{name}_error"], n) for name, values in measured.items()}
    fit = invert(
        QUARTZ, BRINE, porosity, CRACKS, frequency=1e4, connected=0.5,
        unknowns={"pores.fractions[1]": (0.0, 0.05)}, **noisy, vp_error=30.0, vsv_error=20.0,
    )  # fmt: skip
    assert np.all(fit.flags == 0)
    within = np.abs(fit.estimates["pores.fractions[1]"] - crack) < fit.errors["pores.fractions[1]"]
    assert 0.64 <= within.mean() <= 0.72
    assert 0.88 <= fit.misfit.mean() <= 1.12  # chi-square of 1 degree of freedom: mean 1, sd 0.032

    frequency = np.array([10.0, 1e6])
    crack, connected, porosity = rng.uniform(0.02, 0.04, n), rng.uniform(0.4, 0.6, n), rng.uniform(0.2, 0.3, n)
    truth = zelvix.Pores(CRACKS.aspect_ratios, rescaled(CRACKS.fractions, 1, crack)[:, None, :])
    r = model(QUARTZ, BRINE, porosity[:, None], truth, frequency=frequency, connected=connected[:, None])
    fit = invert(
        QUARTZ, BRINE, porosity, CRACKS, frequency=frequency, measurement_axis=True,
        unknowns={"pores.fractions[1]": (0.0, 0.05), "connected": (0.0, 1.0)},
        vp=r.vp + rng.normal(0.0, 10.0, (n, 2)), vsv=r.vsv + rng.normal(0.0, 7.0, (n, 2)),
        vp_error=10.0, vsv_error=7.0,
    )  # fmt: skip
    assert np.all(fit.flags == 0)
    off = np.stack([fit.estimates["pores.fractions[1]"] - crack, fit.estimates["connected"] - connected], axis=-1)
    distance = np.einsum("ni,nij,nj->n", off, np.linalg.inv(fit.covariance), off)
    assert 0.64 <= np.mean(distance <= 2.2957748) <= 0.72
    for i, name in enumerate(fit.unknowns):
        assert 0.64 <= np.mean(np.abs(off[:, i]) < fit.errors[name]) <= 0.72, name
    assert 1.87 <= fit.misfit.mean() <= 2.13  # 2 degrees of freedom: mean 2, sd 0.045


def test_a_fitted_fraction_leaves_the_others_in_proportion_with_the_chain_rule():
    # One unknown and one velocity: the standard error is the velocity's error over |d vp / d x|,
    # so it checks the derivative along the constraint (the family takes x, the others share
    # 1 - x in proportion) against central differences of zelvix.model along the same path.
    x, h = 0.023, 1e-6
    measured = model(QUARTZ, BRINE, 0.2, zelvix.Pores(THREE.aspect_ratios, rescaled(THREE.fractions, 2, x)),
                            frequency=1e4, connected=0.5).vp  # fmt: skip
    fit = invert(
        QUARTZ, BRINE, 0.2, THREE, frequency=1e4, connected=0.5,
        unknowns={"pores.fractions[2]": (0.0, 0.05)}, vp=measured, vp_error=30.0,
    )  # fmt: skip
    assert fit.estimates["pores.fractions[2]"] == pytest.approx(x, rel=1e-10)

    def vp(value):
        pores = zelvix.Pores(THREE.aspect_ratios, rescaled(THREE.fractions, 2, value))
        return model(QUARTZ, BRINE, 0.2, pores, frequency=1e4, connected=0.5).vp

    slope = (vp(x + h) - vp(x - h)) / (2 * h)
    assert fit.errors["pores.fractions[2]"] == pytest.approx(30.0 / abs(slope), rel=1e-6)
    assert fit.fitted.vp == pytest.approx(vp(x), rel=1e-13)

    # Two fractions fitted together; the third family takes up the rest.
    truth = np.array([0.25, 0.72, 0.03])
    r = model(QUARTZ, BRINE, 0.2, zelvix.Pores(THREE.aspect_ratios, truth), frequency=1e4)
    fit = invert(
        QUARTZ, BRINE, 0.2, THREE, frequency=1e4, vp=r.vp, vsv=r.vsv, vp_error=1.0, vsv_error=1.0,
        unknowns={"pores.fractions[1]": (0.5, 0.9), "pores.fractions[2]": (0.0, 0.05)},
    )  # fmt: skip
    assert not fit.flags
    assert fit.estimates["pores.fractions[1]"] == pytest.approx(0.72, rel=1e-8)
    assert fit.estimates["pores.fractions[2]"] == pytest.approx(0.03, rel=1e-8)


@pytest.mark.parametrize(
    ("case", "flags"),
    [
        ("truth beyond the bounds", FitFlag.AT_BOUND | FitFlag.POOR_FIT),
        ("truth on a bound", FitFlag(0)),
        ("connected share 0", FitFlag(0)),
        ("two unknowns, one velocity", FitFlag.NOT_UNIQUE),
        ("an unknown the data do not see", FitFlag.NOT_UNIQUE),
        ("no measurement", FitFlag.NOT_UNIQUE),
        ("too few iterations", FitFlag.NOT_CONVERGED),
    ],
)
def test_fits_without_a_unique_solution_inside_the_bounds_are_flagged(case, flags):
    r = model(QUARTZ, BRINE, 0.2, zelvix.Pores(CRACKS.aspect_ratios, [0.97, 0.03]), frequency=1e4)
    measured = {"vp": r.vp, "vsv": r.vsv, "vp_error": 30.0, "vsv_error": 20.0}
    unknowns: dict = {"pores.fractions[1]": (0.0, 0.05)}
    options: dict = {}
    if case == "truth beyond the bounds":
        unknowns = {"pores.fractions[1]": (0.0, 0.02)}
    elif case == "truth on a bound":
        unknowns = {"pores.fractions[1]": (0.03, 0.05)}
    elif case == "connected share 0":  # started on it: the engine's derivative there is taken from inside
        unknowns["connected"] = (0.0, 1.0)
        options["start"] = {"connected": 0.0}
    elif case == "two unknowns, one velocity":
        measured = {"vp": r.vp, "vp_error": 30.0}
        unknowns["porosity"] = (0.1, 0.3)
    elif case == "an unknown the data do not see":
        unknowns["permeability"] = (0.0, 1e-12)  # nothing connected: no flow, no Darcy term
    elif case == "no measurement":
        measured = {"vp": np.nan, "vp_error": 30.0}
    else:
        options["max_iterations"] = 1
    fit = invert(QUARTZ, BRINE, 0.2, CRACKS, frequency=1e4, unknowns=unknowns, **measured, **options)
    assert FitFlag(int(fit.flags)) == flags
    assert bool(fit.ok) == (flags == 0) and bool(fit.converged) == (FitFlag.NOT_CONVERGED not in flags)
    estimate = fit.estimates["pores.fractions[1]"]
    if case == "truth beyond the bounds":
        assert estimate == 0.02  # on the bound, exactly, and said so
    elif case in ("truth on a bound", "connected share 0"):
        assert estimate == pytest.approx(0.03, rel=1e-8)
        assert np.isfinite(fit.errors["pores.fractions[1]"])
    elif case == "two unknowns, one velocity":
        assert np.isinf(fit.errors["porosity"]) and fit.dof == -1
    elif case == "an unknown the data do not see":
        assert np.isinf(fit.errors["permeability"]) and np.isfinite(fit.errors["pores.fractions[1]"])
        assert estimate == pytest.approx(0.03, rel=1e-8)
    elif case == "no measurement":
        assert estimate == 0.025 and np.isinf(fit.errors["pores.fractions[1]"]) and fit.misfit == 0


def test_each_sample_stands_alone(rng):
    # Missing velocities, a sample the model cannot compute and a bad one do not touch the others.
    n = 6
    crack = rng.uniform(0.01, 0.04, n)
    porosity, measured = synthetic(rng, n, CRACKS, fractions=rescaled(CRACKS.fractions, 1, crack))
    measured["vsv"][1] = np.nan  # vp alone there
    measured["vp"][4] += 2000.0  # far from anything the bounds allow
    density = np.full(n, 2650.0)
    density[3] = np.nan  # with check=False: NaN velocities at the start
    mineral = zelvix.Mineral(QUARTZ.bulk_modulus, QUARTZ.shear_modulus, density)
    with pytest.warns(zelvix.ZelvixWarning, match="1 sample.* not finite, first at sample 3"):
        fit = invert(
            mineral, BRINE, porosity, CRACKS, frequency=1e4, check=False,
            unknowns={"pores.fractions[1]": (0.0, 0.05)}, **measured, vp_error=30.0, vsv_error=20.0,
        )  # fmt: skip
    good = np.array([0, 1, 2, 5])
    np.testing.assert_allclose(fit.estimates["pores.fractions[1]"][good], crack[good], rtol=1e-8)
    assert list(fit.dof) == [1, 0, 1, 1, 1, 1]
    assert list(fit.flags) == [0, 0, 0, FitFlag.NOT_CONVERGED, FitFlag.AT_BOUND | FitFlag.POOR_FIT, 0]
    assert np.isnan(fit.estimates["pores.fractions[1]"][3]) and np.isnan(fit.misfit[3])
    assert fit.iterations[3] == 0 and np.isnan(fit.fitted.vp[3])
    one = invert(
        QUARTZ, BRINE, porosity[1], CRACKS, frequency=1e4, unknowns={"pores.fractions[1]": (0.0, 0.05)},
        vp=measured["vp"][1], vp_error=30.0,
    )  # fmt: skip
    assert one.errors["pores.fractions[1]"] == pytest.approx(fit.errors["pores.fractions[1]"][1], rel=1e-12)


def test_model_warnings_at_the_estimates_are_raised():
    # Thin cracks past the dilute range at the solution (porosity 0.5, aspect ratio 0.01).
    pores = zelvix.Pores(aspect_ratios=[0.9, 0.01], fractions=[0.9, 0.1])
    with pytest.warns(zelvix.ZelvixWarning, match="capped"):
        r = model(QUARTZ, BRINE, 0.5, pores, frequency=1e4)
    with pytest.warns(zelvix.ZelvixWarning, match="capped") as caught:
        invert(
            QUARTZ, BRINE, 0.5, CRACKS, frequency=1e4, unknowns={"pores.fractions[1]": (0.05, 0.2)},
            vp=r.vp, vsv=r.vsv, vp_error=30.0, vsv_error=20.0,
        )  # fmt: skip
    assert len(caught) == 1 and caught[0].filename == __file__


GOOD = {"vp": 5000.0, "vp_error": 30.0}


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        ({"unknowns": {"pores.fractions[5]": (0, 0.1)}}, ValueError, "has 2 families"),
        ({"unknowns": {"frequency": (1, 10)}}, ValueError, "'frequency' cannot be fitted"),
        ({"unknowns": {}}, ValueError, "non-empty mapping"),
        ({"unknowns": {"connected": (0.5, 0.5)}}, ValueError, "low 0.5 must be below high 0.5"),
        ({"unknowns": {"connected": (0.0, np.inf)}}, ValueError, "high bound must be finite"),
        ({"unknowns": {"porosity": (0.0, 1.0)}}, ValueError, "high bound 1.0 is outside the input's range"),
        ({"unknowns": {"pores.aspect_ratios[1]": (0.0, 0.1)}}, ValueError, "low bound 0.0 is outside"),
        (
            {"unknowns": {"pores.fractions[1]": (0.0, 1.5)}},
            ValueError,
            "high bound 1.5 is outside the input's range: must be in [0, 1]",
        ),
        ({"unknowns": {"connected": 0.5}}, ValueError, "must be a pair (low, high)"),
        (
            {"unknowns": {"connected": (0.0, 1.0)}, "start": {"connected": 2.0}},
            ValueError,
            "start['connected'] = 2.0 is not within its bounds [0.0, 1.0]",
        ),
        ({"start": {"porosity": 0.2}}, ValueError, "start['porosity']: not one of the unknowns"),
        ({"vp": None, "vp_error": None}, ValueError, "nothing to fit"),
        ({"vp_error": None}, ValueError, "vp needs its uncertainty vp_error"),
        ({"vsv_error": 20.0}, ValueError, "vsv_error is given without vsv"),
        ({"vp": [5000.0, -1.0]}, ValueError, "vp[1] = -1.0 must be > 0 (m/s)"),
        ({"vp_error": [30.0, 0.0]}, ValueError, "vp_error[1] = 0.0 must be finite and > 0"),
        ({"porosity": 1.2}, ValueError, "porosity = 1.2 must be in [0, 1)"),
        ({"vp": np.ones(3) * 5000, "porosity": np.full(2, 0.2)}, ValueError, "vp of shape (3,) does not broadcast"),
        ({"max_iterations": -1}, ValueError, "max_iterations"),
        ({"fit_probability": 0.0}, ValueError, "fit_probability"),
        ({"pores": "cracks"}, TypeError, "pores must be a zelvix.Pores"),
        (
            {"pores": THREE, "unknowns": {"pores.fractions[0]": (0, 0.5), "pores.fractions[1]": (0, 0.6)}},
            ValueError,
            "high bounds of the fitted fractions sum to 1.1",
        ),
        (
            {"pores": zelvix.Pores([0.9, 0.01], [0.0, 1.0])},
            ValueError,
            "the families whose fraction is not fitted hold none of the porosity",
        ),
    ],
)
def test_bad_arguments_are_named(arguments, error, message):
    call = {"porosity": 0.2, "pores": CRACKS, "unknowns": {"pores.fractions[1]": (0.0, 0.05)}, **GOOD, **arguments}
    porosity, pores = call.pop("porosity"), call.pop("pores")
    with pytest.raises(error) as raised:
        invert(QUARTZ, BRINE, porosity, pores, frequency=1e4, **call)
    assert message in str(raised.value)


def test_chi_square_limit_holds_for_many_degrees_of_freedom():
    # Against the Wilson-Hilferty cube-root normal approximation, good to 1e-3 at these sizes:
    # x = dof (1 - 2/(9 dof) + z sqrt(2/(9 dof)))^3 with z = 4.753424 for a tail of 1e-6.
    from zelvix._invert import chi2_limit

    for dof in (500, 1400, 5000):
        c = 2.0 / (9.0 * dof)
        assert chi2_limit(dof, 1e-6) == pytest.approx(dof * (1.0 - c + 4.753424 * c**0.5) ** 3, rel=1e-3)


def test_an_unknowns_own_input_is_a_placeholder(rng):
    # The porosity is fitted: what the call gives for it is not used, NaN included.
    porosity, measured = synthetic(rng, 3, CRACKS)
    fits = [
        invert(
            QUARTZ,
            BRINE,
            given,
            CRACKS,
            frequency=1e4,
            unknowns={"porosity": (0.05, 0.35)},
            **measured,
            vp_error=30.0,
            vsv_error=20.0,
        )
        for given in (porosity, np.nan)
    ]
    np.testing.assert_array_equal(fits[0].estimates["porosity"], fits[1].estimates["porosity"])
    np.testing.assert_allclose(fits[0].estimates["porosity"], porosity, rtol=1e-8)


def test_unknowns_that_trade_off_converge_where_least_squares_does(rng):
    # The crack fraction and the porosity both soften the rock: fitted together to vp and vsv
    # they lie along a long curved valley of chi-square.  Wherever the reference optimiser
    # (trust region reflective, finite differences, from the same start) converges, the fit
    # converges too, and a fit reported good has a chi-square no larger than the reference's.
    optimize = pytest.importorskip("scipy.optimize")
    n = 40
    porosity, crack, connected = rng.uniform(0.1, 0.3, n), rng.uniform(0.002, 0.04, n), rng.uniform(0.0, 1.0, n)
    _, measured = synthetic(
        rng, n, CRACKS, fractions=rescaled(CRACKS.fractions, 1, crack), porosity=porosity, connected=connected
    )
    vp = measured["vp"] + rng.normal(0.0, 30.0, n)
    vsv = measured["vsv"] + rng.normal(0.0, 20.0, n)
    unknowns = {"pores.fractions[1]": (0.0, 0.05), "porosity": (0.0, 0.4)}
    fit = invert(
        QUARTZ, BRINE, 0.2, CRACKS, frequency=1e4, connected=connected, unknowns=unknowns,
        vp=vp, vp_error=30.0, vsv=vsv, vsv_error=20.0,
    )  # fmt: skip

    low, high = np.array([0.0, 0.0]), np.array([0.05, 0.4])
    reference, reached = np.empty(n), np.empty(n, dtype=bool)
    for i in range(n):

        def residuals(x, i=i):
            pores = zelvix.Pores(CRACKS.aspect_ratios, [1.0 - x[0], x[0]])
            r = model(
                QUARTZ, BRINE, x[1], pores, frequency=1e4, connected=connected[i], outputs=("vp", "vsv"), threads=1
            )
            return np.array([(r.vp - vp[i]) / 30.0, (r.vsv - vsv[i]) / 20.0])

        found = optimize.least_squares(residuals, 0.5 * (low + high), bounds=(low, high), method="trf")
        reference[i], reached[i] = 2.0 * found.cost, found.status > 0

    assert reached.sum() >= n - 2
    assert np.all(fit.converged[reached]), np.flatnonzero(reached & ~fit.converged)
    good = reached & fit.ok
    assert good.sum() >= 5
    excess = fit.misfit[good] - reference[good]
    assert np.all(excess <= 1e-12 * reference[good] + 1e-20), excess.max()


SLOW = "no rock is that slow; a slowness or km/s? (304800 / slowness in us/ft, or 1000 * km/s, gives m/s)"
FAST = "no rock is that fast; given in ft/s? (multiply by 0.3048)"


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ({"vp": 4.5}, f"vp = 4.5 is below 300 m/s: {SLOW}"),
        # A slowness log in us/ft with a gap: the NaN is a sample not measured, not a value.
        (
            {"vp": [5000.0, np.nan, 61.0, 66.0]},
            f"2 sample(s) have vp below 300 m/s, first at sample 2, where it is 61.0: {SLOW}",
        ),
        (
            {"vp": [5000.0, 16404.0]},
            f"1 sample(s) have vp above 15000 m/s, first at sample 1, where it is 16404.0: {FAST}",
        ),
        (
            {"vp": [[5000.0, 5100.0], [5000.0, 5.1]], "frequency": [1e4, 1e6], "measurement_axis": True},
            f"1 measurement(s) have vp below 300 m/s, first at sample 1, measurement 1, where it is 5.1: {SLOW}",
        ),
        (
            {"unknowns": {"pores.fractions[1]": (0.0, 0.05), "permeability": (0.0, 500.0)}},
            (
                "unknowns['permeability'] high = 500.0 is above 1e-9 m²: no rock is that permeable; "
                "given in mD? (multiply by zelvix.units.mD)"
            ),
        ),
        (
            {"mineral": zelvix.Mineral(37.0, 44e9, 2650.0)},
            (
                "mineral.bulk_modulus = 37.0 is below 1e6 Pa: no mineral is that soft; "
                "given in GPa? (multiply by zelvix.units.GPa)"
            ),
        ),
    ],
    ids=["km/s", "slowness", "ft/s", "measurement axis", "bound in mD", "modulus in GPa"],
)
def test_measurements_and_inputs_in_another_unit_are_named(arguments, message):
    mineral = arguments.get("mineral", QUARTZ)
    call = {"unknowns": {"pores.fractions[1]": (0.0, 0.05)}, "frequency": 1e4, **GOOD}
    call |= {name: value for name, value in arguments.items() if name != "mineral"}
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        invert(mineral, BRINE, 0.2, CRACKS, **call)
    # First, before what the model makes of it at the estimates, and only once.
    assert str(caught[0].message) == message and caught[0].filename == __file__
    assert not any(" is that " in str(w.message) for w in caught[1:])
    with warnings.catch_warnings(record=True) as unchecked:
        warnings.simplefilter("always")
        invert(mineral, BRINE, 0.2, CRACKS, check=False, **call)
    assert not any(" is that " in str(w.message) for w in unchecked)

"""Exact derivatives against Richardson-extrapolated finite differences of the model itself.

Differences of double-precision evaluations at steps h, h/2, h/4, extrapolated twice, reach
about 1e-10 relative on well-conditioned samples; the derivatives must agree to 1e-7.  At the
edge of a range (a share of 0 or 1, a sphere) the derivative is the one from inside, and the
differences are one-sided there."""

import numpy as np
import pytest

import zelvix
from zelvix.units import GPa, cP, mD

FIELDS = ("vp", "vsv", "vsh", "density", "epsilon", "delta", "gamma", "inv_q_p", "inv_q_sv", "inv_q_sh")
SCALARS = (
    "porosity",
    "connected",
    "aligned",
    "frequency",
    "angle",
    "mineral.bulk_modulus",
    "mineral.shear_modulus",
    "mineral.density",
    "fluid.bulk_modulus",
    "fluid.density",
    "fluid.viscosity",
    "permeability",
)

CASES = {
    # id: (pores, inputs); the shares cover mixed and pure modes of both.
    "mixed shares, scenario 3": (
        zelvix.scenario(3),
        {
            "porosity": 0.15,
            "permeability": 300 * mD,
            "connected": 0.5,
            "aligned": 0.25,
            "frequency": 2e5,
            "angle": 30.0,
        },
    ),
    "near-spherical pores": (
        zelvix.Pores([1.0, 0.999, 0.05], [0.6, 0.3, 0.1]),
        {"porosity": 0.2, "permeability": 300 * mD, "connected": 0.7, "aligned": 0.4, "frequency": 5e4, "angle": 60.0},
    ),
    "everything connected and aligned, scenario 4": (
        zelvix.scenario(4),
        {"porosity": 0.12, "permeability": 300 * mD, "connected": 1.0, "aligned": 1.0, "frequency": 1e4, "angle": 45.0},
    ),
    "nothing connected or aligned, scenario 2": (
        zelvix.scenario(2),
        {
            "porosity": 0.18,
            "permeability": 300 * mD,
            "connected": 0.0,
            "aligned": 0.0,
            "frequency": 50.0,
            "angle": 20.0,
        },
    ),
}

MINERAL = {"bulk_modulus": 37 * GPa, "shear_modulus": 44 * GPa, "density": 2650.0}
FLUID = {"bulk_modulus": 2.6 * GPa, "density": 1030.0, "viscosity": 1 * cP}


def evaluate(inputs, pores, mineral=MINERAL, fluid=FLUID):
    return zelvix.model(
        zelvix.Mineral(**mineral),
        zelvix.Fluid(**fluid),
        inputs["porosity"],
        pores,
        permeability=inputs["permeability"],
        frequency=inputs["frequency"],
        connected=inputs["connected"],
        aligned=inputs["aligned"],
        angle=inputs["angle"],
        check=False,
    )


def values_of(result):
    """Every scalar field, and C33 and C13 of the stiffness (real and imaginary parts)."""
    c = result.stiffness
    return np.array(
        [*(float(getattr(result, f)) for f in FIELDS), c[2, 2].real, c[2, 2].imag, c[0, 2].real, c[0, 2].imag]
    )


def scales_of(result):
    """The size of each value's rounding error: the value itself for velocities and density,
    1 for the dimensionless fields (differences and ratios of moduli), the modulus for both
    parts of a stiffness entry."""
    c = result.stiffness
    dimensional = [abs(float(getattr(result, f))) for f in FIELDS[:4]]
    return np.array(
        [
            *dimensional,
            *[max(abs(float(getattr(result, f))), 1.0) for f in FIELDS[4:]],
            *[abs(c[2, 2])] * 2,
            *[abs(c[0, 2])] * 2,
        ]
    )


def richardson(function, x0, h, side):
    """The derivative of function at x0 from differences at h, h/2, h/4, extrapolated twice:
    central (side 0; errors of order h^2, h^4) or one-sided (side +1 forward, -1 backward;
    errors of order h, h^2)."""
    steps = (h, h / 2, h / 4)
    if side == 0:
        d = [(function(x0 + s) - function(x0 - s)) / (2 * s) for s in steps]
        orders = (2, 4)
    else:
        f0 = function(x0)
        d = [(function(x0 + side * s) - f0) / (side * s) for s in steps]
        orders = (1, 2)
    for order in orders:
        factor = 2.0**order
        d = [(factor * d[k + 1] - d[k]) / (factor - 1) for k in range(len(d) - 1)]
    return d[0]


def side_of(x, low, high):
    """One-sided differences at the edge of [low, high], from inside."""
    return +1 if x == low else -1 if x == high else 0


def assert_agree(derivative, reference, scale, h, context):
    # A derivative that vanishes (density against a share, say) is held to the rounding noise of
    # the differences instead: a few hundred ulps of the value's scale over the step.
    noise = 1e-13 * scale / h
    np.testing.assert_array_less(np.abs(derivative - reference), np.maximum(1e-7 * np.abs(reference), noise), context)


@pytest.mark.parametrize("case", CASES)
def test_derivatives_with_respect_to_every_input(case):
    pores, inputs = CASES[case]
    r = zelvix.model(
        zelvix.Mineral(**MINERAL),
        zelvix.Fluid(**FLUID),
        inputs["porosity"],
        pores,
        permeability=inputs["permeability"],
        frequency=inputs["frequency"],
        connected=inputs["connected"],
        aligned=inputs["aligned"],
        angle=inputs["angle"],
        derivatives=[*SCALARS, "pores.fractions", "pores.aspect_ratios"],
    )
    value = scales_of(r)
    for name in SCALARS:
        if name == "connected" and inputs["connected"] == 0.0:
            # At no connected pores the flow term's coupling is Kf over the Darcy term alone,
            # which the connected pores outweigh from a share of about 1e-5 on: the derivative
            # there is the limit of the difference quotients as the step falls below that.
            # The real fields here; the loss in the test below, where the layer is wider.
            step = 1e-8
            quotient = (values_of(evaluate({**inputs, name: step}, pores)) - values_of(evaluate(inputs, pores))) / step
            got = values_of(r.derivatives[name])
            noise = 1e-13 * value / step
            np.testing.assert_array_less(
                np.abs(got - quotient)[:7], np.maximum(1e-5 * np.abs(quotient), noise)[:7], err_msg=case
            )
            continue
        record, _, field = name.partition(".")
        if field:
            base = dict(MINERAL if record == "mineral" else FLUID)
            x0 = base[field]

            def function(x, record=record, field=field, base=base):
                changed = {**base, field: x}
                if record == "mineral":
                    return values_of(evaluate(inputs, pores, mineral=changed))
                return values_of(evaluate(inputs, pores, fluid=changed))
        else:
            x0 = inputs[name]

            def function(x, name=name):
                return values_of(evaluate({**inputs, name: x}, pores))

        side = side_of(x0, 0.0, 1.0) if name in ("connected", "aligned") else 0
        h = 1e-3 * (abs(x0) if x0 else 1.0)
        assert_agree(values_of(r.derivatives[name]), richardson(function, x0, h, side), value, h, f"{case}: {name}")

    for name, numbers in (("pores.fractions", pores.fractions), ("pores.aspect_ratios", pores.aspect_ratios)):
        for j, x0 in enumerate(numbers):

            def function(x, name=name, j=j):
                aspect, fractions = np.array(pores.aspect_ratios), np.array(pores.fractions)
                (fractions if name == "pores.fractions" else aspect)[j] = x
                return values_of(evaluate(inputs, zelvix.Pores(aspect, fractions)))

            # A sphere's aspect ratio can only fall: the derivative from below.
            side = -1 if (name == "pores.aspect_ratios" and x0 == 1.0) else 0
            h = 1e-3 * x0 if x0 < 0.99 else 1e-5
            derivative = r.derivatives[name]
            got = np.array([*(getattr(derivative, f)[j] for f in FIELDS), *_stiffness_entries(derivative.stiffness[j])])
            assert_agree(got, richardson(function, x0, h, side), value, h, f"{case}: {name}[{j}]")


def _stiffness_entries(c):
    return [c[2, 2].real, c[2, 2].imag, c[0, 2].real, c[0, 2].imag]


def test_derivatives_broadcast_and_keep_the_values():
    # Samples with their own porosity and frequency: every derivative has the sample shape (a
    # family axis for the families' numbers), and the values are those of a call without them.
    porosity = np.array([[0.1], [0.2]])
    frequency = np.array([10.0, 1e4, 1e6])
    kwargs = {"permeability": 300 * mD, "frequency": frequency, "connected": 0.6, "aligned": 0.3, "angle": 40.0}
    args = (zelvix.Mineral(**MINERAL), zelvix.Fluid(**FLUID), porosity, zelvix.scenario(3))
    plain = zelvix.model(*args, **kwargs)
    r = zelvix.model(
        *args, **kwargs, derivatives=["porosity", "pores.fractions", "pores.aspect_ratios", "pores.aspect_ratios[2]"]
    )
    assert plain.derivatives is None
    for field in (*FIELDS, "stiffness"):
        np.testing.assert_array_equal(getattr(r, field), getattr(plain, field))
    assert r.derivatives["porosity"].vp.shape == (2, 3)
    assert r.derivatives["pores.fractions"].vp.shape == (2, 3, 3)
    assert r.derivatives["pores.fractions"].stiffness.shape == (2, 3, 3, 6, 6)
    # One family alone: the same numbers without the family axis.
    for field in (*FIELDS, "stiffness"):
        single, every = r.derivatives["pores.aspect_ratios[2]"], r.derivatives["pores.aspect_ratios"]
        np.testing.assert_array_equal(getattr(single, field), getattr(every, field)[:, :, 2])
    # Each element is its sample's own derivative.
    alone = zelvix.model(
        zelvix.Mineral(**MINERAL),
        zelvix.Fluid(**FLUID),
        0.2,
        zelvix.scenario(3),
        permeability=300 * mD,
        frequency=1e4,
        connected=0.6,
        aligned=0.3,
        angle=40.0,
        derivatives=["porosity", "pores.fractions"],
    )
    assert r.derivatives["porosity"].vp[1, 1] == alone.derivatives["porosity"].vp
    np.testing.assert_array_equal(r.derivatives["pores.fractions"].vp[1, 1], alone.derivatives["pores.fractions"].vp)


@pytest.mark.parametrize(
    ("name", "message"),
    [("porosity_typo", "unknown derivative 'porosity_typo'"), ("pores.fractions[2]", "has 2 families")],
)
def test_derivatives_refuse_unknown_names(name, message):
    with pytest.raises(ValueError, match=message):
        zelvix.model(
            zelvix.Mineral(**MINERAL),
            zelvix.Fluid(**FLUID),
            0.2,
            zelvix.scenario(1),
            frequency=1.0,
            derivatives=[name],
        )


def test_derivative_by_the_connected_share_at_zero_is_the_limit_from_inside():
    # A mobile fluid at 100 kHz: the flow term's boundary layer at a connected share of 0 is wide
    # enough for difference quotients at a step of 1e-9 to reach the limit in every field, the
    # loss included (whose imaginary parts are exactly 0 at the point while their derivatives
    # are not).
    brine = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
    pores = zelvix.Pores([0.9, 0.01], [0.99, 0.01])
    quartz = zelvix.Mineral(**MINERAL)

    def at(share, **kwargs):
        return zelvix.model(quartz, brine, 0.2, pores, permeability=500 * mD, frequency=1e5, connected=share, **kwargs)

    r = at(0.0, derivatives=["connected"])
    step = 1e-9
    quotient = (values_of(at(step)) - values_of(r)) / step
    noise = 1e-13 * scales_of(r) / step
    # The quotients themselves still carry the layer's curvature, about 1e-5 at this step.
    got = values_of(r.derivatives["connected"])
    np.testing.assert_array_less(np.abs(got - quotient), np.maximum(1e-4 * np.abs(quotient), noise))


@pytest.mark.parametrize(
    ("share", "permeability"),
    [(0.0, 0.0), (1.0, 0.0), (1.0, 500 * mD)],
    ids=["0, impermeable", "1, impermeable", "1, 500 mD"],
)
def test_connected_share_on_its_edge_is_differentiated_from_inside(share, permeability):
    # Without a Darcy term the coupling at a share of 0 is the ratio of two sums that both
    # vanish with the connected concentrations; the derivative from inside is that of its limit.
    # (At 0 with a mobile fluid: the test above.)  Every field against one-sided differences.
    fluid = {**FLUID, "viscosity": 0.5 * cP}
    pores = zelvix.Pores([0.9, 0.01], [0.99, 0.01])
    inputs = {"porosity": 0.2, "permeability": permeability, "connected": share, "aligned": 0.3, "frequency": 1e5}
    inputs["angle"] = 40.0
    r = zelvix.model(
        zelvix.Mineral(**MINERAL),
        zelvix.Fluid(**fluid),
        inputs["porosity"],
        pores,
        permeability=permeability,
        frequency=inputs["frequency"],
        connected=share,
        aligned=inputs["aligned"],
        angle=inputs["angle"],
        derivatives=["connected"],
    )
    got = values_of(r.derivatives["connected"])
    assert np.all(np.isfinite(got))

    def function(x):
        return values_of(evaluate({**inputs, "connected": x}, pores, fluid=fluid))

    h = 1e-3
    assert_agree(
        got, richardson(function, share, h, side_of(share, 0.0, 1.0)), scales_of(r), h, f"{share}, {permeability}"
    )


def test_descriptions_too_long_for_the_batches_have_no_derivatives():
    # 513 families run sample by sample, where no derivative is computed: refused, not NaN.
    m = 513
    pores = zelvix.Pores(np.linspace(0.05, 0.9, m), np.full(m, 1.0 / m))
    args = (zelvix.Mineral(**MINERAL), zelvix.Fluid(**FLUID), 0.2, pores)
    with pytest.raises(ValueError, match="at most 512 pore families, got 513"):
        zelvix.model(*args, frequency=1e3, derivatives=["porosity"])
    assert np.isfinite(zelvix.model(*args, frequency=1e3).vp)

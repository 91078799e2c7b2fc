"""Both functions of the compiled module against the plain Python implementation of the same
rock-physics model in reference_model.py, over realistic rocks: four minerals, three pore
fluids, porosity 0.01 to 0.3, every built-in scenario, connected and aligned shares of none,
part and all of the pores, frequencies from 0.01 Hz to 1 GHz and angles 0, 30 and 90 degrees.

Both sides evaluate the same formulas in double precision, but with sums and complex
quotients in other orders, so they agree to rounding amplified by the conditioning of the
effective-medium inversion; 1e-10 relative leaves room for that while catching any
difference of formula.  A NaN on one side must be a NaN on the other (aligned flat cracks at
high porosity make the medium unstable, and several rows of the table show it)."""

import itertools

import numpy as np
import pytest

from conftest import run_custom, run_scenario
from reference_model import reference_custom, reference_scenario

RTOL = 1e-10

MINERALS = {  # bulk modulus Pa, shear modulus Pa, density kg/m^3
    "quartz": (37e9, 44e9, 2650.0),
    "calcite": (70.8e9, 30.3e9, 2710.0),
    "dolomite": (95e9, 45e9, 2870.0),
    "clay": (21e9, 7e9, 2580.0),
}
FLUIDS = {  # bulk modulus Pa, density kg/m^3
    "brine": (2.25e9, 1030.0),
    "oil": (1.2e9, 800.0),
    "gas": (0.1e9, 200.0),
}
# mineral, fluid, permeability (mD), viscosity, porosity.  Twelve rows: more than one batch
# of samples that share a pore description, and a remainder.
ROCKS = [
    ("quartz", "brine", 100.0, 1.0, 0.2),
    ("calcite", "oil", 10.0, 0.5, 0.05),
    ("dolomite", "gas", 1000.0, 0.1, 0.3),
    ("clay", "brine", 1.0, 2.0, 0.01),
    ("quartz", "gas", 300.0, 0.2, 0.15),
    ("calcite", "brine", 1000.0, 1.5, 0.25),
    ("dolomite", "oil", 3.0, 0.8, 0.1),
    ("clay", "oil", 50.0, 0.3, 0.3),
    ("quartz", "oil", 1.0, 2.0, 0.3),
    ("calcite", "gas", 20.0, 0.1, 0.02),
    ("dolomite", "brine", 500.0, 1.0, 0.12),
    ("clay", "gas", 1000.0, 0.1, 0.08),
]
MINERAL = np.array([MINERALS[m] for m, *_ in ROCKS])
FLUID = np.array([FLUIDS[f] + (perm, visc) for _, f, perm, visc, _ in ROCKS])
PHI = np.array([phi for *_, phi in ROCKS])
N = len(ROCKS)

FREQUENCIES = (1e-2, 50.0, 1e6, 1e9)
ANGLES = (0.0, 30.0, 90.0)
CONNECTED = (0.0, 0.5, 1.0)
ALIGNED = (0.0, 0.25, 1.0)

# Custom pore descriptions (aspect ratios, fractions): pores very close to spheres, where the
# oblate closed forms cancel badly; an exact sphere with cracks; one flat family whose
# concentration is capped at the higher porosities; and no pores at all.
PORE_LISTS = {
    "near-sphere": ([0.99, 0.1], [0.7, 0.3]),
    "almost-sphere": ([1 - 1e-9, 0.9995, 0.3], [0.4, 0.3, 0.3]),
    "sphere-cracks": ([1.0, 0.05, 0.002], [0.6, 0.38, 0.02]),
    "flat-capped": ([0.01], [1.0]),
    "empty": ([], []),
}


def assert_agrees(got, want, what):
    """vp, vsh and density to RTOL; vsv through its square, to RTOL of vp squared.

    vsv^2 is the difference of two terms of the size of vp^2, so its rounding error is a
    fraction of vp^2, not of vsv^2; where the effective medium nearly loses its stability
    (vp of thousands of km/s next to a vsv of hundreds of m/s) the last bits of those terms
    move vsv by 1e-9 of itself in either implementation."""
    np.testing.assert_array_equal(np.isnan(got), np.isnan(want), err_msg=f"NaN pattern, {what}")
    cols = [0, 2, 3]
    np.testing.assert_allclose(got[:, cols], want[:, cols], rtol=RTOL, atol=0, err_msg=f"vp, vsh, density, {what}")
    finite = np.isfinite(want[:, 1])
    np.testing.assert_array_equal(got[~finite, 1], want[~finite, 1], err_msg=f"vsv, {what}")
    vp2, vsv2_got, vsv2_want = want[finite, 0] ** 2, got[finite, 1] ** 2, want[finite, 1] ** 2
    assert np.all(np.abs(vsv2_got - vsv2_want) <= RTOL * vp2), (what, got[:, 1], want[:, 1])


def concatenated(names):
    """alphas, fractions and sizes of the named pore lists, one after the other."""
    lists = [PORE_LISTS[name] for name in names]
    alphas = [a for al, _ in lists for a in al]
    fractions = [f for _, fr in lists for f in fr]
    return alphas, fractions, [len(al) for al, _ in lists]


@pytest.mark.parametrize("ani", ALIGNED)
@pytest.mark.parametrize("con", CONNECTED)
@pytest.mark.parametrize("scenario", (1, 2, 3, 4))
def test_scenarios_agree_with_reference(scenario, con, ani):
    for frequency, angle in itertools.product(FREQUENCIES, ANGLES):
        got = run_scenario(MINERAL, FLUID, PHI, scenario, frequency, angle, con, ani)
        want = reference_scenario(MINERAL, FLUID, PHI, scenario, frequency, angle, con, ani)
        assert_agrees(got, want, f"scenario {scenario}, con {con}, ani {ani}, f {frequency} Hz, angle {angle}")


def test_reference_table_holds_unstable_rows():
    # The NaN comparison above is not vacuous: aligned flat cracks at porosity 0.3 give a
    # negative axial modulus in both implementations.
    want = reference_scenario(MINERAL, FLUID, PHI, 2, 50.0, 30.0, 0.0, 1.0)
    assert np.isnan(want[:, 0]).any() and np.isfinite(want).any()


@pytest.mark.parametrize("ani", ALIGNED)
@pytest.mark.parametrize("con", CONNECTED)
@pytest.mark.parametrize("name", PORE_LISTS)
def test_one_custom_description_agrees_with_reference(name, con, ani):
    alphas, fractions, sizes = concatenated([name])
    for frequency, angle in ((1e-2, 0.0), (50.0, 30.0), (1e9, 90.0)):
        got = run_custom(MINERAL, FLUID, PHI, alphas, fractions, sizes, con, ani, frequency, angle)
        want = reference_custom(MINERAL, FLUID, PHI, alphas, fractions, sizes, con, ani, frequency, angle)
        assert_agrees(got, want, f"{name}, con {con}, ani {ani}, f {frequency} Hz, angle {angle}")


# One list per sample, with runs of the same list and lists of different lengths.
PER_SAMPLE_LISTS = ["near-sphere"] * 3 + ["sphere-cracks"] * 2 + ["empty", "flat-capped"] \
    + ["almost-sphere"] * 4 + ["near-sphere"]


@pytest.mark.parametrize("ani", ALIGNED)
@pytest.mark.parametrize("con", CONNECTED)
def test_a_list_per_sample_agrees_with_reference(con, ani):
    alphas, fractions, sizes = concatenated(PER_SAMPLE_LISTS)
    for frequency, angle in ((1e-2, 90.0), (1e6, 30.0)):
        got = run_custom(MINERAL, FLUID, PHI, alphas, fractions, sizes, con, ani, frequency, angle)
        want = reference_custom(MINERAL, FLUID, PHI, alphas, fractions, sizes, con, ani, frequency, angle)
        assert_agrees(got, want, f"con {con}, ani {ani}, f {frequency} Hz, angle {angle}")


@pytest.mark.parametrize("frequency, angle", [(f, a) for f in FREQUENCIES for a in (0.0, 30.0)])
def test_a_list_and_shares_per_sample_agree_with_reference(frequency, angle):
    # Runs of identical (list, shares) pairs, then every share pair in turn, so that the
    # list lengths double and halve from one sample to the next.
    pairs = list(itertools.product(CONNECTED, ALIGNED))
    con = [0.5] * 3 + [c for c, _ in pairs]
    ani = [0.25] * 3 + [a for _, a in pairs]
    assert len(con) == N
    alphas, fractions, sizes = concatenated(PER_SAMPLE_LISTS)
    got = run_custom(MINERAL, FLUID, PHI, alphas, fractions, sizes, con, ani, frequency, angle)
    want = reference_custom(MINERAL, FLUID, PHI, alphas, fractions, sizes, con, ani, frequency, angle)
    assert_agrees(got, want, f"f {frequency} Hz, angle {angle}")


@pytest.mark.parametrize("ani", ALIGNED)
@pytest.mark.parametrize("con", CONNECTED)
def test_invalid_inputs_give_the_same_nan_and_infinities(con, ani):
    # Rows with a negative shear modulus, an infinite mineral modulus, a NaN porosity or fluid
    # modulus, zero porosity and zero permeability among ordinary ones; and a prolate family
    # (aspect ratio 2), whose Green's tensor is zero: fine as an isolated pore, NaN once
    # connected.
    mineral, fluid, phi = MINERAL.copy(), FLUID.copy(), PHI.copy()
    mineral[2, 1] = -1e9
    mineral[6, 0] = np.inf
    phi[4] = np.nan
    phi[5] = 0.0
    fluid[7, 0] = np.nan
    fluid[8, 2] = 0.0
    for alphas, fractions in (([0.9, 0.1], [0.9, 0.1]), ([2.0, 0.1], [0.5, 0.5])):
        got = run_custom(mineral, fluid, phi, alphas, fractions, [2], con, ani, 50.0, 30.0)
        want = reference_custom(mineral, fluid, phi, alphas, fractions, [2], con, ani, 50.0, 30.0)
        assert_agrees(got, want, f"aspect ratios {alphas}, con {con}, ani {ani}")
        assert np.isnan(got[2, :3]).all()
        # The prolate family: an empty Green's tensor is a singular dry tensor once connected.
        assert np.isnan(got[:, :3]).all() if alphas[0] == 2.0 and con != 0.0 else np.isfinite(got[0]).all()

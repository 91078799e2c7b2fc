"""zelvix_porosity: scenario selection, the per-sample loop and what it writes where."""

import numpy as np
import pytest

import _zelvix
from conftest import UNTOUCHED, make_samples, run_custom, run_scenario
from reference_model import SCENARIO_TABLE

# The built-in pore descriptions, (aspect ratios, fractions) of scenarios 1 to 4, as the
# reference model holds them.
SCENARIOS = {k: SCENARIO_TABLE[k - 1] for k in (1, 2, 3, 4)}
SHARES = [(0.0, 0.0), (0.5, 0.25), (1.0, 1.0), (0.3, 0.0), (0.0, 1.0)]


@pytest.mark.parametrize("con, ani", SHARES, ids=lambda v: str(v))
@pytest.mark.parametrize("scenario", SCENARIOS)
def test_scenario_uses_its_built_in_pore_description(scenario, con, ani):
    # The same families given by hand to the custom driver give bit-identical rows.
    mineral, fluid, phi = make_samples(4, seed=scenario)
    alphas, fractions = SCENARIOS[scenario]
    expected = run_custom(mineral, fluid, phi, alphas, fractions, [len(alphas)], con, ani)
    np.testing.assert_array_equal(run_scenario(mineral, fluid, phi, scenario=scenario, con=con, ani=ani), expected)


@pytest.mark.parametrize("in_scenario", [0, -7, 5, 1000, -2**31, 2**31 - 1])
def test_numbers_outside_two_to_four_select_scenario_one(in_scenario):
    mineral, fluid, phi = make_samples(3)
    np.testing.assert_array_equal(run_scenario(mineral, fluid, phi, scenario=in_scenario),
                                  run_scenario(mineral, fluid, phi, scenario=1))


def test_scenarios_one_to_four_differ():
    mineral, fluid, phi = make_samples(3)
    rows = [run_scenario(mineral, fluid, phi, scenario=s)[:, :3] for s in (1, 2, 3, 4)]
    for a in range(4):
        for b in range(a + 1, 4):
            assert np.all(rows[a] != rows[b]), (a + 1, b + 1)


def test_zero_samples_write_nothing_even_with_zero_frequency():
    out = np.full(8, UNTOUCHED)
    empty = np.empty(0)
    assert _zelvix.zelvix_porosity(out, 0, empty, empty, empty, 3, 0.0, 30.0, 0.5, 0.25) == 0
    np.testing.assert_array_equal(out, UNTOUCHED)


@pytest.mark.parametrize("frequency", [0.0, -0.0, -1.0, -np.inf])
@pytest.mark.parametrize("con", [0.0, 0.5, 1.0])
def test_frequency_must_be_positive(frequency, con):
    mineral, fluid, phi = make_samples(2)
    out = np.full((2, 4), UNTOUCHED)
    with pytest.raises(RuntimeError, match="^Zelvix frequency must be positive$"):
        _zelvix.zelvix_porosity(out, 2, mineral, fluid, phi, 3, frequency, 30.0, con, 0.25)
    np.testing.assert_array_equal(out, UNTOUCHED)


def test_nan_frequency_passes_the_check_and_is_unused_without_connected_pores():
    mineral, fluid, phi = make_samples(2)
    np.testing.assert_array_equal(run_scenario(mineral, fluid, phi, frequency=np.nan, con=0.0),
                                  run_scenario(mineral, fluid, phi, frequency=50.0, con=0.0))


def test_values_past_the_last_row_are_untouched():
    mineral, fluid, phi = make_samples(3)
    out = np.full(4 * 3 + 5, UNTOUCHED)
    assert _zelvix.zelvix_porosity(out, 3, mineral, fluid, phi, 3, 50.0, 30.0, 0.5, 0.25) == 0
    np.testing.assert_array_equal(out[:12], run_scenario(mineral, fluid, phi).ravel())
    np.testing.assert_array_equal(out[12:], UNTOUCHED)


def test_fewer_samples_than_the_arrays_hold_reads_only_the_first_ones():
    mineral, fluid, phi = make_samples(5)
    out = np.full((5, 4), UNTOUCHED)
    assert _zelvix.zelvix_porosity(out, 2, mineral, fluid, phi, 3, 50.0, 30.0, 0.5, 0.25) == 0
    np.testing.assert_array_equal(out[:2], run_scenario(mineral[:2], fluid[:2], phi[:2]))
    np.testing.assert_array_equal(out[2:], UNTOUCHED)


@pytest.mark.parametrize("con, ani", [(0.5, 0.25), (0.0, 0.0), (1.0, 1.0)], ids=str)
def test_samples_are_independent_rows(con, ani):
    # 19 samples: more than fit in one group of samples computed together.
    n = 19
    mineral, fluid, phi = make_samples(n)
    phi *= 2 / 3  # porosities up to 0.2, where every row is finite
    batch = run_scenario(mineral, fluid, phi, con=con, ani=ani)
    assert np.all(np.isfinite(batch))
    for i in range(n):
        np.testing.assert_array_equal(run_scenario(mineral[i:i + 1], fluid[i:i + 1], phi[i:i + 1], con=con,
                                                   ani=ani)[0], batch[i])
    np.testing.assert_array_equal(run_scenario(mineral[::-1], fluid[::-1], phi[::-1], con=con, ani=ani), batch[::-1])
    twins = run_scenario(mineral[[1, 1]], fluid[[1, 1]], phi[[1, 1]], con=con, ani=ani)
    np.testing.assert_array_equal(twins[0], twins[1])
    # Every value of a row depends on that sample's inputs.
    assert np.all(batch[0] != batch[1])


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_fourth_value_of_each_row_is_the_bulk_density(scenario):
    # Porosities up to 0.3 stay below every scenario's concentration cap, so the density is
    # the plain volume-weighted mix of mineral and fluid, whatever the frequency.
    mineral, fluid, phi = make_samples(4)
    expected = (1 - phi) * mineral[:, 2] + phi * fluid[:, 1]
    for frequency in (1.0, 50.0, 1e5):
        out = run_scenario(mineral, fluid, phi, scenario=scenario, frequency=frequency)
        np.testing.assert_allclose(out[:, 3], expected, rtol=1e-14)

"""zelvix_porosity_noscenario: the three layouts of caller-supplied pore descriptions, the
counts that choose them, and the refusals."""

import numpy as np
import pytest

import _zelvix
from conftest import UNTOUCHED, make_samples, run_custom

# Four per-sample lists of different lengths, concatenated.
ALPHAS = [0.9, 0.1, 0.5, 0.05, 0.01, 0.3, 0.8, 0.02]
FRACTIONS = [0.7, 0.3, 0.6, 0.3, 0.1, 1.0, 0.95, 0.05]
SIZES = [2, 3, 1, 2]
OFFSETS = np.concatenate([[0], np.cumsum(SIZES)])


def own_list(i):
    return ALPHAS[OFFSETS[i]:OFFSETS[i + 1]], FRACTIONS[OFFSETS[i]:OFFSETS[i + 1]]


def alone(mineral, fluid, phi, i, alphas, fractions, con, ani, **kwargs):
    """Row i computed by a call of its own, with layout A."""
    return run_custom(mineral[i:i + 1], fluid[i:i + 1], phi[i:i + 1], alphas, fractions, [len(alphas)], con, ani,
                      **kwargs)[0]


def custom_call(out, n, sizes, alpha_n, con, ani, inc_con_n, frequency=50.0, alphas=ALPHAS, fractions=FRACTIONS,
                samples=None):
    mineral, fluid, phi = samples if samples is not None else make_samples(max(n, 1))
    return _zelvix.zelvix_porosity_noscenario(
        out, n, mineral, fluid, phi, np.asarray(alphas, dtype=float), np.asarray(fractions, dtype=float),
        np.asarray(sizes, dtype=np.int32), alpha_n, frequency, 30.0, np.asarray(con, dtype=float),
        np.asarray(ani, dtype=float), inc_con_n)


# --- Layouts -----------------------------------------------------------------------------------

@pytest.mark.parametrize("con, ani", [(0.0, 0.0), (0.5, 0.25), (1.0, 1.0)], ids=str)
def test_layout_a_uses_list_zero_and_share_pair_zero_for_every_sample(con, ani):
    mineral, fluid, phi = make_samples(3)
    # Entries past list 0 and share pair 0 are never read: poison them.
    out = np.full((3, 4), UNTOUCHED)
    custom_call(out, 3, [2, -5, 9], 1, [con, np.nan], [ani, np.nan], 1, alphas=[0.9, 0.1, np.nan, -1.0],
                fractions=[0.8, 0.2, np.nan, np.nan], samples=(mineral, fluid, phi))
    for i in range(3):
        np.testing.assert_array_equal(out[i], alone(mineral, fluid, phi, i, [0.9, 0.1], [0.8, 0.2], con, ani))
    assert np.all(np.isfinite(out))


@pytest.mark.parametrize("con, ani", [(0.0, 0.0), (0.5, 0.25), (1.0, 1.0), (0.3, 0.0)], ids=str)
def test_layout_b_gives_each_sample_its_own_list_and_the_shared_shares(con, ani):
    mineral, fluid, phi = make_samples(4, seed=3)
    out = run_custom(mineral, fluid, phi, ALPHAS, FRACTIONS, SIZES, con, ani)
    for i in range(4):
        np.testing.assert_array_equal(out[i], alone(mineral, fluid, phi, i, *own_list(i), con, ani))


def test_layout_b_with_two_samples_splits_the_lists_at_the_given_length():
    mineral, fluid, phi = make_samples(2)
    alphas, fractions = [0.9, 0.1, 0.5, 0.05, 0.01], [0.6, 0.4, 0.5, 0.3, 0.2]
    out = run_custom(mineral, fluid, phi, alphas, fractions, [2, 3], 0.5, 0.25)
    np.testing.assert_array_equal(out[0], alone(mineral, fluid, phi, 0, alphas[:2], fractions[:2], 0.5, 0.25))
    np.testing.assert_array_equal(out[1], alone(mineral, fluid, phi, 1, alphas[2:], fractions[2:], 0.5, 0.25))


def test_layout_c_rebuilds_lists_and_shares_for_every_sample():
    # The aligned share goes 0, 0.5, 0, 1: the mixed sample's families are entered twice, and
    # the samples after it get their own lists again, with nothing left of the doubled ones.
    mineral, fluid, phi = make_samples(4, seed=5)
    con, ani = [0.5, 0.0, 1.0, 0.3], [0.0, 0.5, 0.0, 1.0]
    out = run_custom(mineral, fluid, phi, ALPHAS, FRACTIONS, SIZES, con, ani)
    for i in range(4):
        np.testing.assert_array_equal(out[i], alone(mineral, fluid, phi, i, *own_list(i), con[i], ani[i]))
    # The mixed share really splits sample 1 between random and aligned families.
    for other in (0.0, 1.0):
        assert np.all(out[1, :3] != alone(mineral, fluid, phi, 1, *own_list(1), 0.0, other)[:3])


@pytest.mark.parametrize("con, ani", [(0.0, 0.0), (0.5, 0.25), (1.0, 1.0), (0.2, 1.0)], ids=str)
def test_same_description_as_layout_a_and_as_layout_c_gives_identical_rows(con, ani):
    n = 19
    mineral, fluid, phi = make_samples(n, seed=11)
    alphas, fractions = [0.9, 0.1, 0.01], [0.8, 0.19, 0.01]
    shared = run_custom(mineral, fluid, phi, alphas, fractions, [3], con, ani)
    per_sample = run_custom(mineral, fluid, phi, alphas * n, fractions * n, [3] * n, [con] * n, [ani] * n)
    np.testing.assert_array_equal(per_sample, shared)


def test_runs_of_repeated_descriptions_give_the_rows_of_single_calls():
    # Per-sample descriptions that repeat in runs of 9, 1 and 10 samples, the second run with
    # the same lists as the first but other shares.
    descriptions = ([([0.9, 0.1], [0.7, 0.3], 0.5, 0.25)] * 9 + [([0.9, 0.1], [0.7, 0.3], 0.2, 0.0)]
                    + [([0.5, 0.05, 0.01], [0.6, 0.3, 0.1], 1.0, 1.0)] * 10)
    n = len(descriptions)
    mineral, fluid, phi = make_samples(n, seed=13)
    out = run_custom(mineral, fluid, phi, sum((d[0] for d in descriptions), []), sum((d[1] for d in descriptions), []),
                     [len(d[0]) for d in descriptions], [d[2] for d in descriptions], [d[3] for d in descriptions])
    for i, description in enumerate(descriptions):
        np.testing.assert_array_equal(out[i], alone(mineral, fluid, phi, i, *description))


def test_empty_list_is_a_rock_without_pores():
    mineral, fluid, phi = make_samples(2)
    out = run_custom(mineral, fluid, phi, [0.1, 0.5], [0.5, 0.5], [0, 2], 0.5, 0.25)
    k, mu, rho = mineral[0]
    np.testing.assert_allclose(out[0], [np.sqrt((k + 4 * mu / 3) / rho), np.sqrt(mu / rho), np.sqrt(mu / rho), rho],
                               rtol=1e-13)
    np.testing.assert_array_equal(out[1], alone(mineral, fluid, phi, 1, [0.1, 0.5], [0.5, 0.5], 0.5, 0.25))


@pytest.mark.parametrize(
    ("con", "ani", "limit_con", "limit_ani"),
    [
        (1e-300, 0.25, 0.0, 0.25),
        (1 - 2**-53, 0.25, 1.0, 0.25),
        (0.5, 1e-300, 0.5, 0.0),
        (0.5, 1 - 2**-53, 0.5, 1.0),
    ],
    ids=["con near 0", "con near 1", "ani near 0", "ani near 1"],
)
def test_mixed_shares_next_to_zero_and_one_approach_the_pure_cases(con, ani, limit_con, limit_ani):
    # A share just inside (0, 1) switches to the mixed treatment (families doubled, fractions
    # split; connected and isolated pores both present) but moves a negligible volume, so the
    # rows agree with the pure case to rounding.
    mineral, fluid, phi = make_samples(3, seed=2)
    alphas, fractions = [0.9, 0.1, 0.01], [0.8, 0.19, 0.01]
    np.testing.assert_allclose(run_custom(mineral, fluid, phi, alphas, fractions, [3], con, ani),
                               run_custom(mineral, fluid, phi, alphas, fractions, [3], limit_con, limit_ani),
                               rtol=1e-12)


# --- Counts and refusals ----------------------------------------------------------------------

@pytest.mark.parametrize(
    ("n", "alpha_n", "inc_con_n"),
    [(4, 1, 4), (3, 2, 1), (3, 3, 2), (3, 1, 3), (2, 0, 0), (2, 1, 0), (2, 0, 1), (1, 1, 0), (2, 3, 3)],
)
def test_counts_matching_no_layout_are_refused(n, alpha_n, inc_con_n):
    out = np.full((n, 4), UNTOUCHED)
    with pytest.raises(ValueError, match=rf"alpha_N = {alpha_n}\b.*inc_con_N = {inc_con_n}\b.*\bN = {n}\b"):
        custom_call(out, n, SIZES, alpha_n, [0.5] * 4, [0.25] * 4, inc_con_n)
    np.testing.assert_array_equal(out, UNTOUCHED)


@pytest.mark.parametrize(("alpha_n", "inc_con_n"), [(1, 1), (0, 0), (5, 7), (1, 4)])
def test_zero_samples_return_silently_even_with_zero_frequency(alpha_n, inc_con_n):
    out = np.full(8, UNTOUCHED)
    empty = np.empty(0)
    assert _zelvix.zelvix_porosity_noscenario(out, 0, empty, empty, empty, np.array([0.1]), np.array([1.0]),
                                              np.array([1], dtype=np.int32), alpha_n, 0.0, 30.0, np.array([0.5]),
                                              np.array([0.25]), inc_con_n) is None
    np.testing.assert_array_equal(out, UNTOUCHED)


def test_zero_samples_still_copy_list_zero():
    out = np.full(4, UNTOUCHED)
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        custom_call(out, 0, [-1], 1, [0.5], [0.25], 1)
    np.testing.assert_array_equal(out, UNTOUCHED)


@pytest.mark.parametrize("frequency", [0.0, -1.0])
@pytest.mark.parametrize(("sizes", "alpha_n", "inc_con_n"), [([2], 1, 1), (SIZES, 4, 1), (SIZES, 4, 4)],
                         ids=["A", "B", "C"])
def test_frequency_must_be_positive(sizes, alpha_n, inc_con_n, frequency):
    out = np.full((4, 4), UNTOUCHED)
    with pytest.raises(RuntimeError, match="^Zelvix frequency must be positive$"):
        custom_call(out, 4, sizes, alpha_n, [0.5] * 4, [0.25] * 4, inc_con_n, frequency=frequency)
    np.testing.assert_array_equal(out, UNTOUCHED)


@pytest.mark.parametrize(("sizes", "alpha_n", "inc_con_n"), [([-1], 1, 1), ([-1, 2, 2], 3, 1), ([-3, 2, 2], 3, 3)],
                         ids=["A", "B", "C"])
def test_negative_length_of_list_zero_is_refused_before_any_row(sizes, alpha_n, inc_con_n):
    out = np.full((3, 4), UNTOUCHED)
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        custom_call(out, 3, sizes, alpha_n, [0.5] * 3, [0.25] * 3, inc_con_n)
    np.testing.assert_array_equal(out, UNTOUCHED)


@pytest.mark.parametrize("inc_con_n", [1, 12], ids=["B", "C"])
def test_negative_length_later_keeps_the_rows_written_before(inc_con_n):
    # Two lists of their own, a run of eight identical ones, then a negative length.
    sizes = [2, 3] + [1] * 8 + [-1, 1]
    alphas = [0.9, 0.1, 0.5, 0.05, 0.01] + [0.3] * 9
    fractions = [0.7, 0.3, 0.6, 0.3, 0.1] + [1.0] * 9
    samples = make_samples(12)
    out = np.full((12, 4), UNTOUCHED)
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        custom_call(out, 12, sizes, 12, [0.5] * 12, [0.25] * 12, inc_con_n, alphas=alphas, fractions=fractions,
                    samples=samples)
    lists = [(alphas[:2], fractions[:2]), (alphas[2:5], fractions[2:5])] + [([0.3], [1.0])] * 8
    for i, (own_alphas, own_fractions) in enumerate(lists):
        np.testing.assert_array_equal(out[i], alone(*samples, i, own_alphas, own_fractions, 0.5, 0.25))
    np.testing.assert_array_equal(out[10:], UNTOUCHED)


@pytest.mark.parametrize(
    ("layout", "name", "length", "required"),
    [
        ("B", "alpha_size_np", 3, 4),
        ("C", "alpha_size_np", 3, 4),
        ("C", "inc_con_np", 3, 4),
        ("C", "inc_ani_np", 3, 4),
        ("B", "alpha_np", 7, 8),
        ("C", "v_np", 7, 8),
        ("A", "alpha_np", 1, 2),
        ("A", "v_np", 1, 2),
    ],
)
def test_short_pore_description_arrays_are_refused_naming_them(layout, name, length, required):
    args = dict(sizes=np.array(SIZES, dtype=np.int32), alphas=np.array(ALPHAS), fractions=np.array(FRACTIONS),
                con=np.full(4, 0.5), ani=np.full(4, 0.25))
    key = {"alpha_size_np": "sizes", "alpha_np": "alphas", "v_np": "fractions", "inc_con_np": "con",
           "inc_ani_np": "ani"}[name]
    args[key] = args[key][:length]
    counts = {"A": (1, 1), "B": (4, 1), "C": (4, 4)}[layout]
    out = np.full((4, 4), UNTOUCHED)
    with pytest.raises(ValueError, match=rf"\b{name}\b.*\b{length}\b.*\b{required}\b"):
        custom_call(out, 4, args["sizes"], counts[0], args["con"], args["ani"], counts[1], alphas=args["alphas"],
                    fractions=args["fractions"])
    np.testing.assert_array_equal(out, UNTOUCHED)


@pytest.mark.parametrize("name", ["alpha_size_np", "inc_con_np", "inc_ani_np"])
def test_empty_list_lengths_or_shares_are_refused_even_without_samples(name):
    arrays = dict(alpha_size_np=np.array([1], dtype=np.int32), inc_con_np=np.array([0.5]),
                  inc_ani_np=np.array([0.25]))
    arrays[name] = arrays[name][:0]
    out = np.full(4, UNTOUCHED)
    empty = np.empty(0)
    with pytest.raises(ValueError, match=rf"^{name}\b.*\bempty\b"):
        _zelvix.zelvix_porosity_noscenario(out, 0, empty, empty, empty, np.array([0.1]), np.array([1.0]),
                                           arrays["alpha_size_np"], 1, 50.0, 30.0, arrays["inc_con_np"],
                                           arrays["inc_ani_np"], 1)
    np.testing.assert_array_equal(out, UNTOUCHED)

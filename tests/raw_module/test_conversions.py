"""Conversion of Python arguments at the module boundary, and the contract of the arrays:
inputs are converted to C-contiguous float64 (int32 for the list lengths), the output must
already be a writeable C-contiguous float64 ndarray, and arrays shorter than the counts
require are refused before anything is written."""

import numpy as np
import pytest

import _zelvix
from conftest import UNTOUCHED, make_samples

N = 3
MINERAL, FLUID, PHI = make_samples(N, seed=7)
OUT_REQUIREMENT = "out_np must be a writeable, C-contiguous numpy.ndarray of float64"
SIGNATURE_MISMATCH = "incompatible function arguments"


def scenario_args():
    return dict(out_np=np.full((N, 4), UNTOUCHED), dim=N, mineral_property_np=MINERAL.ravel(),
                fluid_property_np=FLUID.ravel(), phi_vector_np=PHI.copy(), in_scenario=3, frequency=50.0,
                angle_of_sym_plane=30.0, per_inc_con=0.5, per_inc_any=0.25)


def custom_args():
    # Layout C (a list and a share pair per sample), so every array is read.
    return dict(out_np=np.full((N, 4), UNTOUCHED), out_N=N, mineral_property_np=MINERAL.ravel(),
                fluid_property_np=FLUID.ravel(), phi_vector_np=PHI.copy(),
                alpha_np=np.array([0.9, 0.1, 0.01, 0.5, 0.05, 0.2]), v_np=np.array([0.8, 0.15, 0.05, 0.7, 0.3, 1.0]),
                alpha_size_np=np.array([3, 2, 1], dtype=np.int32), alpha_N=N, frequency=50.0, angle=30.0,
                inc_con_np=np.array([0.5, 0.0, 1.0]), inc_ani_np=np.array([0.25, 1.0, 0.0]), inc_con_N=N)


KINDS = {
    "scenario": (_zelvix.zelvix_porosity, scenario_args),
    "custom": (_zelvix.zelvix_porosity_noscenario, custom_args),
}
INPUT_ARRAYS = {
    "scenario": ["mineral_property_np", "fluid_property_np", "phi_vector_np"],
    "custom": ["mineral_property_np", "fluid_property_np", "phi_vector_np", "alpha_np", "v_np", "alpha_size_np",
               "inc_con_np", "inc_ani_np"],
}


def call(kind, **changes):
    """Calls the function of `kind` with its default arguments, some replaced; returns the
    arguments used (out_np holds the results)."""
    function, defaults = KINDS[kind]
    args = defaults()
    args.update(changes)
    function(**args)
    return args


def reference(kind):
    return call(kind)["out_np"]


def test_reference_calls_write_every_row():
    for kind in KINDS:
        out = reference(kind)
        assert np.all(np.isfinite(out)) and not np.any(out == UNTOUCHED)


# --- Inputs -----------------------------------------------------------------------------------

CONVERTERS = {
    "lists": lambda a: a.tolist(),
    "tuples": lambda a: tuple(a.tolist()),
    # Wider dtypes holding the same values: int64 lengths, long double values.
    "other dtypes": lambda a: a.astype(np.int64) if a.dtype == np.int32 else a.astype(np.longdouble),
}


@pytest.mark.parametrize("converter", CONVERTERS.values(), ids=CONVERTERS.keys())
@pytest.mark.parametrize("kind", KINDS)
def test_inputs_of_other_types_give_the_float64_results(kind, converter):
    defaults = KINDS[kind][1]()
    converted = {name: converter(defaults[name]) for name in INPUT_ARRAYS[kind]}
    out = call(kind, **converted)["out_np"]
    np.testing.assert_array_equal(out, reference(kind))


@pytest.mark.parametrize(("kind", "name"), [(kind, name) for kind in KINDS for name in INPUT_ARRAYS[kind]])
def test_non_contiguous_input_view_is_read_as_a_copy(kind, name):
    values = KINDS[kind][1]()[name]
    # Every second element of a larger array; the elements in between would poison the result
    # if they were read (NaN values, or a negative list length).
    filler = -1 if values.dtype == np.int32 else np.nan
    big = np.full(2 * values.size, filler, dtype=values.dtype)
    big[::2] = values
    view = big[::2]
    assert not view.flags.c_contiguous
    np.testing.assert_array_equal(call(kind, **{name: view})["out_np"], reference(kind))
    np.testing.assert_array_equal(big[::2], values)


def test_every_second_row_of_a_larger_array_is_read_as_the_samples():
    big = np.full((2 * N, 3), np.nan)
    big[::2] = MINERAL
    out = call("scenario", mineral_property_np=big[::2])["out_np"]
    np.testing.assert_array_equal(out, reference("scenario"))


@pytest.mark.parametrize(
    ("kind", "name", "given", "same_as"),
    [
        ("scenario", "frequency", 10, 10.0),
        ("custom", "frequency", 10, 10.0),
        ("scenario", "angle_of_sym_plane", np.float32(30.0), 30.0),
        ("custom", "angle", 30, 30.0),
        ("scenario", "per_inc_con", np.float64(0.5), 0.5),
        ("scenario", "dim", np.int64(N), N),
        ("custom", "out_N", np.uint64(N), N),
        ("scenario", "in_scenario", np.int32(3), 3),
    ],
    ids=lambda v: type(v).__name__ if not isinstance(v, str) else v,
)
def test_numbers_of_other_types_are_converted(kind, name, given, same_as):
    np.testing.assert_array_equal(call(kind, **{name: given})["out_np"], call(kind, **{name: same_as})["out_np"])


@pytest.mark.parametrize(
    ("kind", "name", "value"),
    [
        ("scenario", "dim", 2.0),
        ("scenario", "dim", float(N)),
        ("scenario", "dim", -1),
        ("scenario", "dim", 2**64),
        ("scenario", "in_scenario", 2**31),
        ("scenario", "in_scenario", -2**31 - 1),
        ("scenario", "in_scenario", 3.0),
        ("scenario", "frequency", "50"),
        ("custom", "out_N", 2.0),
        ("custom", "out_N", -1),
        ("custom", "alpha_N", float(N)),
        ("custom", "inc_con_N", -1),
        ("custom", "angle", "30"),
    ],
)
def test_numbers_that_do_not_convert_raise_type_error(kind, name, value):
    args = KINDS[kind][1]()
    args[name] = value
    with pytest.raises(TypeError, match=SIGNATURE_MISMATCH):
        KINDS[kind][0](**args)
    assert np.all(args["out_np"] == UNTOUCHED)


# --- The output array ------------------------------------------------------------------------

def _strided():
    return np.full((N, 8), UNTOUCHED)[:, ::2]


@pytest.mark.parametrize(
    ("make_out", "error"),
    [
        (lambda: np.full((N, 4), UNTOUCHED, dtype=np.float32), TypeError),
        (lambda: np.full((N, 4), UNTOUCHED, dtype=np.int64), TypeError),
        (lambda: [UNTOUCHED] * (4 * N), TypeError),
        (lambda: tuple([UNTOUCHED] * (4 * N)), TypeError),
        (_strided, ValueError),
        (lambda: np.full((4, N), UNTOUCHED, order="F"), ValueError),
    ],
    ids=["float32", "int64", "list", "tuple", "strided view", "fortran order"],
)
@pytest.mark.parametrize("kind", KINDS)
def test_out_np_that_is_not_a_c_contiguous_float64_array_is_refused(kind, make_out, error):
    out = make_out()
    with pytest.raises(error, match=OUT_REQUIREMENT) as raised:
        call(kind, out_np=out)
    assert "out_np" in str(raised.value)
    assert np.all(np.asarray(out) == UNTOUCHED)


@pytest.mark.parametrize("kind", KINDS)
def test_read_only_out_np_is_refused_before_anything_else(kind):
    out = np.full((N, 4), UNTOUCHED)
    out.flags.writeable = False
    # A zero frequency would raise RuntimeError at the first sample: the writeability check
    # comes first.
    with pytest.raises(ValueError, match="^array is not writeable$"):
        call(kind, out_np=out, frequency=0.0)
    assert np.all(out == UNTOUCHED)


@pytest.mark.parametrize("shape", [(4 * N,), (N, 4), (N, 2, 2), (1, 4 * N), (2 * N, 2)], ids=str)
@pytest.mark.parametrize("kind", KINDS)
def test_out_np_of_any_shape_is_written_as_one_flat_run(kind, shape):
    out = np.full(shape, UNTOUCHED)
    call(kind, out_np=out)
    np.testing.assert_array_equal(out.ravel(), reference(kind).ravel())


# --- Arrays shorter than the sample count ----------------------------------------------------

@pytest.mark.parametrize(
    ("name", "per_sample"),
    [("out_np", 4), ("mineral_property_np", 3), ("fluid_property_np", 4), ("phi_vector_np", 1)],
)
@pytest.mark.parametrize("kind", KINDS)
def test_short_sample_array_is_refused_naming_it(kind, name, per_sample):
    args = KINDS[kind][1]()
    out = np.full(4 * N, UNTOUCHED)
    args["out_np"] = out
    args[name] = args[name].ravel()[:-1]
    length, required = per_sample * N - 1, per_sample * N
    with pytest.raises(ValueError, match=rf"^{name}\b.*\b{length}\b.*\b{required}\b"):
        KINDS[kind][0](**args)
    assert np.all(out == UNTOUCHED)


@pytest.mark.parametrize("kind", KINDS)
def test_longer_arrays_are_accepted_and_their_tails_ignored(kind):
    args = KINDS[kind][1]()
    for name in ("mineral_property_np", "fluid_property_np", "phi_vector_np"):
        args[name] = np.concatenate([args[name].ravel(), [np.nan, -1.0, np.inf]])
    out = np.full(4 * N + 3, UNTOUCHED)
    args["out_np"] = out
    KINDS[kind][0](**args)
    np.testing.assert_array_equal(out[:4 * N], reference(kind).ravel())
    np.testing.assert_array_equal(out[4 * N:], UNTOUCHED)

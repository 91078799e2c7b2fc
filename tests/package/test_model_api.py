"""zelvix.model as a NumPy function: shapes, broadcasting, fields, checked input, warnings, threads."""

import dataclasses
import pickle
import re
import warnings

import numpy as np
import pytest

import zelvix
from zelvix.units import GPa, cP, mD

# Every numeric input of model(), by the name its errors give, with an ordinary value.
BASE = {
    "mineral.bulk_modulus": 37 * GPa,
    "mineral.shear_modulus": 44 * GPa,
    "mineral.density": 2650.0,
    "fluid.bulk_modulus": 2.6 * GPa,
    "fluid.density": 1030.0,
    "fluid.viscosity": 0.5 * cP,
    "porosity": 0.2,
    "permeability": 500 * mD,
    "pores.aspect_ratios": zelvix.scenario(3).aspect_ratios.tolist(),
    "pores.fractions": zelvix.scenario(3).fractions.tolist(),
    "frequency": 50.0,
    "connected": 0.5,
    "aligned": 0.25,
    "angle": 30.0,
}


def run(check=True, threads=None, outputs=None, **changes):
    """model() on BASE with some inputs replaced; keys use '_' for '.' (mineral_density)."""
    v = dict(BASE)
    for key, value in changes.items():
        name = key.replace("_", ".", 1) if key.startswith(("mineral_", "fluid_", "pores_")) else key
        assert name in v, key
        v[name] = value
    mineral = zelvix.Mineral(v["mineral.bulk_modulus"], v["mineral.shear_modulus"], v["mineral.density"])
    fluid = zelvix.Fluid(v["fluid.bulk_modulus"], v["fluid.density"], v["fluid.viscosity"])
    pores = zelvix.Pores(v["pores.aspect_ratios"], v["pores.fractions"])
    return zelvix.model(
        mineral,
        fluid,
        v["porosity"],
        pores,
        permeability=v["permeability"],
        frequency=v["frequency"],
        connected=v["connected"],
        aligned=v["aligned"],
        angle=v["angle"],
        threads=threads,
        check=check,
        outputs=outputs,
    )


def assert_same_result(a, b):
    for name in zelvix.FIELDS:
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name), err_msg=name)


def test_fields_and_their_types():
    # The computed fields, and the derivatives asked for (None otherwise).
    assert {*zelvix.FIELDS, "derivatives"} == {f.name for f in dataclasses.fields(zelvix.Result)}
    assert len(zelvix.FIELDS) == 11 and zelvix.FIELDS[-1] == "stiffness"
    r = run(porosity=[0.1, 0.2, 0.3])
    assert r.shape == (3,)
    for name in zelvix.FIELDS:
        value = getattr(r, name)
        if name == "stiffness":
            assert value.dtype == np.complex128 and value.shape == (3, 6, 6)
        else:
            assert value.dtype == np.float64 and value.shape == (3,), name
            assert np.all(np.isfinite(value)), name
    with pytest.raises(dataclasses.FrozenInstanceError):
        r.vp = None


def test_scalar_inputs_give_zero_dimensional_results():
    r = run()
    assert r.shape == ()
    for name in zelvix.FIELDS:
        assert np.shape(getattr(r, name)) == ((6, 6) if name == "stiffness" else ()), name
    assert isinstance(float(r.vp), float)


@pytest.mark.parametrize("shape", [(0,), (3, 0), (0, 4)])
def test_empty_sample_shape(shape):
    r = run(porosity=np.full(shape, 0.2), frequency=np.full(shape[-1:], 50.0))
    assert r.shape == shape
    assert r.vp.shape == shape and r.stiffness.shape == (*shape, 6, 6)


def element(value, index, shape, family_axis):
    """The value that sample index of shape sees: a pore array keeps its last (family) axis."""
    if not family_axis:
        return np.broadcast_to(value, shape)[index]
    lead = value.ndim - 1
    trailing = shape[len(shape) - lead :]
    return np.broadcast_to(value, trailing + value.shape[-1:])[index[len(shape) - lead :]]


def test_every_element_equals_the_sample_computed_alone(rng):
    # S = (3, 4, 5): inputs of every rank, pore descriptions per sample along the middle axis.
    inputs = {
        "mineral_bulk_modulus": rng.uniform(30, 75, (3, 1, 1)) * GPa,
        "fluid_bulk_modulus": rng.uniform(0.05, 3, (5,)) * GPa,
        "porosity": rng.uniform(0.0, 0.3, (4, 1)),
        "pores_aspect_ratios": np.column_stack(
            [rng.uniform(0.3, 1, 4), rng.uniform(0.1, 0.3, 4), rng.uniform(0.005, 0.01, 4)]
        )[:, None, :],
        "pores_fractions": [0.7, 0.295, 0.005],
        "frequency": 10 ** rng.uniform(0, 7, (5,)),
        "connected": rng.choice([0.0, 0.3, 1.0], (3, 4, 5)),
        "aligned": rng.choice([0.0, 0.6, 1.0], (4, 5)),
        "angle": rng.uniform(0, 90, (5,)),
    }
    r = run(**inputs)
    assert r.shape == (3, 4, 5)
    for index in np.ndindex(r.shape):
        one = {
            key: element(np.asarray(value), index, r.shape, key.startswith("pores_")) for key, value in inputs.items()
        }
        alone = run(**one)
        # The same sample through the same arithmetic: equal to the last bit.
        for name in zelvix.FIELDS:
            np.testing.assert_array_equal(getattr(r, name)[index], getattr(alone, name), err_msg=f"{name}{index}")


def test_record_fields_broadcast_with_the_other_inputs():
    r = run(mineral_density=[[2600.0], [2700.0]], fluid_density=[900.0, 1000.0, 1100.0])
    assert r.shape == (2, 3)
    r = run(pores_aspect_ratios=[[1.0], [0.5]], pores_fractions=[1.0], porosity=0.1)
    assert r.shape == (2,)


@pytest.mark.parametrize(
    "changes",
    [
        {"porosity": [0.1, 0.2, 0.3], "frequency": [1.0, 2.0, 3.0, 4.0]},
        {"mineral_density": [2600.0, 2700.0], "angle": [0.0, 10.0, 20.0]},
        {"porosity": [0.1, 0.2, 0.3], "pores_aspect_ratios": [[1.0], [0.5]], "pores_fractions": [1.0]},
    ],
    ids=["frequency", "record-field", "pore-descriptions"],
)
def test_shapes_that_do_not_broadcast_are_refused(changes):
    with pytest.raises(ValueError):
        run(**changes)


def misaligned(a):
    """A float64 copy of a that starts one byte into its buffer."""
    buffer = bytearray(a.nbytes + 1)
    view = np.frombuffer(buffer, dtype=np.float64, count=a.size, offset=1)
    view[:] = a
    return view


@pytest.mark.parametrize(
    "convert",
    [lambda a: a.tolist(), lambda a: a.astype(">f8"), lambda a: np.repeat(a, 3)[::3], misaligned],
    ids=["list", "big-endian", "strided", "misaligned"],
)
def test_array_likes_of_any_layout_give_the_same_numbers(convert):
    # 19 samples: full batches of every kernel width (which read and write arrays in place
    # where their samples lie side by side) and a part batch.
    values = {
        "porosity": np.linspace(0.05, 0.25, 19),
        "frequency": np.geomspace(10.0, 1e6, 19),
        "pores_aspect_ratios": np.array(BASE["pores.aspect_ratios"]),
    }
    reference = run(**values)
    assert_same_result(run(**{k: convert(v) for k, v in values.items()}), reference)


def test_other_dtypes_and_read_only_inputs():
    porosity = np.array([0.25, 0.125, 0.0], dtype=np.float32)
    angle = np.array([0, 30, 90], dtype=np.int16)
    angle.flags.writeable = False
    assert_same_result(
        run(porosity=porosity, angle=angle), run(porosity=porosity.astype(float), angle=angle.astype(float))
    )


def test_inputs_are_left_unchanged(rng):
    arrays = {
        "mineral_bulk_modulus": rng.uniform(30, 40, 4) * GPa,
        "porosity": rng.uniform(0, 0.3, 4),
        "pores_aspect_ratios": np.array(BASE["pores.aspect_ratios"]),
        "pores_fractions": np.array(BASE["pores.fractions"]),
        "frequency": 10 ** rng.uniform(0, 6, 4),
        "connected": rng.uniform(0, 1, 4),
    }
    copies = {k: v.copy() for k, v in arrays.items()}
    r = run(**arrays)
    for key, values in arrays.items():
        np.testing.assert_array_equal(values, copies[key], err_msg=key)
    # The results own their memory: writing into them touches no input.
    r.vp[:] = 0.0
    r.stiffness[:] = 0.0
    for key, values in arrays.items():
        np.testing.assert_array_equal(values, copies[key], err_msg=key)


def test_results_are_the_same_for_every_thread_count():
    grid = {
        "porosity": np.linspace(0.0, 0.3, 101)[:, None],
        "frequency": np.logspace(0, 7, 397),
        "angle": np.linspace(0, 90, 397),
    }
    serial = run(threads=1, **grid)
    for threads in (2, 3, 8, None):
        assert_same_result(run(threads=threads, **grid), serial)


@pytest.mark.parametrize("threads", [0, -2, 1.5, "2", 2**40])
def test_bad_thread_counts_are_refused(threads):
    with pytest.raises(ValueError):
        run(threads=threads)


def test_outputs_select_fields():
    full = run(porosity=[0.1, 0.2])
    only = run(porosity=[0.1, 0.2], outputs="inv_q_sv")
    assert [n for n in zelvix.FIELDS if getattr(only, n) is not None] == ["inv_q_sv"]
    np.testing.assert_array_equal(only.inv_q_sv, full.inv_q_sv)
    some = run(porosity=[0.1, 0.2], outputs=("stiffness", "density", "stiffness"))
    assert [n for n in zelvix.FIELDS if getattr(some, n) is not None] == ["density", "stiffness"]
    assert some.shape == (2,)
    np.testing.assert_array_equal(some.stiffness, full.stiffness)
    np.testing.assert_array_equal(some.density, full.density)


@pytest.mark.parametrize("outputs", ["vs", ["vp", "Vp"], ["velocity"], ()])
def test_unknown_outputs_are_refused(outputs):
    with pytest.raises(ValueError):
        run(outputs=outputs)


@pytest.mark.parametrize("argument", ["mineral", "fluid", "pores"])
def test_records_of_the_wrong_kind_are_refused(argument):
    args = {"mineral": zelvix.minerals.quartz, "fluid": zelvix.fluids.brine, "pores": zelvix.scenario(1)}
    args[argument] = zelvix.fluids.brine if argument != "fluid" else zelvix.minerals.quartz
    with pytest.raises(TypeError):
        zelvix.model(args["mineral"], args["fluid"], 0.1, args["pores"], frequency=50.0)
    with pytest.raises(TypeError):
        zelvix.model(**{**args, argument: (1.0, 2.0, 3.0)}, porosity=0.1, frequency=50.0)


# One bad value per input, at element [1] of a two-element array (the family axis for the
# pore arrays); NaN is refused everywhere.
OUT_OF_RANGE = [
    ("mineral.bulk_modulus", -37 * GPa),
    ("mineral.shear_modulus", -44 * GPa),
    ("mineral.density", -2650.0),
    ("fluid.bulk_modulus", -1.0),
    ("fluid.density", -1030.0),
    ("fluid.viscosity", -0.5 * cP),
    ("permeability", -500 * mD),
    ("porosity", 1.0),
    ("porosity", -0.01),
    ("frequency", 0.0),
    ("frequency", -50.0),
    ("frequency", np.inf),
    ("connected", 1.5),
    ("connected", -0.1),
    ("aligned", 1.0 + 1e-9),
    ("angle", np.inf),
    ("pores.aspect_ratios", 0.0),
    ("pores.aspect_ratios", 1.5),
    ("pores.fractions", -0.19),
] + [(name, np.nan) for name in BASE]


@pytest.mark.parametrize(("name", "bad"), OUT_OF_RANGE, ids=[f"{n}={b}" for n, b in OUT_OF_RANGE])
def test_checked_input_names_the_argument_and_element(name, bad):
    if name.startswith("pores."):
        values = list(BASE[name])
        values[1] = bad
        if name == "pores.fractions" and np.isfinite(bad):
            values[2] = 1.0 - values[0] - bad  # still summing to 1
    else:
        values = [BASE[name], bad]
    with pytest.raises(ValueError, match=re.escape(name) + r"\[1\]"):
        run(**{name.replace(".", "_"): values})


@pytest.mark.parametrize(
    "changes",
    [
        {"pores_fractions": [0.5, 0.4, 0.01]},
        {"pores_fractions": [0.8, 0.19, 0.02]},
        {"pores_aspect_ratios": [1.0, 0.5], "pores_fractions": [[0.5, 0.5], [0.5, 0.6]]},
    ],
    ids=["short", "long", "per-sample"],
)
def test_fractions_must_sum_to_one(changes):
    with pytest.raises(ValueError, match=r"pores\.fractions"):
        run(**changes)


def test_range_limits_and_rounded_fractions_are_accepted():
    # Closed ends of every range, a dry rock and fractions that sum to 1 only to rounding.
    tenths = [0.1] * 9 + [0.1 + 1e-12]
    r = run(
        porosity=[0.0, 0.2, 0.2, 0.2],
        connected=[0.0, 1.0, 1.0, 0.0],
        aligned=[0.0, 1.0, 0.0, 1.0],
        angle=[-30.0, 0.0, 400.0, 90.0],
        fluid_bulk_modulus=[0.0, 0.0, 2.6 * GPa, 2.6 * GPa],
        fluid_density=[0.0, 0.0, 1030.0, 1030.0],
        permeability=0.0,
        pores_aspect_ratios=np.linspace(1.0, 0.1, 10),
        pores_fractions=tenths,
    )
    assert all(np.all(np.isfinite(getattr(r, n))) for n in zelvix.FIELDS)


def test_unchecked_input_runs_as_given():
    # With check=False a frequency that is not positive gives NaN in its own sample only,
    # with or without connected pores, and a warning about results that are not finite.
    for connected in (0.0, 0.5):
        good = run(connected=connected, frequency=[50.0, 5e3])
        with pytest.warns(zelvix.ZelvixWarning, match=r"\b2\b"):
            r = run(check=False, connected=connected, frequency=[50.0, 0.0, -1.0, 5e3])
        assert np.all(np.isnan(r.vp[1:3])) and np.all(np.isnan(r.vsv[1:3])) and np.all(np.isnan(r.vsh[1:3]))
        for name in zelvix.FIELDS:
            np.testing.assert_array_equal(getattr(r, name)[[0, 3]], getattr(good, name), err_msg=name)
    # Valid input gives the same numbers either way.
    assert_same_result(run(check=False, porosity=[0.1, 0.3]), run(porosity=[0.1, 0.3]))


def test_unchecked_nan_porosity_gives_nan_and_a_warning():
    with pytest.warns(zelvix.ZelvixWarning, match=r"\b1\b"):
        r = run(check=False, porosity=[0.2, np.nan])
    assert np.isfinite(r.vp[0]) and np.isnan(r.vp[1]) and np.isnan(r.density[1])


def test_warning_when_a_family_reaches_the_dilute_cap():
    # Isolated, randomly oriented cracks of aspect ratio 0.01 holding half the porosity:
    # concentration c = 0.5 * phi, so c * phi exceeds the aspect ratio from phi = 0.15 on and
    # c is replaced by 0.005.
    porosity = np.array([0.1, 0.05, 0.1, 0.2, 0.3])
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        r = run(
            porosity=porosity, pores_aspect_ratios=[0.9, 0.01], pores_fractions=[0.5, 0.5], connected=0.0, aligned=0.0
        )
    assert len(caught) == 1
    message = str(caught[0].message)
    assert re.search(r"\b2\b", message) and re.search(r"\b3\b", message), message  # two samples, first [3]
    assert np.all(np.isfinite(r.vp))
    # The density mixes in the capped crack concentration.
    s = np.where(porosity * 0.5 * porosity > 0.01, 0.5 * porosity + 0.005, porosity)
    np.testing.assert_allclose(r.density, (1 - s) * 2650.0 + s * 1030.0, rtol=1e-15)


def test_warnings_when_the_scheme_leaves_its_range():
    # Densely packed aligned, connected cracks below the cap: inputs that pass the checks but
    # give an effective stiffness that is not positive definite, and results that are not finite.
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        r = run(
            porosity=[0.001, 0.09, 0.0005, 0.05],
            pores_aspect_ratios=[0.01],
            pores_fractions=[1.0],
            connected=1.0,
            aligned=1.0,
        )
    messages = [str(w.message) for w in caught]
    assert len(messages) == 2, messages
    assert all(re.search(r"\b2\b", m) and re.search(r"\b1\b", m) for m in messages), messages
    assert np.all(np.isfinite(r.vp[[0, 2]])) and not np.all(np.isfinite(r.vp[[1, 3]]))


UNIT_MISTAKES = [
    ("mineral_bulk_modulus", 37.0, "mineral.bulk_modulus = 37.0 is below 1e6 Pa: no mineral is that soft"),
    ("mineral_shear_modulus", 44.0, "mineral.shear_modulus = 44.0 is below 1e6 Pa: no mineral is that soft"),
    ("mineral_density", 2.65, "mineral.density = 2.65 is below 100 kg/m³: no mineral is that light"),
    ("fluid_bulk_modulus", 2.6, "fluid.bulk_modulus = 2.6 is above 0 and below 1e3 Pa: no fluid is that compressible"),
    ("permeability", 500.0, "permeability = 500.0 is above 1e-9 m²: no rock is that permeable"),
]
LIKELY = {
    "mineral_bulk_modulus": "; given in GPa? (multiply by zelvix.units.GPa)",
    "mineral_shear_modulus": "; given in GPa? (multiply by zelvix.units.GPa)",
    "mineral_density": "; given in g/cm³? (multiply by 1000)",
    "fluid_bulk_modulus": "; given in GPa? (multiply by zelvix.units.GPa)",
    "permeability": "; given in mD? (multiply by zelvix.units.mD)",
}


@pytest.mark.parametrize(("name", "value", "message"), UNIT_MISTAKES, ids=[case[0] for case in UNIT_MISTAKES])
def test_a_value_in_another_unit_is_named_with_the_likely_unit(name, value, message):
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        r = run(**{name: value})
    # First, before what the model makes of such a rock (a modulus of 37 Pa beside one of
    # 44 GPa gives a stiffness that is not positive definite).
    assert str(caught[0].message) == message + LIKELY[name]
    assert caught[0].filename == __file__
    assert not any("given in" in str(w.message) for w in caught[1:])
    # The warning changes nothing; without the checks there is none.
    with warnings.catch_warnings(record=True) as unchecked:
        warnings.simplefilter("always")
        assert_same_result(r, run(check=False, **{name: value}))
    assert not any("given in" in str(w.message) for w in unchecked)


def test_unit_warnings_count_the_samples_and_name_the_first():
    # The modulus broadcasts along the rows of a (2, 4) sample shape: its values 1 and 3 are in
    # GPa, four samples.  The fluid's modulus is 0 in a dry column (allowed), 2.6 (GPa) in one.
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        run(
            mineral_bulk_modulus=[37 * GPa, 37.0, 40 * GPa, 3.0],
            fluid_bulk_modulus=np.array([[0.0, 2.6, 0.0, 2.6e9]]),
            porosity=[[0.1], [0.2]],
        )
    assert [str(w.message) for w in caught[:2]] == [
        (
            "4 sample(s) have mineral.bulk_modulus below 1e6 Pa, first at sample (0, 1), where it is 37.0: "
            "no mineral is that soft; given in GPa? (multiply by zelvix.units.GPa)"
        ),
        (
            "2 sample(s) have fluid.bulk_modulus above 0 and below 1e3 Pa, first at sample (0, 1), where it is 2.6: "
            "no fluid is that compressible; given in GPa? (multiply by zelvix.units.GPa)"
        ),
    ]


def test_values_on_the_limits_of_plausibility_pass_quietly():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run(
            mineral_bulk_modulus=[1e6, 37 * GPa],
            mineral_shear_modulus=1e6,
            mineral_density=[100.0, 2650.0],
            fluid_bulk_modulus=[0.0, 1e3],
            permeability=[0.0, 1e-9],
        )


# Calls that warn, and the (kind, count, first) of each warning, in order.
WARNING_ATTRIBUTES = [
    (
        {
            "porosity": [0.1, 0.05, 0.1, 0.2, 0.3],
            "pores_aspect_ratios": [0.9, 0.01],
            "pores_fractions": [0.5, 0.5],
            "connected": 0.0,
            "aligned": 0.0,
        },
        [("capped", 2, (3,))],
    ),
    (
        {
            "porosity": [0.001, 0.09, 0.0005, 0.05],
            "pores_aspect_ratios": [0.01],
            "pores_fractions": [1.0],
            "connected": 1.0,
            "aligned": 1.0,
        },
        [("indefinite", 2, (1,)), ("not_finite", 2, (1,))],
    ),
    (
        {
            "mineral_bulk_modulus": [37 * GPa, 37.0, 40 * GPa, 3.0],
            "fluid_bulk_modulus": np.array([[0.0, 2.6, 0.0, 2.6e9]]),
            "porosity": [[0.1], [0.2], [0.3]],
            "mineral_density": 2.65,  # a number: every sample
        },
        [("implausible", 6, (0, 1)), ("implausible", 12, (0, 0)), ("implausible", 3, (0, 1))],
    ),
    ({"mineral_density": 2.65}, [("implausible", 1, ())]),
]


@pytest.mark.parametrize(("changes", "expected"), WARNING_ATTRIBUTES, ids=["capped", "scheme", "units", "number"])
def test_warnings_carry_their_kind_count_and_first_sample(changes, expected):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run(**changes)
    assert [(w.message.kind, w.message.count, w.message.first) for w in caught][: len(expected)] == expected
    # Its template is its text with the count and the place of the first left open.
    for w in caught:
        first = w.message.first
        at = "" if not first else f", first at sample {first[0] if len(first) == 1 else first}"
        assert w.message.template.format(count=w.message.count, first=at) == str(w.message)


def test_a_warning_made_from_a_text_alone_and_one_sent_between_processes():
    bare = zelvix.ZelvixWarning("text")
    assert (str(bare), bare.kind, bare.count, bare.first) == ("text", None, None, None)
    assert isinstance(bare, UserWarning)
    # dask.distributed pickles a worker's warning to send it to the client.
    made = zelvix.ZelvixWarning("capped there", kind="capped", count=3, first=(2, 5), template="{count} capped{first}")
    sent = pickle.loads(pickle.dumps(made))
    assert (type(sent), str(sent), sent.kind, sent.count, sent.first, sent.template, sent.subject) == (
        zelvix.ZelvixWarning,
        "capped there",
        "capped",
        3,
        (2, 5),
        "{count} capped{first}",
        None,
    )


def test_result_repr_names_its_shape_and_fields():
    text = repr(run(porosity=[0.1, 0.2], outputs=["vp", "stiffness"]))
    assert "(2,)" in text and "vp" in text and "stiffness" in text and "vsv" not in text

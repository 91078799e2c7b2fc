"""The contract of the package with its compiled engine, by name: the engine's table of fields
against the physics of the fields it names, everything made from the table, the inputs and
tallies by name whatever their order, and an engine of other names refused at import."""

import importlib
import types

import numpy as np
import pytest

import zelvix
from zelvix import _contract, _engine, _model
from zelvix.cli import _columns, _options
from zelvix.units import mD

QUARTZ, BRINE = zelvix.minerals.quartz, zelvix.fluids.brine


def moduli(velocity, rho):
    """rho V^2 of a phase velocity."""
    return velocity**2 * rho


def phase_velocity(m, rho):
    """The phase velocity of a complex modulus M as the engine defines it: 1 / Re(1 / sqrt(M / rho))."""
    return 1.0 / np.real(1.0 / np.sqrt(m / rho))


def test_each_field_of_the_table_is_the_quantity_its_name_and_unit_say():
    # Aligned cracks with connected pores, seen across the symmetry axis: every field follows from
    # the stiffness and density of the same call by its definition, in SI units, so a name or a
    # unit attached to another field's values shows.  Across x3 the qP, qSV and SH moduli are
    # C11, C44 and C66; the Thomsen parameters come from the real moduli of the velocities.
    porosity = np.array([0.05, 0.15])
    kwargs = {"permeability": 300 * mD, "frequency": 2e4, "aligned": 0.6, "angle": 90.0}
    lossy = zelvix.model(QUARTZ, BRINE, porosity, zelvix.scenario(3), connected=0.5, **kwargs)
    lossless = zelvix.model(QUARTZ, BRINE, porosity, zelvix.scenario(3), **kwargs)
    c, rho = lossy.stiffness, lossy.density
    r = np.real(lossless.stiffness)
    c33, c44, c13 = r[:, 2, 2], r[:, 3, 3], r[:, 0, 2]
    solid, fluid = float(QUARTZ.density), float(BRINE.density)
    expected = {
        "vp": (lossy, phase_velocity(c[:, 0, 0], rho)),
        "vsv": (lossy, phase_velocity(c[:, 3, 3], rho)),
        "vsh": (lossy, phase_velocity(c[:, 5, 5], rho)),
        "density": (lossy, (1 - porosity) * solid + porosity * fluid),
        "inv_q_p": (lossy, c[:, 0, 0].imag / c[:, 0, 0].real),
        "inv_q_sv": (lossy, c[:, 3, 3].imag / c[:, 3, 3].real),
        "inv_q_sh": (lossy, c[:, 5, 5].imag / c[:, 5, 5].real),
        "epsilon": (lossless, (r[:, 0, 0] - c33) / (2 * c33)),
        "gamma": (lossless, (r[:, 5, 5] - c44) / (2 * c44)),
        "delta": (lossless, ((c13 + c44) ** 2 - (c33 - c44) ** 2) / (2 * c33 * (c33 - c44))),
        "stiffness": (lossless, moduli(lossless.vsh, lossless.density)),  # C66 = rho vsh^2 across the axis, in Pa
    }
    units = {"vp": "m/s", "vsv": "m/s", "vsh": "m/s", "density": "kg/m3", "stiffness": "Pa"}
    assert [field.name for field in _contract.FIELD_TABLE] == list(zelvix.FIELDS)
    for field in _contract.FIELD_TABLE:
        result, values = expected[field.name]  # a new field of the table needs its own line here
        got = getattr(result, field.name)
        if field.name == "stiffness":
            assert got.dtype == field.dtype == np.complex128 and got.shape == (2, *field.axes) == (2, 6, 6)
            got = got[:, 5, 5].real
        assert field.unit == units.get(field.name, "1"), field.name
        np.testing.assert_allclose(got, values, rtol=1e-12, atol=1e-15, err_msg=field.name)
    assert np.all(lossy.epsilon != 0) and np.all(lossy.inv_q_p > 0)  # nothing trivially zero above


def test_the_result_its_labels_and_the_commands_columns_are_made_from_the_table():
    r = zelvix.model(QUARTZ, BRINE, [0.1, 0.2], zelvix.scenario(2), frequency=50.0, outputs="vp")
    dataset = r.to_xarray()
    help_text = _options._run_epilog()
    for field in _contract.FIELD_TABLE:
        unit = "dimensionless" if field.unit == "1" else field.unit
        assert getattr(r, field.name) is None or field.name == "vp"
        assert f"{field.name} : numpy.ndarray\n    {field.description[0].upper()}{field.description[1:]}, {unit}" in (
            zelvix.Result.__doc__
        )
        if field.axes:  # a matrix a sample is no column of a log
            assert field.name not in _columns.OUTPUTS
            continue
        assert _columns.OUTPUTS[field.name] == ("" if field.unit == "1" else field.unit, field.description)
        assert f"{field.name} " in help_text and f"{field.description}, {unit}" in help_text
    assert list(dataset.data_vars) == ["vp"] and dataset.vp.attrs == {"units": "m/s"}
    every = zelvix.model(QUARTZ, BRINE, 0.2, zelvix.scenario(2), frequency=50.0).to_xarray()
    assert {name: every[name].attrs["units"] for name in zelvix.FIELDS} == {
        field.name: field.unit for field in _contract.FIELD_TABLE
    }
    assert every.stiffness.dims == ("voigt_row", "voigt_column")


def engine_inputs(porosity=0.2, **changes):
    """Every input of the engine by name, as float64 arrays."""
    values = dict.fromkeys(_contract.INPUT_NAMES, 1.0)
    values |= {
        "mineral.bulk_modulus": 37e9,
        "mineral.shear_modulus": 44e9,
        "mineral.density": 2650.0,
        "fluid.bulk_modulus": 2.6e9,
        "fluid.density": 1030.0,
        "fluid.viscosity": 1e-3,
        "porosity": porosity,
        "permeability": 0.0,
        "connected": 0.0,
        "aligned": 0.0,
        "frequency": 1e4,
        "angle": 0.0,
        "pores.aspect_ratios": [0.9, 0.01],
        "pores.fractions": [0.5, 0.5],
        **changes,
    }
    return {name: np.asarray(value, dtype=np.float64) for name, value in values.items()}


def test_the_engine_takes_its_inputs_and_gives_its_tallies_by_name_in_any_order():
    inputs = engine_inputs(porosity=[0.1, 0.2, 0.3])
    _, ordered, clean, _ = _engine.run(inputs, ["vp", "density"], 1)
    _, reversed_, _, _ = _engine.run(dict(reversed(inputs.items())), ["vp", "density"], 1)
    for name in ("vp", "density"):
        np.testing.assert_array_equal(ordered[name], reversed_[name])
    # Swapping the fluid's modulus and density by name swaps them in the rock.
    swapped = {**inputs, "fluid.bulk_modulus": inputs["fluid.density"], "fluid.density": inputs["fluid.bulk_modulus"]}
    assert not np.array_equal(_engine.run(swapped, ["density"], 1)[1]["density"], ordered["density"])
    # Thin cracks past their dilute cap from porosity 0.15 on: a tally by its kind, and none
    # where nothing is found.
    assert clean == {"capped": (2, 1)}
    assert _engine.run(engine_inputs(porosity=0.01), ["vp"], 1)[2] == {}
    for broken, message in [
        ({k: v for k, v in inputs.items() if k != "permeability"}, "missing input permeability"),
        ({**inputs, "fluid.permeability": inputs["permeability"]}, "unknown input fluid.permeability"),
        ({**inputs, "porosity": inputs["porosity"].astype(np.float32)}, "porosity must be a float64 array"),
    ]:
        with pytest.raises((ValueError, TypeError), match=message):
            _engine.run(broken, ["vp"], 1)


def test_derivatives_are_asked_for_by_name():
    inputs = engine_inputs()
    families = inputs["pores.fractions"].shape[-1]
    derivatives = [("porosity", -1), ("permeability", -1), ("pores.fractions", 1), ("pores.aspect_ratios", -1)]
    derived = _engine.run(inputs, ["vp"], 1, derivatives)[3]
    assert [np.shape(d["vp"]) for d in derived] == [(), (), (), (families,)]
    for wrong, message in [
        ([("pores.volume", -1)], "unknown derivative target pores.volume"),
        ([("pores.fractions", families)], "a pore family that the description does not have"),
    ]:
        with pytest.raises(ValueError, match=message):
            _engine.run(inputs, ["vp"], 1, wrong)


def test_every_input_of_the_engine_is_an_argument_of_model_and_invert_and_a_column_of_the_command():
    import inspect

    for function in (zelvix.model, zelvix.invert):
        parameters = inspect.signature(function).parameters
        assert set(_model.CONDITIONS) <= set(parameters), function.__name__
    assert sorted(rule for rule, *_ in _columns.INPUTS.values()) == sorted(_contract.INPUT_NAMES)


def test_an_engine_of_other_names_fails_the_import_naming_both_sides(monkeypatch):
    # The engine of version 0.2 took the permeability as a field of the fluid.
    old = tuple("fluid.permeability" if name == "permeability" else name for name in _engine.INPUT_NAMES)
    stale = types.SimpleNamespace(INPUT_NAMES=old, PORE_NAMES=_engine.PORE_NAMES, FIELDS=_engine.FIELDS)
    with monkeypatch.context() as patch:
        patch.setattr(zelvix, "_engine", stale)
        with pytest.raises(ImportError) as refused:
            importlib.reload(_contract)
        # A field of a layout the package does not know how to hold.
        fields = (*_engine.FIELDS, ("flags", "1", "sample flags", "bit_set"))
        patch.setattr(zelvix, "_engine", types.SimpleNamespace(**{**vars(stale), "INPUT_NAMES": _engine.INPUT_NAMES}))
        patch.setattr(zelvix._engine, "FIELDS", fields)
        with pytest.raises(ImportError, match=r"its fields hold \['bit_set', 'per_sample', 'voigt_matrix'\]"):
            importlib.reload(_contract)
    importlib.reload(_contract)  # with the real engine again
    message = str(refused.value)
    assert "'fluid.permeability'" in message and "'permeability'" in message and "rebuild the engine" in message
    # An input of a record the record does not hold.
    monkeypatch.setattr(_model, "RECORD_INPUTS", (*_model.RECORD_INPUTS, ("fluid.salinity", "fluid", "salinity")))
    with pytest.raises(ImportError, match=r"takes \['bulk_modulus', 'density', 'salinity', 'viscosity'\] of the fluid"):
        _model._check_records()

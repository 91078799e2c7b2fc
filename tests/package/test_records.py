"""The input records, the built-in pore descriptions, the presets and the unit constants."""

import dataclasses
import re

import numpy as np
import pytest

import zelvix
from zelvix import units


def numbers(text):
    return [float(x) for x in text.split(",")]


def tables_for_readers():
    """The built-in descriptions as the scenario() docstring shows them: {k: (aspect ratios,
    fractions)}.  (The pores guide draws its table from zelvix.scenario when the site is built.)"""
    docstring = {
        int(k): (numbers(a), numbers(f))
        for k, a, f in re.findall(r"^\s*(\d)\s+([\d., ]+?)\s{2,}([\d., ]+?)\s*$", zelvix.scenario.__doc__, re.M)
    }
    return {"docstring": docstring}


def test_records_hold_float64_arrays_and_are_frozen():
    mineral = zelvix.Mineral(bulk_modulus=37, shear_modulus=[44, 45], density=np.float32(2650.0))
    fluid = zelvix.Fluid(bulk_modulus=2, density=[[1030]], viscosity=1)
    pores = zelvix.Pores(aspect_ratios=[1, 0.5], fractions=(0.5, 0.5))
    for record in (mineral, fluid, pores):
        for field in dataclasses.fields(record):
            value = getattr(record, field.name)
            assert isinstance(value, np.ndarray) and value.dtype == np.float64, field.name
        with pytest.raises(dataclasses.FrozenInstanceError):
            setattr(record, dataclasses.fields(record)[0].name, 1.0)
    assert mineral.shear_modulus.shape == (2,) and fluid.density.shape == (1, 1)
    assert mineral.density == 2650.0 and pores.aspect_ratios.tolist() == [1.0, 0.5]


def test_replace_gives_a_converted_record_and_leaves_the_preset_alone():
    hot = dataclasses.replace(zelvix.fluids.brine, viscosity=0.3 * units.cP)
    assert isinstance(hot.viscosity, np.ndarray) and hot.viscosity.dtype == np.float64
    assert hot.viscosity == 0.3 * units.cP
    assert hot.bulk_modulus == zelvix.fluids.brine.bulk_modulus
    assert zelvix.fluids.brine.viscosity == 0.5 * units.cP


@pytest.mark.parametrize(
    "make",
    [
        lambda: zelvix.Fluid(bulk_modulus=2.6e9, density=1030.0, permeability=500 * units.mD, viscosity=5e-4),
        lambda: zelvix.Fluid(2.6e9, 1030.0, 500 * units.mD, 5e-4),
        lambda: dataclasses.replace(zelvix.fluids.brine, permeability=500 * units.mD),
    ],
    ids=["by name", "fourth field", "replace"],
)
def test_a_fluid_with_a_permeability_says_where_it_goes_now(make):
    # The calls of the versions before 0.3.0, where the permeability was a field of the fluid.
    with pytest.raises(TypeError) as refused:
        make()
    message = str(refused.value)
    assert message.startswith("zelvix.Fluid holds bulk_modulus, density and viscosity: the permeability belongs to")
    assert "zelvix.model(mineral, fluid, porosity, pores, permeability=500 * zelvix.units.mD, ...)" in message


@pytest.mark.parametrize(
    ("aspect_ratios", "fractions", "families", "shape"),
    [
        ([0.8, 0.002], [0.99, 0.01], 2, (2,)),
        ([[0.8, 0.002], [0.5, 0.1], [1.0, 0.01]], [0.99, 0.01], 2, (3, 2)),
        (np.full((4, 1, 3), 0.5), np.full((5, 3), 1 / 3), 3, (4, 1, 3)),
        ([1.0], [[1.0], [1.0]], 1, (1,)),
    ],
    ids=["shared", "per-sample-aspect", "broadcast-leading-axes", "per-sample-fractions"],
)
def test_pores_layouts(aspect_ratios, fractions, families, shape):
    pores = zelvix.Pores(aspect_ratios=aspect_ratios, fractions=fractions)
    assert pores.families == families
    assert pores.aspect_ratios.shape == shape


@pytest.mark.parametrize(
    ("aspect_ratios", "fractions"),
    [
        (0.5, [1.0]),
        ([0.5], 1.0),
        ([0.9, 0.1], [1.0]),
        ([[0.9, 0.1]] * 3, [[0.5, 0.5]] * 2),
    ],
    ids=["scalar-aspect", "scalar-fractions", "family-count-differs", "leading-axes-clash"],
)
def test_pores_refuses_inconsistent_arrays(aspect_ratios, fractions):
    with pytest.raises(ValueError):
        zelvix.Pores(aspect_ratios=aspect_ratios, fractions=fractions)


def test_the_readers_tables_show_the_built_in_descriptions():
    # The descriptions live in the engine; the docstring copies them for readers.
    built_in = {
        k: (zelvix.scenario(k).aspect_ratios.tolist(), zelvix.scenario(k).fractions.tolist()) for k in range(1, 5)
    }
    for where, table in tables_for_readers().items():
        assert table == built_in, where


@pytest.mark.parametrize("k", [1, 2, 3, 4])
def test_scenario_table(k):
    pores = zelvix.scenario(k)
    assert isinstance(pores, zelvix.Pores)
    assert pores.aspect_ratios.dtype == np.float64 and pores.fractions.dtype == np.float64
    assert pores.families == pores.aspect_ratios.size == pores.fractions.size
    again = zelvix.scenario(np.int64(k))
    assert (again.aspect_ratios.tolist(), again.fractions.tolist()) == (
        pores.aspect_ratios.tolist(),
        pores.fractions.tolist(),
    )


def test_scenario_hands_out_a_fresh_copy():
    # Writing into the arrays of one description must not change the built-in table.
    first = zelvix.scenario(3)
    built_in = first.aspect_ratios.tolist(), first.fractions.tolist()
    if first.aspect_ratios.flags.writeable:
        first.aspect_ratios[:] = 0.5
        first.fractions[:] = 0.0
    again = zelvix.scenario(3)
    assert (again.aspect_ratios.tolist(), again.fractions.tolist()) == built_in


@pytest.mark.parametrize("k", [0, 5, -1, 1.5, "3", None, True])
def test_scenario_refuses_unknown_numbers(k):
    with pytest.raises(ValueError):
        zelvix.scenario(k)


@pytest.mark.parametrize(
    ("record", "values"),
    [
        (zelvix.minerals.quartz, (37.0e9, 44.0e9, 2650.0)),
        (zelvix.minerals.calcite, (70.8e9, 30.3e9, 2710.0)),
        (zelvix.minerals.dolomite, (94.9e9, 45.0e9, 2870.0)),
        (zelvix.minerals.clay, (21.0e9, 7.0e9, 2580.0)),
        (zelvix.fluids.brine, (2.6e9, 1030.0, 0.5e-3)),
        (zelvix.fluids.oil, (1.3e9, 800.0, 2.0e-3)),
        (zelvix.fluids.gas, (0.06e9, 170.0, 0.02e-3)),
    ],
    ids=["quartz", "calcite", "dolomite", "clay", "brine", "oil", "gas"],
)
def test_presets_in_si_units(record, values):
    assert tuple(float(getattr(record, f.name)) for f in dataclasses.fields(record)) == pytest.approx(values, rel=1e-15)


def test_preset_modules_list_their_records():
    assert sorted(zelvix.minerals.__all__) == ["calcite", "clay", "dolomite", "quartz"]
    # zelvix.fluids also has the fluids at reservoir conditions, brine_at, oil_at and gas_at.
    presets = [n for n in zelvix.fluids.__all__ if not n.endswith("_at")]
    assert sorted(presets) == ["brine", "gas", "oil"]
    assert sorted(set(zelvix.fluids.__all__) - set(presets)) == ["brine_at", "gas_at", "oil_at"]
    assert all(isinstance(getattr(zelvix.minerals, n), zelvix.Mineral) for n in zelvix.minerals.__all__)
    assert all(isinstance(getattr(zelvix.fluids, n), zelvix.Fluid) for n in presets)


@pytest.mark.parametrize(
    ("value", "si"),
    [
        (37 * units.GPa, 3.7e10),
        (250 * units.MPa, 2.5e8),
        (3 * units.kPa, 3e3),
        (2.65 * units.g_cm3, 2650.0),
        # The darcy is 9.869233e-13 m²; the millidarcy is the factor the raw module applies.
        (1 * units.mD, 9.86923e-16),
        (1 * units.D, 1000 * units.mD),
        (1 * units.cP, 1e-3),
        (1 * units.P, 100 * units.cP),
        (5 * units.kHz, 5000.0),
        (2 * units.MHz, 2e6),
        (units.Pa * units.kg_m3 * units.m2 * units.Pa_s * units.Hz, 1.0),
    ],
    ids=["GPa", "MPa", "kPa", "g_cm3", "mD", "D", "cP", "P", "kHz", "MHz", "si-ones"],
)
def test_units_convert_into_si(value, si):
    assert value == pytest.approx(si, rel=1e-15)

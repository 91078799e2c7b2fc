import inspect

import numpy as np
import pytest

import _zelvix
from conftest import make_samples, run_scenario

SCENARIO_ARGS = ["out_np", "dim", "mineral_property_np", "fluid_property_np", "phi_vector_np", "in_scenario",
                 "frequency", "angle_of_sym_plane", "per_inc_con", "per_inc_any"]
CUSTOM_ARGS = ["out_np", "out_N", "mineral_property_np", "fluid_property_np", "phi_vector_np", "alpha_np", "v_np",
               "alpha_size_np", "alpha_N", "frequency", "angle", "inc_con_np", "inc_ani_np", "inc_con_N"]


@pytest.mark.parametrize(
    ("function", "names", "docstring", "returns"),
    [
        (_zelvix.zelvix_porosity, SCENARIO_ARGS, "Compute Zelvix Porosity", "int"),
        (_zelvix.zelvix_porosity_noscenario, CUSTOM_ARGS, "Compute Zelvix Porosity, No scenario", "None"),
    ],
    ids=["scenario", "custom"],
)
def test_doc_starts_with_rendered_signature(function, names, docstring, returns):
    signature, _, rest = function.__doc__.partition("\n")
    assert signature.startswith(function.__name__ + "(")
    assert signature.endswith(f") -> {returns}")
    rendered = [part.split(":")[0].strip() for part in signature[len(function.__name__) + 1:].split(")")[0].split(",")]
    assert rendered == names
    assert docstring in rest
    assert "alpha_size_np: numpy.ndarray[numpy.int32]" in _zelvix.zelvix_porosity_noscenario.__doc__


def test_keyword_call_in_any_order_matches_positional():
    mineral, fluid, phi = make_samples(3)
    expected = run_scenario(mineral, fluid, phi)
    out = np.zeros((3, 4))
    kwargs = dict(per_inc_any=0.25, per_inc_con=0.5, angle_of_sym_plane=30.0, frequency=50.0, in_scenario=3,
                  phi_vector_np=phi, fluid_property_np=fluid.ravel(), mineral_property_np=mineral.ravel(), dim=3,
                  out_np=out)
    assert _zelvix.zelvix_porosity(**kwargs) == 0
    np.testing.assert_array_equal(out, expected)
    assert inspect.isbuiltin(_zelvix.zelvix_porosity)


def test_custom_keyword_call_in_any_order_matches_positional():
    mineral, fluid, phi = make_samples(2)
    positional = np.zeros((2, 4))
    args = (positional, 2, mineral.ravel(), fluid.ravel(), phi, np.array([0.9, 0.1, 0.5]), np.array([0.7, 0.3, 1.0]),
            np.array([2, 1], dtype=np.int32), 2, 50.0, 30.0, np.array([0.5, 1.0]), np.array([0.25, 0.0]), 2)
    assert _zelvix.zelvix_porosity_noscenario(*args) is None
    keyword = np.zeros((2, 4))
    kwargs = dict(zip(CUSTOM_ARGS, args))
    kwargs["out_np"] = keyword
    assert _zelvix.zelvix_porosity_noscenario(**dict(reversed(list(kwargs.items())))) is None
    np.testing.assert_array_equal(keyword, positional)
    assert np.all(np.isfinite(positional))


@pytest.mark.parametrize("function", [_zelvix.zelvix_porosity, _zelvix.zelvix_porosity_noscenario],
                         ids=["scenario", "custom"])
def test_every_argument_is_required(function):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        function(np.zeros(4), 1)

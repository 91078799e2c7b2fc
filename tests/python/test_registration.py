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

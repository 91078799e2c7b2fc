"""A call of more than 10^7 samples in memory that names no outputs leaves the stiffness out and
says so; named outputs, small calls and lazy inputs keep every field.  The threshold is lowered
for the test: the behaviour, not the size, is what is checked."""

import warnings

import numpy as np
import pytest

import zelvix
from zelvix import _entry


@pytest.fixture
def large(monkeypatch):
    monkeypatch.setattr(_entry, "LARGE_CALL", 12)


def call(porosity, frequency=50.0, **options):
    return zelvix.model(
        zelvix.minerals.quartz, zelvix.fluids.brine, porosity, zelvix.scenario(2), frequency=frequency, **options
    )


def test_a_large_call_computes_every_field_but_the_stiffness(large):
    porosity = np.linspace(0.05, 0.3, 4)
    frequency = np.array([[10.0], [20.0], [40.0], [80.0]])  # 16 samples from inputs of 4 each
    with pytest.warns(
        zelvix.ZelvixWarning, match=r"of 16 samples in memory computes every field but the stiffness"
    ) as caught:
        result = call(porosity, frequency)
    assert "outputs=" in str(caught[0].message) and caught[0].message.kind == "stiffness_left_out"
    assert caught[0].filename == __file__  # the caller's line
    assert result.stiffness is None
    fields = [name for name in zelvix.FIELDS if name != "stiffness"]
    asked = call(porosity, frequency, outputs=fields)
    for name in fields:
        np.testing.assert_array_equal(getattr(result, name), getattr(asked, name))


def test_named_outputs_small_calls_and_lazy_inputs_keep_every_field(large):
    da = pytest.importorskip("dask.array")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert call(np.full(16, 0.2), outputs=("vp", "stiffness")).stiffness.shape == (16, 6, 6)
        assert call(np.full(12, 0.2)).stiffness.shape == (12, 6, 6)
        assert call(da.full(16, 0.2, chunks=8)).stiffness.shape == (16, 6, 6)

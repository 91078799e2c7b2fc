"""The names the package and its compiled engine share: checked at import, derivatives by name."""

import importlib
import types

import numpy as np
import pytest

import zelvix
from zelvix import _contract, _engine


def test_an_engine_with_other_names_fails_the_import_naming_both_lists(monkeypatch):
    swapped = list(_engine.INPUT_NAMES)
    swapped[3], swapped[4] = swapped[4], swapped[3]  # fluid modulus and density in each other's place
    stale = types.SimpleNamespace(
        INPUT_NAMES=tuple(swapped), OUTPUT_NAMES=_engine.OUTPUT_NAMES, DERIVATIVE_TARGETS=_engine.DERIVATIVE_TARGETS
    )
    with monkeypatch.context() as patch:
        patch.setattr(zelvix, "_engine", stale)
        with pytest.raises(ImportError) as refused:
            importlib.reload(_contract)
    importlib.reload(_contract)  # with the real engine again
    message = str(refused.value)
    assert "its INPUT_NAMES are" in message and "the package's are" in message
    assert repr(tuple(swapped)) in message and repr(_contract.INPUT_NAMES) in message


def run_with(derivatives):
    values = (37e9, 44e9, 2650.0, 2.6e9, 1030.0, 0.0, 1e-3, 0.2, 0.0, 0.0, 1e4, 0.0)  # in INPUT_NAMES' order
    inputs = [np.asarray(v, dtype=np.float64) for v in values]
    pores = zelvix.scenario(2)
    return _engine.run(inputs, pores.aspect_ratios, pores.fractions, ["vp"], 1, derivatives)


def test_derivatives_are_asked_for_by_name():
    _, _, _, derived = run_with([("porosity", -1), ("pores.fractions", 1), ("pores.aspect_ratios", -1)])
    families = zelvix.scenario(2).families
    assert [np.shape(d["vp"]) for d in derived] == [(), (), (families,)]
    for derivatives, message in [
        ([("pores.volume", -1)], "unknown derivative target pores.volume"),
        ([("pores.fractions", families)], "a pore family that the description does not have"),
    ]:
        with pytest.raises(ValueError, match=message):
            run_with(derivatives)

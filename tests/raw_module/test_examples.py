"""The example data set and its loader (examples/), and the raw module on the example rocks.

The rocks file is in SI units; the raw module takes the permeability in millidarcy and uses
0.01 x its viscosity entry as the viscosity in Pa s, so the calls here convert the fluid record.
"""

import sys
from pathlib import Path

import numpy as np
import pytest

import _zelvix

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))
import rocks  # noqa: E402

MD = 9.86923e-16  # m^2 per millidarcy


@pytest.fixture(scope="module")
def data():
    return rocks.load_rocks()


def raw_fluid(data):
    """(N, 4) fluid records in the raw module's units: Kf Pa, rhof kg/m^3, permeability mD, 100 x viscosity Pa s."""
    kf, rhof, viscosity = data.fluid.T
    return np.column_stack([kf, rhof, data.permeability / MD, viscosity * 100.0])


def run_own_descriptions(data, frequency, angle):
    """Layout C: each sample's own pore list and share pair."""
    n = len(data)
    out = np.empty((n, 4))
    _zelvix.zelvix_porosity_noscenario(
        out, n, data.mineral.ravel(), raw_fluid(data).ravel(), data.porosity,
        np.concatenate(data.aspect_ratios), np.concatenate(data.pore_fractions),
        np.array([len(a) for a in data.aspect_ratios], dtype=np.int32), n,
        frequency, angle, data.connected, data.aligned, n,
    )  # fmt: skip
    return out


def run_one(data, i, frequency, angle):
    """Sample i alone with its own list and shares (layout A)."""
    out = np.empty((1, 4))
    _zelvix.zelvix_porosity_noscenario(
        out, 1, data.mineral[i], raw_fluid(data)[i], data.porosity[i : i + 1],
        data.aspect_ratios[i], data.pore_fractions[i], np.array([len(data.aspect_ratios[i])], dtype=np.int32), 1,
        frequency, angle, data.connected[i : i + 1], data.aligned[i : i + 1], 1,
    )  # fmt: skip
    return out[0]


def test_embedded_rocks_are_physical_si_values(data):
    n = len(data)
    assert 6 <= n <= 10 and len(set(data.names)) == n
    assert data.mineral.shape == (n, 3) and data.fluid.shape == (n, 3) and data.porosity.shape == (n,)
    assert data.permeability.shape == (n,)
    k0, mu0, rho0 = data.mineral.T
    (kf, rhof, viscosity), permeability = data.fluid.T, data.permeability
    assert np.all((k0 > 5e9) & (k0 < 2e11) & (mu0 > 1e9) & (mu0 < 1e11)), "mineral moduli in Pa"
    assert np.all((rho0 > 2000) & (rho0 < 3000)), "mineral density in kg/m^3"
    assert np.all((kf > 1e7) & (kf < 4e9)), "fluid modulus in Pa"
    assert np.all((rhof > 50) & (rhof < 1100)), "fluid density in kg/m^3"
    assert np.all((permeability > 1e-19) & (permeability < 1e-11)), "permeability in m^2 (0.1 mD to 10 D)"
    assert np.all((viscosity > 5e-6) & (viscosity < 0.1)), "viscosity in Pa s"
    # The header comment quotes each permeability in millidarcy: the values are whole mD figures.
    np.testing.assert_allclose(permeability / MD, np.round(permeability / MD, 1), rtol=1e-12)
    assert np.all((data.porosity > 0) & (data.porosity < 0.5))
    assert np.all((data.connected >= 0) & (data.connected <= 1))
    assert np.all((data.aligned >= 0) & (data.aligned <= 1))
    for name, phi, alphas, fractions in zip(data.names, data.porosity, data.aspect_ratios, data.pore_fractions):
        assert np.all((alphas > 0) & (alphas <= 1)), name
        assert fractions.sum() == pytest.approx(1.0), name
        # The scheme holds for dilute families: each family's concentration stays below half
        # its aspect ratio, as the file's header promises.
        assert np.all(fractions * phi < 0.5 * alphas), name


HEADER = ",".join(rocks.COLUMNS)
GOOD_ROW = "quartz,37e9,44e9,2650,2.6e9,1030,1e-13,1e-3,0.2,0.9 0.1,0.8 0.2,0.5,0"


@pytest.mark.parametrize(
    ("text", "message"),
    [
        pytest.param(HEADER.replace(",porosity", "") + "\n" + GOOD_ROW, "missing column.*porosity", id="missing-column"),
        pytest.param(HEADER + "\n" + GOOD_ROW.replace("2650", "2.65 g/cc"), r":3: column mineral_density", id="not-a-number"),
        pytest.param(HEADER + "\n" + GOOD_ROW.replace("0.8 0.2", "1.0"), "2 aspect ratios but 1 pore fractions", id="list-lengths"),
        pytest.param(HEADER + "\n" + GOOD_ROW.replace("0.9 0.1", " "), "pore_aspect_ratios: the list is empty", id="empty-list"),
        pytest.param(HEADER + "\n" + GOOD_ROW + ",7", "expected 13 fields", id="extra-field"),
        pytest.param(HEADER + "\n" + GOOD_ROW.rsplit(",", 1)[0], "expected 13 fields", id="missing-field"),
        pytest.param("# only a comment\n" + HEADER + "\n", "no samples", id="no-samples"),
    ],
)
def test_loader_names_the_bad_entry(tmp_path, text, message):
    path = tmp_path / "rocks.csv"
    path.write_text("# comment line\n" + text + "\n")
    with pytest.raises(ValueError, match=message):
        rocks.load_rocks(path)


def test_raw_calls_give_finite_velocities_and_mixture_density(data):
    n = len(data)
    expected_density = (1 - data.porosity) * data.mineral[:, 2] + data.porosity * data.fluid[:, 1]
    host_vs = np.sqrt(data.mineral[:, 1] / data.mineral[:, 2])
    mineral, fluid = data.mineral.ravel(), raw_fluid(data).ravel()
    scenario = np.empty((n, 4))
    _zelvix.zelvix_porosity(scenario, n, mineral, fluid, data.porosity, 3, 50.0, 45.0, 0.5, 0.25)
    shared = np.empty((n, 4))
    _zelvix.zelvix_porosity_noscenario(
        shared, n, mineral, fluid, data.porosity, np.array([0.8, 0.08, 0.002]), np.array([0.9, 0.098, 0.002]),
        np.array([3], dtype=np.int32), 1, 50.0, 45.0, np.array([0.5]), np.array([0.25]), 1,
    )  # fmt: skip
    for out in (scenario, shared, run_own_descriptions(data, 50.0, 45.0)):
        assert np.all(np.isfinite(out))
        np.testing.assert_allclose(out[:, 3], expected_density, rtol=1e-12)
        assert np.all(out[:, 1:3] < host_vs[:, None]) and np.all(out[:, 0] > out[:, 1])


def test_per_sample_lists_reach_the_right_sample(data):
    # Layout C concatenates every sample's pore list; each row must equal a call for that
    # sample alone with its own list and shares.  At 100 kHz the flow term (and with it the
    # fluid's permeability and viscosity) is at its strongest.
    together = run_own_descriptions(data, 1e5, 30.0)
    for i in range(len(data)):
        np.testing.assert_array_equal(together[i], run_one(data, i, 1e5, 30.0), err_msg=data.names[i])

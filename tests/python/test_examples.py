"""The example data set, its loader and the demo's calls of the module (examples/)."""

import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))
import demo  # noqa: E402
import rocks  # noqa: E402


@pytest.fixture(scope="module")
def data():
    return rocks.load_rocks()


def test_embedded_rocks_are_physical_si_values(data):
    n = len(data)
    assert 6 <= n <= 10 and len(set(data.names)) == n
    assert data.mineral.shape == (n, 3) and data.fluid.shape == (n, 4) and data.porosity.shape == (n,)
    k0, mu0, rho0 = data.mineral.T
    kf, rhof, permeability, viscosity = data.fluid.T
    assert np.all((k0 > 5e9) & (k0 < 2e11) & (mu0 > 1e9) & (mu0 < 1e11)), "mineral moduli in Pa"
    assert np.all((rho0 > 2000) & (rho0 < 3000)), "mineral density in kg/m^3"
    assert np.all((kf > 1e7) & (kf < 4e9)), "fluid modulus in Pa"
    assert np.all((rhof > 50) & (rhof < 1100)), "fluid density in kg/m^3"
    assert np.all(permeability > 0) and np.all((viscosity > 0.005) & (viscosity < 100)), "mD and cP"
    assert np.all((data.porosity > 0) & (data.porosity < 0.5))
    assert np.all((data.connected_share >= 0) & (data.connected_share <= 1))
    assert np.all((data.aligned_share >= 0) & (data.aligned_share <= 1))
    for name, phi, alphas, fractions in zip(data.names, data.porosity, data.aspect_ratios, data.pore_fractions):
        assert np.all((alphas > 0) & (alphas <= 1)), name
        assert fractions.sum() == pytest.approx(1.0), name
        # The scheme holds for dilute families only: each family's pore concentration must stay
        # well below its aspect ratio, or the velocities turn absurd without an error.
        assert np.all(fractions * phi < 0.8 * alphas), name


HEADER = ",".join(rocks.COLUMNS)
GOOD_ROW = "quartz,37e9,44e9,2650,2.6e9,1030,100,1,0.2,0.9 0.1,0.8 0.2,0.5,0"


@pytest.mark.parametrize(
    ("text", "message"),
    [
        pytest.param(HEADER.replace(",porosity", "") + "\n" + GOOD_ROW, "missing column.*porosity", id="missing-column"),
        pytest.param(HEADER + "\n" + GOOD_ROW.replace("2650", "2.65 g/cc"), r":3: column mineral_density_kg_m3", id="not-a-number"),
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


def test_demo_calls_give_finite_velocities_and_mixture_density(data):
    expected_density = (1 - data.porosity) * data.mineral[:, 2] + data.porosity * data.fluid[:, 1]
    host_vs = np.sqrt(data.mineral[:, 1] / data.mineral[:, 2])
    results = [
        demo.scenario_velocities(data.mineral, data.fluid, data.porosity, 3, 50.0, 45.0, 0.5, 0.25),
        demo.shared_description_velocities(
            data.mineral, data.fluid, data.porosity, (0.8, 0.08, 0.002), (0.9, 0.098, 0.002), 50.0, 45.0, 0.5, 0.25
        ),
        demo.own_description_velocities(data, 50.0, 45.0),
    ]
    for out in results:
        assert out.shape == (len(data), 4) and np.all(np.isfinite(out))
        np.testing.assert_allclose(out[:, 3], expected_density, rtol=1e-12)
        assert np.all(out[:, 1:3] < host_vs[:, None]) and np.all(out[:, 0] > out[:, 1])


def test_per_sample_lists_reach_the_right_sample(data):
    # Layout C concatenates every sample's pore list; each row must equal a call for that
    # sample alone with its own list and shares.
    together = demo.own_description_velocities(data, 1e3, 30.0)
    for i in range(len(data)):
        alone = demo.shared_description_velocities(
            data.mineral[i : i + 1], data.fluid[i : i + 1], data.porosity[i : i + 1],
            data.aspect_ratios[i], data.pore_fractions[i], 1e3, 30.0,
            data.connected_share[i], data.aligned_share[i],
        )  # fmt: skip
        np.testing.assert_array_equal(together[i], alone[0], err_msg=data.names[i])


def test_demo_prints_tables_and_explains_missing_matplotlib(monkeypatch, capsys, tmp_path):
    monkeypatch.setattr(demo, "load_pyplot", lambda: None)
    assert demo.main(["--out", str(tmp_path)]) == 0
    printed = capsys.readouterr().out
    assert printed.count("clean sandstone (brine)") == 3  # one row in each of the three tables
    assert "matplotlib is not installed" in printed and "pip install '.[examples]'" in printed
    assert "nan" not in printed.lower()
    assert not any(tmp_path.iterdir())


def test_demo_draws_three_pictures(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    assert demo.main(["--out", str(tmp_path)]) == 0
    printed = capsys.readouterr().out
    for name in ("dispersion.png", "anisotropy.png", "porosity.png"):
        path = tmp_path / name
        assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        assert f"picture: {path}" in printed

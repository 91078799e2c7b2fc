"""The demo (examples/demo.py): the model within 1e-10 of every limit the demo computes from
its own closed forms, and the tables, the command's output and the pictures it produces."""

import csv
import sys
from pathlib import Path

import numpy as np
import pytest

import zelvix

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))
import demo
import rocks

PNG = b"\x89PNG\r\n\x1a\n"
PICTURES = ("dispersion.png", "anisotropy.png", "porosity.png", "limits.png", "inversion.png", "well.png")


@pytest.fixture(scope="module")
def data():
    return rocks.load_rocks()


def test_first_rock_limits_are_the_ones_printed():
    differences = demo.limit_differences()
    assert len(differences) == 3
    for name, difference in differences.items():
        assert difference < 1e-10, name


@pytest.mark.parametrize("index", range(1, 8))
def test_limits_hold_for_every_example_rock(data, index):
    # Other hosts (clay-bearing, calcite, dolomite), fluids (gas, oil) and pore descriptions, up
    # to each rock's own porosity: past it the thinnest pores of some of them leave the
    # model's range (a ZelvixWarning).
    porosity = np.linspace(0.01, data.porosity[index], 8)
    for name, difference in demo.limit_differences(data, index, porosity).items():
        assert difference < 1e-10, f"{data.names[index]}: {name}"


@pytest.mark.parametrize(
    ("k_dry", "phi", "expected"),
    [
        (0.0, 0.3, 1 / (0.3 / 2.6e9 + 0.7 / 37e9)),  # a suspension: the Reuss average of fluid and mineral
        (37e9, 0.3, 37e9),  # a frame as stiff as its mineral sees no fluid
        (20e9, 1e-12, 20e9 + (1 - 20 / 37) ** 2 / (1e-12 / 2.6e9 + 1 / 37e9 - 20e9 / 37e9**2)),
    ],
    ids=["suspension", "mineral-frame", "tiny-porosity"],
)
def test_gassmann_end_members(k_dry, phi, expected):
    assert demo.gassmann(k_dry, 37e9, 2.6e9, phi) == pytest.approx(expected, rel=1e-12)


def test_hashin_shtrikman_end_members():
    k0, mu0, kf = 37e9, 44e9, 2.6e9
    k, mu = demo.hashin_shtrikman_upper(k0, mu0, kf, np.array([0.0, 1.0]))
    np.testing.assert_allclose(k, [k0, kf], rtol=1e-12)
    np.testing.assert_allclose(mu, [mu0, 0.0], rtol=1e-12, atol=1e-3)
    # Between them the bound lies below the Voigt average and above the Reuss average.
    phi = np.linspace(0.05, 0.95, 19)
    k, mu = demo.hashin_shtrikman_upper(k0, mu0, kf, phi)
    assert np.all(k < (1 - phi) * k0 + phi * kf) and np.all(k > 1 / ((1 - phi) / k0 + phi / kf))
    assert np.all((mu > 0) & (mu < (1 - phi) * mu0))


def test_raw_route_converts_the_units(data):
    # At 100 kHz the Darcy term, which sees permeability / viscosity, changes vp by about 1 %
    # for the clean sandstone: a wrong conversion shows there.
    frequency, angle = 1e5, 45.0
    raw = demo.raw_scenario(data, 3, frequency, angle, 0.5, 0.25)
    r = zelvix.model(
        demo.mineral_of(data),
        demo.fluid_of(data),
        data.porosity,
        zelvix.scenario(3),
        permeability=data.permeability,
        frequency=frequency,
        angle=angle,
        connected=0.5,
        aligned=0.25,
    )
    np.testing.assert_allclose(raw, np.column_stack([r.vp, r.vsv, r.vsh, r.density]), rtol=1e-12)
    r0 = zelvix.model(
        demo.mineral_of(data),
        demo.fluid_of(data),
        data.porosity,
        zelvix.scenario(3),
        permeability=0.0,
        frequency=frequency,
        angle=angle,
        connected=0.5,
        aligned=0.25,
    )
    assert abs(r0.vp[0] / r.vp[0] - 1) > 1e-3


def test_own_pores_pad_shorter_descriptions(data):
    # The chalk has two pore families, the other rocks three: the padded (N, 3) description
    # gives each rock what its own description gives alone.
    pores = demo.own_pores(data)
    assert pores.aspect_ratios.shape == (len(data), 3)
    together = zelvix.model(
        demo.mineral_of(data),
        demo.fluid_of(data),
        data.porosity,
        pores,
        permeability=data.permeability,
        frequency=2e4,
        connected=data.connected,
        aligned=data.aligned,
        angle=30.0,
    )
    for i in range(len(data)):
        mineral, fluid, phi, permeability, own = demo.one_rock(data, i)
        alone = zelvix.model(
            mineral, fluid, phi, own, permeability=permeability, frequency=2e4, connected=data.connected[i],
            aligned=data.aligned[i], angle=30.0,
        )  # fmt: skip
        for name in ("vp", "vsv", "vsh", "density", "inv_q_p"):
            np.testing.assert_allclose(
                getattr(together, name)[i],
                getattr(alone, name),
                rtol=1e-12,
                atol=1e-15,
                err_msg=f"{data.names[i]}: {name}",
            )


def test_tables_command_and_limits_without_pictures(data, tmp_path, capsys):
    assert demo.main(["--no-plots", "--out", str(tmp_path)]) == 0
    printed = capsys.readouterr().out
    # A row in each of the three tables and in the raw module's, and in the command's first rows.
    rows = [line.strip() for line in printed.splitlines()]
    assert sum(line.startswith("clean sandstone (brine) ") for line in rows) == 5
    assert sum(line.startswith("chalk (brine) ") for line in rows) == 4
    assert "nan" not in printed.lower() and "ZelvixWarning" not in printed
    assert printed.count("largest relative difference") == 5
    assert "zelvix run" in printed and "--scenario 3 --frequency 50 --angle 45" in printed
    assert not list(tmp_path.glob("*.png"))
    # The well went through both commands, which gave what the package gives on its curves.
    assert "zelvix: fits of 1001 rows:" in printed
    well_step = printed[printed.index("8. End to end on a well") :]
    difference = float(well_step.split("of the same curves: ")[1].split()[0])
    assert difference < 1e-12
    assert {"well.csv", "well.las", "well_run.las", "well_fit.las"} <= {path.name for path in tmp_path.iterdir()}

    # The command wrote every rock with the file's own shares, as zelvix.model gives them.
    with (tmp_path / "rocks_out.csv").open(newline="") as handle:
        rows = list(csv.DictReader(handle))
    assert [row["name"] for row in rows] == data.names
    r = zelvix.model(
        demo.mineral_of(data),
        demo.fluid_of(data),
        data.porosity,
        zelvix.scenario(3),
        permeability=data.permeability,
        frequency=50.0,
        angle=45.0,
        connected=data.connected,
        aligned=data.aligned,
    )
    for name in ("vp", "vsv", "vsh", "density", "epsilon", "inv_q_p"):
        np.testing.assert_allclose(
            [float(row[f"z_{name}"]) for row in rows], getattr(r, name), rtol=1e-12, atol=1e-15, err_msg=name
        )


def test_without_matplotlib_the_demo_says_how_to_get_pictures(monkeypatch, capsys, tmp_path):
    monkeypatch.setattr(demo, "load_pyplot", lambda: None)
    assert demo.main(["--out", str(tmp_path)]) == 0
    printed = capsys.readouterr().out
    assert "matplotlib is not installed" in printed and "pip install 'zelvix[examples]'" in printed
    assert not list(tmp_path.glob("*.png"))


def test_default_run_draws_the_pictures_and_copies_them_for_the_readme(monkeypatch, capsys, tmp_path):
    pytest.importorskip("matplotlib")
    # `make demo` runs the demo without options: out/demo and docs/ of the project, here
    # redirected into tmp_path.
    monkeypatch.setattr(demo, "DEFAULT_OUT", tmp_path / "out")
    monkeypatch.setattr(demo, "DEFAULT_DOCS", tmp_path / "docs")
    assert demo.main([]) == 0
    printed = capsys.readouterr().out
    for name in PICTURES:
        path = tmp_path / "out" / name
        assert path.read_bytes()[:8] == PNG, name
        assert f"picture: {path}" in printed
        assert (tmp_path / "docs" / name).read_bytes() == path.read_bytes()

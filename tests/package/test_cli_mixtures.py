"""The zelvix command on a well's own curves: minerals mixed by their volume-fraction columns,
fluids by their saturations, brine, oil and gas at the well's temperature and pressure."""

import numpy as np
import pytest
from test_cli import assert_bitwise, one_error_line, read_output, run, write_csv, write_las

import zelvix
from zelvix.units import MPa, celsius, ppm

pytest.importorskip("pyarrow")
pytest.importorskip("lasio")

OUTPUTS = ["vp", "vsv", "vsh", "density", "epsilon", "inv_q_p", "inv_q_sv"]
ROCK = ["--scenario", "3", "--frequency", "1e4", "--connected", "0.5", "--map", "porosity=PHIT"]
UNITS = {"depth": "M", "vcl": "%", "phit": "V/V", "sw": "V/V", "temp": "DEGC", "pres": "MPA"}


def well(n=12, seed=5):
    """A log in the units logs use: VCL in %, PHIT, SW in V/V, TEMP in degC, PRES in MPa."""
    rng = np.random.default_rng(seed)
    return {
        "depth": 1500.0 + 0.5 * np.arange(n),
        "vcl": rng.uniform(0.0, 80.0, n),
        "phit": rng.uniform(0.05, 0.3, n),
        "sw": rng.uniform(0.1, 1.0, n),
        "temp": rng.uniform(50.0, 95.0, n),
        "pres": rng.uniform(15.0, 40.0, n),
    }


def rock_of(columns, minerals, fluids, mineral_mix, fluid_mix, exponent=3.0):
    """The mineral and the fluid of every depth made in Python from the same curves, in SI."""
    vcl = columns["vcl"] / 100.0
    host = zelvix.Mineral.mix(minerals, [vcl, 1.0 - vcl], method=mineral_mix)
    sw = columns["sw"]
    fluid = zelvix.Fluid.mix(fluids, [sw, 1.0 - sw], method=fluid_mix, exponent=exponent)
    return host, fluid


# The pressure of every depth from its curve, the salinity, API and gravities as constants.
T = celsius(np.array(well()["temp"]))
P = well()["pres"] * MPa
CASES = {
    "hill-wood-brine-gas": (
        ["--fluid", "brine=SW", "--fluid", "gas=rest", "--map", "temperature=TEMP", "--map", "pressure=PRES",
         "--salinity", "35000ppm", "--gas-gravity", "0.65"],
        "hill", "wood", 3.0,
        lambda: [zelvix.fluids.brine_at(T, P, 35000 * ppm), zelvix.fluids.gas_at(T, P, 0.65)],
    ),
    "hs-brie-brine-gas": (
        ["--mineral-mix", "hashin-shtrikman", "--fluid", "brine=SW", "--fluid", "gas=rest", "--fluid-mix", "brie:2",
         "--map", "temperature=TEMP", "--pressure", "3626psi", "--salinity", "6%", "--gas-gravity", "0.8"],
        "hashin-shtrikman", "brie", 2.0,
        lambda: [
            zelvix.fluids.brine_at(T, 3626 * zelvix.units.psi, 0.06),
            zelvix.fluids.gas_at(T, 3626 * zelvix.units.psi, 0.8),
        ],
    ),
    "voigt-voigt-live-oil-brine": (
        ["--mineral-mix", "voigt", "--fluid", "oil=SW", "--fluid", "brine=rest", "--fluid-mix", "voigt",
         "--temperature", "176degF", "--map", "pressure=PRES", "--salinity", "0.02", "--api", "32",
         "--gas-oil-ratio", "40"],
        "voigt", "voigt", 3.0,
        lambda: [
            zelvix.fluids.oil_at(celsius(80.0), P, 32.0, 40.0, 0.6),
            zelvix.fluids.brine_at(celsius(80.0), P, 0.02),
        ],
    ),
    "reuss-fixed-presets": (
        ["--mineral-mix", "reuss", "--fluid", "brine=SW", "--fluid", "oil=rest"],
        "reuss", "wood", 3.0,
        lambda: [zelvix.fluids.brine, zelvix.fluids.oil],
    ),
}  # fmt: skip


@pytest.mark.parametrize("case", CASES)
def test_run_gives_the_model_on_the_mixtures_made_in_python(tmp_path, capsys, case):
    options, mineral_mix, fluid_mix, exponent, fluids = CASES[case]
    columns = well()
    given, out = tmp_path / "well.las", tmp_path / "out.las"
    write_las(given, columns, UNITS)
    minerals = ["--mineral", "clay=VCL", "--mineral", "quartz=rest"]
    assert run("run", given, "-o", out, *ROCK, *minerals, *options) == 0
    # The oil's and the gas's correlations are calibrated here: nothing is said.
    assert capsys.readouterr().err == ""
    host, fluid = rock_of(
        columns, [zelvix.minerals.clay, zelvix.minerals.quartz], fluids(), mineral_mix, fluid_mix, exponent
    )
    r = zelvix.model(host, fluid, columns["phit"], zelvix.scenario(3), frequency=1e4, connected=0.5)
    written = read_output(out)
    for name in OUTPUTS:
        np.testing.assert_allclose(written[name], getattr(r, name), rtol=1e-12, atol=1e-15, err_msg=name)
    # The curves go back as they came, units included.
    assert_bitwise(written["vcl"], columns["vcl"])


def test_brie_takes_the_gas_as_the_gas_whichever_order_the_fluids_come_in(tmp_path):
    # Brie's law is not symmetric: the gas preset named first would otherwise be taken for the liquid.
    columns = well(6)
    given = tmp_path / "well.las"
    write_las(given, columns, UNITS)
    written = []
    for order in (["brine=SW", "gas=rest"], ["gas=rest", "brine=SW"]):
        out = tmp_path / f"out-{order[0]}.las"
        fluids = [text for fluid in order for text in ("--fluid", fluid)]
        assert run("run", given, "-o", out, *ROCK, "--mineral", "quartz", *fluids, "--fluid-mix", "brie") == 0
        written.append(read_output(out)["vp"])
    assert_bitwise(written[1], written[0])


def test_a_single_preset_at_conditions_and_in_a_csv_of_si_columns(tmp_path):
    # One fluid at the well's temperature, read in kelvin from a column without a unit.
    columns = well(6)
    columns["temp"] = celsius(columns["temp"])
    given, out = tmp_path / "well.csv", tmp_path / "out.csv"
    write_csv(given, columns)
    options = ["--mineral", "calcite", "--fluid", "brine", "--map", "temperature=temp", "--pressure", "250bar"]
    assert run("run", given, "-o", out, *ROCK[:-2], "--map", "porosity=phit", *options, "--salinity", "0") == 0
    brine = zelvix.fluids.brine_at(columns["temp"], 250e5, 0.0)
    r = zelvix.model(zelvix.minerals.calcite, brine, columns["phit"], zelvix.scenario(3), frequency=1e4, connected=0.5)
    written = read_output(out)
    for name in OUTPUTS:
        np.testing.assert_allclose(written[name], getattr(r, name), rtol=1e-12, atol=1e-15, err_msg=name)


def test_invert_fits_through_mixtures_and_conditions(tmp_path, capsys):
    columns = well(10)
    t, p = celsius(columns["temp"]), columns["pres"] * MPa
    fluids = [zelvix.fluids.brine_at(t, p, 0.05), zelvix.fluids.gas_at(t, p, 0.7)]
    host, fluid = rock_of(columns, [zelvix.minerals.clay, zelvix.minerals.quartz], fluids, "hill", "wood")
    pores = zelvix.Pores([0.9, 0.01], [0.99, 0.01])
    crack = np.linspace(0.005, 0.03, 10)
    truth = zelvix.Pores([0.9, 0.01], np.stack([1 - crack, crack], axis=-1))
    r = zelvix.model(host, fluid, columns["phit"], truth, frequency=1e4, connected=0.5)
    columns |= {"vp": r.vp, "vs": r.vsv}
    given, out = tmp_path / "well.las", tmp_path / "out.las"
    write_las(given, columns, UNITS | {"vp": "M/S", "vs": "M/S"})
    options = [
        *["--mineral", "clay=VCL", "--mineral", "quartz=rest", "--fluid", "brine=SW", "--fluid", "gas=rest"],
        *["--map", "temperature=TEMP", "--map", "pressure=PRES", "--salinity", "50000ppm", "--gas-gravity", "0.7"],
        *["--map", "porosity=PHIT", "--frequency", "1e4", "--aspect-ratios", "0.9,0.01", "--fractions", "0.99,0.01"],
        *["--unknown", "fraction_1=0,0.05", "--unknown", "connected=0,1", "--map", "vsv=VS"],
        *["--error", "vp=30", "--error", "vsv=20"],
    ]
    assert run("invert", given, "-o", out, *options) == 0
    assert "fits of 10 rows" in capsys.readouterr().err
    wanted = zelvix.invert(
        host,
        fluid,
        columns["phit"],
        pores,
        frequency=1e4,
        unknowns={"pores.fractions[1]": (0.0, 0.05), "connected": (0.0, 1.0)},
        vp=r.vp,
        vp_error=30.0,
        vsv=r.vsv,
        vsv_error=20.0,
    )
    written = read_output(out)
    for name, column in (("pores.fractions[1]", "fraction_1"), ("connected", "connected")):
        np.testing.assert_allclose(written[column], wanted.estimates[name], rtol=1e-12, atol=1e-15)
        np.testing.assert_allclose(written[f"{column}_error"], wanted.errors[name], rtol=1e-12, atol=1e-15)
    # The data were made from the fitted rock itself: the cracks come back.
    np.testing.assert_allclose(written["fraction_1"], crack, rtol=1e-4)


MIXED = ["--mineral", "clay=VCL", "--mineral", "quartz=rest", "--fluid", "brine=SW", "--fluid", "gas=rest"]
AT = ["--map", "temperature=TEMP", "--pressure", "25MPa", "--salinity", "35000ppm", "--gas-gravity", "0.65"]


def test_missing_and_out_of_range_shares_and_conditions(tmp_path, capsys):
    given, out = tmp_path / "well.csv", tmp_path / "out.parquet"
    given.write_text(
        "depth,VCL,PHIT,SW,TEMP\n"
        "M,%,V/V,V/V,K\n"
        "1000,20,0.2,0.5,350\n"
        "1001,,0.2,0.5,350\n"  # no clay fraction
        "1002,20,0.2,1.3,350\n"  # a saturation above 1
        "1003,20,0.2,0.5,\n"  # no temperature
        "1004,20,0.2,0.4,-3\n"  # below 0 K
        "1005,30,0.2,0.6,351\n"
    )
    units_row = ["--units-row"]
    assert run("run", given, "-o", out, *ROCK, *MIXED, *AT, *units_row) == 1
    assert "line 5, column SW (brine saturation): 1.3 must be in [0, 1]" in one_error_line(capsys)
    assert not out.exists()

    assert run("run", given, "-o", out, *ROCK, *MIXED, *AT, *units_row, "--skip-invalid") == 0
    lines = capsys.readouterr().err.splitlines()
    assert lines == [
        "zelvix: 1 row had no clay fraction (first at line 4): their results are empty",
        (
            "zelvix: 1 row had brine saturation out of range (first at line 5: 1.3 must be in [0, 1]): "
            "their results are empty"
        ),
        "zelvix: 1 row had no temperature (first at line 6): their results are empty",
        "zelvix: 1 row had temperature out of range (first at line 7: -3.0 must be > 0 (K)): their results are empty",
    ]
    vp = read_output(out)["vp"]
    assert np.isfinite(vp[[0, 5]]).all() and np.isnan(vp[1:5]).all()

    assert run("run", given, "-o", out, *ROCK, *MIXED, *AT, *units_row, "--skip-invalid", "--strict") == 1
    assert "line 4, column VCL (clay fraction): has no value" in one_error_line(capsys)


@pytest.mark.parametrize(
    ("header", "rows", "minerals", "message"),
    [
        (
            "VCL,VQ",
            ("50,50", "60,60"),
            ["clay=VCL", "quartz=VQ"],
            "VCL (clay fraction) + VQ (quartz fraction) sum to 1.2, not 1",
        ),
        (
            "VCL,VCA",
            ("10,10", "75,50"),
            ["clay=VCL", "calcite=VCA", "quartz=rest"],
            (
                "VCL (clay fraction) + VCA (calcite fraction) sum to 1.25, above 1: nothing is left for quartz "
                "(quartz=rest)"
            ),
        ),
        ("VCL,VCA", ("10,10", "75,-5"), ["clay=VCL", "calcite=VCA", "quartz=rest"], "-5.0 % (-0.05) must be in [0, 1]"),
    ],
    ids=["no-rest", "rest", "negative"],
)
def test_fractions_must_sum_to_one(tmp_path, capsys, header, rows, minerals, message):
    given, out = tmp_path / "well.csv", tmp_path / "out.parquet"
    given.write_text(f"depth,PHIT,{header}\nM,V/V,%,%\n1000,0.2,{rows[0]}\n1001,0.2,{rows[1]}\n")
    options = [item for name in minerals for item in ("--mineral", name)]
    assert run("run", given, "-o", out, *ROCK, *options, "--fluid", "brine", "--units-row") == 1
    error = one_error_line(capsys)
    assert "line 4, column" in error and message in error, error
    assert run("run", given, "-o", out, *ROCK, *options, "--fluid", "brine", "--units-row", "--skip-invalid") == 0
    assert "1 row had" in capsys.readouterr().err
    vp = read_output(out)["vp"]
    assert np.isfinite(vp[0]) and np.isnan(vp[1])


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--mineral", "granite"], "--mineral granite: not a preset; the minerals are"),
        (["--mineral", "clay=VCL", "--mineral", "quartz"], "--mineral quartz: a mixture needs each mineral's share"),
        (["--mineral", "clay=rest", "--mineral", "quartz=rest"], "clay and quartz both take the rest"),
        (["--mineral", "clay=VCL", "--mineral", "clay=rest"], "--mineral clay is given twice"),
        (["--mineral", "clay=VCL"], "a single mineral fills the whole solid"),
        (["--mineral-mix", "median"], "invalid choice: 'median'"),
        (["--fluid", "brine=SW", "--fluid", "gas=rest", "--fluid-mix", "patchy"], "is not one of wood, voigt, brie"),
        (["--fluid", "brine=SW", "--fluid", "gas=rest", "--fluid-mix", "brie:0.5"], "exponent must be a number >= 1"),
        (["--fluid", "brine", "--fluid-mix", "brie"], "--fluid-mix brie mixes two fluids, the liquid first"),
        (["--fluid", "brine", "--temperature", "80degC"],
         ("--fluid brine at reservoir conditions needs pressure and salinity: "
          "give --pressure and --salinity (or --map pressure=COLUMN)")),
        (["--fluid", "oil", "--temperature", "350", "--pressure", "1e7"],
         "--fluid oil at reservoir conditions needs api"),
        (["--fluid", "gas", *AT[2:6], "--temperature", "300"], "--fluid gas at reservoir conditions needs gas_gravity"),
        (["--set", "fluid_density=1000", "--temperature", "80degC"], ("--temperature: reservoir conditions are for "
         "the fluid presets brine, oil and gas: give --fluid NAME")),
        (["--fluid", "brine", "--temperature", "80bar"], ("--temperature 80bar: bar is a modulus or pressure; "
         "expected a temperature (K, degC, degF)")),
        (["--fluid", "gas", "--gas-gravity", "0.6GPa"], ("--gas-gravity 0.6GPa: GPa is a modulus or pressure; "
         "expected a number without a unit")),
        (["--fluid", "brine", *AT[2:6], "--temperature=-300degC"], ("--temperature -300degC: -26.850000000000023 "
         "must be > 0 (K)")),
        (["--fluid", "brine", *AT, "--temperature", "300"], "--map temperature and --temperature both give"),
    ],
)  # fmt: skip
def test_usage_errors_name_what_is_wrong(tmp_path, capsys, options, message):
    given = tmp_path / "well.csv"
    write_csv(given, well(2))
    assert run("run", given, "-o", tmp_path / "out.csv", *ROCK, *options) == 2
    err = capsys.readouterr().err
    assert message in err, err


def test_a_missing_share_or_condition_column_is_named(tmp_path, capsys):
    given = tmp_path / "well.las"
    write_las(given, well(2), UNITS)
    options = ["--mineral", "clay=VSH", "--mineral", "quartz=rest", "--fluid", "brine"]
    assert run("run", given, "-o", tmp_path / "out.csv", *ROCK, *options) == 1
    assert "no curve VSH (--mineral clay=VSH)" in one_error_line(capsys)
    options = ["--mineral", "quartz", "--fluid", "brine", "--map", "temperature=T", *AT[2:6]]
    assert run("run", given, "-o", tmp_path / "out.csv", *ROCK, *options) == 1
    assert "no curve T (--map temperature=T)" in one_error_line(capsys)


def test_conditions_outside_the_calibrated_range_are_counted_once(tmp_path, capsys):
    # Brine at 130 degC is past the water table's 100 degC: one warning line for every row of
    # every chunk, with the first place.
    columns = well(5)
    columns["temp"] = np.array([60.0, 130.0, 140.0, 70.0, 150.0])
    given, out = tmp_path / "well.las", tmp_path / "out.las"
    write_las(given, columns, UNITS)
    options = ["--mineral", "quartz", "--fluid", "brine", "--map", "temperature=TEMP", "--map", "pressure=PRES"]
    assert run("run", given, "-o", out, *ROCK, *options, "--salinity", "0.05", "--chunk-size", "2") == 0
    (line,) = capsys.readouterr().err.splitlines()
    assert line.startswith("zelvix: warning: brine (Batzle and Wang 1992") and "3 sample(s)" in line, line
    assert "first at " in line and "line 19, DEPTH 1500.5 M;" in line, line


def test_help_names_the_mixtures_and_the_conditions_with_their_units(capsys):
    assert run("invert", "--help") == 0
    text = " ".join(capsys.readouterr().out.split())
    for words in (
        "--mineral NAME[=COLUMN]",
        "--mineral clay=VCL --mineral quartz=rest",
        "hill (Voigt-Reuss-Hill, the default)",
        "--fluid brine=SW --fluid gas=rest",
        "brie[:EXPONENT]",
        "--temperature VALUE temperature, K or with a unit: 80degC",
        "--pressure VALUE pore pressure, Pa",
        "35000ppm",
        "--api VALUE",
        "--gas-oil-ratio VALUE gas dissolved in the oil, m3/m3",
        "--gas-gravity VALUE",
        "--map temperature=TEMP",
    ):
        assert words in text, words

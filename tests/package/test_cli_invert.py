"""The zelvix invert command: the fit of every row written after the log, in every format, with the
error and atomic-output rules of zelvix run."""

import csv

import numpy as np
import pytest
from test_cli import WRITERS, assert_bitwise, one_error_line, read_output, run, write_csv

import zelvix
from zelvix.cli import _options

pa = pytest.importorskip("pyarrow")
lasio = pytest.importorskip("lasio")

PORES = ["--aspect-ratios", "0.9,0.01", "--fractions", "0.99,0.01"]
ROCK = ["--mineral", "quartz", "--fluid", "brine", "--frequency", "10000", "--connected", "0.5", *PORES]
FIT = ["--unknown", "fraction_1=0,0.05", "--error", "vp=30", "--error", "vsv=20"]
ADDED = ["fraction_1", "fraction_1_error", "misfit", "converged", "iterations", "flags"]


def log(n=9, seed=3):
    """A log of n depths: porosity, and vp, vsv of a crack fraction that changes with depth."""
    rng = np.random.default_rng(seed)
    porosity = rng.uniform(0.1, 0.3, n)
    crack = rng.uniform(0.005, 0.04, n)
    pores = zelvix.Pores([0.9, 0.01], np.stack([1 - crack, crack], axis=-1))
    r = zelvix.model(zelvix.minerals.quartz, zelvix.fluids.brine, porosity, pores, frequency=1e4, connected=0.5)
    columns = {"depth": 2000.0 + 0.25 * np.arange(n), "porosity": porosity, "vp": r.vp, "vsv": r.vsv}
    return columns, crack


def direct(columns, vsv_error=20.0, **options):
    """zelvix.invert on the whole log, as the command should call it."""
    return zelvix.invert(
        zelvix.minerals.quartz,
        zelvix.fluids.brine,
        columns["porosity"],
        zelvix.Pores([0.9, 0.01], [0.99, 0.01]),
        frequency=1e4,
        connected=0.5,
        unknowns={"pores.fractions[1]": (0.0, 0.05)},
        vp=columns["vp"],
        vsv=columns["vsv"],
        vp_error=30.0,
        vsv_error=vsv_error,
        **options,
    )


@pytest.mark.parametrize(("source", "target"), [("csv", "csv"), ("parquet", "las"), ("las", "parquet")])
def test_a_log_round_trips_with_the_fit_of_every_row(tmp_path, capsys, source, target):
    columns, crack = log()
    given, out = tmp_path / f"log.{source}", tmp_path / f"fit.{target}"
    WRITERS[source](given, columns)
    assert run("invert", given, "-o", out, *ROCK, *FIT, "--chunk-size", "4") == 0
    summary = "zelvix: fits of 9 rows: 9 good, 0 AT_BOUND, 0 NOT_UNIQUE, 0 POOR_FIT, 0 NOT_CONVERGED\n"
    assert capsys.readouterr().err == summary
    got = read_output(out)
    assert list(got) == [*columns, *ADDED]
    for name, values in columns.items():
        assert_bitwise(got[name], values)
    fit = direct(columns)
    assert_bitwise(got["fraction_1"], fit.estimates["pores.fractions[1]"])
    assert_bitwise(got["fraction_1_error"], fit.errors["pores.fractions[1]"])
    assert_bitwise(got["misfit"], fit.misfit)
    np.testing.assert_allclose(got["fraction_1"], crack, rtol=1e-8)
    assert list(got["converged"]) == [1] * 9 and list(got["flags"]) == [0] * 9
    np.testing.assert_array_equal(got["iterations"], fit.iterations)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([given.name, out.name])


def test_las_output_gives_the_units_of_the_fit(tmp_path):
    columns, _ = log(3)
    given, out = tmp_path / "log.csv", tmp_path / "fit.las"
    write_csv(given, columns)
    assert run("invert", given, "-o", out, *ROCK, *FIT, "--unknown", "fluid_bulk_modulus=1e8,3e9") == 0
    units = {curve.mnemonic: curve.unit for curve in lasio.read(str(out)).curves}
    assert (units["POROSITY"], units["VP"], units["Z_FRACTION_1"], units["Z_FLUID_BULK_MODULUS_ERROR"]) == (
        "v/v",
        "m/s",
        "v/v",
        "Pa",
    )


def test_mapped_columns_error_columns_and_unmeasured_cells(tmp_path):
    columns, crack = log(6)
    sigma = np.array([30.0, 25.0, 40.0, 30.0, 35.0, 30.0])
    vs_text = [repr(float(v)) for v in columns["vsv"]]
    vs_text[2] = ""  # no shear log at that depth: vp alone
    error_text = [repr(float(v)) for v in sigma]
    error_text[2] = ""  # and no uncertainty needed there
    lines = ["depth,PHIT,VP_SONIC,VS_SONIC,VS_SIGMA"]
    lines += [
        f"{float(d)!r},{float(p)!r},{float(v)!r},{s},{e}"
        for d, p, v, s, e in zip(columns["depth"], columns["porosity"], columns["vp"], vs_text, error_text)
    ]
    given, out = tmp_path / "log.csv", tmp_path / "fit.csv"
    given.write_text("\n".join(lines) + "\n")
    maps = ["--map", "porosity=PHIT", "--map", "vp=VP_SONIC", "--map", "vsv=VS_SONIC", "--map", "vsv_error=VS_SIGMA"]
    options = [*ROCK, "--unknown", "fraction_1=0,0.05", "--error", "vp=30", "--start", "fraction_1=0.01"]
    assert run("invert", given, "-o", out, *maps, *options) == 0
    with open(out, newline="") as file:
        rows = list(csv.DictReader(file))
    assert [row["VS_SONIC"] for row in rows] == vs_text  # the empty cell stays empty
    got = {name: np.array([float(row[f"z_{name}"]) for row in rows]) for name in ADDED}
    measured = dict(columns, vsv=np.where(np.arange(6) == 2, np.nan, columns["vsv"]))
    fit = direct(measured, vsv_error=sigma, start={"pores.fractions[1]": 0.01})
    assert_bitwise(got["fraction_1"], fit.estimates["pores.fractions[1]"])
    assert_bitwise(got["fraction_1_error"], fit.errors["pores.fractions[1]"])
    np.testing.assert_allclose(got["fraction_1"], crack, rtol=1e-8)
    # Only vp measured and --measured picks it: the shear column is ignored.
    assert run("invert", given, "-o", out, *maps, *options, "--measured", "vp") == 0
    only = direct(dict(columns, vsv=None), vsv_error=None, start={"pores.fractions[1]": 0.01})
    with open(out, newline="") as file:
        assert_bitwise([float(row["z_misfit"]) for row in csv.DictReader(file)], only.misfit)


BASE = "depth,porosity,vp,vsv\n"


@pytest.mark.parametrize(
    ("text", "options", "message"),
    [
        (BASE + "1,0.2,5000,3300\n2,0.2,abc,3300\n", [], "log.csv line 3, column vp: 'abc' is not a number"),
        (BASE + "1,0.2,5000,3300\n2,0.2,-5000,3300\n", [], "log.csv line 3, column vp: -5000.0 must be > 0 (m/s)"),
        (BASE + "1,1.2,5000,3300\n", [], "log.csv line 2, column porosity: 1.2 must be in [0, 1)"),
        (
            "depth,porosity,vp,vsv,vsv_error\n1,0.2,5000,3300,20\n2,0.2,5000,3300,\n",
            ["--error", "vp=30", "--strict"],
            "log.csv line 3, column vsv_error: has no value where vsv is measured",
        ),
        (
            "depth,porosity,vp,vsv,vsv_error\n1,0.2,5000,3300,0\n",
            ["--error", "vp=30"],
            "log.csv line 2, column vsv_error: 0.0 must be finite and > 0 (m/s)",
        ),
        (  # the value as the file gives it, in the file's unit
            "depth,porosity,vp,vsv,vsv_error\nm,,us/ft,us/ft,us/ft\n1,0.2,60,100,-1\n",
            ["--units-row", "--error", "vp=30"],
            "log.csv line 3, column vsv_error: -1.0 us/ft must be finite and > 0\n",
        ),
        (BASE + "1,0.2,5000,3300\n", ["--error", "vp=30"], "log.csv: no uncertainty for vsv: give --error vsv=VALUE"),
        ("depth,porosity\n1,0.2\n", [], "log.csv: no measured velocity: give a vp, vsv or vsh column"),
        (BASE + "1,0.2,5000,3300\n", ["--measured", "vsh"], "log.csv: no column vsh for the measured vsh"),
        ("depth,porosity,vp,vsv,z_misfit\n1,0.2,5000,3300,1\n", [], "column z_misfit has the name of a result"),
        (
            "depth,porosity,vp,vsv,vp_error\n1,0.2,5000,3300,30\n",
            [],
            "column vp_error and --error vp both give the uncertainty of vp",
        ),
        (BASE, [], "log.csv: no data rows"),
    ],
)
def test_bad_input_gives_one_line_and_no_output(tmp_path, capsys, text, options, message):
    given, out = tmp_path / "log.csv", tmp_path / "fit.csv"
    given.write_text(text)
    errors = ["--error", "vp=30", "--error", "vsv=20"] if not any(o.startswith("vp=") for o in options) else []
    if "vsv_error" in text:
        errors = []
    assert run("invert", given, "-o", out, *ROCK, "--unknown", "fraction_1=0,0.05", *errors, *options) == 1
    assert message in one_error_line(capsys)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["log.csv"]


def test_an_error_in_a_later_chunk_leaves_an_existing_output_untouched(tmp_path, capsys):
    columns, _ = log(9)
    columns["vp"][7] = np.inf
    given, out = tmp_path / "log.parquet", tmp_path / "fit.csv"
    WRITERS["parquet"](given, columns)
    out.write_bytes(b"old results")
    assert run("invert", given, "-o", out, *ROCK, *FIT, "--chunk-size", "2") == 1
    assert "log.parquet row 7 (counting from 0), column vp: inf must be > 0 (m/s)" in one_error_line(capsys)
    assert out.read_bytes() == b"old results"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["fit.csv", "log.parquet"]


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--unknown", "phi=0,1"], "--unknown phi: cannot be fitted"),
        (["--unknown", "frequency=1,10"], "--unknown frequency: cannot be fitted"),
        (["--unknown", "fraction_1=0"], "the bounds are two numbers LOW,HIGH"),
        (["--unknown", "fraction_1=0.1,0.05"], "low 0.1 must be below high 0.05"),
        (["--unknown", "fraction_5=0,0.05"], "the pore description has 2 families"),
        (["--unknown", "porosity=0,1"], "the high bound 1.0 is outside the input's range: must be in [0, 1)"),
        (["--unknown", "fraction_0=0,0.7", "--unknown", "fraction_1=0,0.5"], "fractions sum to 1.2, above 1"),
        (["--unknown", "fraction_1=0,0.05", "--unknown", "fraction_1=0,0.04"], "--unknown fraction_1 is given twice"),
        (["--unknown", "connected=0,1", "--connected", "0.5"], "--unknown connected and --connected both give"),
        (["--unknown", "porosity=0,0.4", "--set", "porosity=0.2"], "--unknown porosity and --set porosity"),
        (["--unknown", "porosity=0,0.4", "--map", "porosity=PHIT"], "--unknown porosity and --map porosity"),
        (["--unknown", "fraction_1=0,0.05", "--start", "fraction_1=0.1"], "not within its bounds [0.0, 0.05]"),
        (["--unknown", "fraction_1=0,0.05", "--start", "connected=0.1"], "--start connected: not one of"),
        (["--unknown", "fraction_1=0,0.05", "--error", "vp=0"], "--error vp=0: must be finite and > 0"),
        (["--unknown", "fraction_1=0,0.05", "--error", "vq=30"], "--error vq: the velocities are vp, vsv, vsh"),
        (["--unknown", "fraction_1=0,0.05", "--measured", "vp,vq"], "--measured vq: the velocities are"),
        (["--scenario", "1"], "the following arguments are required: --unknown"),
    ],
)
def test_usage_errors_exit_2(tmp_path, capsys, options, message):
    pores = [] if "--scenario" in options else PORES
    argv = ["invert", tmp_path / "log.csv", "-o", tmp_path / "fit.csv", "--frequency", "1e4", *pores, *options]
    assert run(*argv) == 2
    assert message in capsys.readouterr().err
    assert list(tmp_path.iterdir()) == []


def test_flags_and_warnings_reach_the_output(tmp_path, capsys):
    # A row the bounds cannot fit, and thin cracks past their dilute range at the estimate.
    columns, _ = log(4)
    columns["vp"][1] += 3000.0
    crowded = zelvix.Pores([0.9, 0.01], [0.96, 0.04])
    with pytest.warns(zelvix.ZelvixWarning):
        r = zelvix.model(zelvix.minerals.quartz, zelvix.fluids.brine, 0.8, crowded, frequency=1e4, connected=0.5)
    columns["porosity"][3], columns["vp"][3], columns["vsv"][3] = 0.8, r.vp, r.vsv
    given, out = tmp_path / "log.csv", tmp_path / "fit.csv"
    write_csv(given, columns)
    assert run("invert", given, "-o", out, *ROCK, *FIT) == 0
    err = capsys.readouterr().err
    *lines, summary = err.splitlines()
    assert lines and all(line.startswith("zelvix: warning: ") and "log.csv line 5" in line for line in lines)
    assert summary == "zelvix: fits of 4 rows: 2 good, 1 AT_BOUND, 0 NOT_UNIQUE, 2 POOR_FIT, 0 NOT_CONVERGED"
    got = read_output(out)
    flags = zelvix.FitFlag.AT_BOUND | zelvix.FitFlag.POOR_FIT
    assert got["flags"][1] == flags and got["converged"][1] == 1 and got["fraction_1"][1] == 0.0


def test_help_explains_the_fit(capsys):
    assert run("--help") == 0
    assert "zelvix invert INPUT -o OUTPUT" in capsys.readouterr().out
    assert run("invert", "--help") == 0
    text = " ".join(capsys.readouterr().out.split())
    for part in (
        "--unknown NAME=LOW,HIGH",
        "fraction_K",
        "aspect_ratio_K",
        "--start",
        "--measured",
        "--error V=VALUE",
        "--max-iterations",
        "vp_error",
        "NAME_error",
        "misfit",
        "converged",
        "iterations",
        "flags",
        "m/s",
        "--map",
        "--chunk-size",
    ):
        assert part in text, part
    assert _options.DEFAULT_CHUNK_ROWS == 65536


def write_slowness_las(path, columns, units=("%", "US/F")):
    """A LAS log with porosity in % and sonic and shear slowness in us/ft, NaN written as NULL."""
    porosity_unit, slowness_unit = units
    lines = [
        "~VERSION INFORMATION",
        " VERS.   2.0 :",
        " WRAP.   NO  :",
        "~WELL INFORMATION",
        " NULL.   -999.25 :",
        "~CURVE INFORMATION",
        " DEPT.M :",
        f" PHIT.{porosity_unit} :",
        f" DT  .{slowness_unit} :",
        f" DTS .{slowness_unit} :",
        "~A",
    ]
    for row in zip(columns["depth"], columns["porosity"] * 100, 304800 / columns["vp"], 304800 / columns["vsv"]):
        lines.append(" ".join("-999.25" if np.isnan(v) else repr(float(v)) for v in row))
    path.write_text("\n".join(lines) + "\n")


SONIC = ["--map", "porosity=PHIT", "--map", "vp=DT", "--map", "vsv=DTS"]


def test_a_sonic_log_in_slowness_fits_as_its_velocities(tmp_path, capsys):
    columns, crack = log(8)
    columns["vp"][2] = columns["vsv"][2] = np.nan  # no sonic at that depth
    columns["porosity"][5] = np.nan
    given, out = tmp_path / "well.las", tmp_path / "fit.las"
    write_slowness_las(given, columns)
    errors = ["--error", "vp=0.03km/s", "--error", "vsv=20m/s"]
    assert run("invert", given, "-o", out, *ROCK, *SONIC, "--unknown", "fraction_1=0,0.05", *errors) == 0
    assert capsys.readouterr().err.splitlines() == [
        "zelvix: 1 row had no porosity (first at line 17, DEPT 2001.25 M): their results are empty",
        "zelvix: 1 row had no measured velocity (first at line 14, DEPT 2000.5 M): their results are empty",
        "zelvix: fits of 6 rows: 6 good, 0 AT_BOUND, 0 NOT_UNIQUE, 0 POOR_FIT, 0 NOT_CONVERGED",
    ]
    las = lasio.read(str(out))
    ok = np.ones(8, dtype=bool)
    ok[[2, 5]] = False
    fit = direct({name: values[ok] for name, values in columns.items()})
    np.testing.assert_allclose(las["Z_FRACTION_1"][ok], fit.estimates["pores.fractions[1]"], rtol=1e-9)
    np.testing.assert_allclose(las["Z_FRACTION_1"][ok], crack[ok], rtol=1e-8)
    assert np.isnan(las["Z_FRACTION_1"][~ok]).all() and np.isnan(las["Z_FLAGS"][~ok]).all()
    assert las.curves["DT"].unit == "US/F"


def test_slowness_read_as_velocity_gets_a_hint(tmp_path, capsys):
    # The same log without units: 71 us/ft taken for 71 m/s, every fit at a bound or poor.
    columns, _ = log(6)
    given, out = tmp_path / "well.las", tmp_path / "fit.csv"
    write_slowness_las(given, columns, units=("%", ""))
    assert run("invert", given, "-o", out, *ROCK, *SONIC, *FIT) == 0
    *_, summary, hint = capsys.readouterr().err.splitlines()
    assert summary.startswith("zelvix: fits of 6 rows: 0 good,")
    assert hint.startswith("zelvix: hint: 6 of the 6 fits are held by a bound or fit poorly")
    assert "a slowness read as m/s?" in hint
    assert out.exists()


def test_an_estimate_in_the_unit_asked_for(tmp_path):
    columns, _ = log(4)
    given, out = tmp_path / "log.csv", tmp_path / "fit.csv"
    write_csv(given, columns)
    assert run("invert", given, "-o", out, *ROCK, *FIT, "--unit", "fraction_1=%") == 0
    with open(out, newline="") as file:
        header, units, *rows = list(csv.reader(file))
    assert units[header.index("z_fraction_1") : header.index("z_fraction_1") + 2] == ["%", "%"]
    fit = direct(columns)
    got = np.array([float(row[header.index("z_fraction_1")]) for row in rows])
    np.testing.assert_allclose(got, 100 * fit.estimates["pores.fractions[1]"], rtol=1e-12)
    error = np.array([float(row[header.index("z_fraction_1_error")]) for row in rows])
    np.testing.assert_allclose(error, 100 * fit.errors["pores.fractions[1]"], rtol=1e-12)


def test_an_uncertainty_of_the_slowness_is_one_of_the_velocity(tmp_path):
    # sigma_v = sigma_s v^2 to first order: 1 us/ft on 100 us/ft (3048 m/s) is 30.48 m/s.
    columns, _ = log(5)
    given, out = tmp_path / "well.las", tmp_path / "fit.csv"
    write_slowness_las(given, columns)
    errors = ["--error", "vp=1us/ft", "--error", "vsv=20"]
    assert run("invert", given, "-o", out, *ROCK, *SONIC, "--unknown", "fraction_1=0,0.05", *errors) == 0
    vp = 1 / (304800 / columns["vp"] * 1e-6 / 0.3048)  # the velocity the command reads
    fit = zelvix.invert(
        zelvix.minerals.quartz,
        zelvix.fluids.brine,
        columns["porosity"],
        zelvix.Pores([0.9, 0.01], [0.99, 0.01]),
        frequency=1e4,
        connected=0.5,
        unknowns={"pores.fractions[1]": (0.0, 0.05)},
        vp=vp,
        vsv=1 / (304800 / columns["vsv"] * 1e-6 / 0.3048),
        vp_error=1e-6 / 0.3048 * vp**2,
        vsv_error=20.0,
    )
    np.testing.assert_allclose(read_output(out)["fraction_1_error"], fit.errors["pores.fractions[1]"], rtol=1e-9)

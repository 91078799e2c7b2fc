"""The zelvix command on logs as they come: a shale volume VSH beside the results, duplicate and
text curves passed through, units and nulls a file does not say, the units row of a CSV output,
and messages that name the file's own line."""

import csv
import re

import numpy as np
import pytest

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")
lasio = pytest.importorskip("lasio")

from test_cli import one_error_line, run  # noqa: E402 (after the skips)

ROCK = ["--mineral", "quartz", "--fluid", "brine", "--set", "permeability=1e-13", "--frequency", "50"]

# A log with the curves every well has: the shale volume VSH, a measured VP, the density RHOB,
# sonic and shear slowness, the porosity twice (two tools), a time of day and a zone name.
WELL = """\
~VERSION INFORMATION
 VERS.   2.0 :
 WRAP.   NO  :
~WELL INFORMATION
 STRT.M  1500.0 :
 STOP.M  1501.5 :
 STEP.M  0.5 :
 NULL.   -999.25 :
 WELL.   ZX-11 : WELL
~CURVE INFORMATION
 DEPT.M      : depth
 VSH .V/V    : shale volume
 VP  .M/S    : measured velocity
 RHOB.G/CC   : bulk density
 DT  .US/F   : sonic
 DTS .US/F   : shear sonic
 PHIT.PU     : total porosity, density tool
 PHIT.PU     : total porosity, neutron tool
 TIME.HHMMSS : time of day
 ZONE.       : zone
~A
1500.0 0.30 4100 2.45 74.3 131.2 20.0 21.0 00:00:00 "Upper shale"
1500.5 0.25 4150 2.44 73.4 130.0 -9999 21.5 00:00:01 Sand
1501.0 0.20 4200 2.43 72.6 128.9 19.0 ERR 00:00:02 Sand
1501.5 0.15 4250 2.42 71.8 127.5 0.0 22.0 00:00:03 Sand
"""
RESULTS = ["Z_VP", "Z_VSV", "Z_VSH", "Z_DENSITY", "Z_EPSILON", "Z_DELTA", "Z_GAMMA", "Z_INV_Q_P", "Z_INV_Q_SV"]
RESULTS.append("Z_INV_Q_SH")


def line_of(text):
    return next(number for number, line in enumerate(WELL.splitlines(), 1) if line.startswith(text))


@pytest.fixture
def well(tmp_path):
    path = tmp_path / "well.las"
    path.write_text(WELL)
    return path


def test_a_log_with_vsh_and_vp_runs_with_the_default_names(tmp_path, well, capsys):
    out = tmp_path / "out.las"
    assert run("run", well, "-o", out, *ROCK, "--map", "porosity=PHIT:1", "--null", "-9999") == 0
    curves = lasio.read(str(out)).curves
    # Every input curve as it came, the duplicate PHIT twice, then the results.
    assert [(c.mnemonic if ":" not in c.mnemonic else c.original_mnemonic) for c in curves] == [
        *("DEPT", "VSH", "VP", "RHOB", "DT", "DTS", "PHIT", "PHIT", "TIME", "ZONE"),
        *RESULTS,
    ]
    assert [c.descr for c in curves][6:8] == ["total porosity, density tool", "total porosity, neutron tool"]
    text = out.read_text()
    # A curve with text in it is written as it came (21.0), one of numbers with every digit (20).
    assert re.search(r'^1500 0\.3 4100 2\.45 74\.3 131\.2 20 21\.0 00:00:00 "Upper shale" \d', text, re.MULTILINE)
    assert re.search(r"^1501 0\.2 4200 2\.43 72\.6 128\.9 19 ERR 00:00:02 Sand \d", text, re.MULTILINE)
    err = capsys.readouterr().err
    first = f"line {line_of('1500.5')}, DEPT 1500.5 M"
    assert err == f"zelvix: 1 row had no porosity (first at {first}): their results are empty\n"

    csv_out = tmp_path / "out.csv"
    assert run("run", well, "-o", csv_out, *ROCK, "--map", "porosity=PHIT:2", "--skip-invalid") == 0
    with open(csv_out, newline="") as file:
        header, units, *rows = list(csv.reader(file))
    assert header[:10] == ["DEPT", "VSH", "VP", "RHOB", "DT", "DTS", "PHIT:1", "PHIT:2", "TIME", "ZONE"]
    assert header[10:] == [name.lower() for name in RESULTS]
    # LAS in, CSV out: a units row.
    assert units[:10] == ["M", "V/V", "M/S", "G/CC", "US/F", "US/F", "PU", "PU", "HHMMSS", ""]
    assert [row[7] for row in rows] == ["21.0", "21.5", "ERR", "22.0"] and rows[0][9] == "Upper shale"
    assert [row[10] == "" for row in rows] == [False, False, True, False]
    assert (
        f"1 row had porosity not a number (first at line {line_of('1501.0')}, DEPT 1501.0 M: 'ERR' is not a number)"
        in (capsys.readouterr().err)
    )
    assert run("run", well, "-o", csv_out, *ROCK, "--map", "porosity=PHIT:2", "--skip-invalid", "--no-units-row") == 0
    assert csv_out.read_text().splitlines()[1].startswith("1500,0.3,")

    parquet_out = tmp_path / "out.parquet"
    assert run("run", well, "-o", parquet_out, *ROCK, "--map", "porosity=PHIT:2", "--skip-invalid") == 0
    table = pq.read_table(parquet_out)
    assert table.column("TIME").to_pylist()[0] == "00:00:00" and table.column("PHIT:2").to_pylist()[2] == "ERR"
    assert table.schema.field("RHOB").metadata[b"unit"] == b"G/CC"


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--map", "porosity=PHIT"], "well.las: 2 curves are named PHIT: say which with its number, PHIT:1, PHIT:2"),
        (
            ["--map", "porosity=PHIT:1"],
            (
                "well.las line {1500.5}, DEPT 1500.5 M, curve PHIT:1 (porosity): -9999.0 PU (-99.99000000000001) "
                "must be in [0, 1): maybe an undeclared null: give --null VALUE (here --null -9999)"
            ),
        ),
        (
            ["--map", "porosity=PHIT:2"],
            "well.las line {1501.0}, DEPT 1501.0 M, curve PHIT:2 (porosity): 'ERR' is not a number",
        ),
        (["--map", "porosity=TIME"], "well.las: curve TIME (porosity): 'HHMMSS' is not a unit zelvix knows"),
        (["--map", "porosity=PHIT:1", "--unit-of", "TEMP=degF"], "well.las: no curve TEMP to give the unit degF"),
        # A control byte in a name is shown, never written raw.
        (["--map", "porosity=PH\x1bIT"], "well.las: no curve PH\\x1bIT (--map porosity=PH\\x1bIT)"),
    ],
)
def test_bad_input_names_the_files_line_and_the_curve(tmp_path, well, capsys, options, message):
    assert run("run", well, "-o", tmp_path / "out.las", *ROCK, *options) == 1
    expected = re.sub(r"\{(.*?)\}", lambda match: str(line_of(match.group(1))), message)
    assert expected in one_error_line(capsys)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["well.las"]


def test_a_unit_and_a_null_the_file_does_not_say(tmp_path, capsys):
    # A CSV export: TEMP in degrees Fahrenheit under the unit F (the foot), -999.25 for none.
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    given.write_text("depth,PHIT,TEMP\nm,v/v,F\n1500,0.2,212\n1500.5,-999.25,200\n1501,0.25,-999.25\n")
    options = [*ROCK, "--units-row", "--map", "porosity=PHIT", "--map", "temperature=TEMP", "--pressure", "20MPa"]
    options += ["--salinity", "35000ppm"]
    assert run("run", given, "-o", out, *options) == 1
    assert "column TEMP (temperature): F is a length; expected a temperature" in one_error_line(capsys)
    assert run("run", given, "-o", out, *options, "--unit-of", "TEMP=degF", "--null", "-999.25") == 0
    with open(out, newline="") as file:
        _, units, *rows = list(csv.reader(file))
    assert units[2] == "degF" and [row[1] for row in rows] == ["0.2", "-999.25", "0.25"]  # passed through
    assert [row[3] == "" for row in rows] == [False, True, True]
    assert capsys.readouterr().err.splitlines() == [
        "zelvix: 1 row had no porosity (first at line 4): their results are empty",
        "zelvix: 1 row had no temperature (first at line 5): their results are empty",
    ]
    assert run("run", given, "-o", out, *options, "--unit-of", "TEMP=zork") == 2
    assert "--unit-of TEMP=zork: 'zork' is not a unit zelvix knows" in capsys.readouterr().err


def test_a_result_that_cannot_be_computed_is_an_empty_cell_never_nan(tmp_path, capsys):
    # No porosity, connected pores and no permeability (the presets'): no result at all.
    given = tmp_path / "log.csv"
    given.write_text("depth,porosity\n1500,0.0\n1500.5,0.2\n")
    for kind in ("csv", "las", "parquet"):
        out = tmp_path / f"out.{kind}"
        rock = ["--mineral", "quartz", "--fluid", "brine", "--frequency", "50", "--connected", "0.5"]
        assert run("run", given, "-o", out, *rock) == 0
        if kind == "parquet":
            assert pq.read_table(out).column("z_vp").null_count == 1
        else:
            assert "nan" not in out.read_text().lower()
    assert "not finite" in capsys.readouterr().err


def test_a_file_cut_short_is_said_and_the_results_written(tmp_path, capsys):
    given, out = tmp_path / "well.las", tmp_path / "out.las"
    given.write_text(WELL.replace("STOP.M  1501.5", "STOP.M  1510.0"))
    assert run("run", given, "-o", out, *ROCK, "--map", "porosity=PHIT:2", "--skip-invalid") == 0
    assert (
        f"zelvix: warning: {given}: the last DEPT, 1501.5 M at line {line_of('1501.5')}, is not the header's STOP "
        "1510.0 M: the file may be cut short"
    ) in capsys.readouterr().err.splitlines()
    assert len(lasio.read(str(out))["Z_VP"]) == 4


def test_the_index_of_a_las_output_is_never_nulled(tmp_path):
    given, out = tmp_path / "log.csv", tmp_path / "out.las"
    given.write_text("depth,porosity,gr\n0,0.2,0\n0.5,0,80\n")
    assert run("run", given, "-o", out, *ROCK, "--null", "0") == 0
    las = lasio.read(str(out))
    assert list(las["DEPTH"]) == [0.0, 0.5]  # the index: a depth of 0 stays
    assert list(np.isnan(las["POROSITY"])) == [False, True]  # the null written as NULL
    assert list(np.isnan(las["GR"])) == [True, False]


def test_the_command_gives_back_arrows_memory_pool(tmp_path):
    # It streams with jemalloc (its peak does not grow with the rows; bench_cli.py measures
    # it) and leaves the process's pool as it found it.
    before = pa.default_memory_pool().backend_name
    given = tmp_path / "log.csv"
    given.write_text("depth,porosity\n1500,0.2\n")
    assert run("run", given, "-o", tmp_path / "out.parquet", *ROCK) == 0
    assert pa.default_memory_pool().backend_name == before

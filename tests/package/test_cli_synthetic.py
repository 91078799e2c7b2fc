"""zelvix synthetic: the gather of a log read from CSV, LAS or Parquet is zelvix.seismic.synthetic
of the same arrays, bitwise, slownesses and log units included; rows without every value at the
top and bottom are left out, a gap between them is refused; bad input and usage; Ctrl-C at the
named moments of a run leaves nothing."""

import signal
import sys

import numpy as np
import pytest
from test_cli import one_error_line, run, write_csv, write_parquet

from zelvix import _checkpoints, seismic
from zelvix.cli import _synthetic_log

xr = pytest.importorskip("xarray")
pytest.importorskip("h5netcdf")
pytest.importorskip("pyarrow")
pytest.importorskip("lasio")

US_PER_FT = 1e-6 / 0.3048  # s/m of 1 us/ft


def beds(n=48, seed=3):
    """A log of n depths every 0.5 m from 1500 m: shale, a gas sand, shale and a carbonate, each
    sample a little apart from its neighbours, exact in every format."""
    rng = np.random.default_rng(seed)
    bed = np.searchsorted([12, 24, 36], np.arange(n), side="right")
    vp = np.array([2600.0, 2350.0, 2650.0, 4800.0])[bed] + rng.uniform(-20.0, 20.0, n)
    vsv = np.array([1150.0, 1500.0, 1200.0, 2600.0])[bed] + rng.uniform(-10.0, 10.0, n)
    density = np.array([2380.0, 2080.0, 2400.0, 2620.0])[bed] + rng.uniform(-5.0, 5.0, n)
    return {"depth": 1500.0 + 0.5 * np.arange(n), "vp": vp, "vsv": vsv, "density": density}


def synthetic(depth, vp, vsv, density, angles, *, frequency=30.0, dt=0.002, epsilon=0.0, delta=0.0, **options):
    """zelvix.seismic.synthetic on the arrays themselves."""
    medium = seismic.Medium(vp=vp, vsv=vsv, density=density, epsilon=epsilon, delta=delta)
    return seismic.synthetic(medium, depth, angles, seismic.ricker(frequency, dt), dt, **options)


def read_gather(path):
    with xr.open_dataarray(path, engine="h5netcdf") as gather:
        return gather.load()


def assert_same_gather(found, wanted):
    """Traces and coordinates bitwise equal (NaN where NaN)."""
    assert found.dims == wanted.dims == ("twt", "angle")
    for name in ("twt", "angle", "depth"):
        np.testing.assert_array_equal(found[name].to_numpy().view(np.uint64), wanted[name].to_numpy().view(np.uint64))
    np.testing.assert_array_equal(found.to_numpy().view(np.uint64), wanted.to_numpy().view(np.uint64))


def write_las(path, curves, units, null_rows=None):
    """A LAS 2.0 file of `curves` (the first the index) with every digit; NULL (-999.25) in the
    cells null_rows gives, curve -> rows."""
    names = list(curves)
    columns = [np.array(curves[name], dtype=float) for name in names]
    for name, rows in (null_rows or {}).items():
        columns[names.index(name)][rows] = -999.25
    lines = [
        "~VERSION INFORMATION",
        " VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0",
        " WRAP.   NO  : ONE LINE PER DEPTH STEP",
        "~WELL INFORMATION",
        f" STRT.{units[names[0]]} {columns[0][0]!r} :",
        f" STOP.{units[names[0]]} {columns[0][-1]!r} :",
        " NULL.  -999.25 :",
        "~CURVE INFORMATION",
        *(f" {name}.{units.get(name, '')} : {name}" for name in names),
        "~ASCII",
        *(" ".join(repr(float(value)) for value in row) for row in zip(*columns)),
    ]
    path.write_text("\n".join(lines) + "\n")


MAPS = ["--map", "vp=DT", "--map", "vsv=DTS", "--map", "density=RHOB"]


def slowness_log(n=48):
    """The beds as a logging company writes them: depth in feet, slownesses in us/ft, density
    in g/cm3; and the same in SI, computed here from the written numbers."""
    log = beds(n)
    written = {
        "DEPT": 4921.0 + 0.5 * np.arange(n),
        "DT": np.round(1 / (log["vp"] * US_PER_FT), 4),
        "DTS": np.round(1 / (log["vsv"] * US_PER_FT), 4),
        "RHOB": np.round(log["density"] / 1000.0, 4),
    }
    si = {
        "depth": written["DEPT"] * 0.3048,
        "vp": 1.0 / (written["DT"] * US_PER_FT),
        "vsv": 1.0 / (written["DTS"] * US_PER_FT),
        "density": written["RHOB"] * 1000.0,
    }
    return written, si


@pytest.mark.parametrize(
    ("kind", "options", "wanted"),
    [
        # The defaults: zoeppritz, angles 0 to 40 every 5 degrees, ricker:30, dt 2 ms.
        ("csv", [], {"angles": np.arange(0.0, 41.0, 5.0)}),
        (
            "parquet",
            ["--method", "aki-richards", "--angles", "0,12.5,30", "--dt", "1ms", "--wavelet", "ricker:45Hz"],
            {"angles": [0.0, 12.5, 30.0], "method": "aki-richards", "dt": 0.001, "frequency": 45.0},
        ),
        (
            "csv",
            ["--method", "shuey", "--angles", "0:60:30", "--backus", "4", "--top-twt", "850ms"],
            {"angles": [0.0, 30.0, 60.0], "method": "shuey", "backus": 4.0, "top_twt": 0.85},
        ),
    ],
)
def test_the_gather_is_the_seismic_synthetic_of_the_same_arrays(tmp_path, capsys, kind, options, wanted):
    log = beds()
    given, out = tmp_path / f"log.{kind}", tmp_path / "gather.nc"
    (write_csv if kind == "csv" else write_parquet)(given, log)
    assert run("synthetic", given, "-o", out, *options) == 0
    angles = wanted.pop("angles")
    expected = synthetic(log["depth"], log["vp"], log["vsv"], log["density"], angles, **wanted)
    found = read_gather(out)
    assert_same_gather(found, expected)
    assert found.attrs["method"] == expected.attrs["method"]
    assert found.attrs["dt"] == wanted.get("dt", 0.002) and found.attrs["top_twt"] == wanted.get("top_twt", 0.0)
    assert found.attrs["columns"] == "depth=depth, vp=vp, vsv=vsv, density=density"
    assert ("backus" in found.attrs) == ("backus" in wanted)
    err = capsys.readouterr().err
    if wanted.get("method") == "shuey":  # the linear form past the critical angle of the carbonate at 60 degrees
        assert np.isnan(found.sel(angle=60.0)).any() and not np.isnan(found.sel(angle=30.0)).any()
        assert err == (
            "zelvix: warning: the traces at 60 degrees hold NaN from where an interface is past its critical "
            "angle: shuey does not hold there (zoeppritz does)\n"
        )
    else:
        assert err == ""


def test_a_las_log_of_slownesses_in_log_units_and_its_thomsen_parameters(tmp_path, capsys):
    # DT and DTS in us/ft read as their velocities, RHOB in g/cm3, the index DEPT in feet; VTI
    # layers through Rüger's coefficient and a Backus window of 10 ft.
    written, si = slowness_log()
    rng = np.random.default_rng(5)
    written["EPS"] = np.round(rng.uniform(0.0, 0.2, 48), 4)
    written["DELTA"] = np.round(rng.uniform(-0.05, 0.1, 48), 4)
    units = {"DEPT": "F", "DT": "US/F", "DTS": "US/F", "RHOB": "G/C3"}
    write_las(tmp_path / "well.las", written, units)
    options = [*MAPS, "--map", "epsilon=EPS", "--map", "delta=DELTA", "--method", "ruger", "--backus", "10ft"]
    options += ["--angles", "0:30:5"]  # below the critical angle of the carbonate
    assert run("synthetic", tmp_path / "well.las", "-o", tmp_path / "gather.nc", *options) == 0
    assert capsys.readouterr().err == ""
    found = read_gather(tmp_path / "gather.nc")
    wanted = synthetic(
        **si,
        angles=np.arange(0.0, 31.0, 5.0),
        epsilon=written["EPS"],
        delta=written["DELTA"],
        method="ruger",
        backus=10 * 0.3048,
    )
    assert_same_gather(found, wanted)
    assert found.attrs["columns"] == "depth=DEPT, vp=DT, vsv=DTS, density=RHOB, epsilon=EPS, delta=DELTA"
    assert found.attrs["backus"] == 10 * 0.3048 and found.attrs["wavelet"] == "ricker:30"


@pytest.fixture(params=[_synthetic_log.BATCH_ROWS, 7, 2, 3], ids=lambda rows: f"batches of {rows}")
def batches(request, monkeypatch):
    """Rows read at a time: the whole log at once, or batches whose edges fall among the rows
    that lack a value and the depths out of order."""
    monkeypatch.setattr(_synthetic_log, "BATCH_ROWS", request.param)


@pytest.mark.usefixtures("batches")
def test_rows_without_every_value_at_the_top_and_bottom_are_left_out(tmp_path, capsys):
    # DTS starts three rows below the top; DT ends one row above the bottom, DTS and RHOB two.
    written, si = slowness_log()
    units = {"DEPT": "F", "DT": "US/F", "DTS": "US/F", "RHOB": "G/C3"}
    write_las(tmp_path / "well.las", written, units, null_rows={"DTS": [0, 1, 2, 46, 47], "DT": [47], "RHOB": [46]})
    assert run("synthetic", tmp_path / "well.las", "-o", tmp_path / "gather.nc", *MAPS) == 0
    assert capsys.readouterr().err == (
        "zelvix: the first 3 rows had no value of DTS (vsv), from line 14, DEPT 4921.0 F: the gather leaves them out\n"
        "zelvix: the last 2 rows had no value of DT (vp), DTS (vsv) or RHOB (density), from line 60, DEPT 4944.0 F: "
        "the gather leaves them out\n"
    )
    kept = {name: values[3:46] for name, values in si.items()}
    assert_same_gather(read_gather(tmp_path / "gather.nc"), synthetic(**kept, angles=np.arange(0.0, 41.0, 5.0)))

    # A log recorded upward gives the same gather; its first row is the one left out.
    log = beds()
    upward = {name: values[::-1] for name, values in log.items()}
    upward["vsv"] = upward["vsv"].astype(object)
    upward["vsv"][0] = ""
    write_csv(tmp_path / "up.csv", upward)
    assert run("synthetic", tmp_path / "up.csv", "-o", tmp_path / "up.nc") == 0
    assert capsys.readouterr().err.startswith("zelvix: the first row had no value of vsv, from line 2:")
    cut = {name: values[:-1] for name, values in log.items()}
    assert_same_gather(read_gather(tmp_path / "up.nc"), synthetic(**cut, angles=np.arange(0.0, 41.0, 5.0)))


GAP = "no value, between rows that have every value: a gap cannot be left out of a synthetic"


@pytest.mark.parametrize(
    ("cells", "options", "message"),
    [
        # A gap inside the log, not at its top or bottom.
        ({"vsv": {20: ""}}, [], f"log.csv line 22, column vsv: {GAP}"),
        ({"vsv": {0: ""}, "density": {30: ""}}, [], f"log.csv line 32, column density: {GAP}"),
        ({"vp": {10: "-9999"}}, ["--null", "-9999"], f"log.csv line 12, column vp: {GAP}"),
        # Values out of range, the first in the file.
        (
            {"vp": {10: "0", 5: "-9999"}},
            [],
            "log.csv line 7, column vp: -9999.0 must be > 0 (m/s): maybe an undeclared null",
        ),
        ({"density": {3: "nan"}}, [], "log.csv line 5, column density: nan is not finite"),
        ({"vsv": {4: "fast"}}, [], "log.csv line 6, column vsv: 'fast' is not a number"),
        (
            {"depth": {9: "1503.0"}},
            [],
            "log.csv line 11, column depth: 1503.0 follows 1504.0: the depths must increase",
        ),
        # Columns.
        ({}, ["--map", "vp=DT"], "log.csv: no column DT (--map vp=DT)"),
        (
            {},
            ["--unit-of", "vp=g/cm3"],
            "log.csv: column vp: g/cm3 is a density; expected a velocity (m/s, km/s, ft/s)",
        ),
    ],
)
@pytest.mark.usefixtures("batches")
def test_bad_input_is_one_line_naming_the_place_and_leaves_no_gather(tmp_path, capsys, cells, options, message):
    log = {name: values.astype(object) for name, values in beds().items()}
    for name, changed in cells.items():
        for row, text in changed.items():
            log[name][row] = text
    write_csv(tmp_path / "log.csv", log)
    (tmp_path / "old.nc").write_text("the old one")
    assert run("synthetic", tmp_path / "log.csv", "-o", tmp_path / "old.nc", *options) == 1
    assert message in one_error_line(capsys)
    assert [(path.name, path.read_text()) for path in tmp_path.glob("*.nc*")] == [("old.nc", "the old one")]


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--angles", "0,95"], "the angle 95.0 is not in [0, 90) degrees"),
        (["--angles", "0:40:-5"], "STEP must be > 0 and STOP at least START"),
        (["--angles", "a:b"], "is not A,B,... or START:STOP:STEP"),
        (["--wavelet", "gabor:30"], "not ricker:FREQ (Hz), the one wavelet the command makes"),
        (["--wavelet", "ricker:300"], "300.0 Hz is not below the Nyquist frequency 250.0 Hz of --dt"),
        (["--wavelet", "ricker:30g/cm3"], "g/cm3 is a density; expected a frequency (Hz, kHz)"),
        (["--dt", "-1"], "--dt -1: must be > 0 (s)"),
        (["--backus", "0m"], "--backus 0m: must be > 0 (m)"),
        (["--method", "exact"], "invalid choice: 'exact'"),
        (["--map", "porosity=PHIT"], "--map porosity: not a column of the log; those are depth, vp, vsv, density"),
        (["-o", "gather.csv"], "the gather is written as NetCDF: give it a .nc name"),
    ],
)
def test_usage_errors_exit_2(tmp_path, capsys, options, message):
    write_csv(tmp_path / "log.csv", beds())
    status = run("synthetic", tmp_path / "log.csv", "-o", tmp_path / "gather.nc", *options)
    err = capsys.readouterr().err
    assert status == 2 and message in err, err


def test_help_and_the_missing_extra(tmp_path, capsys, monkeypatch):
    assert run("synthetic", "--help") == 0
    text = " ".join(capsys.readouterr().out.split())
    for words in ("--angles", "--wavelet ricker:FREQ", "--dt SECONDS", "--backus LENGTH", "aki-richards", "us/ft"):
        assert words in text, words
    assert run("--help") == 0
    assert "zelvix synthetic INPUT -o GATHER.nc" in capsys.readouterr().out
    write_csv(tmp_path / "log.csv", beds())
    monkeypatch.setitem(sys.modules, "h5netcdf", None)
    assert run("synthetic", tmp_path / "log.csv", "-o", tmp_path / "gather.nc") == 1
    assert "pip install 'zelvix[files]'" in one_error_line(capsys)


@pytest.fixture
def ctrl_c():
    """ctrl_c(moment) raises SIGINT when a run reaches `moment`, a name of zelvix._checkpoints."""

    def at(moment):
        _checkpoints.ACTIONS[moment] = lambda: signal.raise_signal(signal.SIGINT)

    yield at
    _checkpoints.ACTIONS.clear()


@pytest.mark.parametrize("moment", ["chunk", "temporary", "write"])
def test_ctrl_c_leaves_nothing_and_an_old_gather_as_it_was(tmp_path, capsys, ctrl_c, moment):
    write_csv(tmp_path / "log.csv", beds())
    out = tmp_path / "out"
    out.mkdir()
    for old in (None, "the old one"):
        if old is not None:
            (out / "gather.nc").write_text(old)
        ctrl_c(moment)
        assert run("synthetic", tmp_path / "log.csv", "-o", out / "gather.nc") == 130
        assert capsys.readouterr().err == "zelvix: interrupted\n"
        assert [(path.name, path.read_text()) for path in out.iterdir()] == (
            [] if old is None else [("gather.nc", old)]
        )


def test_ctrl_c_once_the_gather_is_being_put_in_place_is_ignored(tmp_path, capsys, ctrl_c):
    log = beds()
    write_csv(tmp_path / "log.csv", log)
    ctrl_c("commit")
    assert run("synthetic", tmp_path / "log.csv", "-o", tmp_path / "gather.nc") == 0
    assert capsys.readouterr().err == ""
    expected = synthetic(log["depth"], log["vp"], log["vsv"], log["density"], np.arange(0.0, 41.0, 5.0))
    assert_same_gather(read_gather(tmp_path / "gather.nc"), expected)
    assert sorted(path.name for path in tmp_path.iterdir()) == ["gather.nc", "log.csv"]

"""zelvix run on cubes: Zarr stores, NetCDF files and SEG-Y read and written block by block, the
numbers those of zelvix.model on the same arrays, the geometry, units, coordinates and headers
kept, missing cells null, and nothing left behind by an error or Ctrl-C."""

import numpy as np
import pytest
import test_interrupt
from test_cli import run

import zelvix
from zelvix.units import MPa

xr = pytest.importorskip("xarray")
pytest.importorskip("zarr")
pytest.importorskip("h5netcdf")
segyio = pytest.importorskip("segyio")

ctrl_c = test_interrupt.ctrl_c  # the fixture that raises Ctrl-C at a named moment of a run

SHAPE = (5, 4, 6)  # inlines, crosslines, samples
ILINES, XLINES = np.arange(100, 105), np.arange(20, 24)
TWT = 1200.0 + 4.0 * np.arange(6)  # ms
DEAD = (2, 1)  # a trace without porosity
SALINITY = 0.05
ROCK = ["--fluid", "brine", "--frequency", "30", "--scenario", "2", "--pressure", "20MPa"]
ROCK += ["--salinity", str(SALINITY), "--mineral", "clay=VCL", "--mineral", "quartz=rest", "--map", "porosity=PHI"]
ROCK += ["--map", "temperature=TEMP"]


def arrays(seed=3):
    """Porosity (%), clay volume and a temperature over twt alone (degC), a dead trace."""
    rng = np.random.default_rng(seed)
    phi = rng.uniform(5.0, 30.0, SHAPE)
    phi[DEAD] = np.nan
    vcl = rng.uniform(0.0, 0.4, SHAPE)
    temperature = np.linspace(60.0, 70.0, SHAPE[2])
    return phi, vcl, temperature


def dataset():
    phi, vcl, temperature = arrays()
    return xr.Dataset(
        {
            "PHI": (("iline", "xline", "twt"), phi, {"units": "%", "long_name": "porosity"}),
            "VCL": (("iline", "xline", "twt"), vcl, {"units": "1"}),
            "TEMP": (("twt",), temperature, {"units": "degC"}),
            "amplitude": (("iline", "xline", "twt"), np.ones(SHAPE, dtype=np.float32)),
            "quality": (("xline", "iline", "twt"), np.arange(120).reshape(4, 5, 6)),  # another order
        },
        coords={"iline": ILINES, "xline": XLINES, "twt": ("twt", TWT, {"units": "ms"})},
        attrs={"survey": "a test cube"},
    )


WRITE = {
    "zarr": lambda data, path: data.to_zarr(path, encoding={"PHI": {"chunks": (2, 4, 3)}}, zarr_format=2),
    "nc": lambda data, path: data.to_netcdf(path, engine="h5netcdf"),
}


def read(path):
    """A Zarr store or NetCDF file, loaded."""
    engine = "zarr" if path.suffix == ".zarr" else "h5netcdf"
    with xr.open_dataset(path, engine=engine, chunks=None) as data:
        return data.load()


def expected(phi, vcl, temperature):
    """zelvix.model on the whole arrays, the mixture and the brine made as the command makes
    them (a percentage times 0.01); NaN where the porosity is missing."""
    missing = np.isnan(phi)
    clay, quartz = zelvix.minerals.clay, zelvix.minerals.quartz
    keep = ~missing
    mineral = zelvix.Mineral.mix([clay, quartz], [vcl[keep], 1.0 - vcl[keep]])
    brine = zelvix.fluids.brine_at(273.15 + np.broadcast_to(temperature, SHAPE)[keep], 20 * MPa, SALINITY)
    result = zelvix.model(mineral, brine, phi[keep] * 0.01, zelvix.scenario(2), frequency=30.0)
    fields = {}
    for name in ("vp", "vsv", "density", "inv_q_p"):
        full = np.full(SHAPE, np.nan)
        full[keep] = getattr(result, name)
        fields[name] = full
    return fields


@pytest.fixture
def folders(tmp_path):
    (tmp_path / "in").mkdir()
    (tmp_path / "out").mkdir()
    return tmp_path / "in", tmp_path / "out"


@pytest.mark.parametrize(("given", "made"), [("zarr", "zarr"), ("nc", "nc"), ("zarr", "nc"), ("nc", "zarr")])
def test_a_cube_gives_the_model_of_the_same_arrays_with_its_grid_and_units(folders, capsys, given, made):
    inputs, out = folders
    WRITE[given](dataset(), inputs / f"cube.{given}")
    status = run("run", inputs / f"cube.{given}", "-o", out / f"result.{made}", *ROCK, "--unit", "density=g/cm3")
    err = capsys.readouterr().err
    assert status == 0, err
    assert (
        err == "zelvix: 6 cells had no porosity (first at iline 102, xline 21, twt 1200 ms): their results are empty\n"
    )
    result = read(out / f"result.{made}")
    want = expected(*arrays())
    for name in ("vp", "vsv", "inv_q_p"):
        np.testing.assert_array_equal(result[f"z_{name}"].values, want[name])
    np.testing.assert_array_equal(result.z_density.values, want["density"] / 1000)
    assert result.z_vp.attrs == {"units": "m/s", "long_name": "quasi-P phase velocity"}
    assert result.z_density.attrs["units"] == "g/cm3" and "units" not in result.z_epsilon.attrs
    # The input passes through: its variables, coordinates and attributes as they were.
    source = dataset()
    xr.testing.assert_identical(result[["PHI", "VCL", "TEMP", "amplitude"]], source.drop_vars("quality"))
    assert result.amplitude.dtype == np.float32
    assert result.quality.dims == ("iline", "xline", "twt")  # the cube's order, block by block
    xr.testing.assert_identical(result.quality.transpose("xline", "iline", "twt"), source.quality)
    assert result.z_vp.dims == ("iline", "xline", "twt")
    assert list(out.iterdir()) == [out / f"result.{made}"]


def write_segy(path, values, *, bytes_at=(189, 193), skip=(), dead=(), sorting="crossline"):
    """A SEG-Y of IBM floats over ILINES x XLINES x TWT, traces in crossline order, without the
    cells in `skip`; the cells in `dead` marked dead; every trace header with its own CDP."""
    cells = [(i, j) for i in range(SHAPE[0]) for j in range(SHAPE[1])]
    if sorting == "crossline":
        cells.sort(key=lambda cell: (cell[1], cell[0]))
    cells = [cell for cell in cells if cell not in skip]
    spec = segyio.spec()
    spec.format = 1
    spec.samples = TWT
    spec.tracecount = len(cells)
    with segyio.create(path, spec) as f:
        f.text[0] = segyio.tools.create_text_header({1: "a test cube", 2: "porosity"})
        f.bin.update(hdt=4000, hns=SHAPE[2], format=1, jobid=77)
        for k, (i, j) in enumerate(cells):
            f.header[k] = {
                bytes_at[0]: int(ILINES[i]),
                bytes_at[1]: int(XLINES[j]),
                115: SHAPE[2],
                117: 4000,
                109: int(TWT[0]),
                29: 2 if (i, j) in dead else 1,
                181: 5000 + k,
                185: 6000 + k,
            }
            f.trace[k] = values[i, j]
    return cells


def traces(path):
    with segyio.open(path, ignore_geometry=True) as f:
        return f.text[0], dict(f.bin), [dict(h) for h in f.header], f.trace.raw[:]


@pytest.mark.parametrize("bytes_at", [(189, 193), (9, 21)])
def test_segy_in_and_out_keeps_the_geometry_and_every_header(folders, capsys, bytes_at):
    inputs, out = folders
    phi, vcl, temperature = arrays()
    phi, vcl = np.nan_to_num(phi, nan=12.5).astype(np.float32), vcl.astype(np.float32)
    missing, dead = (0, 3), (3, 2)
    cells = write_segy(inputs / "PHI.sgy", phi, bytes_at=bytes_at, skip={missing}, dead={dead})
    write_segy(inputs / "VCL.sgy", vcl, bytes_at=bytes_at, skip={missing}, dead={dead})
    xr.Dataset({"TEMP": (("twt",), temperature, {"units": "degC"})}, coords={"twt": TWT}).to_netcdf(
        inputs / "temperature.nc", engine="h5netcdf"
    )
    options = [*ROCK, "--unit-of", "PHI=%", "--iline-byte", bytes_at[0], "--xline-byte", bytes_at[1]]
    files = [inputs / "PHI.sgy", inputs / "VCL.sgy", inputs / "temperature.nc"]
    assert run("run", *files, "-o", out / "cube_{field}.sgy", *options) == 0, capsys.readouterr().err
    assert "12 cells had no porosity (first at iline 100, xline 23, twt 1200 ms)" in capsys.readouterr().err

    # Every header as it was, the format now IEEE floats; the numbers the model's, as float32.
    text, binary, headers, _ = traces(inputs / "PHI.sgy")
    made_text, made_binary, made_headers, vp = traces(out / "cube_vp.sgy")
    assert (made_text, made_headers) == (text, headers)
    assert made_binary == {**binary, segyio.BinField.Format: 5}
    want = expected(phi.astype(np.float64), vcl.astype(np.float64), temperature)["vp"]
    want[dead] = want[missing] = np.nan
    np.testing.assert_array_equal(vp, np.array([want[cell] for cell in cells], dtype=np.float32))
    assert len(list(out.iterdir())) == 10  # one SEG-Y a field, nothing else

    # The same cube into Zarr: the grid of the headers' numbers, the missing trace null.
    assert run("run", *files, "-o", out / "cube.zarr", *options) == 0
    cube = read(out / "cube.zarr")
    np.testing.assert_array_equal(cube.iline, ILINES)
    np.testing.assert_array_equal(cube.xline, XLINES)
    np.testing.assert_array_equal(cube.twt, TWT)
    assert cube.twt.attrs["units"] == "ms"
    assert np.isnan(cube.PHI.values[missing]).all() and np.isnan(cube.PHI.values[dead]).all()
    np.testing.assert_array_equal(cube.z_vp.values, want)

    # ... and back into SEG-Y from its coordinates, every cell a trace, inline by inline.
    capsys.readouterr()
    again = out / "again_{field}.sgy"
    assert run("run", out / "cube.zarr", "-o", again, *ROCK, "--unit-of", "PHI=%") == 0, capsys.readouterr().err
    with segyio.open(out / "again_vp.sgy") as f:  # the standard bytes 189 and 193
        np.testing.assert_array_equal(f.ilines, ILINES)
        np.testing.assert_array_equal(f.xlines, XLINES)
        np.testing.assert_array_equal(f.samples, TWT)
        np.testing.assert_array_equal(segyio.tools.cube(f), want.astype(np.float32))


ERRORS = [
    (["--map", "connected=CONN"], 1, "cube.zarr: no variable CONN (--map connected=CONN)"),
    (["--strict"], 1, "cube.zarr at iline 102, xline 21, twt 1200 ms, variable PHI (porosity): has no value"),
    (["--unit-of", "PHI=v/v"], 1, "cube.zarr at iline 100, xline 20, twt 1200 ms, variable PHI (porosity): 7.14"),
    (["-o", "{out}/result.sgy"], 2, "a SEG-Y output is one file per result: put {field} in its name"),
    (["-o", "{out}/result.csv"], 2, "a cube goes with cubes"),
]


@pytest.mark.parametrize(("change", "status", "message"), ERRORS)
def test_errors_say_where_and_leave_the_old_output(folders, capsys, change, status, message):
    inputs, out = folders
    WRITE["zarr"](dataset(), inputs / "cube.zarr")
    old = out / "result.zarr"
    old.mkdir()
    (old / "old").write_text("kept")
    arguments = ["-o", old, *ROCK, *change]
    arguments = [str(a).replace("{out}", str(out)) for a in arguments]
    assert run("run", inputs / "cube.zarr", *arguments) == status
    err = capsys.readouterr().err
    assert message in err and err.count("\n") == status, err  # usage errors come with the usage line
    assert list(out.iterdir()) == [old] and [p.name for p in old.iterdir()] == ["old"]


@pytest.mark.parametrize(
    ("moment", "nth", "made"),
    [
        ("temporary", 1, "zarr"),
        ("block", 2, "zarr"),
        ("write", 1, "zarr"),
        ("engine.before", 3, "nc"),
        ("export", 1, "nc"),
        ("export", 1, "sgy"),
    ],
)
def test_ctrl_c_at_any_moment_of_a_cube_run_leaves_nothing(folders, capsys, ctrl_c, moment, nth, made):
    inputs, out = folders
    WRITE["zarr"](dataset(), inputs / "cube.zarr")
    reached = ctrl_c(moment, nth)
    target = out / ("result_{field}.sgy" if made == "sgy" else f"result.{made}")
    status = run("run", inputs / "cube.zarr", "-o", target, *ROCK, "--chunk-size", 24)
    assert (status, capsys.readouterr().err) == (130, "zelvix: interrupted\n")
    assert reached() >= nth
    assert list(out.iterdir()) == []


def test_a_local_cluster_gives_the_same_bits(folders, capsys):
    inputs, out = folders
    WRITE["zarr"](dataset(), inputs / "cube.zarr")
    assert run("run", inputs / "cube.zarr", "-o", out / "threads.zarr", *ROCK, "--chunk-size", 24) == 0
    assert run("run", inputs / "cube.zarr", "-o", out / "cluster.zarr", *ROCK, "--chunk-size", 24, "--workers", 2) == 0
    assert capsys.readouterr().err.count("6 cells had no porosity") == 2
    xr.testing.assert_identical(read(out / "cluster.zarr"), read(out / "threads.zarr"))
    assert sorted(p.name for p in out.iterdir()) == ["cluster.zarr", "threads.zarr"]

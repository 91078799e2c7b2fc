"""The zelvix command: formats, where each input comes from, bad input, atomic output, streaming."""

import csv
import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import zelvix
from zelvix import cli
from zelvix.cli._report import WarningLog
from zelvix.io import _csv as zelvix_csv

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")
lasio = pytest.importorskip("lasio")

INPUT_NAMES = [
    "mineral_bulk_modulus",
    "mineral_shear_modulus",
    "mineral_density",
    "fluid_bulk_modulus",
    "fluid_density",
    "permeability",
    "viscosity",
    "porosity",
]
OUTPUT_NAMES = ["vp", "vsv", "vsh", "density", "epsilon", "delta", "gamma", "inv_q_p", "inv_q_sv", "inv_q_sh"]
CONDITIONS = ["--scenario", "3", "--frequency", "50", "--connected", "0.5", "--aligned", "0.25", "--angle", "30"]


def rocks(n=7, seed=7):
    """A log of n depths with every input varying from row to row, exact in any format."""
    rng = np.random.default_rng(seed)
    return {
        "depth": 1000.0 + 0.5 * np.arange(n),
        "mineral_bulk_modulus": rng.uniform(30e9, 80e9, n),
        "mineral_shear_modulus": rng.uniform(20e9, 45e9, n),
        "mineral_density": rng.uniform(2600.0, 2900.0, n),
        "fluid_bulk_modulus": rng.uniform(0.05e9, 2.7e9, n),
        "fluid_density": rng.uniform(150.0, 1050.0, n),
        "permeability": rng.uniform(1e-16, 1e-12, n),
        "viscosity": rng.uniform(2e-5, 2e-3, n),
        "porosity": rng.uniform(0.02, 0.35, n),
    }


def expected(columns, pores=None, *, frequency=50.0, connected=0.5, aligned=0.25, angle=30.0):
    """zelvix.model called directly on the whole columns."""
    mineral = zelvix.Mineral(
        bulk_modulus=columns["mineral_bulk_modulus"],
        shear_modulus=columns["mineral_shear_modulus"],
        density=columns["mineral_density"],
    )
    fluid = zelvix.Fluid(
        bulk_modulus=columns["fluid_bulk_modulus"], density=columns["fluid_density"], viscosity=columns["viscosity"]
    )
    result = zelvix.model(
        mineral,
        fluid,
        columns["porosity"],
        pores or zelvix.scenario(3),
        permeability=columns["permeability"],
        frequency=frequency,
        connected=connected,
        aligned=aligned,
        angle=angle,
    )
    return {name: getattr(result, name) for name in OUTPUT_NAMES}


def write_csv(path, columns, comments=()):
    lines = [*comments, ",".join(columns)]
    lines += [
        ",".join(repr(float(v)) if isinstance(v, (float, np.floating)) else str(v) for v in row)
        for row in zip(*columns.values())
    ]
    path.write_text("\n".join(lines) + "\n")


def write_parquet(path, columns):
    pq.write_table(pa.table(columns), path)


def write_las(path, columns, units=None):
    """A LAS 2.0 file written by hand with every digit; mnemonics upper case as logs have them."""
    units = units or {}
    names = list(columns)
    depth = columns[names[0]]
    lines = [
        "~VERSION INFORMATION",
        " VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0",
        " WRAP.   NO  : ONE LINE PER DEPTH STEP",
        "~WELL INFORMATION",
        f" STRT.M {depth[0]!r} :",
        f" STOP.M {depth[-1]!r} :",
        " STEP.M 0.5 :",
        " NULL.  -999.25 :",
        " WELL.  TEST-1 : WELL",
        "~CURVE INFORMATION",
    ]
    lines += [f" {name.upper()}.{units.get(name, '')} : {name}" for name in names]
    lines.append("~ASCII")
    lines += [" ".join(repr(float(v)) for v in row) for row in zip(*columns.values())]
    path.write_text("\n".join(lines) + "\n")


WRITERS = {"csv": write_csv, "parquet": write_parquet, "las": write_las}


def number(text):
    try:
        float(text)
    except ValueError:
        return False
    return True


def read_output(path):
    """The columns of an output file as float64 arrays, by lower-case name without the results'
    prefix z_; a CSV file's units row (after a LAS or Parquet input) left out."""
    if path.suffix == ".csv":
        with open(path, newline="") as file:
            rows = list(csv.reader(file))
        if len(rows) > 1 and any(cell and not number(cell) for cell in rows[1]):
            del rows[1]
        names = [name.lower().removeprefix("z_") for name in rows[0]]
        return {name: np.array([float(row[i]) for row in rows[1:]]) for i, name in enumerate(names)}
    if path.suffix == ".parquet":
        table = pq.read_table(path)
        return {name.lower().removeprefix("z_"): table.column(name).to_numpy() for name in table.column_names}
    las = lasio.read(str(path))
    return {curve.mnemonic.lower().removeprefix("z_"): curve.data for curve in las.curves}


def assert_bitwise(actual, wanted):
    actual = np.ascontiguousarray(actual, dtype=np.float64)
    wanted = np.ascontiguousarray(np.broadcast_to(wanted, actual.shape), dtype=np.float64)
    np.testing.assert_array_equal(actual.view(np.uint64), wanted.view(np.uint64))


def run(*args):
    return cli.main([str(a) for a in args])


def one_error_line(capsys):
    err = capsys.readouterr().err
    assert err.count("\n") == 1 and err.startswith("zelvix: error: "), err
    return err


@pytest.mark.parametrize(
    ("source", "target"),
    [
        ("csv", "csv"),
        ("csv", "parquet"),
        ("csv", "las"),
        ("parquet", "csv"),
        ("parquet", "las"),
        ("las", "csv"),
        ("las", "parquet"),
        ("las", "las"),
    ],
)
def test_every_format_pair_gives_the_model_bitwise(tmp_path, capsys, source, target):
    columns = rocks()
    given, out = tmp_path / f"log.{source}", tmp_path / f"out.{target}"
    WRITERS[source](given, columns)
    assert run("run", given, "-o", out, *CONDITIONS) == 0
    assert capsys.readouterr().err == ""
    got = read_output(out)
    assert list(got) == [*columns, *OUTPUT_NAMES]
    for name, values in columns.items():
        assert_bitwise(got[name], values)
    for name, values in expected(columns).items():
        assert_bitwise(got[name], values)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([given.name, out.name])  # no temporary left
    umask = os.umask(0)
    os.umask(umask)
    assert out.stat().st_mode & 0o777 == 0o666 & ~umask  # as open() would have made it, not mkstemp's 0600


def test_las_output_has_units_and_keeps_the_well_header(tmp_path):
    given, out = tmp_path / "log.las", tmp_path / "out.las"
    write_las(given, rocks(3), units={"depth": "M", "porosity": "V/V"})
    assert run("run", given, "-o", out, *CONDITIONS) == 0
    las = lasio.read(str(out))
    units = {curve.mnemonic: curve.unit for curve in las.curves}
    assert units["DEPTH"] == "M" and units["POROSITY"] == "V/V"  # the input's own
    assert (units["Z_VP"], units["Z_VSH"], units["Z_DENSITY"], units["Z_EPSILON"]) == ("m/s", "m/s", "kg/m3", "")
    assert las.well["WELL"].value == "TEST-1"
    assert (las.well["STRT"].value, las.well["STOP"].value, las.well["STEP"].value) == (1000.0, 1001.0, 0.5)

    csv_in, csv_out = tmp_path / "log.csv", tmp_path / "csv.las"
    write_csv(csv_in, rocks(3))
    assert run("run", csv_in, "-o", csv_out, *CONDITIONS) == 0
    units = {curve.mnemonic: curve.unit for curve in lasio.read(str(csv_out)).curves}
    assert (units["DEPTH"], units["MINERAL_BULK_MODULUS"], units["PERMEABILITY"], units["VISCOSITY"]) == (
        "",
        "Pa",
        "m2",
        "Pa.s",
    )


def test_csv_columns_pass_through_as_written(tmp_path):
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    given.write_text(
        "# core plugs\n"
        "name,mineral_bulk_modulus,mineral_shear_modulus,mineral_density,fluid_bulk_modulus,fluid_density,"
        "permeability,viscosity,porosity,note\n"
        "\n"
        'plug 1,37.0e9,44e9,2650,2.60e9,1030,5E-13,0.5e-3, 0.20,"clean, well sorted"\n'
        "# a comment between rows\n"
        "plug 2,3.7e10,44000000000,2650.000,2.6e9,1030,1e-13,5e-4,.1,\n"
    )
    assert run("run", given, "-o", out, *CONDITIONS) == 0
    with open(out, newline="") as file:
        rows = list(csv.reader(file))
    assert rows[1][:10] == [
        "plug 1",
        "37.0e9",
        "44e9",
        "2650",
        "2.60e9",
        "1030",
        "5E-13",
        "0.5e-3",
        " 0.20",
        "clean, well sorted",
    ]
    assert rows[2][:10] == ["plug 2", "3.7e10", "44000000000", "2650.000", "2.6e9", "1030", "1e-13", "5e-4", ".1", ""]
    columns = {
        "mineral_bulk_modulus": 37e9,
        "mineral_shear_modulus": 44e9,
        "mineral_density": 2650.0,
        "fluid_bulk_modulus": 2.6e9,
        "fluid_density": 1030.0,
        "permeability": np.array([5e-13, 1e-13]),
        "viscosity": 5e-4,
        "porosity": np.array([0.2, 0.1]),
    }
    for index, values in enumerate(expected(columns).values()):
        assert_bitwise([float(row[10 + index]) for row in rows[1:]], values)


def test_per_row_columns_override_the_options(tmp_path):
    columns = rocks(6)
    per_row = {
        "connected": np.array([0.0, 0.2, 0.5, 0.7, 1.0, 1.0]),
        "aligned": np.array([0.0, 0.1, 0.3, 0.5, 0.9, 1.0]),
        "frequency": np.array([10.0, 50.0, 1e3, 1e4, 1e5, 1e6]),
        "angle": np.array([0.0, 15.0, 30.0, 45.0, 60.0, 90.0]),
    }
    given, out = tmp_path / "log.parquet", tmp_path / "out.csv"
    write_parquet(given, {**columns, **per_row})
    assert (
        run(
            "run",
            given,
            "-o",
            out,
            "--scenario",
            "4",
            "--frequency",
            "7",
            "--connected",
            "0.1",
            "--aligned",
            "0.1",
            "--angle",
            "10",
        )
        == 0
    )
    got = read_output(out)
    for name, values in expected(columns, zelvix.scenario(4), **per_row).items():
        assert_bitwise(got[name], values)


PORES = zelvix.Pores(aspect_ratios=[0.8, 0.05, 0.002], fractions=[0.9, 0.09, 0.01])
QUARTZ = {"mineral_bulk_modulus": 37e9, "mineral_shear_modulus": 44e9, "mineral_density": 2650.0}
BRINE = {"fluid_bulk_modulus": 2.6e9, "fluid_density": 1030.0, "viscosity": 5e-4}


@pytest.mark.parametrize(
    ("file_columns", "options", "inputs"),
    [
        # Presets for what a porosity log lacks, the rock's permeability by --set.
        (
            ["depth", "porosity"],
            ["--mineral", "quartz", "--fluid", "brine", "--set", "permeability=1e-13"],
            {**QUARTZ, **BRINE, "permeability": 1e-13},
        ),
        # A column beats --set, which beats the preset; the preset's permeability is 0.
        (
            ["depth", "porosity", "viscosity"],
            ["--mineral", "calcite", "--fluid", "oil", "--set", "fluid_density=900", "--set", "mineral_density=2700"],
            {
                "mineral_bulk_modulus": 70.8e9,
                "mineral_shear_modulus": 30.3e9,
                "mineral_density": 2700.0,
                "fluid_bulk_modulus": 1.3e9,
                "fluid_density": 900.0,
                "permeability": 0.0,
            },
        ),
        # Every input constant: one result repeated on every row.
        (
            ["depth"],
            [f"--set={name}={value!r}" for name, value in {**QUARTZ, **BRINE}.items()]
            + ["--set", "permeability=1e-13", "--set", "porosity=0.2"],
            {**QUARTZ, **BRINE, "permeability": 1e-13, "porosity": 0.2},
        ),
    ],
)
def test_constants_and_presets_fill_missing_columns(tmp_path, file_columns, options, inputs):
    columns = rocks(5)
    given, out = tmp_path / "log.csv", tmp_path / "out.parquet"
    write_csv(given, {name: columns[name] for name in file_columns})
    assert (
        run(
            "run",
            given,
            "-o",
            out,
            "--aspect-ratios",
            "0.8,0.05,0.002",
            "--fractions",
            "0.9,0.09,0.01",
            "--frequency",
            "100",
            "--connected",
            "1",
            *options,
        )
        == 0
    )
    got = read_output(out)
    assert list(got) == [*file_columns, *OUTPUT_NAMES]
    model_inputs = {**{name: columns[name] for name in file_columns}, **inputs}
    assert zelvix.minerals.calcite.bulk_modulus == 70.8e9 and zelvix.fluids.oil.bulk_modulus == 1.3e9
    for name, values in expected(model_inputs, PORES, frequency=100.0, connected=1.0, aligned=0.0, angle=0.0).items():
        assert_bitwise(got[name], values)


def test_map_reads_inputs_from_other_columns(tmp_path):
    """A table in the style of the example rocks: '#' comments, text columns, names with units."""
    given, out = tmp_path / "rocks.csv", tmp_path / "out.csv"
    given.write_text(
        "# Columns\n#   name  sample label\n#   mineral_bulk_modulus_pa  host mineral bulk modulus K0, Pa\n"
        "name,mineral_bulk_modulus_pa,mineral_shear_modulus_pa,mineral_density_kg_m3,fluid_bulk_modulus_pa,"
        "fluid_density_kg_m3,permeability_md,porosity,pore_aspect_ratios,connected_share,aligned_share\n"
        "clean sandstone (brine),37.0e9,44.0e9,2650,2.60e9,1030,800,0.22,0.5 0.05 0.002,0.9,0.1\n"
        "gas sandstone,37.0e9,44.0e9,2650,0.06e9,170,300,0.24,0.5 0.05 0.002,0.9,0.1\n"
        "chalk (brine),70.8e9,30.3e9,2710,2.60e9,1030,3,0.35,0.8 0.2,1.0,0.0\n"
    )
    mapping = {
        "mineral_bulk_modulus": "mineral_bulk_modulus_pa",
        "mineral_shear_modulus": "mineral_shear_modulus_pa",
        "mineral_density": "mineral_density_kg_m3",
        "fluid_bulk_modulus": "fluid_bulk_modulus_pa",
        "fluid_density": "fluid_density_kg_m3",
        "connected": "connected_share",
        "aligned": "aligned_share",
    }
    options = [item for name, column in mapping.items() for item in ("--map", f"{name}={column}")]
    assert (
        run(
            "run",
            given,
            "-o",
            out,
            *options,
            "--set",
            "permeability=1e-13",
            "--set",
            "viscosity=5e-4",
            "--frequency",
            "50",
            "--angle",
            "45",
        )
        == 0
    )
    with open(given, newline="") as file:
        rows = list(csv.reader(line for line in file if not line.startswith("#")))
    with open(out, newline="") as file:
        written = list(csv.reader(file))
    assert [row[: len(rows[0])] for row in written] == rows  # every input cell as it was
    data = {
        name: np.array([float(row[rows[0].index(column)]) for row in rows[1:]])
        for name, column in {**mapping, "porosity": "porosity"}.items()
    }
    want = expected(
        {**data, "permeability": 1e-13, "viscosity": 5e-4},
        zelvix.scenario(1),
        frequency=50.0,
        connected=data["connected"],
        aligned=data["aligned"],
        angle=45.0,
    )
    for index, values in enumerate(want.values()):
        assert_bitwise([float(row[len(rows[0]) + index]) for row in written[1:]], values)

    # LAS mnemonics match ignoring case, mapped or not.
    columns = rocks(4)
    given, las_out = tmp_path / "log.las", tmp_path / "out.csv"
    write_las(given, {("phit" if name == "porosity" else name): values for name, values in columns.items()})
    assert run("run", given, "-o", las_out, *CONDITIONS, "--map", "porosity=Phit") == 0
    assert_bitwise(read_output(las_out)["vp"], expected(columns)["vp"])


BASE = (
    "depth,mineral_bulk_modulus,mineral_shear_modulus,mineral_density,fluid_bulk_modulus,fluid_density,"
    "permeability,viscosity,porosity\n"
)
GOOD = "37e9,44e9,2650,2.6e9,1030,1e-13,5e-4,"


@pytest.mark.parametrize(
    ("text", "options", "message"),
    [
        (BASE + f"1,{GOOD}0.2\n2,{GOOD}abc\n", [], "log.csv line 3, column porosity: 'abc' is not a number"),
        (
            BASE + "m,GPa,GPa,kg/m3,GPa,kg/m3,mD,cP,v/v\n",
            [],
            "line 2, column mineral_bulk_modulus: 'GPa' is not a number: the line holds units; say so with --units-row",
        ),
        (BASE + f"# note\n1,{GOOD}0.2\n\n2,{GOOD}\n", ["--strict"], "log.csv line 5, column porosity: has no value"),
        (BASE + f"1,{GOOD}0.2\n2,{GOOD}1.2\n", [], "log.csv line 3, column porosity: 1.2 must be in [0, 1)"),
        (BASE + f"1,{GOOD}nan\n", [], "log.csv line 2, column porosity: nan is not finite"),
        (BASE + "1,37e9,44e9,2650,2.6e9,1030,1e-13,0,0.2\n", [], "line 2, column viscosity: 0.0 must be > 0 (Pa s)"),
        (BASE + f"1,{GOOD}0.2\n2,{GOOD}0.2,9\n", [], "log.csv line 3: 10 fields where the header has 9"),
        (
            BASE.replace(",porosity", ",PHIT") + f"1,{GOOD}-0.1\n",
            ["--map", "porosity=PHIT"],
            "log.csv line 2, column PHIT (porosity): -0.1 must be in [0, 1)",
        ),
        (BASE.replace(",porosity", ",phi") + f"1,{GOOD}0.2\n", [], "log.csv: no column porosity"),
        (BASE + f"1,{GOOD}0.2\n", ["--map", "porosity=PHIT"], "log.csv: no column PHIT (--map porosity=PHIT)"),
        (BASE + f"1,{GOOD}0.2\n", ["--set", "porosity=0.1"], "column porosity and --set porosity both give porosity"),
        (BASE.replace("depth", "z_vp") + f"1,{GOOD}0.2\n", [], "log.csv: column z_vp has the name of a result"),
        (BASE.replace("depth", "porosity"), [], "log.csv: 2 columns are named porosity: say which with its number"),
        ("", [], "log.csv: empty file: no header line"),
        ("# only a comment\n\n", [], "log.csv: empty file: no header line"),
        (BASE, [], "log.csv: no data rows"),
    ],
)
def test_bad_csv_gives_one_line_naming_file_line_and_column(tmp_path, capsys, text, options, message):
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    given.write_text(text)
    assert run("run", given, "-o", out, "--frequency", "50", *options) == 1
    assert message in one_error_line(capsys)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["log.csv"]


def test_bad_parquet_and_las_name_the_row_and_the_depth(tmp_path, capsys):
    columns = rocks(5)
    for name, bad in (("range", 1.5), ("null", None)):
        porosity = [*columns["porosity"][:3], bad, columns["porosity"][4]]
        pq.write_table(
            pa.table({**columns, "porosity": pa.array(porosity, pa.float64())}), tmp_path / f"{name}.parquet"
        )
        porosity[3] = -999.25 if bad is None else bad  # the file's NULL value
        write_las(tmp_path / f"{name}.las", {**columns, "porosity": np.array(porosity)}, units={"depth": "M"})
    text = tmp_path / "text.las"
    write_las(text, columns, units={"depth": "M"})
    text.write_text(text.read_text().replace(repr(float(columns["porosity"][1])), "abc"))
    cases = [
        ("range.parquet", "range.parquet row 3 (counting from 0), column porosity: 1.5 must be in [0, 1)"),
        ("null.parquet", "null.parquet row 3 (counting from 0), column porosity: has no value"),
        ("range.las", "range.las line 24, DEPTH 1001.5 M, curve POROSITY (porosity): 1.5 must be in [0, 1)"),
        ("null.las", "null.las line 24, DEPTH 1001.5 M, curve POROSITY (porosity): has no value"),
        ("text.las", "text.las line 22, DEPTH 1000.5 M, curve POROSITY (porosity): 'abc' is not a number"),
        ("missing.las", "missing.las: No such file or directory"),
    ]
    (tmp_path / "junk.las").write_text("not a log\n")
    (tmp_path / "junk.parquet").write_text("not a table\n")
    cases += [("junk.las", "junk.las: cannot read as LAS"), ("junk.parquet", "junk.parquet: cannot read as Parquet")]
    for name, message in cases:
        out = tmp_path / "out.csv"
        assert run("run", tmp_path / name, "-o", out, *CONDITIONS, "--strict") == 1, name
        assert message in one_error_line(capsys)
        assert not out.exists()


@pytest.mark.parametrize(
    ("extra", "message"),
    [
        ({"gamma ray": [80.0, 90.0, 100.0]}, "log.csv: column 'gamma ray' cannot be a LAS mnemonic"),
    ],
)
def test_las_output_takes_numbers_and_mnemonics_only(tmp_path, capsys, extra, message):
    given, out = tmp_path / "log.csv", tmp_path / "out.las"
    write_csv(given, {**extra, **rocks(3)})
    assert run("run", given, "-o", out, *CONDITIONS) == 1
    assert message in one_error_line(capsys)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["log.csv"]


@pytest.mark.parametrize("target", ["csv", "parquet", "las"])
def test_an_error_after_chunks_were_written_leaves_an_existing_output_untouched(tmp_path, capsys, target):
    columns = rocks(9)
    columns["porosity"][7] = 1.0
    given, out = tmp_path / "log.csv", tmp_path / f"out.{target}"
    write_csv(given, columns)
    out.write_bytes(b"old results")
    assert run("run", given, "-o", out, *CONDITIONS, "--chunk-size", "2") == 1
    assert "log.csv line 9, column porosity: 1.0 must be in [0, 1)" in one_error_line(capsys)
    assert out.read_bytes() == b"old results"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["log.csv", out.name]


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--scenario", "2", "--aspect-ratios", "0.5", "--fractions", "1"], "exclude each other"),
        (["--aspect-ratios", "0.5,0.1"], "--aspect-ratios and --fractions go together"),
        (["--aspect-ratios", "0.5,0.1", "--fractions", "0.9"], "2 aspect ratios but 1 fractions"),
        (["--aspect-ratios", "0.5,0.1", "--fractions", "0.9,0.2"], "--fractions sum to 1.1"),
        (["--aspect-ratios", "0.5,0", "--fractions", "0.9,0.1"], "--aspect-ratios: 0.0 must be in (0, 1]"),
        (["--scenario", "5"], "invalid choice"),
        (["--set", "porosty=0.2"], "--set porosty: unknown input"),
        (["--set", "porosity=high"], "--set porosity=high: not a number"),
        (["--set", "porosity=1.5"], "porosity: 1.5 must be in [0, 1)"),
        (["--connected", "2"], "connected: 2.0 must be in [0, 1]"),
        (["--frequency", "0"], "frequency: 0.0 must be > 0 (Hz)"),
        (["--connected", "0.5", "--set", "connected=0.5"], "--set connected and --connected both give connected"),
        (["--map", "phi=PHIT"], "--map phi: unknown input"),
        (["--map", "porosity"], "'porosity' is not NAME=VALUE"),
        (["--chunk-size", "0"], "'0' is not a positive whole number"),
        (["-o", "out.txt"], "unknown format '.txt'"),
    ],
)
def test_usage_errors_exit_2(tmp_path, capsys, options, message):
    argv = ["run", tmp_path / "log.csv", "-o", tmp_path / "out.csv", *options]
    assert run(*argv) == 2
    assert message in capsys.readouterr().err
    assert list(tmp_path.iterdir()) == []


def test_no_frequency_is_bad_input_unless_a_column_gives_it(tmp_path, capsys):
    columns = rocks(3)
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    write_csv(given, columns)
    assert run("run", given, "-o", out) == 1
    assert "log.csv: no frequency: give --frequency HZ or a frequency column" in one_error_line(capsys)
    write_csv(given, {**columns, "frequency": np.array([1.0, 1e3, 1e6])})
    assert run("run", given, "-o", out) == 0  # scenario 1, nothing connected or aligned, angle 0
    want = expected(
        columns, zelvix.scenario(1), frequency=np.array([1.0, 1e3, 1e6]), connected=0.0, aligned=0.0, angle=0.0
    )
    assert_bitwise(read_output(out)["vp"], want["vp"])


def test_chunks_stream_and_lines_count_across_them(tmp_path, capsys, monkeypatch):
    """Small blocks and chunks: comment and blank lines across block edges, line numbers exact."""
    monkeypatch.setattr(zelvix_csv, "CSV_BLOCK_BYTES", 256)  # a line is about 200 bytes
    calls = []
    real_model = zelvix.model

    def counting_model(*args, **kwargs):
        calls.append(np.size(args[2]))
        return real_model(*args, **kwargs)

    monkeypatch.setattr(zelvix, "model", counting_model)
    columns = rocks(40)
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    lines = [",".join(columns)] + [",".join(repr(float(v)) for v in row) for row in zip(*columns.values())]
    for at in (30, 17, 9, 3, 1):  # every few lines a comment or a blank line
        lines.insert(at, "# checked" if at % 2 else "")
    given.write_text("# header comment\n" + "\n".join(lines) + "\n")
    assert run("run", given, "-o", out, *CONDITIONS, "--chunk-size", "3") == 0
    assert len(calls) > 14 and max(calls) <= 3 and sum(calls) == 40
    got = read_output(out)
    for name, values in expected(columns).items():
        assert_bitwise(got[name], values)

    text = given.read_text().splitlines()
    line = next(i for i, t in enumerate(text, 1) if t.startswith(repr(float(columns["depth"][33]))))
    given.write_text("\n".join([*text[: line - 1], text[line - 1].replace(",", ",x", 1), *text[line:]]) + "\n")
    assert run("run", given, "-o", out, *CONDITIONS, "--chunk-size", "3") == 1
    assert f"log.csv line {line}, column mineral_bulk_modulus: 'x" in one_error_line(capsys)

    calls.clear()
    write_parquet(tmp_path / "log.parquet", columns)
    assert run("run", tmp_path / "log.parquet", "-o", tmp_path / "out.las", *CONDITIONS, "--chunk-size", "16") == 0
    assert calls == [16, 16, 8]
    assert_bitwise(read_output(tmp_path / "out.las")["inv_q_p"], expected(columns)["inv_q_p"])


@pytest.mark.parametrize(
    ("text", "options", "parts"),
    [
        # Thin cracks past their dilute range in two rows of different chunks.
        (
            "porosity\n0.1\n0.2\n0.6\n0.1\n0.7\n",
            [],
            ["zelvix: warning: 2 sample(s) have a pore family", "first at {given} line 4:"],
        ),
        # Every input constant: one result, the warning concerns every row, the first in its place.
        (
            "depth\n1\n2\n3\n4\n5\n",
            ["--set", "porosity=0.7"],
            ["zelvix: warning: 5 sample(s) have a pore family", "aspect ratio, first at {given} line 2: the model"],
        ),
    ],
)
def test_model_warnings_are_counted_over_chunks_and_keep_the_output(tmp_path, capsys, text, options, parts):
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    given.write_text(text)
    assert (
        run(
            "run",
            given,
            "-o",
            out,
            "--mineral",
            "quartz",
            "--fluid",
            "brine",
            "--scenario",
            "4",
            "--frequency",
            "50",
            "--chunk-size",
            "2",
            *options,
        )
        == 0
    )
    err = capsys.readouterr().err
    assert err.count("\n") == 1
    for part in parts:
        assert part.format(given=given) in err
    assert len(read_output(out)["vp"]) == 5


def test_the_warning_lines_are_made_of_the_warnings_attributes_not_of_their_text():
    # Warnings of one kind and subject from two chunks are one line, with the total and the first
    # place from their count and first; a text that says otherwise is not read.
    log = WarningLog()
    for chunk, (count, first) in enumerate([(2, (1,)), (3, (0,))]):
        for subject in ("porosity below 0.5", "angle above 90"):
            text = "99 sample(s) of a kind, first at sample 98: one thing"  # the text is not read
            template = f"{{count}} sample(s) with {subject}{{first}}: one thing"
            warning = zelvix.ZelvixWarning(
                text, kind="implausible", count=count, first=first, template=template, subject=subject
            )
            log.add(warning, lambda row, chunk=chunk: f"line {10 * chunk + row + 2}")
    log.add(UserWarning("not the package's {0}"), lambda row: f"line {row}")
    assert list(log.lines()) == [
        "5 sample(s) with porosity below 0.5, first at line 3: one thing",
        "5 sample(s) with angle above 90, first at line 3: one thing",
        "not the package's {0}",
    ]


def test_windows_csv_with_byte_order_mark(tmp_path, capsys):
    columns = rocks(3)
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    write_csv(given, columns, comments=["# exported"])
    given.write_bytes(
        b"\xef\xbb\xbf" + given.read_bytes().replace(b"\n", b"\r\n").replace(b"# exported\r\n", b"# exported\r\n\r\n")
    )
    assert run("run", given, "-o", out, *CONDITIONS) == 0
    got = read_output(out)
    assert next(iter(got)) == "depth"
    assert_bitwise(got["vp"], expected(columns)["vp"])
    given.write_bytes(given.read_bytes().replace(b"\r\n1001.0,", b"\r\n1001.0,,"))
    assert run("run", given, "-o", out, *CONDITIONS) == 1
    assert "log.csv line 6: 10 fields where the header has 9" in one_error_line(capsys)


def test_progress_bar_only_when_asked_or_on_a_terminal(tmp_path, capsys):
    given = tmp_path / "log.parquet"
    write_parquet(given, rocks(5))
    assert run("run", given, "-o", tmp_path / "out.csv", *CONDITIONS) == 0
    assert capsys.readouterr().err == ""  # stderr is not a terminal here
    assert run("run", given, "-o", tmp_path / "out.csv", *CONDITIONS, "--progress") == 0
    err = capsys.readouterr().err
    assert "log.parquet" in err and "100%" in err and "rows/s" in err


def test_missing_files_extra_is_named(tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    assert run("run", tmp_path / "log.csv", "-o", tmp_path / "out.csv", "--frequency", "1") == 1
    assert "pip install 'zelvix[files]'" in one_error_line(capsys)


def test_help_explains_every_option_with_its_unit(capsys):
    assert run("--help") == 0
    top = capsys.readouterr().out
    assert "zelvix run INPUT -o OUTPUT" in top and "zelvix run --help" in top
    assert run("run", "--help") == 0
    text = " ".join(capsys.readouterr().out.split())
    for option in (
        "--output",
        "--scenario",
        "--aspect-ratios",
        "--fractions",
        "--connected",
        "--aligned",
        "--frequency HZ",
        "--angle DEG",
        "--mineral",
        "--fluid",
        "--set",
        "--map",
        "--chunk-size",
        "--progress",
        "default 1",
        "default 0",
    ):
        assert option in text, option
    for unit in (
        "wave frequency, Hz",
        "degrees",
        "bulk modulus K0, Pa",
        "density, kg/m3",
        "permeability, m2",
        "Pa s",
        "m/s",
        ".csv",
        ".parquet",
        ".las",
        "'#'",
    ):
        assert unit in text, unit
    for name in [*INPUT_NAMES, *OUTPUT_NAMES]:
        assert name in text, name


def test_python_dash_m_runs_the_command(tmp_path):
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    write_csv(given, rocks(3))
    command = [sys.executable, "-m", "zelvix", "run", str(given), "-o", str(out), *CONDITIONS]
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert_bitwise(read_output(out)["vsv"], expected(rocks(3))["vsv"])
    done = subprocess.run(
        [*command[: -len(CONDITIONS)], "--scenario", "3"], capture_output=True, text=True, check=False
    )
    assert done.returncode == 1 and done.stderr.count("\n") == 1 and "no frequency" in done.stderr
    done = subprocess.run([sys.executable, "-m", "zelvix", "--version"], capture_output=True, text=True, check=False)
    assert done.returncode == 0 and zelvix.__version__ in done.stdout


# A log the way a logging company writes one: moduli in GPA, densities in G/C3 and G/CC,
# permeability in MD, viscosity in CP, porosity in %, a gamma ray, a NULL in the porosity.
UNITS_LOG = """\
~VERSION INFORMATION
 VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0
 WRAP.   NO  : ONE LINE PER DEPTH STEP
~WELL INFORMATION
 STRT.M  1500.0 : START DEPTH
 STOP.M  1502.0 : STOP DEPTH
 STEP.M  0.5    : STEP
 NULL.   -999.25 : NULL VALUE
 WELL.   ZX-7 : WELL
~CURVE INFORMATION
 DEPT.M     : DEPTH
 K0  .GPA   : MINERAL BULK MODULUS
 MU0 .GPA   : MINERAL SHEAR MODULUS
 RHO0.G/C3  : MINERAL DENSITY
 KF  .GPA   : FLUID BULK MODULUS
 RHOF.G/CC  : FLUID DENSITY
 PERM.MD    : PERMEABILITY
 VISC.CP    : VISCOSITY
 PHIT.%     : TOTAL POROSITY
 GR  .GAPI  : GAMMA RAY
~A
 1500.0  37.0  44.0  2.65  2.60  1.03  500.0  0.50  22.0   40.0
 1500.5  36.5  43.0  2.66  2.55  1.02  350.0  0.60  -999.25  55.0
 1501.0  38.0  42.5  2.67  0.06  0.17  800.0  0.02  25.5   35.0
 1501.5  45.0  35.0  2.70  2.60  1.03  5.0    0.50  8.0    110.0
 1502.0  37.0  44.0  2.65  1.30  0.80  120.0  2.00  17.25  60.0
"""
UNITS_MAPS = [
    "--map=mineral_bulk_modulus=K0",
    "--map=mineral_shear_modulus=MU0",
    "--map=mineral_density=RHO0",
    "--map=fluid_bulk_modulus=KF",
    "--map=fluid_density=RHOF",
    "--map=permeability=PERM",
    "--map=viscosity=VISC",
    "--map=porosity=PHIT",
]


def units_log_in_si():
    """The inputs of UNITS_LOG converted by hand, and the rows that have them all."""
    rows = np.array([[float(v) for v in line.split()] for line in UNITS_LOG.split("~A\n")[1].splitlines()])
    ok = rows[:, 8] != -999.25
    rows = rows[ok]
    columns = {
        "mineral_bulk_modulus": rows[:, 1] * 1e9,
        "mineral_shear_modulus": rows[:, 2] * 1e9,
        "mineral_density": rows[:, 3] * 1000.0,
        "fluid_bulk_modulus": rows[:, 4] * 1e9,
        "fluid_density": rows[:, 5] * 1000.0,
        "permeability": rows[:, 6] * 9.86923e-16,
        "viscosity": rows[:, 7] / 1000.0,
        "porosity": rows[:, 8] / 100.0,
    }
    return columns, ok


def test_a_log_in_log_units_runs_as_the_model_on_its_si_inputs(tmp_path, capsys):
    given, out = tmp_path / "well.las", tmp_path / "out.las"
    given.write_text(UNITS_LOG)
    assert run("run", given, "-o", out, *UNITS_MAPS, *CONDITIONS) == 0
    assert (
        capsys.readouterr().err
        == "zelvix: 1 row had no porosity (first at line 23, DEPT 1500.5 M): their results are empty\n"
    )
    las = lasio.read(str(out))
    assert [c.mnemonic for c in las.curves][10:] == [f"Z_{name.upper()}" for name in OUTPUT_NAMES]
    assert {c.mnemonic: c.unit for c in las.curves}["PHIT"] == "%"
    assert las.well["WELL"].value == "ZX-7"
    np.testing.assert_array_equal(las["PHIT"], [22.0, np.nan, 25.5, 8.0, 17.25])  # as in the file
    np.testing.assert_array_equal(las["K0"], [37.0, 36.5, 38.0, 45.0, 37.0])
    columns, ok = units_log_in_si()
    for name, values in expected(columns).items():
        got = las[f"Z_{name.upper()}"]
        np.testing.assert_allclose(got[ok], values, rtol=1e-12, atol=0, err_msg=name)
        assert np.isnan(got[~ok]).all()
    vp = las["Z_VP"]

    # Results in the units of the log: a velocity as a slowness, a density in g/cm3.
    csv_out = tmp_path / "out.csv"
    options = ["--unit", "vp=us/ft", "--unit", "density=g/cm3", "--prefix", "zx_"]
    assert run("run", given, "-o", csv_out, *UNITS_MAPS, *CONDITIONS, *options) == 0
    with open(csv_out, newline="") as file:
        header, units, *rows = list(csv.reader(file))
    assert header[10:13] == ["zx_vp", "zx_vsv", "zx_vsh"]
    assert units[8:14] == ["%", "GAPI", "us/ft", "m/s", "m/s", "g/cm3"]
    assert [row[8] for row in rows] == ["22", "", "25.5", "8", "17.25"]  # the NULL an empty cell
    slowness = np.array([float(row[10]) if row[10] else np.nan for row in rows])
    np.testing.assert_allclose(slowness, 304800 / vp, rtol=1e-12)
    density = np.array([float(row[13]) if row[13] else np.nan for row in rows])
    np.testing.assert_allclose(density[ok], expected(columns)["density"] / 1000, rtol=1e-12)


WRONG_KINDS = """\
~VERSION INFORMATION
 VERS.   2.0 :
 WRAP.   NO  :
~WELL INFORMATION
 NULL.   -999.25 :
~CURVE INFORMATION
 DEPT.M    :
 DT  .US/F :
 RHOB.G/C3 :
 GR  .GAPI :
 PHIX.XYZ  :
 PHIT.PU   :
~A
 1500.0  71.2  2.45  40.0  0.2  22.0
"""


@pytest.mark.parametrize(
    ("maps", "message"),
    [
        (["--map=porosity=DT"], "well.las: curve DT (porosity): US/F is a slowness; expected a fraction (v/v, %, PU)"),
        (
            ["--map=porosity=PHIT", "--map=mineral_bulk_modulus=RHOB"],
            "curve RHOB (mineral_bulk_modulus): G/C3 is a density; expected a modulus (Pa, kPa, MPa, GPa, psi, bar)",
        ),
        (["--map=porosity=GR"], "curve GR (porosity): GAPI is a gamma-ray count; expected a fraction"),
        (["--map=porosity=PHIX"], "curve PHIX (porosity): 'XYZ' is not a unit zelvix knows; expected a fraction"),
    ],
)
def test_a_column_of_the_wrong_kind_is_refused(tmp_path, capsys, maps, message):
    given, out = tmp_path / "well.las", tmp_path / "out.las"
    given.write_text(WRONG_KINDS)
    rock = ["--mineral", "quartz", "--fluid", "brine", "--frequency", "50"]
    assert run("run", given, "-o", out, *rock, *maps) == 1
    assert message in one_error_line(capsys)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["well.las"]
    # A unit nothing knows is no problem while the curve is not an input.
    assert run("run", given, "-o", out, *rock, "--map=porosity=PHIT") == 0


@pytest.mark.parametrize(
    ("options", "message"),
    [
        (["--set", "porosity=20GPa"], "--set porosity=20GPa: GPa is a modulus or pressure; expected a fraction"),
        (["--set", "viscosity=0.5 zork"], "--set viscosity=0.5 zork: 'zork' is not a unit zelvix knows"),
        (["--unit", "vp=g/cm3"], "--unit vp=g/cm3: g/cm3 is a density; expected a velocity (m/s, km/s, ft/s)"),
        (["--unit", "phi=%"], "--unit phi: not a result written in a unit"),
        (["--delimiter", ";;"], "';;' is not one character"),
    ],
)
def test_units_of_options_are_checked(tmp_path, capsys, options, message):
    assert run("run", tmp_path / "log.csv", "-o", tmp_path / "out.csv", "--frequency", "50", *options) == 2
    assert message in capsys.readouterr().err


def test_set_takes_a_unit(tmp_path):
    columns = rocks(4)
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    write_csv(given, {"depth": columns["depth"]})
    options = [
        "--set=permeability=500mD",
        "--set=viscosity=0.5cP",
        "--set=fluid_bulk_modulus=2.6GPa",
        "--set=fluid_density=1.03 g/cm3",
        "--set=porosity=20%",
        "--mineral=quartz",
    ]
    assert run("run", given, "-o", out, *options, *CONDITIONS) == 0
    si = {**QUARTZ, "permeability": 500 * 9.86923e-16, "viscosity": 5e-4, "fluid_bulk_modulus": 2.6e9}
    want = expected({**si, "fluid_density": 1030.0, "porosity": 0.2})
    for name, values in want.items():
        np.testing.assert_allclose(read_output(out)[name], np.broadcast_to(values, (4,)), rtol=1e-12, err_msg=name)


def test_missing_and_invalid_values_give_empty_results_counted(tmp_path, capsys):
    columns = rocks(6)
    porosity = [repr(float(p)) for p in columns["porosity"]]
    porosity[1] = porosity[4] = ""
    porosity[2] = "1.5"
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    write_csv(given, {**columns, "porosity": np.array(porosity, dtype=object)})
    assert run("run", given, "-o", out, *CONDITIONS) == 1
    assert "log.csv line 4, column porosity: 1.5 must be in [0, 1)" in one_error_line(capsys)
    assert run("run", given, "-o", out, *CONDITIONS, "--skip-invalid") == 0
    assert capsys.readouterr().err == (
        "zelvix: 2 rows had no porosity (first at line 3): their results are empty\n"
        "zelvix: 1 row had porosity out of range (first at line 4: 1.5 must be in [0, 1)): their results are empty\n"
    )
    with open(out, newline="") as file:
        rows = list(csv.DictReader(file))
    ok = np.array([True, False, False, True, False, True])
    assert [row["z_vp"] == "" for row in rows] == list(~ok)
    want = expected({name: values[ok] for name, values in columns.items()})
    np.testing.assert_array_equal([float(row["z_vp"]) for row, good in zip(rows, ok) if good], want["vp"])

    # Parquet: nulls in, nulls out, the row counted from 0.
    table = pa.table({**columns, "porosity": pa.array([None, *columns["porosity"][1:]], pa.float64())})
    pq.write_table(table, tmp_path / "log.parquet")
    assert run("run", tmp_path / "log.parquet", "-o", tmp_path / "out.parquet", *CONDITIONS) == 0
    assert "had no porosity (first at row 0 (counting from 0))" in capsys.readouterr().err
    written = pq.read_table(tmp_path / "out.parquet")
    assert written.column("z_vp").null_count == 1 and written.column("porosity").null_count == 1


@pytest.mark.parametrize(
    ("source", "target", "column", "options", "refused"),
    [
        ("las", "las", "z_vp", [], True),
        ("las", "csv", "Z_Vp", [], True),  # LAS readers ignore case
        ("csv", "las", "Z_VP", [], True),
        ("parquet", "parquet", "z_vp", [], True),
        ("csv", "csv", "Z_VP", [], False),  # a CSV reader tells Z_VP from z_vp
        ("las", "las", "z_vp", ["--prefix", "zx_"], False),
        ("parquet", "csv", "vp", ["--prefix", "zx_"], False),
        ("csv", "csv", "vp", ["--prefix", ""], True),  # the bare names
        # The curves of a log (VP, VSH: the shale volume) meet no result named by default.
        ("las", "las", "vsh", [], False),
        ("las", "csv", "vp", [], False),
    ],
)
def test_results_never_take_an_input_columns_name(tmp_path, capsys, source, target, column, options, refused):
    columns = {**rocks(3), column: np.array([4000.0, 4100.0, 4200.0])}
    given, out = tmp_path / f"log.{source}", tmp_path / f"out.{target}"
    WRITERS[source](given, columns)
    status = run("run", given, "-o", out, *CONDITIONS, *options)
    if refused:
        assert status == 1
        assert "has the name of a result that the output adds" in (err := one_error_line(capsys))
        assert "--prefix" in err
        return
    assert status == 0
    if target == "las":
        names = [curve.mnemonic for curve in lasio.read(str(out)).curves]
    else:
        names = out.read_text().splitlines()[0].split(",") if target == "csv" else pq.read_schema(out).names
    assert (column.upper() if source == "las" else column) in names
    prefix = options[1] if options else "z_"
    assert (f"{prefix}vp".upper() if target == "las" else f"{prefix}vp") in names


@pytest.mark.parametrize(
    ("text", "options"),
    [
        ("depth;porosity\nm;%\n# comment\n1500;20\n1500.5;25.5\n", ["--units-row"]),
        ("depth\tporosity\n1500\t0.2\n1500.5\t0.255\n", []),
        ("depth|porosity\n1500|0.2\n1500.5|0.255\n", ["--delimiter", "|"]),
    ],
)
def test_csv_separators_and_a_units_row(tmp_path, text, options):
    given, out = tmp_path / "log.csv", tmp_path / "out.csv"
    given.write_text(text)
    rock = ["--mineral", "quartz", "--fluid", "brine", "--set", "permeability=1e-13"]
    assert run("run", given, "-o", out, *rock, *CONDITIONS, *options) == 0
    lines = out.read_text().splitlines()
    delimiter = next(d for d in ";\t|" if d in lines[0])
    data = [line for line in text.splitlines()[1 + ("--units-row" in options) :] if not line.startswith("#")]
    if "--units-row" in options:
        assert lines[1].startswith("m;%;m/s;m/s;m/s;kg/m3;")
    assert [line.split(delimiter)[:2] for line in lines[-2:]] == [line.split(delimiter) for line in data]
    inputs = {**QUARTZ, **BRINE, "permeability": 1e-13, "porosity": np.array([0.2, 0.255])}
    vp = [float(line.split(delimiter)[2]) for line in lines[-2:]]
    np.testing.assert_allclose(vp, expected(inputs)["vp"], rtol=1e-12)


def test_the_command_gives_back_the_ctrl_c_handler(tmp_path):
    before = signal.getsignal(signal.SIGINT)
    write_csv(tmp_path / "log.csv", rocks(2))
    assert run("run", tmp_path / "log.csv", "-o", tmp_path / "out.csv", *CONDITIONS) == 0
    assert signal.getsignal(signal.SIGINT) is before

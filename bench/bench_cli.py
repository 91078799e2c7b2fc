"""Throughput and peak memory of ``zelvix run`` on a large generated CSV, and on the same log as
LAS with the units logs use.

Writes a CSV of --rows rows (a log every 0.1524 m with varying porosity, permeability and
moduli, in SI), then runs ``python -m zelvix run`` on it once per output format in a fresh
process and prints rows/s and the peak resident memory of that process.  The peak stays flat as
the row count grows, since the file streams through in chunks; compare --rows 1e6 and 1e7.
With --las the same log is also written as LAS 2.0 with log units (GPA, G/C3, MD, CP, PU) and
mnemonics, and run to LAS with --map: the cost of reading LAS and converting units.
With --mixtures a well's own curves (VCL, PHIT, SW, TEMP, PRES) are run twice, CSV to CSV:
with one mineral and one fluid preset, and with two minerals and two fluids mixed by their
columns, brine and gas computed at the temperature and pressure of every row: the cost of the
mixtures and of the fluid relations beside the model's.

    PYTHONPATH=build/python:build/bindings .venv/bin/python bench/bench_cli.py --rows 1e6
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def write_log(path: Path, rows: int, seed: int = 1) -> None:
    import numpy as np
    import pyarrow as pa
    import pyarrow.csv as pa_csv

    rng = np.random.default_rng(seed)
    step = 1_000_000
    with open(path, "wb") as file:
        file.write(b"# generated log for bench_cli.py\n")
        for start in range(0, rows, step):
            n = min(step, rows - start)
            porosity = rng.uniform(0.02, 0.3, n)
            table = pa.table(
                {
                    "depth": 1000.0 + 0.1524 * np.arange(start, start + n),
                    "mineral_bulk_modulus": rng.uniform(30e9, 40e9, n),
                    "mineral_shear_modulus": rng.uniform(30e9, 44e9, n),
                    "mineral_density": np.full(n, 2650.0),
                    "fluid_bulk_modulus": np.full(n, 2.6e9),
                    "fluid_density": np.full(n, 1030.0),
                    "permeability": 1e-15 * np.exp(30.0 * porosity),
                    "viscosity": np.full(n, 5e-4),
                    "porosity": porosity,
                }
            )
            pa_csv.write_csv(table, file, pa_csv.WriteOptions(include_header=start == 0))


def write_well(path: Path, rows: int, seed: int = 2) -> None:
    """A well's own curves in SI: clay volume, porosity, water saturation, temperature (K) and
    pore pressure (Pa), rising with depth."""
    import numpy as np
    import pyarrow as pa
    import pyarrow.csv as pa_csv

    rng = np.random.default_rng(seed)
    step = 1_000_000
    with open(path, "wb") as file:
        for start in range(0, rows, step):
            n = min(step, rows - start)
            depth = 1000.0 + 0.1524 * np.arange(start, start + n)
            vcl = rng.uniform(0.0, 0.8, n)
            table = pa.table(
                {
                    "depth": depth,
                    "VCL": vcl,
                    "PHIT": 0.3 - 0.2 * vcl,
                    "SW": rng.uniform(0.2, 1.0, n),
                    # 40 to 94 degC and 10 to 40 MPa: within the relations' calibrated ranges
                    "TEMP": 313.15 + 0.018 * (depth % 3000.0),
                    "PRES": 1.0e4 * (1000.0 + depth % 3000.0),
                }
            )
            pa_csv.write_csv(table, file, pa_csv.WriteOptions(include_header=start == 0))


# One mineral and one fluid, and two of each mixed by their columns at the well's conditions.
SIMPLE = ["--mineral", "quartz", "--fluid", "brine"]
MIXED = [
    *("--mineral", "clay=VCL", "--mineral", "quartz=rest", "--fluid", "brine=SW", "--fluid", "gas=rest"),
    *("--map", "temperature=TEMP", "--map", "pressure=PRES", "--salinity", "35000ppm", "--gas-gravity", "0.65"),
]

# The rock of every row: scenario 3, half connected, a quarter aligned, 30 degrees off the axis.
CONDITIONS = ["--scenario", "3", "--frequency", "50", "--connected", "0.5", "--aligned", "0.25", "--angle", "30"]

# The LAS log: mnemonic, unit, the CSV column and the factor from SI into the unit.
LAS_CURVES = [
    ("DEPT", "M", "depth", 1.0),
    ("K0", "GPA", "mineral_bulk_modulus", 1e-9),
    ("MU0", "GPA", "mineral_shear_modulus", 1e-9),
    ("RHO0", "G/C3", "mineral_density", 1e-3),
    ("KF", "GPA", "fluid_bulk_modulus", 1e-9),
    ("RHOF", "G/CC", "fluid_density", 1e-3),
    ("PERM", "MD", "permeability", 1 / 9.86923e-16),
    ("VISC", "CP", "viscosity", 1e3),
    ("PHIT", "PU", "porosity", 100.0),
]


def write_las(source: Path, path: Path) -> None:
    """The CSV log as LAS 2.0 in log units, written chunk by chunk with Arrow."""
    import pyarrow as pa
    import pyarrow.csv as pa_csv

    table = pa_csv.read_csv(source, read_options=pa_csv.ReadOptions(skip_rows=1))
    depth = table.column("depth").to_numpy()
    header = [
        "~VERSION INFORMATION",
        " VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0",
        " WRAP.   NO  : ONE LINE PER DEPTH STEP",
        "~WELL INFORMATION",
        f" STRT.M {depth[0]!r} :",
        f" STOP.M {depth[-1]!r} :",
        " STEP.M 0.1524 :",
        " NULL.  -999.25 :",
        " WELL.  BENCH-1 : WELL",
        "~CURVE INFORMATION",
        *(f" {mnemonic}.{unit} : {column}" for mnemonic, unit, column, _ in LAS_CURVES),
        "~ASCII",
    ]
    converted = pa.table(
        {mnemonic: table.column(column).to_numpy() * factor for mnemonic, _, column, factor in LAS_CURVES}
    )
    with open(path, "wb") as file:
        file.write(("\n".join(header) + "\n").encode())
        pa_csv.write_csv(converted, file, pa_csv.WriteOptions(include_header=False, delimiter=" "))


def run(command: list[str]) -> tuple[float, float, int]:
    """Wall time (s), peak resident memory (MiB) and exit status of one process.

    Linux counts the parent's resident memory at the fork in the child's peak, so this
    process imports neither NumPy nor Arrow: the file is generated in a child of its own.
    """
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    return seconds, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=float, default=1e6, help="rows of the generated CSV (default 1e6)")
    parser.add_argument("--formats", default="csv,parquet,las", help="output formats (default csv,parquet,las)")
    parser.add_argument("--dir", type=Path, help="where to write the files (default: a temporary directory)")
    parser.add_argument("--las", action="store_true", help="also run the log as LAS with units, to LAS")
    parser.add_argument("--mixtures", action="store_true", help="also run a well's curves through mixtures")
    parser.add_argument("--generate", type=Path, help=argparse.SUPPRESS)  # the child that writes the CSV
    parser.add_argument("--generate-well", type=Path, help=argparse.SUPPRESS)  # and the well's curves
    parser.add_argument("--generate-las", type=Path, nargs=2, help=argparse.SUPPRESS)  # and the LAS
    args = parser.parse_args()
    rows = int(args.rows)
    if args.generate:
        write_log(args.generate, rows)
        return
    if args.generate_las:
        write_las(*args.generate_las)
        return
    if args.generate_well:
        write_well(args.generate_well, rows)
        return

    with tempfile.TemporaryDirectory() as scratch:
        folder = args.dir or Path(scratch)
        given = folder / "log.csv"
        start = time.perf_counter()
        subprocess.run([sys.executable, __file__, "--rows", str(rows), "--generate", str(given)], check=True)
        print(
            f"input: {rows:,} rows, {given.stat().st_size / 2**20:.0f} MiB CSV "
            f"(written in {time.perf_counter() - start:.1f} s)"
        )
        seconds, peak, status = run(
            [sys.executable, "-c", "import zelvix.cli._run, pyarrow.csv, pyarrow.parquet, lasio"]
        )
        print(f"baseline: imports alone {seconds:.2f} s, peak {peak:.0f} MiB")
        for kind in args.formats.split(","):
            out = folder / f"out.{kind}"
            command = [
                sys.executable,
                "-m",
                "zelvix",
                "run",
                str(given),
                "-o",
                str(out),
                *CONDITIONS,
            ]
            seconds, peak, status = run(command)
            if status:
                raise SystemExit(f"zelvix run exited with {status}")
            print(
                f"csv -> {kind:<8} {rows / seconds:>10,.0f} rows/s  {seconds:6.2f} s  peak {peak:5.0f} MiB  "
                f"output {out.stat().st_size / 2**20:.0f} MiB"
            )
            out.unlink()
        if args.las:
            las = folder / "log.las"
            subprocess.run([sys.executable, __file__, "--generate-las", str(given), str(las)], check=True)
            out = folder / "out.las"
            maps = [f"--map={column}={mnemonic}" for mnemonic, _, column, _ in LAS_CURVES[1:]]
            command = [sys.executable, "-m", "zelvix", "run", str(las), "-o", str(out), *maps, *CONDITIONS]
            seconds, peak, status = run(command)
            if status:
                raise SystemExit(f"zelvix run exited with {status}")
            print(
                f"las (log units) -> las {rows / seconds:>10,.0f} rows/s  {seconds:6.2f} s  peak {peak:5.0f} MiB  "
                f"output {out.stat().st_size / 2**20:.0f} MiB"
            )
        if args.mixtures:
            run_mixtures(folder, rows)


def run_mixtures(folder: Path, rows: int) -> None:
    """The well's curves through one mineral and one fluid, then through the mixtures."""
    well = folder / "well.csv"
    subprocess.run([sys.executable, __file__, "--rows", str(rows), "--generate-well", str(well)], check=True)
    out = folder / "well_out.csv"
    for label, options in (("1 mineral, 1 fluid", SIMPLE), ("2 minerals, 2 fluids at conditions", MIXED)):
        command = [sys.executable, "-m", "zelvix", "run", str(well), "-o", str(out), "--map", "porosity=PHIT"]
        seconds, peak, status = run([*command, *options, *CONDITIONS])
        if status:
            raise SystemExit(f"zelvix run exited with {status}")
        print(f"well csv -> csv, {label:<34} {rows / seconds:>10,.0f} rows/s  {seconds:6.2f} s  peak {peak:5.0f} MiB")


if __name__ == "__main__":
    main()

"""Throughput and peak memory of ``zelvix run`` on a large generated CSV, and on the same log as
LAS with the units logs use.

Writes a CSV of --rows rows (a log every 0.1524 m with varying porosity, permeability and
moduli, in SI), then runs ``python -m zelvix run`` on it once per output format in a fresh
process and prints rows/s and the peak resident memory of that process.
With --las the same log is also written as LAS 2.0 with log units (GPA, G/C3, MD, CP, PU) and
mnemonics, and run to LAS with --map: the cost of reading LAS and converting units; with
--wrapped also as a wrapped LAS 2.0 file (the depth alone on its line, the values on lines of
at most 80 characters), run to LAS the same way.
--rows takes a list: ``--rows 1e6,1e7`` runs everything at both sizes and ends with the peak
of the larger over the peak of the smaller for every run.  The files stream through in chunks,
so the peak stays flat as the row count grows.
With --mixtures a well's own curves (VCL, PHIT, SW, TEMP, PRES) are run twice, CSV to CSV:
with one mineral and one fluid preset, and with two minerals and two fluids mixed by their
columns, brine and gas computed at the temperature and pressure of every row: the cost of the
mixtures and of the fluid relations beside the model's.

    PYTHONPATH=build/python:build/bindings .venv/bin/python bench/bench_cli.py --rows 1e6
    PYTHONPATH=build/python:build/bindings .venv/bin/python bench/bench_cli.py --rows 1e6,1e7 --las --wrapped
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


def write_las(source: Path, path: Path, wrapped: bool = False) -> None:
    """The CSV log as LAS 2.0 in log units, written chunk by chunk with Arrow; wrapped, each
    depth alone on its line and the values four to a line."""
    import pyarrow as pa
    import pyarrow.compute as pc
    import pyarrow.csv as pa_csv

    def reader():
        return pa_csv.open_csv(source, read_options=pa_csv.ReadOptions(skip_rows=1, block_size=1 << 26))

    first = last = None
    for batch in reader():
        depth = batch.column("depth")
        first = depth[0].as_py() if first is None else first
        last = depth[-1].as_py()
    header = [
        "~VERSION INFORMATION",
        " VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0",
        f" WRAP.   {'YES' if wrapped else 'NO '} : {'MULTIPLE LINES' if wrapped else 'ONE LINE'} PER DEPTH STEP",
        "~WELL INFORMATION",
        f" STRT.M {first!r} :",
        f" STOP.M {last!r} :",
        " STEP.M 0.1524 :",
        " NULL.  -999.25 :",
        " WELL.  BENCH-1 : WELL",
        "~CURVE INFORMATION",
        *(f" {mnemonic}.{unit} : {column}" for mnemonic, unit, column, _ in LAS_CURVES),
        "~ASCII",
    ]
    with open(path, "wb") as file:
        file.write(("\n".join(header) + "\n").encode())
        for batch in reader():
            converted = pa.table({m: pc.multiply(batch.column(c), factor) for m, _, c, factor in LAS_CURVES})
            if not wrapped:
                pa_csv.write_csv(converted, file, pa_csv.WriteOptions(include_header=False, delimiter=" "))
                continue
            text = [pc.cast(column, pa.string()) for column in converted.columns]
            lines = [text[0], *(pc.binary_join_element_wise(*text[i : i + 4], " ") for i in range(1, len(text), 4))]
            rows = pc.binary_join_element_wise(*lines, pa.scalar("", pa.string()), "\n")
            file.write("".join(rows.to_pylist()).encode())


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
    parser.add_argument(
        "--rows", default="1e6", help="rows of the generated CSV, or a list of sizes (default 1e6; e.g. 1e6,1e7)"
    )
    parser.add_argument("--formats", default="csv,parquet,las", help="output formats (default csv,parquet,las)")
    parser.add_argument("--dir", type=Path, help="where to write the files (default: a temporary directory)")
    parser.add_argument("--las", action="store_true", help="also run the log as LAS with units, to LAS")
    parser.add_argument("--wrapped", action="store_true", help="also run the log as wrapped LAS, to LAS")
    parser.add_argument("--mixtures", action="store_true", help="also run a well's curves through mixtures")
    parser.add_argument("--generate", type=Path, help=argparse.SUPPRESS)  # the child that writes the CSV
    parser.add_argument("--generate-well", type=Path, help=argparse.SUPPRESS)  # and the well's curves
    parser.add_argument("--generate-las", type=Path, nargs=2, help=argparse.SUPPRESS)  # and the LAS
    parser.add_argument("--generate-wrapped", type=Path, nargs=2, help=argparse.SUPPRESS)  # and the wrapped LAS
    args = parser.parse_args()
    sizes = [int(float(text)) for text in args.rows.split(",")]
    if args.generate:
        write_log(args.generate, sizes[0])
        return
    if args.generate_las:
        write_las(*args.generate_las)
        return
    if args.generate_wrapped:
        write_las(*args.generate_wrapped, wrapped=True)
        return
    if args.generate_well:
        write_well(args.generate_well, sizes[0])
        return

    peaks: dict[str, list[float]] = {}
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.dir or Path(scratch)
        for rows in sizes:
            for label, peak in run_size(folder, rows, args):
                peaks.setdefault(label, []).append(peak)
    if len(sizes) > 1:
        print(f"peak memory at {sizes[-1]:,} rows over the peak at {sizes[0]:,} rows:")
        for label, values in peaks.items():
            print(f"  {label:<20} {values[-1] / values[0]:5.2f}  ({values[0]:.0f} -> {values[-1]:.0f} MiB)")


def run_size(folder: Path, rows: int, args: argparse.Namespace) -> list[tuple[str, float]]:
    """Every run asked for on a log of `rows` rows; (label, peak MiB) of each."""
    peaks = []
    given = folder / "log.csv"
    start = time.perf_counter()
    subprocess.run([sys.executable, __file__, "--rows", str(rows), "--generate", str(given)], check=True)
    print(
        f"input: {rows:,} rows, {given.stat().st_size / 2**20:.0f} MiB CSV "
        f"(written in {time.perf_counter() - start:.1f} s)"
    )
    seconds, peak, _ = run([sys.executable, "-c", "import zelvix.cli._run, pyarrow.csv, pyarrow.parquet, lasio"])
    print(f"baseline: imports alone {seconds:.2f} s, peak {peak:.0f} MiB")
    for kind in args.formats.split(","):
        out = folder / f"out.{kind}"
        peaks.append(report(f"csv -> {kind}", [str(given), "-o", str(out), *CONDITIONS], rows, out, "output"))
        out.unlink()
    for wanted, label, option in (
        (args.las, "las", "--generate-las"),
        (args.wrapped, "wrapped las", "--generate-wrapped"),
    ):
        if not wanted:
            continue
        las = folder / "log.las"
        subprocess.run([sys.executable, __file__, option, str(given), str(las)], check=True)
        out = folder / "out.las"
        maps = [f"--map={column}={mnemonic}" for mnemonic, _, column, _ in LAS_CURVES[1:]]
        peaks.append(report(f"{label} -> las", [str(las), "-o", str(out), *maps, *CONDITIONS], rows, las, "input"))
        las.unlink()
        out.unlink()
    if args.mixtures:
        run_mixtures(folder, rows)
    given.unlink()
    return peaks


def report(label: str, options: list[str], rows: int, shown: Path, what: str) -> tuple[str, float]:
    """``zelvix run`` with `options` in a process of its own, its figures printed; (label, peak MiB)."""
    seconds, peak, status = run([sys.executable, "-m", "zelvix", "run", *options])
    if status:
        raise SystemExit(f"zelvix run exited with {status}")
    print(
        f"{label:<23} {rows / seconds:>10,.0f} rows/s  {seconds:6.2f} s  peak {peak:5.0f} MiB  "
        f"{what} {shown.stat().st_size / 2**20:.0f} MiB"
    )
    return label, peak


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

"""Throughput and peak memory of ``zelvix run`` on a large generated CSV.

Writes a CSV of --rows rows (a log every 0.1524 m with varying porosity, permeability and
moduli), then runs ``python -m zelvix run`` on it once per output format in a fresh process
and prints rows/s and the peak resident memory of that process.  The peak stays flat as the
row count grows, since the file streams through in chunks; compare --rows 1e6 and 1e7.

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
    parser.add_argument("--generate", type=Path, help=argparse.SUPPRESS)  # the child that writes the CSV
    args = parser.parse_args()
    rows = int(args.rows)
    if args.generate:
        write_log(args.generate, rows)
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
        seconds, peak, status = run([sys.executable, "-c", "import zelvix.cli, pyarrow.csv, pyarrow.parquet, lasio"])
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
                "--scenario",
                "3",
                "--frequency",
                "50",
                "--connected",
                "0.5",
                "--aligned",
                "0.25",
                "--angle",
                "30",
            ]
            seconds, peak, status = run(command)
            if status:
                raise SystemExit(f"zelvix run exited with {status}")
            print(
                f"csv -> {kind:<8} {rows / seconds:>10,.0f} rows/s  {seconds:6.2f} s  peak {peak:5.0f} MiB  "
                f"output {out.stat().st_size / 2**20:.0f} MiB"
            )
            out.unlink()


if __name__ == "__main__":
    main()

"""Load the example rock samples (examples/data/rocks.csv) as NumPy arrays in SI units.

Lines starting with '#' are comments; the first other line names the columns.  Each sample
gives its host mineral, pore fluid, porosity and its own pore description (a list of spheroid
aspect ratios and the share of the porosity in each, plus the connected and aligned shares).
The columns carry the names the ``zelvix run`` command reads, so the same file feeds both the
Python API and the command line.
"""

from __future__ import annotations

import csv
from dataclasses import dataclass
from pathlib import Path

import numpy as np

DEFAULT_PATH = Path(__file__).resolve().parent / "data" / "rocks.csv"

MINERAL_COLUMNS = ("mineral_bulk_modulus", "mineral_shear_modulus", "mineral_density")
FLUID_COLUMNS = ("fluid_bulk_modulus", "fluid_density", "viscosity")
COLUMNS = (
    "name",
    *MINERAL_COLUMNS,
    *FLUID_COLUMNS,
    "permeability",
    "porosity",
    "pore_aspect_ratios",
    "pore_fractions",
    "connected",
    "aligned",
)


@dataclass
class Rocks:
    """N samples, row i of every array is sample i; SI units throughout."""

    names: list[str]
    mineral: np.ndarray  # (N, 3): K0 Pa, mu0 Pa, rho0 kg/m^3
    fluid: np.ndarray  # (N, 3): Kf Pa, rhof kg/m^3, viscosity Pa s
    permeability: np.ndarray  # (N,) m^2, the rock's
    porosity: np.ndarray  # (N,)
    aspect_ratios: list[np.ndarray]  # one list of pore aspect ratios per sample
    pore_fractions: list[np.ndarray]  # the matching shares of the porosity
    connected: np.ndarray  # (N,) connected share of the pore volume
    aligned: np.ndarray  # (N,) aligned share of the pores

    def __len__(self) -> int:
        return len(self.names)


def _number(text: str, where: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise ValueError(f"{where}: {text!r} is not a number") from None


def _numbers(text: str, where: str) -> np.ndarray:
    values = np.array([_number(part, where) for part in text.split()])
    if values.size == 0:
        raise ValueError(f"{where}: the list is empty")
    return values


def load_rocks(path: str | Path = DEFAULT_PATH) -> Rocks:
    """Read a rocks CSV file; raises ValueError naming the file, line and column of a bad entry."""
    path = Path(path)
    with path.open(newline="") as handle:
        numbered = [
            (number, line) for number, line in enumerate(handle, start=1) if line.strip() and not line.startswith("#")
        ]
    if not numbered:
        raise ValueError(f"{path}: no header line")
    reader = csv.DictReader(line for _, line in numbered)
    missing = [column for column in COLUMNS if column not in (reader.fieldnames or [])]
    if missing:
        raise ValueError(f"{path}:{numbered[0][0]}: missing column(s) {', '.join(missing)}")

    names, mineral, fluid, permeability, porosity = [], [], [], [], []
    aspect_ratios, pore_fractions, connected, aligned = [], [], [], []
    for (number, _), row in zip(numbered[1:], reader, strict=True):

        def at(column: str, number: int = number) -> str:
            return f"{path}:{number}: column {column}"

        if None in row or any(row[column] is None for column in COLUMNS):
            raise ValueError(f"{path}:{number}: expected {len(reader.fieldnames)} fields")
        names.append(row["name"].strip())
        mineral.append([_number(row[c], at(c)) for c in MINERAL_COLUMNS])
        fluid.append([_number(row[c], at(c)) for c in FLUID_COLUMNS])
        permeability.append(_number(row["permeability"], at("permeability")))
        porosity.append(_number(row["porosity"], at("porosity")))
        alphas = _numbers(row["pore_aspect_ratios"], at("pore_aspect_ratios"))
        fractions = _numbers(row["pore_fractions"], at("pore_fractions"))
        if alphas.size != fractions.size:
            raise ValueError(f"{path}:{number}: {alphas.size} aspect ratios but {fractions.size} pore fractions")
        aspect_ratios.append(alphas)
        pore_fractions.append(fractions)
        connected.append(_number(row["connected"], at("connected")))
        aligned.append(_number(row["aligned"], at("aligned")))
    if not names:
        raise ValueError(f"{path}: no samples")

    return Rocks(
        names=names,
        mineral=np.array(mineral, dtype=np.float64),
        fluid=np.array(fluid, dtype=np.float64),
        permeability=np.array(permeability, dtype=np.float64),
        porosity=np.array(porosity, dtype=np.float64),
        aspect_ratios=aspect_ratios,
        pore_fractions=pore_fractions,
        connected=np.array(connected, dtype=np.float64),
        aligned=np.array(aligned, dtype=np.float64),
    )

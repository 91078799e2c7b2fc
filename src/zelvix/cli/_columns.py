"""The columns of the ``zelvix`` command: the model's inputs, the measured velocities, the
reservoir conditions and the results, with their LAS units and descriptions, and how the
columns the command adds are named."""

from __future__ import annotations

from zelvix._contract import FIELD_TABLE

# Put before the name of every column the command adds unless --prefix says otherwise: logs
# have curves named VP, VS, VSH (the shale volume), RHOB, DT, DTS, PHIT, GAMMA, DENSITY, and a
# result named z_vp (Z_VP in LAS) meets none of them.
DEFAULT_PREFIX = "z_"


def result_name(field: str, prefix: str | None, las: bool) -> str:
    """The column of OUTPUT that holds `field` (a result, an estimate, ...): the prefix (by
    default z_) and the field's name, in upper case in LAS, where mnemonics are."""
    name = (DEFAULT_PREFIX if prefix is None else prefix) + field
    return name.upper() if las else name


# The model's inputs as file columns: rule in zelvix._rules.RULES, LAS unit, LAS description,
# help text with the unit.
INPUTS = {
    "mineral_bulk_modulus": (
        "mineral.bulk_modulus",
        "Pa",
        "host mineral bulk modulus",
        "host mineral bulk modulus K0, Pa",
    ),
    "mineral_shear_modulus": (
        "mineral.shear_modulus",
        "Pa",
        "host mineral shear modulus",
        "host mineral shear modulus mu0, Pa",
    ),
    "mineral_density": ("mineral.density", "kg/m3", "host mineral density", "host mineral density, kg/m3"),
    "fluid_bulk_modulus": ("fluid.bulk_modulus", "Pa", "pore fluid bulk modulus", "pore fluid bulk modulus Kf, Pa"),
    "fluid_density": ("fluid.density", "kg/m3", "pore fluid density", "pore fluid density, kg/m3"),
    "permeability": ("permeability", "m2", "rock permeability", "rock permeability, m2 (1 mD = 9.86923e-16 m2)"),
    "viscosity": ("fluid.viscosity", "Pa.s", "pore fluid viscosity", "pore fluid viscosity, Pa s (1 cP = 1e-3 Pa s)"),
    "porosity": ("porosity", "v/v", "porosity", "pore volume / rock volume, in [0, 1)"),
    "connected": (
        "connected",
        "v/v",
        "connected share of the pore volume",
        "connected share of the pore volume, 0 to 1",
    ),
    "aligned": (
        "aligned",
        "v/v",
        "aligned share of the pores",
        "share of the pores aligned with the symmetry axis, 0 to 1",
    ),
    "frequency": ("frequency", "Hz", "wave frequency", "wave frequency, Hz, > 0"),
    "angle": ("angle", "deg", "angle from the symmetry axis", "angle between propagation and symmetry axis, degrees"),
}

# The results, in the order they are written: every field of the engine's table that holds one
# number a sample, with its LAS unit (none for a dimensionless number) and description.
OUTPUTS = {
    field.name: ("" if field.unit == "1" else field.unit, field.description) for field in FIELD_TABLE if not field.axes
}

# The measured columns of zelvix invert: LAS unit and description.
MEASURED = {
    "vp": ("m/s", "measured quasi-P phase velocity"),
    "vsv": ("m/s", "measured quasi-SV phase velocity"),
    "vsh": ("m/s", "measured SH phase velocity"),
}
MEASURED_COLUMNS = {
    **MEASURED,
    **{f"{name}_error": ("m/s", f"uncertainty of the {name} measured") for name in MEASURED},
}

# LAS unit and description of every column a command reads as numbers, by its input name.
COLUMN_UNITS = {
    **{name: (unit, description) for name, (_, unit, description, _) in INPUTS.items()},
    **MEASURED_COLUMNS,
}

# The inputs a --fluid preset gives.
FLUID_INPUTS = ("fluid_bulk_modulus", "fluid_density", "viscosity")

# The conditions the fluid presets are computed at: kind of unit ("number": none), SI unit,
# LAS description, help text.
CONDITIONS = {
    "temperature": (
        "temperature",
        "K",
        "temperature",
        "temperature, K or with a unit: 80degC, 176degF, 353.15K",
    ),
    "pressure": ("pressure", "Pa", "pore pressure", "pore pressure, Pa or with a unit: 25MPa, 3600psi, 250bar"),
    "salinity": (
        "fraction",
        "v/v",
        "NaCl mass fraction of the brine",
        "NaCl mass fraction of the brine, or with a unit: 35000ppm, 3.5%%",
    ),
    "api": ("number", "", "API gravity of the oil", "API gravity of the stock-tank oil, degrees"),
    "gas_oil_ratio": (
        "fraction",
        "m3/m3",
        "gas dissolved in the oil",
        "gas dissolved in the oil, m3/m3 (the same number as L/L; default 0, a dead oil)",
    ),
    "gas_gravity": ("number", "", "gas gravity relative to air", "gas gravity relative to air (oil's default 0.6)"),
}

"""Pore fluids at reservoir conditions: brine, oil and gas from the relations of Batzle and Wang
(1992, Seismic properties of pore fluids, Geophysics 57, 1396-1408) for density and bulk
modulus, with the viscosity correlations practitioners pair with them (Batzle and Wang's own
for brine, Beggs and Robinson 1975 for oil, Lee, Gonzalez and Eakin 1966 for gas).

The relations are written in the units they were fitted in: temperature T in °C, pressure P in
MPa, densities in g/cm³, velocities in m/s, viscosities in cP, gas-oil ratio in L/L; the public
functions convert SI at the edges.  The equation numbers are the paper's.

Where published versions of these relations disagree with each other or with the paper, the
form the paper prints is used, and a comment at the place says so.
"""

from __future__ import annotations

import warnings
from collections.abc import Callable
from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix._arrays import as_array, blockwise, broadcast_shape
from zelvix._records import Fluid
from zelvix._rules import CONDITION_RULES, check_range
from zelvix._warning import sample_warning

__all__ = ["brine_at", "gas_at", "oil_at"]

Array = npt.NDArray[np.float64]

#: 0 °C in kelvin.
ZERO_CELSIUS = 273.15
#: Gas constant as the paper gives it, J/(mol K): with P in MPa and the molar mass in g/mol the
#: gas density of eq 10a comes out in g/cm³.
GAS_CONSTANT = 8.31441
#: Cubic feet of gas per barrel of oil in one m³/m³ (a barrel is 5.614583 ft³).
SCF_PER_STB = 5.614583
#: Molar mass of air, g/mol, for the molar mass of a gas from its gravity in the viscosity
#: correlation (the density relation of eq 10a keeps the paper's 28.8).
AIR_MOLAR_MASS = 28.97

# Calibrated ranges, in the relations' own units, outside which a ZelvixWarning says that the
# values are extrapolated.  (quantity, low, high, unit)
BRINE_RANGE = (
    # The water velocity table (eq 28) is a fit to measurements up to 100 °C and 100 MPa; the
    # salinity terms reach about halite saturation.  Over this range pure water agrees with
    # IAPWS-95 within 0.4 % in velocity and 0.26 % in density (0.2 % up to 85 °C).
    ("temperature", 0.0, 100.0, "°C"),
    ("pressure", 0.0, 100.0, "MPa"),
    ("salinity", 0.0, 0.3, "mass fraction"),
)
OIL_RANGE = (
    ("temperature", 0.0, 150.0, "°C"),
    ("pressure", 0.0, 100.0, "MPa"),
    ("api", 5.0, 60.0, "degrees API"),
)
# Beggs and Robinson (1975) fitted 2533 measurements on 600 oils: 16-58 API, 70-295 °F,
# 20-2070 scf/STB of dissolved gas (the last for live oil only).
BEGGS_ROBINSON_RANGE = (
    ("temperature", (70.0 - 32.0) / 1.8, (295.0 - 32.0) / 1.8, "°C"),
    ("api", 16.0, 58.0, "degrees API"),
)
BEGGS_ROBINSON_GAS_RANGE = ("gas_oil_ratio", 20.0 / SCF_PER_STB, 2070.0 / SCF_PER_STB, "m³/m³")
GAS_RANGE = (
    # The compressibility factor of eq 10b-c fits the Standing-Katz chart, which spans
    # pseudo-reduced temperatures 1.05-3 and pressures 0-15; the pseudo-critical relations of
    # eq 9 are for natural gases, from methane (0.554) to heavy gases near 1.8.
    ("pseudo-reduced temperature", 1.05, 3.0, ""),
    ("pseudo-reduced pressure", 0.0, 15.0, ""),
    ("gas_gravity", 0.55, 1.8, "relative to air"),
)
# Lee, Gonzalez and Eakin (1966) measured four natural gases at 100-340 °F and 100-8000 psia.
# Below 100 psia the correlation tends to the dilute-gas viscosity it is built around, so only
# the upper pressure is a limit.
LEE_GONZALEZ_EAKIN_RANGE = (
    ("temperature", (100.0 - 32.0) / 1.8, (340.0 - 32.0) / 1.8, "°C"),
    ("pressure", 0.0, 8000.0 * 0.45359237 * 9.80665 / 0.0254**2 / 1e6, "MPa"),
)

# Temperatures below which a relation has no value at all (not merely extrapolated): brine's
# viscosity (eq 32) takes T^0.8 with T in °C, and an oil's thermal expansion (eq 19) and
# Beggs and Robinson's viscosity take powers of T + 17.78 °C and of the temperature in °F.
BRINE_COLDEST = (ZERO_CELSIUS, False, np.inf, True, "must be >= 273.15 K (0 °C) for brine: eq 32 takes T^0.8, T in °C")
OIL_COLDEST = (
    ZERO_CELSIUS - 160.0 / 9.0,
    True,
    np.inf,
    True,
    "must be > 255.37 K (0 °F) for oil: eq 19 and Beggs and Robinson take powers of T + 17.78 °C and of T in °F",
)


def _inputs(**named: Any) -> list[Array]:
    """The arguments as float64 arrays of their common broadcast shape, checked."""
    arrays = {name: as_array(value, name) for name, value in named.items()}
    for name, values in arrays.items():
        check_range(values, name, CONDITION_RULES[name])
    shape = broadcast_shape([(name, values.shape) for name, values in arrays.items()])
    return [np.broadcast_to(values, shape) for values in arrays.values()]


def _samples(mask: npt.NDArray[np.bool_]) -> tuple[int, tuple[int, ...], str]:
    """The number of samples where mask holds, the index of the first, and where it is in the
    words of the model's warnings (", first at sample I", I a number for one axis, a tuple for
    several; nothing for one sample)."""
    index = tuple(int(i) for i in np.unravel_index(int(np.argmax(mask)), mask.shape))
    at = "" if not index else f", first at sample {index[0] if len(index) == 1 else index}"
    return int(np.count_nonzero(mask)), index, at


def _warn_outside(relation: str, quantity: str, values: Array, low: float, high: float, unit: str) -> None:
    """A ZelvixWarning when values (in the relation's units) leave [low, high]: the first value
    outside, how many samples, and the first of them."""
    outside = (values < low) | (values > high)
    if not outside.any():
        return
    count, index, at = _samples(outside)
    unit = f" {unit}" if unit else ""
    template = (
        f"{relation}: {quantity} {float(values[index]):.6g}{unit} is outside the calibrated range "
        f"{low:.6g} to {high:.6g}{unit} for {{count}} sample(s){{first}}; the values there are extrapolated"
    )
    warning = sample_warning(
        template, kind="extrapolated", count=count, first=index, at=at, subject=f"{relation}: {quantity}"
    )
    warnings.warn(warning, stacklevel=3)


# --- brine ------------------------------------------------------------------------------------

# Table 1 of the paper: the coefficients w_ij of the water velocity, eq 28, row i the power of T,
# column j the power of P.
WATER_VELOCITY = np.array(
    [
        [1402.85, 1.524, 3.437e-3, -1.197e-5],
        [4.871, -0.0111, 1.739e-4, -1.628e-6],
        [-0.04783, 2.747e-4, -2.135e-6, 1.237e-8],
        [1.487e-4, -6.503e-7, -1.455e-8, 1.327e-10],
        [-2.197e-7, 7.987e-10, 5.230e-11, -4.614e-13],
    ]
)


def water_density(t: Array, p: Array) -> Array:
    """Density of pure water, g/cm³, at t °C and p MPa (eq 27a):
    1 + 1e-6 (-80 T - 3.3 T² + 0.00175 T³ + 489 P - 2 T P + 0.016 T² P - 1.3e-5 T³ P - 0.333 P²
    - 0.002 T P²), evaluated in Horner's form."""
    return 1.0 + 1e-6 * (
        t * (-80.0 + t * (-3.3 + 0.00175 * t))
        + p * (489.0 + t * (-2.0 + t * (0.016 - 1.3e-5 * t)) + p * (-0.333 - 0.002 * t))
    )


def brine_density(t: Array, p: Array, s: Array) -> Array:
    """Density of a NaCl brine of mass fraction s, g/cm³, at t °C and p MPa (eq 27b)."""
    return water_density(t, p) + s * (
        0.668
        + 0.44 * s
        + 1e-6 * (300.0 * p - 2400.0 * p * s + t * (80.0 + 3.0 * t - 3300.0 * s - 13.0 * p + 47.0 * p * s))
    )


def water_velocity(t: Array, p: Array) -> Array:
    """Sound speed of pure water, m/s, at t °C and p MPa: sum of w_ij t^i p^j (eq 28, Table 1)."""
    velocity = np.zeros(np.broadcast_shapes(np.shape(t), np.shape(p)))
    for i in range(4, -1, -1):  # Horner's scheme in t over polynomials in p
        row = WATER_VELOCITY[i]
        velocity = velocity * t + (((row[3] * p + row[2]) * p + row[1]) * p + row[0])
    return velocity


def brine_velocity(t: Array, p: Array, s: Array) -> Array:
    """Sound speed of a NaCl brine of mass fraction s, m/s, at t °C and p MPa (eq 29).

    The coefficient of s² is -1820 as the paper prints it; versions of this relation with
    -820 s² are in circulation (4 % faster at s = 0.25; the comparisons in the tests pin them).
    """
    # S (1170 - 9.6 T + 0.055 T² - 8.5e-5 T³ + 2.6 P - 0.0029 T P - 0.0476 P²)
    # + S^1.5 (780 - 10 P + 0.16 P²) - 1820 S², in Horner's form.
    return (
        water_velocity(t, p)
        + s * (1170.0 + t * (-9.6 + t * (0.055 - 8.5e-5 * t)) + p * (2.6 - 0.0029 * t - 0.0476 * p))
        + s * np.sqrt(s) * (780.0 + p * (-10.0 + 0.16 * p))
        - 1820.0 * s**2
    )


def brine_viscosity(t: Array, s: Array) -> Array:
    """Viscosity of a NaCl brine of mass fraction s, cP, at t °C (eq 32); the pressure effect is
    small and the relation has none."""
    return 0.1 + 0.333 * s + (1.65 + 91.9 * s**3) * np.exp(-(0.42 * (s**0.8 - 0.17) ** 2 + 0.045) * t**0.8)


# --- oil --------------------------------------------------------------------------------------


def stock_tank_density(api: Array) -> Array:
    """Density rho0 of an oil at 15.6 °C and atmospheric pressure, g/cm³, from its API gravity
    (the definition API = 141.5 / rho0 - 131.5)."""
    return 141.5 / (api + 131.5)


def _compressed(p: Array, rho: Array) -> Array:
    """The pressure effect on an oil of density rho, g/cm³ (eq 18: rho_P)."""
    return rho + (0.00277 * p - 1.71e-7 * p**3) * (rho - 1.15) ** 2 + 3.49e-4 * p


def dead_oil_density(t: Array, p: Array, rho0: Array) -> Array:
    """Density of a gas-free oil, g/cm³, at t °C and p MPa: the pressure effect of eq 18, then
    the thermal expansion of eq 19."""
    return _compressed(p, rho0) / (0.972 + 3.81e-4 * (t + 17.78) ** 1.175)


def oil_velocity(t: Array, p: Array, rho: Array) -> Array:
    """Sound speed of an oil, m/s, at t °C and p MPa (eq 20b) from its density rho at 15.6 °C
    and atmospheric pressure: rho0 for a dead oil, the pseudo-density rho' of eq 22 for a live
    one.

    The T P term is +0.0115 [4.12 (1.08 / rho - 1)^1/2 - 1] T P, as the paper prints it in eq
    20b; versions that move the square root or the -1 are in circulation.  Eq 20a, the same fit
    in API gravity, agrees with this form within 0.4 % (the tests hold the two together); it is
    not used because the live oil's pseudo-density enters eq 20b.
    """
    return (
        2096.0 * np.sqrt(rho / (2.6 - rho))
        - 3.7 * t
        + 4.64 * p
        + 0.0115 * (4.12 * np.sqrt(1.08 / rho - 1.0) - 1.0) * t * p
    )


def max_gas_oil_ratio(t: Array, p: Array, rho0: Array, g: Array) -> Array:
    """The most gas, L/L, that an oil of stock-tank density rho0 dissolves at t °C and p MPa, a
    gas of gravity g (eq 21a, after Standing)."""
    return 0.02123 * g * (p * np.exp(4.072 / rho0 - 0.00377 * t)) ** 1.205


def formation_volume_factor(t: Array, rg: Array, rho0: Array, g: Array) -> Array:
    """Formation volume factor B0 of a live oil with rg L/L of dissolved gas of gravity g (eq 23)."""
    return 0.972 + 0.00038 * (2.4 * rg * np.sqrt(g / rho0) + t + 17.8) ** 1.175


def live_oil_density(t: Array, rho0: Array, rg: Array, g: Array) -> Array:
    """Density of a live oil at saturation, g/cm³: (rho0 + 0.0012 g rg) / B0 (eq 24).

    The paper gives the live oil no pressure term (eq 18 is fitted to dead oils): above its
    bubble point a live oil is a little denser than this, and between a dead oil (eq 18-19,
    with pressure) and the slightest live one the density steps by the pressure effect of eq 18.
    """
    return (rho0 + 0.0012 * g * rg) / formation_volume_factor(t, rg, rho0, g)


def pseudo_density(t: Array, rho0: Array, rg: Array, g: Array) -> Array:
    """Pseudo-density rho' of a live oil, g/cm³, which stands for rho0 in the velocity (eq 22)."""
    return rho0 / formation_volume_factor(t, rg, rho0, g) / (1.0 + 0.001 * rg)


def beggs_robinson_viscosity(t: Array, api: Array, rg: Array) -> Array:
    """Viscosity of an oil, cP, at t °C with rg m³/m³ of dissolved gas (Beggs and Robinson 1975).

    Dead oil: mu_od = 10^x - 1, x = 10^(3.0324 - 0.02023 API) T_F^-1.163 with T_F in °F.  Live
    oil: mu = A mu_od^B, A = 10.715 (R_s + 100)^-0.515, B = 5.44 (R_s + 150)^-0.338 with R_s the
    dissolved gas in scf/STB.  (At R_s = 0, A and B are 1 within 3e-5; the dead-oil form is used
    there exactly.)
    """
    t_f = 1.8 * t + 32.0
    dead = 10.0 ** (10.0 ** (3.0324 - 0.02023 * api) * t_f**-1.163) - 1.0
    rs = rg * SCF_PER_STB
    live = 10.715 * (rs + 100.0) ** -0.515 * dead ** (5.44 * (rs + 150.0) ** -0.338)
    return np.where(rg > 0, live, dead)


def batzle_wang_dead_oil_viscosity(t: Array, rho0: Array) -> Array:
    """Viscosity of a dead oil, cP, at t °C (eq 35): log10(eta + 1) = 0.505 y (17.8 + T)^-1.163,
    log10 y = 5.693 - 2.863 / rho0.  Beggs and Robinson's dead-oil relation rewritten in °C and
    rho0; kept to compare the two."""
    y = 10.0 ** (5.693 - 2.863 / rho0)
    return 10.0 ** (0.505 * y * (17.8 + t) ** -1.163) - 1.0


# --- gas --------------------------------------------------------------------------------------


def pseudo_reduced(t: Array, p: Array, g: Array) -> tuple[Array, Array]:
    """Pseudo-reduced temperature and pressure of a gas of gravity g at t °C and p MPa (eq 9a-b,
    the pseudo-critical relations of Thomas et al. 1970): Tpr = Ta / (94.72 + 170.75 g) and
    Ppr = P / (4.892 - 0.4048 g).

    Ta is the absolute temperature T + 273.15, as the paper prints it; published versions that
    put T in °C here give a pseudo-reduced temperature far below 1 (a liquid) for every reservoir.
    """
    return (t + ZERO_CELSIUS) / (94.72 + 170.75 * g), p / (4.892 - 0.4048 * g)


def compressibility(tpr: Array, ppr: Array) -> tuple[Array, Array]:
    """Compressibility factor Z of a gas and its derivative dZ/dPpr at constant temperature (eq
    10b-c, a fit to the Standing-Katz chart):
    Z = [0.03 + 0.00527 (3.5 - Tpr)^3] Ppr + (0.642 Tpr - 0.007 Tpr^4 - 0.52) + E,
    E = 0.109 (3.85 - Tpr)^2 exp{-[0.45 + 8 (0.56 - 1/Tpr)^2] Ppr^1.2 / Tpr}."""
    slope = 0.03 + 0.00527 * (3.5 - tpr) ** 3
    decay = (0.45 + 8.0 * (0.56 - 1.0 / tpr) ** 2) / tpr
    e = 0.109 * (3.85 - tpr) ** 2 * np.exp(-decay * ppr**1.2)
    z = slope * ppr + (0.642 * tpr - 0.007 * tpr**4 - 0.52) + e
    return z, slope - 1.2 * decay * ppr**0.2 * e


def gas_density_and_modulus(t: Array, p: Array, g: Array) -> tuple[Array, Array]:
    """Density, g/cm³, and adiabatic bulk modulus, MPa, of a gas of gravity g at t °C and p MPa.

    Density rho = 28.8 g P / (Z R Ta) (eq 10a); modulus K_S = P gamma0 / (1 - Ppr / Z dZ/dPpr)
    with gamma0 = 0.85 + 5.6 / (Ppr + 2) + 27.1 / (Ppr + 3.5)^2 - 8.7 exp[-0.65 (Ppr + 1)]
    (eq 11a-b).
    """
    tpr, ppr = pseudo_reduced(t, p, g)
    z, dz = compressibility(tpr, ppr)
    rho = 28.8 * g * p / (z * GAS_CONSTANT * (t + ZERO_CELSIUS))
    gamma0 = 0.85 + 5.6 / (ppr + 2.0) + 27.1 / (ppr + 3.5) ** 2 - 8.7 * np.exp(-0.65 * (ppr + 1.0))
    return rho, p * gamma0 / (1.0 - ppr / z * dz)


def lee_gonzalez_eakin_viscosity(t: Array, rho: Array, g: Array) -> Array:
    """Viscosity of a natural gas, cP, at t °C and density rho g/cm³ (Lee, Gonzalez and Eakin
    1966): mu = 1e-4 K exp(X rho^Y), K = (9.4 + 0.02 M) T_R^1.5 / (209 + 19 M + T_R),
    X = 3.5 + 986 / T_R + 0.01 M, Y = 2.4 - 0.2 X, with T_R in °R and the molar mass
    M = 28.97 g g/mol (g the gas gravity)."""
    t_r = 1.8 * (t + ZERO_CELSIUS)
    m = AIR_MOLAR_MASS * g
    k = (9.4 + 0.02 * m) * t_r**1.5 / (209.0 + 19.0 * m + t_r)
    x = 3.5 + 986.0 / t_r + 0.01 * m
    return 1e-4 * k * np.exp(x * rho ** (2.4 - 0.2 * x))


# --- the fluids ---------------------------------------------------------------------------------


def _fluid(relations: Callable[..., tuple[Array, Array, Array]], *arrays: Array) -> Fluid:
    """A Fluid of the broadcast shape of arrays (in the relations' units), from relations that
    give a density in g/cm³, a velocity in m/s or a modulus in MPa (see _si) and a viscosity in
    cP, evaluated block by block (the relations take some forty operations a sample)."""
    shape = np.broadcast_shapes(*(a.shape for a in arrays))
    bulk, density, viscosity = blockwise(relations, 3, shape, arrays)
    return Fluid(bulk_modulus=bulk, density=density, viscosity=viscosity)


def _si(
    rho: Array, velocity_or_modulus: Array, viscosity: Array, *, modulus: bool = False
) -> tuple[Array, Array, Array]:
    """Bulk modulus in Pa, density in kg/m³ and viscosity in Pa s from a density in g/cm³, a
    velocity in m/s (bulk modulus rho V²) or a modulus in MPa, and a viscosity in cP."""
    density = 1000.0 * rho
    bulk = 1e6 * velocity_or_modulus if modulus else density * velocity_or_modulus**2
    return bulk, density, 1e-3 * viscosity


def brine_at(temperature: npt.ArrayLike, pressure: npt.ArrayLike, salinity: npt.ArrayLike) -> Fluid:
    """Water or NaCl brine at reservoir conditions (Batzle and Wang 1992).

    Density from eq 27a (water) and 27b (brine); sound speed from eq 28 (water, the coefficients
    of Table 1) and eq 29 (the salinity terms, with the s² coefficient -1820 as the paper prints
    it); bulk modulus rho V²; viscosity from eq 32.  The arguments broadcast together.

    Parameters
    ----------
    temperature : array_like
        Temperature, K (``zelvix.units.celsius(80.0)``), >= 273.15 (0 °C: eq 32 has no value below).
    pressure : array_like
        Pore pressure, Pa (``25 * zelvix.units.MPa``), >= 0.
    salinity : array_like
        NaCl mass fraction (``35000 * zelvix.units.ppm`` is 0.035), in [0, 1).

    Returns
    -------
    Fluid
        Bulk modulus in Pa, density in kg/m³ and viscosity in Pa s, as arrays of the
        broadcast shape.

    Raises
    ------
    ValueError
        For an argument that is not finite or out of its range (the error names the argument,
        the element and the value), or shapes that do not broadcast.

    Warns
    -----
    ZelvixWarning
        Outside the calibrated range: temperature 0-100 °C, pressure up to 100 MPa, salinity
        up to 0.3.

    Examples
    --------
    >>> from zelvix.units import MPa, celsius, ppm
    >>> brine = brine_at(celsius(80.0), 25 * MPa, 35000 * ppm)
    >>> round(float(brine.bulk_modulus) / 1e9, 2), round(float(brine.density), 1)
    (2.69, 1007.6)
    """
    temperature, pressure, salinity = _inputs(temperature=temperature, pressure=pressure, salinity=salinity)
    check_range(temperature, "temperature", BRINE_COLDEST)
    t, p, s = temperature - ZERO_CELSIUS, pressure / 1e6, salinity
    relation = "brine (Batzle and Wang 1992, eq 27-29 and 32)"
    for (quantity, low, high, unit), values in zip(BRINE_RANGE, (t, p, s), strict=True):
        _warn_outside(relation, quantity, values, low, high, unit)

    def relations(t: Array, p: Array, s: Array) -> tuple[Array, Array, Array]:
        return _si(brine_density(t, p, s), brine_velocity(t, p, s), brine_viscosity(t, s))

    return _fluid(relations, t, p, s)


def oil_at(
    temperature: npt.ArrayLike,
    pressure: npt.ArrayLike,
    api: npt.ArrayLike,
    gas_oil_ratio: npt.ArrayLike = 0.0,
    gas_gravity: npt.ArrayLike = 0.6,
) -> Fluid:
    """Dead or live oil at reservoir conditions (Batzle and Wang 1992; Beggs and Robinson 1975).

    Dead oil (gas-oil ratio 0): density from eq 18 (pressure) and eq 19 (temperature), sound
    speed from eq 20b with the stock-tank density rho0 = 141.5 / (API + 131.5) g/cm³.  Live oil
    (gas-oil ratio above 0): the formation volume factor B0 of eq 23, the density at
    saturation of eq 24, and the sound speed of eq 20b with the pseudo-density rho' of eq 22 in
    place of rho0.  The paper's live oil does not tend to its dead oil as the gas goes to zero:
    rho' tends to rho0 / B0, not rho0, and eq 24 has no pressure term, so a step of a few per
    cent in velocity and density lies between a dead oil and the slightest live one.
    Bulk modulus rho V².  Viscosity from Beggs and Robinson, dead and, with the dissolved gas,
    live.  A gas-oil ratio above the most gas the oil can dissolve at the conditions (eq 21a)
    is used as given, with a warning.  The arguments broadcast together.

    Parameters
    ----------
    temperature : array_like
        Temperature, K, > 255.37 (0 °F: eq 19 and Beggs and Robinson have no value below).
    pressure : array_like
        Pore pressure, Pa, >= 0.
    api : array_like
        API gravity of the stock-tank oil, degrees, >= 0.
    gas_oil_ratio : array_like, default 0
        Dissolved gas, m³ of gas at standard conditions per m³ of stock-tank oil (the same
        number in L/L; 1 m³/m³ is 5.6146 scf/STB), >= 0; 0 is a dead oil.
    gas_gravity : array_like, default 0.6
        Gravity of the dissolved gas relative to air, > 0.

    Returns
    -------
    Fluid
        Bulk modulus in Pa, density in kg/m³ and viscosity in Pa s, as arrays of the
        broadcast shape.

    Raises
    ------
    ValueError
        For an argument that is not finite or out of its range (the error names the argument,
        the element and the value), or shapes that do not broadcast.

    Warns
    -----
    ZelvixWarning
        Outside the calibrated ranges (density and velocity: temperature 0-150 °C, pressure up
        to 100 MPa, 5-60 API; viscosity: 21-146 °C, 16-58 API and, for a live oil, 3.6-369
        m³/m³ of gas), and for a gas-oil ratio above the most gas that dissolves.

    Examples
    --------
    >>> from zelvix.units import MPa, celsius
    >>> oil = oil_at(celsius(80.0), 25 * MPa, api=32.0, gas_oil_ratio=90.0, gas_gravity=0.65)
    >>> round(float(oil.bulk_modulus) / 1e9, 3), round(float(oil.density), 1)
    (0.833, 740.7)
    """
    temperature, pressure, api, rg, g = _inputs(
        temperature=temperature, pressure=pressure, api=api, gas_oil_ratio=gas_oil_ratio, gas_gravity=gas_gravity
    )
    check_range(temperature, "temperature", OIL_COLDEST)
    t, p = temperature - ZERO_CELSIUS, pressure / 1e6
    relation = "oil (Batzle and Wang 1992, eq 18-24)"
    for (quantity, low, high, unit), values in zip(OIL_RANGE, (t, p, api), strict=True):
        _warn_outside(relation, quantity, values, low, high, unit)
    viscosity_relation = "oil viscosity (Beggs and Robinson 1975)"
    for (quantity, low, high, unit), values in zip(BEGGS_ROBINSON_RANGE, (t, api), strict=True):
        _warn_outside(viscosity_relation, quantity, values, low, high, unit)
    live = rg > 0
    if live.any():
        quantity, low, high, unit = BEGGS_ROBINSON_GAS_RANGE
        _warn_outside(viscosity_relation, quantity, np.where(live, rg, low), low, high, unit)

    rho0 = stock_tank_density(api)
    most = max_gas_oil_ratio(t, p, rho0, g)
    over = rg > most
    if over.any():
        count, index, at = _samples(over)
        template = (
            f"oil: gas_oil_ratio {float(rg[index]):.6g} m³/m³ is more than the {float(most[index]):.6g} m³/m³ of "
            "gas the oil can dissolve at the conditions (Batzle and Wang eq 21a) for {count} sample(s){first}: "
            "the oil is computed with all of it dissolved"
        )
        warnings.warn(
            sample_warning(
                template,
                kind="undissolved_gas",
                count=count,
                first=index,
                at=at,
                subject="oil: gas_oil_ratio",
            ),
            stacklevel=2,
        )

    def relations(t: Array, p: Array, api: Array, rg: Array, g: Array) -> tuple[Array, Array, Array]:
        rho0 = stock_tank_density(api)
        live = rg > 0
        rho = np.where(live, live_oil_density(t, rho0, rg, g), dead_oil_density(t, p, rho0))
        velocity = oil_velocity(t, p, np.where(live, pseudo_density(t, rho0, rg, g), rho0))
        return _si(rho, velocity, beggs_robinson_viscosity(t, api, rg))

    return _fluid(relations, t, p, api, rg, g)


def gas_at(temperature: npt.ArrayLike, pressure: npt.ArrayLike, gas_gravity: npt.ArrayLike) -> Fluid:
    """Natural gas at reservoir conditions (Batzle and Wang 1992; Lee, Gonzalez and Eakin 1966).

    Pseudo-reduced temperature and pressure from eq 9a-b (with the absolute temperature, as the
    paper prints it), the compressibility factor Z of eq 10b-c and the density of eq 10a, the
    adiabatic bulk modulus of eq 11a-b (with dZ/dPpr, the derivative of eq 10b, in closed
    form); viscosity from Lee, Gonzalez and Eakin with the molar mass 28.97 times the gravity.
    The arguments broadcast together.

    Parameters
    ----------
    temperature : array_like
        Temperature, K, > 0.
    pressure : array_like
        Pore pressure, Pa, >= 0.
    gas_gravity : array_like
        Gas gravity, the gas's molar mass over air's, > 0 (methane is 0.554).

    Returns
    -------
    Fluid
        Bulk modulus in Pa, density in kg/m³ and viscosity in Pa s, as arrays of the
        broadcast shape.

    Raises
    ------
    ValueError
        For an argument that is not finite or out of its range (the error names the argument,
        the element and the value), or shapes that do not broadcast.

    Warns
    -----
    ZelvixWarning
        Outside the calibrated ranges: pseudo-reduced temperature 1.05-3 and pressure up to 15,
        gas gravity 0.55-1.8, and for the viscosity 37.8-171.1 °C and up to 55.2 MPa (8000 psia).

    Examples
    --------
    >>> from zelvix.units import MPa, celsius
    >>> gas = gas_at(celsius(80.0), 25 * MPa, gas_gravity=0.65)
    >>> round(float(gas.bulk_modulus) / 1e6, 1), round(float(gas.density), 1)
    (55.2, 174.8)
    """
    temperature, pressure, g = _inputs(temperature=temperature, pressure=pressure, gas_gravity=gas_gravity)
    t, p = temperature - ZERO_CELSIUS, pressure / 1e6
    tpr, ppr = pseudo_reduced(t, p, g)
    relation = "gas (Batzle and Wang 1992, eq 9-11)"
    for (quantity, low, high, unit), values in zip(GAS_RANGE, (tpr, ppr, g), strict=True):
        _warn_outside(relation, quantity, values, low, high, unit)
    # The fit of Z is poor near the critical point (the paper: Tpr and Ppr not both within 0.1 of 1).
    critical = (np.abs(tpr - 1.0) < 0.1) & (np.abs(ppr - 1.0) < 0.1)
    if critical.any():
        count, index, at = _samples(critical)
        template = (
            f"{relation}: the pseudo-reduced temperature and pressure are both within 0.1 of 1 (near the "
            "critical point, where the fit of Z fails) for {count} sample(s){first}"
        )
        warning = sample_warning(template, kind="near_critical", count=count, first=index, at=at, subject=relation)
        warnings.warn(warning, stacklevel=2)
    viscosity_relation = "gas viscosity (Lee, Gonzalez and Eakin 1966)"
    for (quantity, low, high, unit), values in zip(LEE_GONZALEZ_EAKIN_RANGE, (t, p), strict=True):
        _warn_outside(viscosity_relation, quantity, values, low, high, unit)

    def relations(t: Array, p: Array, g: Array) -> tuple[Array, Array, Array]:
        rho, modulus = gas_density_and_modulus(t, p, g)
        return _si(rho, modulus, lee_gonzalez_eakin_viscosity(t, rho, g), modulus=True)

    return _fluid(relations, t, p, g)

"""The medium of every depth of a log as the seismic sees it: vertical velocities, density,
Thomsen parameters and (where known) the Voigt stiffness, symmetry axis x3 vertical."""

from __future__ import annotations

from dataclasses import dataclass, fields
from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix.seismic._checks import as_float, check_positive

__all__ = ["Medium", "layers", "medium_of_stiffness", "stiffness_of", "velocity"]

# Voigt positions (0-based) of the independent constants of a VTI stiffness.
C11, C13, C33, C44, C66 = (0, 0), (0, 2), (2, 2), (3, 3), (5, 5)


@dataclass(frozen=True, eq=False)
class Medium:
    """A transversely isotropic medium per depth, symmetry axis vertical, as arrays of one shape.

    What :func:`backus` and :func:`blocked` return, and what the other functions of
    :mod:`zelvix.seismic` read from a log: a :class:`zelvix.Result` of :func:`zelvix.model` has
    the same fields and serves as well.  For an isotropic log give the velocities and the
    density; the Thomsen parameters are then 0.

    Parameters
    ----------
    vp : array_like
        Vertical P velocity, m/s.
    vsv : array_like
        Vertical S velocity, m/s.
    density : array_like
        Density, kg/m³.
    epsilon, delta, gamma : array_like, default 0
        Thomsen's anisotropy parameters.
    stiffness : array_like, optional
        Voigt stiffness of shape S + (6, 6) (index order 11, 22, 33, 23, 13, 12), Pa, real or
        complex; None when it is not known (a blocked log).

    Examples
    --------
    >>> from zelvix.seismic import Medium
    >>> m = Medium(vp=3000.0, vsv=1500.0, density=2400.0, epsilon=0.1)
    >>> round(float(m.vp_horizontal), 6)
    3286.335345
    """

    vp: npt.ArrayLike
    vsv: npt.ArrayLike
    density: npt.ArrayLike
    epsilon: npt.ArrayLike = 0.0
    delta: npt.ArrayLike = 0.0
    gamma: npt.ArrayLike = 0.0
    stiffness: npt.ArrayLike | None = None

    def __post_init__(self) -> None:
        for field in fields(self):
            value = getattr(self, field.name)
            if value is None:
                continue
            if field.name == "stiffness":
                value = np.asarray(value)
                if not np.issubdtype(value.dtype, np.complexfloating):
                    value = as_float(value, "stiffness")
            else:
                value = as_float(value, field.name)
            object.__setattr__(self, field.name, value)

    @property
    def shape(self) -> tuple[int, ...]:
        """The shape S of the fields (the depths)."""
        return tuple(np.broadcast_shapes(*(np.shape(getattr(self, name)) for name in LAYER_FIELDS)))

    @property
    def vp_horizontal(self) -> npt.NDArray[np.float64]:
        """Horizontal P velocity vp (1 + 2 epsilon)^1/2, m/s."""
        return np.asarray(self.vp) * np.sqrt(1.0 + 2.0 * np.asarray(self.epsilon))

    @property
    def vsh_horizontal(self) -> npt.NDArray[np.float64]:
        """SH velocity along the layers, vsv (1 + 2 gamma)^1/2, m/s."""
        return np.asarray(self.vsv) * np.sqrt(1.0 + 2.0 * np.asarray(self.gamma))


#: The fields every log gives (a Medium or a zelvix.Result).
LAYER_FIELDS = ("vp", "vsv", "density", "epsilon", "delta", "gamma")


def layers(log: Any, what: str = "log") -> dict[str, Any]:
    """The fields of a log (a Medium, a zelvix.Result or any record of the same names) as float64
    arrays of one shape, the velocities and density checked positive; a Thomsen parameter the
    record lacks (or holds as None) is 0.  Also the stiffness as it is, or None."""
    values: dict[str, Any] = {}
    for name in LAYER_FIELDS:
        value = getattr(log, name, None)
        if value is None:
            if name in ("vp", "vsv", "density"):
                raise TypeError(f"{what} must have the fields vp, vsv and density (a zelvix.Result or a Medium)")
            value = 0.0
        values[name] = as_float(value, f"{what}.{name}")
    shape = np.broadcast_shapes(*(v.shape for v in values.values()))
    values = {name: np.broadcast_to(v, shape) for name, v in values.items()}
    for name in ("vp", "vsv", "density"):
        check_positive(values[name], f"{what}.{name}")
    stiffness = getattr(log, "stiffness", None)
    values["stiffness"] = None if stiffness is None else np.asarray(stiffness)
    return values


def velocity(modulus: npt.NDArray[Any], density: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """Phase velocity of a plane wave of modulus M in a medium of the density, m/s: sqrt(M / rho)
    for a real modulus, [Re sqrt(rho / M)]^-1 for a complex one, as zelvix.model defines it."""
    if np.iscomplexobj(modulus):
        return np.asarray(1.0 / np.sqrt(density / modulus).real)
    return np.sqrt(modulus / density)


def medium_of_stiffness(stiffness: npt.NDArray[Any], density: npt.NDArray[np.float64]) -> Medium:
    """The Medium of a VTI stiffness (real or complex, S + (6, 6)) and a density (S).

    Real moduli M_jj = rho V(C_jj)^2 of the axial constants give the velocities, epsilon and
    gamma; M13 comes from the quasi-P velocity at 45 degrees, V45 = V(Lambda), through
    (M13 + M44)^2 = (2 rho V45^2 - M11 - M44)(2 rho V45^2 - M33 - M44): the definitions of
    zelvix.model, so that a lossy rock's Thomsen parameters are its own.  For a real stiffness
    these are Thomsen's (1986) formulas in the constants themselves."""
    c = {
        name: stiffness[..., i, j]
        for name, (i, j) in zip(("11", "13", "33", "44", "66"), (C11, C13, C33, C44, C66), strict=True)
    }
    m = {name: density * velocity(value, density) ** 2 for name, value in c.items() if name != "13"}
    if np.iscomplexobj(stiffness):
        half_difference = 0.5 * (c["11"] - c["33"])
        qp45 = 0.5 * (0.5 * (c["11"] + c["33"]) + c["44"] + np.sqrt(half_difference**2 + (c["13"] + c["44"]) ** 2))
        twice = 2.0 * density * velocity(qp45, density) ** 2
        coupling = (twice - m["11"] - m["44"]) * (twice - m["33"] - m["44"])  # (M13 + M44)^2
    else:
        coupling = (c["13"] + c["44"]) ** 2
    shear_gap = m["33"] - m["44"]
    return Medium(
        vp=velocity(c["33"], density),
        vsv=velocity(c["44"], density),
        density=density,
        epsilon=(m["11"] - m["33"]) / (2.0 * m["33"]),
        delta=(coupling - shear_gap**2) / (2.0 * m["33"] * shear_gap),
        gamma=(m["66"] - m["44"]) / (2.0 * m["44"]),
        stiffness=stiffness,
    )


def stiffness_of(values: dict[str, Any]) -> npt.NDArray[Any]:
    """The Voigt stiffness of a log's fields: its own when it has one, else the VTI stiffness of
    its vertical velocities, density and Thomsen parameters (C33 = rho vp^2, C44 = rho vsv^2,
    C11 = C33 (1 + 2 epsilon), C66 = C44 (1 + 2 gamma), C13 + C44 from delta)."""
    if values["stiffness"] is not None:
        return np.asarray(values["stiffness"])
    rho = values["density"]
    c33, c44 = rho * values["vp"] ** 2, rho * values["vsv"] ** 2
    c11, c66 = c33 * (1.0 + 2.0 * values["epsilon"]), c44 * (1.0 + 2.0 * values["gamma"])
    c13 = np.sqrt(2.0 * values["delta"] * c33 * (c33 - c44) + (c33 - c44) ** 2) - c44
    c12 = c11 - 2.0 * c66
    stiffness = np.zeros((*rho.shape, 6, 6))
    for (i, j), value in (
        ((0, 0), c11), ((1, 1), c11), ((2, 2), c33), ((3, 3), c44), ((4, 4), c44), ((5, 5), c66),
        ((0, 1), c12), ((0, 2), c13), ((1, 2), c13),
    ):  # fmt: skip
        stiffness[..., i, j] = stiffness[..., j, i] = value
    return stiffness

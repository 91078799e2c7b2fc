"""Effective elastic properties of porous, fluid-saturated rock."""

import numpy
import numpy.typing

def zelvix_porosity(
    out_np: numpy.typing.NDArray[numpy.float64],
    dim: int,
    mineral_property_np: numpy.typing.ArrayLike,
    fluid_property_np: numpy.typing.ArrayLike,
    phi_vector_np: numpy.typing.ArrayLike,
    in_scenario: int,
    frequency: float,
    angle_of_sym_plane: float,
    per_inc_con: float,
    per_inc_any: float,
) -> int:
    """Compute Zelvix Porosity"""

def zelvix_porosity_noscenario(
    out_np: numpy.typing.NDArray[numpy.float64],
    out_N: int,
    mineral_property_np: numpy.typing.ArrayLike,
    fluid_property_np: numpy.typing.ArrayLike,
    phi_vector_np: numpy.typing.ArrayLike,
    alpha_np: numpy.typing.ArrayLike,
    v_np: numpy.typing.ArrayLike,
    alpha_size_np: numpy.typing.ArrayLike,
    alpha_N: int,
    frequency: float,
    angle: float,
    inc_con_np: numpy.typing.ArrayLike,
    inc_ani_np: numpy.typing.ArrayLike,
    inc_con_N: int,
) -> None:
    """Compute Zelvix Porosity, No scenario"""

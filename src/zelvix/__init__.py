"""zelvix: effective elastic properties of porous, fluid-saturated rock.

Give the host mineral, the pore fluid, the porosity and the pore space as families of
spheroidal pores (some connected, some aligned); :func:`model` returns phase velocities,
density, Thomsen parameters, attenuation and the complex stiffness, in SI units, for any
number of samples broadcast by NumPy's rules; :func:`invert` fits unknown properties of the pore
space to measured velocities, sample by sample.
"""

from zelvix import fluids, minerals, units
from zelvix._invert import FitFlag, Inversion, invert
from zelvix._model import FIELDS, Result, ZelvixWarning, model
from zelvix._records import Fluid, Mineral, Pores, scenario

__version__ = "0.2.0"

__all__ = [
    "FIELDS",
    "FitFlag",
    "Fluid",
    "Inversion",
    "Mineral",
    "Pores",
    "Result",
    "ZelvixWarning",
    "fluids",
    "invert",
    "minerals",
    "model",
    "scenario",
    "units",
]

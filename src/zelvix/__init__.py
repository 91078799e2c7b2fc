"""zelvix: effective elastic properties of porous, fluid-saturated rock.

Give the host mineral, the pore fluid, the porosity and the pore space as families of
spheroidal pores (some connected, some aligned); :func:`model` returns phase velocities,
density, Thomsen parameters, attenuation and the complex stiffness, in SI units, for any
number of samples broadcast by NumPy's rules; :func:`invert` fits unknown properties of the pore
space to measured velocities, sample by sample.
"""

import sys

__version__ = "0.3.0"  # the one place of the version: the build reads it from here (pyproject.toml)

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
    "seismic",
    "units",
]

# Where each public name lives.  They are imported on first use, so that ``import zelvix``
# costs no NumPy: the ``zelvix`` command imports this package before it can answer Ctrl-C, and
# must be able to answer it from its first instant.
_HOMES = {
    "FIELDS": "zelvix._contract",
    "FitFlag": "zelvix._invert",
    "Fluid": "zelvix._records",
    "Inversion": "zelvix._invert",
    "Mineral": "zelvix._records",
    "Pores": "zelvix._records",
    "Result": "zelvix._result",
    "ZelvixWarning": "zelvix._warning",
    "invert": "zelvix._invert",
    "model": "zelvix._entry",
    "scenario": "zelvix._records",
}
_SUBMODULES = ("fluids", "io", "minerals", "seismic", "units")

# Not typing.TYPE_CHECKING: importing typing would cost the start-up what the lazy names save.
# Type checkers read this name as true.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from zelvix import fluids, minerals, seismic, units
    from zelvix._contract import FIELDS
    from zelvix._entry import model
    from zelvix._invert import FitFlag, Inversion, invert
    from zelvix._records import Fluid, Mineral, Pores, scenario
    from zelvix._result import Result
    from zelvix._warning import ZelvixWarning


def __getattr__(name: str) -> object:
    # __import__ and sys.modules rather than importlib, which would be one more import at start-up.
    if name in _HOMES:
        __import__(_HOMES[name])
        value = getattr(sys.modules[_HOMES[name]], name)
    elif name in _SUBMODULES:
        __import__(f"zelvix.{name}")
        value = sys.modules[f"zelvix.{name}"]
    else:
        raise AttributeError(f"module 'zelvix' has no attribute {name!r}")
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted({*__all__, "__version__"})

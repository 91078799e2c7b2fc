"""The input records: mineral, pore fluid and pore description."""

from __future__ import annotations

import inspect
import numbers
from collections.abc import Sequence
from dataclasses import dataclass, fields
from typing import Any, ClassVar

import numpy as np
import numpy.typing as npt

from zelvix._arrays import as_values
from zelvix._mixing import mix_fluids, mix_minerals

__all__ = ["Fluid", "Mineral", "Pores", "scenario"]


def _sequence_of(records: Any, kind: type, name: str) -> list[Any]:
    """The records of a mixture, checked to be a sequence of at least one `kind`."""
    if isinstance(records, kind) or not isinstance(records, Sequence) or isinstance(records, str):
        raise TypeError(f"{name} must be a sequence of zelvix.{kind.__name__}, got {type(records).__name__}")
    if not records:
        raise ValueError(f"{name} must hold at least one zelvix.{kind.__name__}")
    for i, record in enumerate(records):
        if not isinstance(record, kind):
            raise TypeError(f"{name}[{i}] must be a zelvix.{kind.__name__}, got {type(record).__name__}")
    return list(records)


def _fields_of(record: Any) -> dict[str, Any]:
    """A record's fields by name."""
    return {field.name: getattr(record, field.name) for field in fields(record)}


def _convert_fields(record: Any, prefix: str) -> None:
    # A record holds read-only views, so that nobody changes a shared record (a preset, say)
    # through its fields; the caller's own arrays are not copied.
    for field in fields(record):
        value = as_values(getattr(record, field.name), f"{prefix}.{field.name}")
        if isinstance(value, np.ndarray):
            value = value.view()
            value.flags.writeable = False
        object.__setattr__(record, field.name, value)


@dataclass(frozen=True, eq=False)
class Mineral:
    """The host mineral of the rock.

    Every field is a number or an array; the fields broadcast with the other inputs of
    :func:`zelvix.model`.

    Parameters
    ----------
    bulk_modulus : array_like
        Bulk modulus K0 of the mineral, Pa.
    shear_modulus : array_like
        Shear modulus mu0 of the mineral, Pa.
    density : array_like
        Density rho0 of the mineral, kg/m³.

    Examples
    --------
    >>> from zelvix.units import GPa
    >>> quartz = Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=2650.0)
    >>> float(quartz.bulk_modulus)
    37000000000.0
    """

    bulk_modulus: npt.ArrayLike
    shear_modulus: npt.ArrayLike
    density: npt.ArrayLike

    def __post_init__(self) -> None:
        _convert_fields(self, "mineral")

    @classmethod
    def mix(cls, minerals: Sequence[Mineral], fractions: Sequence[npt.ArrayLike], *, method: str = "hill") -> Mineral:
        r"""The mineral of a rock made of several minerals, from their volume fractions.

        The fractions and the minerals' fields broadcast together by NumPy's rules; the
        result's fields are arrays of the broadcast shape.  With volume fractions :math:`f_k` and
        moduli :math:`M_k` (bulk or shear), the methods are:

        - ``"voigt"``: :math:`\sum_k f_k M_k`, the upper limit;
        - ``"reuss"``: :math:`(\sum_k f_k / M_k)^{-1}`, the lower limit;
        - ``"hill"``: the mean of the Voigt and Reuss averages (Voigt-Reuss-Hill);
        - ``"hs-upper"``, ``"hs-lower"``: the multi-phase Hashin-Shtrikman bounds in Berryman's
          form, :math:`K = (\sum_k f_k / (K_k + \tfrac43\mu_m))^{-1} - \tfrac43\mu_m` and
          :math:`\mu = (\sum_k f_k / (\mu_k + z_m))^{-1} - z_m` with
          :math:`z_m = \tfrac{\mu_m}{6} (9K_m + 8\mu_m)/(K_m + 2\mu_m)`, :math:`K_m` and
          :math:`\mu_m` the largest (upper) or smallest (lower) moduli of the minerals present
          in the sample (fraction > 0);
        - ``"hashin-shtrikman"``: the mean of the two Hashin-Shtrikman bounds.

        The density is the volume average :math:`\sum_k f_k \rho_k` in every method.

        Parameters
        ----------
        minerals : sequence of Mineral
            The minerals of the rock.
        fractions : sequence of array_like
            Volume fraction of each mineral in the solid (numbers or arrays), one per mineral,
            each >= 0; in every sample they sum to 1 within 1e-6 and are used as given.
        method : str, default "hill"
            ``"voigt"``, ``"reuss"``, ``"hill"``, ``"hashin-shtrikman"``, ``"hs-upper"`` or
            ``"hs-lower"``.

        Returns
        -------
        Mineral
            The mixture: bulk and shear moduli in Pa, density in kg/m³.

        Raises
        ------
        ValueError
            For a fraction or a mineral's field that is not finite or out of its range (the
            error names the argument, the element and the value), fractions that do not sum
            to 1, shapes that do not broadcast or an unknown method.
        TypeError
            When minerals is not a sequence of Mineral.

        Examples
        --------
        >>> import numpy as np, zelvix
        >>> vcl = np.array([0.0, 0.3, 1.0])
        >>> host = zelvix.Mineral.mix([zelvix.minerals.quartz, zelvix.minerals.clay], [1 - vcl, vcl])
        >>> host.bulk_modulus.shape
        (3,)
        """
        phases = _sequence_of(minerals, Mineral, "minerals")
        return cls(**mix_minerals([_fields_of(phase) for phase in phases], fractions, method))


#: Why Fluid takes no permeability, for the callers of versions before 0.3.0.
PERMEABILITY_MOVED = (
    "zelvix.Fluid holds bulk_modulus, density and viscosity: the permeability belongs to the rock, not to its "
    "fluid, and goes to zelvix.model or zelvix.invert beside the porosity, as "
    "zelvix.model(mineral, fluid, porosity, pores, permeability=500 * zelvix.units.mD, ...) (changed in 0.3.0)"
)


@dataclass(frozen=True, eq=False)
class Fluid:
    """The pore fluid.

    Its fields are numbers or arrays, like those of :class:`Mineral`.  The permeability is the
    rock's, not the fluid's: it is the `permeability` of :func:`zelvix.model` and
    :func:`zelvix.invert`.

    Parameters
    ----------
    bulk_modulus : array_like
        Bulk modulus Kf of the fluid, Pa (0 for a dry rock).
    density : array_like
        Density rhof of the fluid, kg/m³.
    viscosity : array_like
        Dynamic viscosity of the fluid, Pa s (``0.5 * zelvix.units.cP``).  The Darcy
        mobility of the flow term is the rock's permeability / viscosity.

    Raises
    ------
    TypeError
        For a `permeability` (given by name or as a fourth field), which belongs to
        :func:`zelvix.model`.

    Examples
    --------
    >>> from zelvix.units import GPa, cP
    >>> brine = Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
    >>> float(brine.viscosity)
    0.0005
    """

    bulk_modulus: npt.ArrayLike
    density: npt.ArrayLike
    viscosity: npt.ArrayLike
    # The signature of the fields (help(), the documentation), not of __new__ below.
    __signature__: ClassVar[inspect.Signature]

    def __new__(cls, *args: Any, **kwargs: Any) -> Fluid:
        # Fluid(k, rho, permeability, viscosity) and Fluid(..., permeability=...) were the calls
        # before 0.3.0: say where the permeability went rather than that an argument is extra.
        if "permeability" in kwargs or len(args) == 4:
            raise TypeError(PERMEABILITY_MOVED)
        return super().__new__(cls)

    def __post_init__(self) -> None:
        _convert_fields(self, "fluid")

    @classmethod
    def mix(
        cls,
        fluids: Sequence[Fluid],
        saturations: Sequence[npt.ArrayLike],
        *,
        method: str = "wood",
        exponent: float = 3.0,
    ) -> Fluid:
        r"""The effective pore fluid of several fluids sharing the pore space, from their saturations.

        The saturations and the fluids' fields broadcast together by NumPy's rules; the
        result's fields are arrays of the broadcast shape.  With saturations :math:`S_k` and bulk
        moduli :math:`K_k`, the methods are:

        - ``"wood"``: :math:`(\sum_k S_k / K_k)^{-1}`, the Reuss average: fluids mixed finely
          enough to share one pressure (uniform saturation);
        - ``"voigt"``: :math:`\sum_k S_k K_k`, patchy saturation, the upper limit;
        - ``"brie"``: two fluids, the liquid first and the gas second,
          :math:`K = (K_\text{liquid} - K_\text{gas}) S_\text{liquid}^e + K_\text{gas}` with
          :math:`e` the `exponent` (:math:`e = 1` is the Voigt average; the larger :math:`e`, the
          closer to Wood at moderate saturations).

        The density is the saturation average :math:`\sum_k S_k \rho_k`.  The viscosity is the
        saturation-weighted geometric mean :math:`\prod_k \eta_k^{S_k}`: an assumption, not a law (the
        viscosity of a mixture of separate phases has no general form; the model uses it only
        in the Darcy mobility, where a geometric mean keeps it between the phases' values on a
        logarithmic scale).

        Parameters
        ----------
        fluids : sequence of Fluid
            The fluids in the pores (for ``"brie"``, the liquid and then the gas).
        saturations : sequence of array_like
            Share of the pore volume held by each fluid (numbers or arrays), one per fluid,
            each >= 0; in every sample they sum to 1 within 1e-6 and are used as given.
        method : str, default "wood"
            ``"wood"``, ``"voigt"`` or ``"brie"``.
        exponent : float, default 3.0
            Brie's exponent e, >= 1; used by ``"brie"`` only.

        Returns
        -------
        Fluid
            The mixture: bulk modulus in Pa, density in kg/m³, viscosity in Pa s.

        Raises
        ------
        ValueError
            For a saturation or a fluid's field that is not finite or out of its range (the
            error names the argument, the element and the value), saturations that do not sum
            to 1, shapes that do not broadcast, an unknown method, or Brie's method with other
            than two fluids or an exponent below 1.
        TypeError
            When fluids is not a sequence of Fluid.

        Examples
        --------
        >>> import numpy as np, zelvix
        >>> sw = np.array([1.0, 0.6, 0.2])
        >>> fluid = zelvix.Fluid.mix([zelvix.fluids.brine, zelvix.fluids.gas], [sw, 1 - sw])
        >>> fluid.bulk_modulus.shape
        (3,)
        """
        phases = _sequence_of(fluids, Fluid, "fluids")
        return cls(**mix_fluids([_fields_of(phase) for phase in phases], saturations, method, exponent))


Fluid.__signature__ = inspect.signature(Fluid.__init__).replace(
    parameters=list(inspect.signature(Fluid.__init__).parameters.values())[1:]
)


@dataclass(frozen=True, eq=False)
class Pores:
    """The pore space as families of spheroidal pores.

    Parameters
    ----------
    aspect_ratios : array_like
        Aspect ratio (short axis / long axis, in (0, 1]) of each family: shape (m,) for one
        description shared by every sample, or S' + (m,) for a description per sample, S'
        broadcasting with the sample shape.
    fractions : array_like
        Share of the porosity held by each family, same layout as `aspect_ratios`; each
        description sums to 1.

    Raises
    ------
    ValueError
        When the two arrays have no family axis or different numbers of families, or their
        leading axes do not broadcast together.

    Examples
    --------
    >>> pores = Pores(aspect_ratios=[0.8, 0.002], fractions=[0.99, 0.01])
    >>> pores.aspect_ratios.shape
    (2,)
    """

    aspect_ratios: npt.ArrayLike
    fractions: npt.ArrayLike

    def __post_init__(self) -> None:
        _convert_fields(self, "pores")
        aspect, fractions = self.aspect_ratios, self.fractions
        for name, values in (("aspect_ratios", aspect), ("fractions", fractions)):
            if np.ndim(values) < 1:
                raise ValueError(f"pores.{name} must have a family axis (shape (m,) or S + (m,)), got a scalar")
        a_shape, f_shape = np.shape(aspect), np.shape(fractions)
        if a_shape[-1] != f_shape[-1]:
            raise ValueError(
                f"pores.aspect_ratios has {a_shape[-1]} families but pores.fractions has {f_shape[-1]} "
                f"(shapes {a_shape} and {f_shape})"
            )
        try:
            np.broadcast_shapes(a_shape[:-1], f_shape[:-1])
        except ValueError:
            raise ValueError(
                f"the sample axes of pores.aspect_ratios {a_shape[:-1]} and pores.fractions {f_shape[:-1]} "
                "do not broadcast together"
            ) from None

    @property
    def families(self) -> int:
        """Number of pore families m."""
        return int(np.shape(self.aspect_ratios)[-1])


def scenario(k: object) -> Pores:
    """One of the four built-in pore descriptions.

    ==  =======================  ===========================
    k   aspect ratios            fractions of the porosity
    ==  =======================  ===========================
    1   0.9, 0.1                 0.9, 0.1
    2   0.58, 0.027              0.85, 0.15
    3   0.9, 0.1, 0.01           0.8, 0.19, 0.01
    4   0.9, 0.1, 0.01, 0.001    0.689, 0.3, 0.01, 0.001
    ==  =======================  ===========================

    Parameters
    ----------
    k : int
        Scenario number, 1 to 4.

    Returns
    -------
    Pores
        The scenario's pore families.

    Raises
    ------
    ValueError
        When k is not one of 1, 2, 3, 4.

    Examples
    --------
    >>> scenario(3).aspect_ratios.tolist()
    [0.9, 0.1, 0.01]
    """
    from zelvix import _engine

    if isinstance(k, bool) or not isinstance(k, numbers.Integral) or not 1 <= int(k) <= 4:
        raise ValueError(f"scenario must be 1, 2, 3 or 4, got {k!r}")
    aspect_ratios, fractions = _engine.scenarios()[int(k) - 1]
    return Pores(aspect_ratios=aspect_ratios, fractions=fractions)

"""zelvix.model's entry: NumPy inputs go to the in-memory model, dask and xarray inputs to the
Dask layer (which runs the in-memory model block by block)."""

from __future__ import annotations

import math
import warnings
from collections.abc import Mapping, Sequence

import numpy as np
import numpy.typing as npt

from zelvix._model import arguments, compute, sample_shape
from zelvix._records import Fluid, Mineral, Pores
from zelvix._result import Result
from zelvix._warning import ZelvixWarning

__all__ = ["model"]

#: Samples above which an in-memory call that names no outputs leaves the stiffness out: it is
#: 576 bytes a sample (36 complex numbers), 5.4 GiB at 10^7 samples, the other fields together 80.
LARGE_CALL = 10**7


def _fields_on_demand(fields: tuple[str, ...], outputs: object, inputs: Mapping[str, np.ndarray]) -> tuple[str, ...]:
    """The fields of an in-memory call: every one but the stiffness for more than LARGE_CALL
    samples when the caller named none, with a warning that says so."""
    if outputs is not None:
        return fields
    bound = 1  # the product of the inputs' sizes is at least the number of samples
    for value in inputs.values():
        bound *= value.size
    if bound <= LARGE_CALL:
        return fields
    try:
        samples = math.prod(sample_shape(inputs))
    except ValueError:  # shapes that do not broadcast: the engine's call says so
        return fields
    if samples <= LARGE_CALL:
        return fields
    warnings.warn(
        ZelvixWarning(
            f"zelvix.model of {samples} samples in memory computes every field but the stiffness, which would take "
            f"{samples * 576 / 2**30:.1f} GiB (576 bytes a sample): name the fields you need with outputs=, the "
            "stiffness among them if you need it",
            kind="stiffness_left_out",
            count=samples,
        ),
        stacklevel=3,
    )
    return tuple(name for name in fields if name != "stiffness")


def model(
    mineral: Mineral,
    fluid: Fluid,
    porosity: npt.ArrayLike,
    pores: Pores,
    *,
    permeability: npt.ArrayLike = 0.0,
    frequency: npt.ArrayLike,
    connected: npt.ArrayLike = 0.0,
    aligned: npt.ArrayLike = 0.0,
    angle: npt.ArrayLike = 0.0,
    threads: int | None = None,
    check: bool = True,
    outputs: str | Sequence[str] | None = None,
    derivatives: str | Sequence[str] | None = None,
) -> Result:
    """Effective elastic properties of porous, fluid-saturated rock.

    Every numeric input is a number or an array; they broadcast together by NumPy's rules to
    the sample shape S, and element [i] of every result equals the call made with the inputs
    at [i] alone.

    Parameters
    ----------
    mineral : Mineral
        Host mineral: bulk and shear modulus (Pa), density (kg/m³).
    fluid : Fluid
        Pore fluid: bulk modulus (Pa), density (kg/m³), viscosity (Pa s).
    porosity : array_like
        Pore volume / rock volume, in [0, 1).
    pores : Pores
        Pore families: aspect ratios and their shares of the porosity, one description for
        all samples (shape (m,)) or one per sample (S' + (m,)).
    permeability : array_like, default 0
        Permeability of the rock, m² (``500 * zelvix.units.mD``), >= 0.  With the fluid's
        viscosity it sets the Darcy mobility permeability / viscosity of the flow between
        connected pores; 0 is no flow at all.
    frequency : array_like
        Wave frequency, Hz, > 0.
    connected : array_like, default 0
        Share of each family's pore volume that is connected (fluid flows between connected
        pores, which makes the stiffness complex and frequency-dependent), in [0, 1].
    aligned : array_like, default 0
        Share of the pores whose short axis is aligned with the symmetry axis x3 (the rest is
        randomly oriented), in [0, 1].  Above 0 the rock is transversely isotropic.
    angle : array_like, default 0
        Angle between the propagation direction and the symmetry axis, degrees.  Ignored
        when nothing is aligned.
    threads : int, optional
        Worker threads; every core the process may use by default.  Results are bitwise the
        same for every thread count.
    check : bool, default True
        Check the inputs and raise ValueError naming the argument and the element for a value
        that is not finite or out of its range, or fractions that do not sum to 1, and warn
        of values most likely in a unit other than SI (see Warns).  With False the values go
        to the model as they are (NaN where the model gives NaN; a frequency that is not
        positive gives NaN in its sample).
    outputs : sequence of str, optional
        The fields to compute (see :class:`Result`); the others are None.  Every field by
        default; for more than 10⁷ samples in memory every field but the stiffness (576 bytes
        a sample), with a warning (a call on dask or xarray inputs computes each block's
        fields when they are used, and keeps every field).
    derivatives : sequence of str, optional
        Inputs to differentiate the fields with respect to, by the names the checks use:
        ``"porosity"``, ``"connected"``, ``"aligned"``, ``"frequency"``, ``"angle"``,
        ``"permeability"``, ``"mineral.bulk_modulus"`` (and the other fields of the records,
        e.g. ``"fluid.viscosity"``), ``"pores.fractions"``, ``"pores.aspect_ratios"``.  The
        derivatives are exact: the chain rule through the computation (forward-mode automatic
        differentiation), per sample, each input's units in the denominator (per degree for the
        angle, per Hz for the frequency).  They arrive in ``result.derivatives[name]``, a
        :class:`Result` of the same fields; a family's number gives an axis of m families after
        the sample axes (before the stiffness's 6 x 6: the derivative with respect to that
        family's own fraction or aspect ratio, the others held).  Descriptions of more than
        512 families have no derivatives (ValueError).  ``"pores.fractions[i]"`` or
        ``"pores.aspect_ratios[i]"`` asks for family i alone, without the family axis.  A share at exactly 0 or 1 is
        differentiated from inside its range; a spherical family (aspect ratio 1) from below.
        Each name costs about two to three times the fields alone.

    Returns
    -------
    Result
        The fields asked for, of the sample shape S, in SI units: the velocities, density,
        Thomsen parameters and attenuations, and the complex Voigt stiffness of shape
        S + (6, 6) (:class:`Result` lists them with their units).

    Raises
    ------
    ValueError
        For a checked input out of its range, shapes that do not broadcast, an unknown
        output name or a bad thread count.
    TypeError
        When mineral, fluid or pores is not a Mineral, Fluid or Pores.

    Warns
    -----
    ZelvixWarning
        When a family's concentration reaches the dilute-range cap, when the real part of
        the effective stiffness is not positive definite (the scheme is out of its range and
        the velocities may swap waves), or when a result is not finite; with `check`, when an
        input has values no rock or fluid has, most likely in another unit (mineral moduli
        below 1e6 Pa, as in GPa; a mineral density below 100 kg/m³, as in g/cm³; a fluid
        modulus above 0 and below 1e3 Pa; a permeability above 1e-9 m², as in mD).  Each
        warning gives the number of samples and the first of them, in its text and as its
        attributes `count` and `first` (with `kind`).  Also when a call of more than 10⁷
        samples in memory that names no `outputs` leaves the stiffness out (kind
        ``"stiffness_left_out"``).

    Examples
    --------
    >>> import numpy as np, zelvix
    >>> from zelvix.units import GPa, mD, cP
    >>> host = zelvix.Mineral(bulk_modulus=37 * GPa, shear_modulus=44 * GPa, density=2650.0)
    >>> brine = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=0.5 * cP)
    >>> r = zelvix.model(host, brine, porosity=0.2, pores=zelvix.scenario(4), permeability=500 * mD,
    ...                  connected=1.0, frequency=np.logspace(-2, 8, 200))
    >>> r.vp.shape, r.inv_q_p.shape
    ((200,), (200,))
    """
    conditions = {
        "porosity": porosity,
        "permeability": permeability,
        "connected": connected,
        "aligned": aligned,
        "frequency": frequency,
        "angle": angle,
    }
    fields, targets, threads_used, values, inputs = arguments(
        mineral, fluid, pores, conditions, threads, outputs, derivatives
    )
    if inputs is not None:
        fields = _fields_on_demand(fields, outputs, inputs)
        return compute(inputs, fields, targets, threads_used, check)
    if targets:
        raise ValueError("derivatives are computed in memory: compute the dask or xarray inputs first")
    # dask and xarray are imported with the Dask layer, for such inputs only.
    from zelvix._scale import lazy_model

    return lazy_model(values, threads=threads, check=check, outputs=fields)

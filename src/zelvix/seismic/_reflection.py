"""Reflection coefficients of a plane interface between two media, for a P wave incident from the
upper medium: the exact isotropic coefficients, their linearisations, and Ruger's for VTI media.

Conventions (the guide's seismic page says them for users):
- the coefficients are displacement amplitude ratios in Aki and Richards's polarisations, so the
  P-P coefficient at normal incidence is (Z2 - Z1)/(Z2 + Z1), positive where the impedance rises;
- the time dependence is exp(i omega t), as for the model's complex stiffness: past a critical
  angle the vertical slowness of the wave that cannot propagate is -i (p^2 - 1/v^2)^1/2, so that
  it decays away from the interface, and the coefficients are the complex conjugates of those
  written for exp(-i omega t);
- the linear forms take the average of the P angles of incidence and transmission, and give NaN
  past the P critical angle, where there is no transmitted angle to average."""

from __future__ import annotations

from collections.abc import Iterator
from typing import Any, NamedTuple

import numpy as np
import numpy.typing as npt

from zelvix.seismic._checks import as_float, check_angle, check_positive

__all__ = ["Coefficients", "ShueyTerms", "aki_richards", "ruger", "shuey", "zoeppritz"]

# Elements computed at a time by zoeppritz: the temporaries of a block stay in the cache.
BLOCK = 1 << 14


class Coefficients(NamedTuple):
    """The exact plane-wave coefficients of an interface for an incident P wave.

    What :func:`zoeppritz` returns: complex128 arrays of the broadcast shape, whose imaginary
    parts are 0 below the critical angles.

    Parameters
    ----------
    rpp : numpy.ndarray
        Reflected P.
    rps : numpy.ndarray
        Reflected S (converted).
    tpp : numpy.ndarray
        Transmitted P.
    tps : numpy.ndarray
        Transmitted S (converted).
    """

    rpp: npt.NDArray[np.complex128]
    rps: npt.NDArray[np.complex128]
    tpp: npt.NDArray[np.complex128]
    tps: npt.NDArray[np.complex128]


class ShueyTerms(NamedTuple):
    """The terms of Shuey's form of the linearised P-P coefficient.

    What :func:`shuey` returns: R = A + B sin²θ + C sin²θ tan²θ and its terms.

    Parameters
    ----------
    coefficient : numpy.ndarray
        R at the angles, of the shape of the media and the angle broadcast together.
    intercept : numpy.ndarray
        A, the coefficient at normal incidence, of the media's broadcast shape.
    gradient : numpy.ndarray
        B, the media's shape.
    curvature : numpy.ndarray
        C, the media's shape (also returned by the two-term form, which leaves it out of R).
    """

    coefficient: npt.NDArray[np.float64]
    intercept: npt.NDArray[np.float64]
    gradient: npt.NDArray[np.float64]
    curvature: npt.NDArray[np.float64]


def _media(*values: npt.ArrayLike) -> list[npt.NDArray[np.float64]]:
    """vp1, vs1, density1, vp2, vs2, density2 as float64 arrays, each checked positive."""
    names = ("vp1", "vs1", "density1", "vp2", "vs2", "density2")
    return [check_positive(as_float(value, name), name) for value, name in zip(values, names, strict=True)]


def _zoeppritz_block(a1: Any, b1: Any, r1: Any, a2: Any, b2: Any, r2: Any, theta: Any) -> tuple[Any, ...]:
    """Aki and Richards's (1980, eq. 5.39) explicit solution of the four boundary conditions
    (continuity of both displacements and of the normal and shear tractions), on arrays of one
    shape.

    The vertical slowness cos(angle)/v of each wave is real while it propagates, and -i (p^2 -
    1/v^2)^1/2 past its critical angle, the wave exp(i omega (t - p x - q z)) then decaying with
    the distance from the interface.  The block is solved in real arithmetic where every wave
    propagates (most elements, and twice as fast) and in complex arithmetic where one does not.
    (1/v - p)(1/v + p) keeps the digits that 1/v^2 - p^2 would lose near a critical angle."""
    p = np.sin(theta) / a1  # the ray parameter, s/m, the same for every wave (Snell's law)
    squares = [(1.0 / v - p) * (1.0 / v + p) for v in (b1, a2, b2)]
    past = np.logical_or.reduce([square < 0 for square in squares])
    if np.all(past):
        roots = [np.sqrt(np.abs(square)) for square in squares]
        slownesses = [np.where(square >= 0, root, -1j * root) for square, root in zip(squares, roots, strict=True)]
    elif not np.any(past):
        slownesses = [np.sqrt(square) for square in squares]
    else:  # some of each: each kind apart
        out = [np.empty(past.shape, dtype=np.complex128) for _ in range(4)]
        parts = [np.broadcast_to(part, past.shape) for part in (a1, b1, r1, a2, b2, r2, theta)]
        for where in (past, ~past):
            for target, value in zip(out, _zoeppritz_block(*(part[where] for part in parts)), strict=True):
                target[where] = value
        return tuple(out)
    qb1, qa2, qb2 = slownesses
    qa1 = np.cos(theta) / a1  # the incident P propagates: its cosine exactly
    p2 = p * p
    shear1, shear2 = 2.0 * r1 * b1 * b1 * p2, 2.0 * r2 * b2 * b2 * p2
    a = (r2 - shear2) - (r1 - shear1)
    b = (r2 - shear2) + shear1
    c = (r1 - shear1) + shear2
    d = 2.0 * (r2 * b2 * b2 - r1 * b1 * b1)
    e = b * qa1 + c * qa2
    f = b * qb1 + c * qb2
    g = a - d * qa1 * qb2
    h = a - d * qa2 * qb1
    denominator = e * f + g * h * p2
    rpp = ((b * qa1 - c * qa2) * f - (a + d * qa1 * qb2) * h * p2) / denominator
    rps = -2.0 * qa1 * (a * b + c * d * qa2 * qb2) * p * a1 / (b1 * denominator)
    tpp = 2.0 * r1 * qa1 * f * a1 / (a2 * denominator)
    tps = 2.0 * r1 * qa1 * h * p * a1 / (b2 * denominator)
    return rpp, rps, tpp, tps


def _blocks(shape: tuple[int, ...]) -> Iterator[tuple[slice, ...]]:
    """Slices of the leading axis of about BLOCK elements each (the whole of a 0-d shape)."""
    if not shape:
        yield ()
        return
    rows = max(1, BLOCK // max(1, int(np.prod(shape[1:]))))
    for start in range(0, shape[0], rows):
        yield (slice(start, start + rows),)


def zoeppritz(
    vp1: npt.ArrayLike,
    vs1: npt.ArrayLike,
    density1: npt.ArrayLike,
    vp2: npt.ArrayLike,
    vs2: npt.ArrayLike,
    density2: npt.ArrayLike,
    angle: npt.ArrayLike,
) -> Coefficients:
    """Exact plane-wave reflection and transmission coefficients of an isotropic interface.

    A P wave in the upper medium 1 meets the lower medium 2 at the angle of incidence; the
    coefficients solve the four boundary conditions of a welded interface (Aki and Richards
    1980, Quantitative Seismology, §5.2).  They are displacement amplitude ratios in Aki and
    Richards's polarisations: at normal incidence ``rpp`` is (Z2 - Z1)/(Z2 + Z1) with
    Z = density·vp, and ``rps`` is negative at small angles where density and vs increase
    downward.  Past a critical angle they are complex, for the time dependence exp(iωt) of the
    model's stiffness: the wave that cannot propagate decays away from the interface (the
    complex conjugates of the values written for exp(-iωt)).  Every argument broadcasts with
    the others by NumPy's rules; NaN gives NaN where it is.

    Parameters
    ----------
    vp1, vs1 : array_like
        P and S velocities of the upper medium, m/s, > 0.
    density1 : array_like
        Density of the upper medium, kg/m³, > 0.
    vp2, vs2 : array_like
        P and S velocities of the lower medium, m/s, > 0.
    density2 : array_like
        Density of the lower medium, kg/m³, > 0.
    angle : array_like
        Angle of incidence of the P wave, degrees, in [0, 90).

    Returns
    -------
    Coefficients
        ``rpp``, ``rps``, ``tpp``, ``tps``: complex128 arrays of the broadcast shape
        (dimensionless).

    Raises
    ------
    ValueError
        For a velocity or density that is not positive, an angle outside [0, 90) or shapes
        that do not broadcast; the error names the argument and the element.

    Examples
    --------
    >>> import numpy as np
    >>> from zelvix.seismic import zoeppritz
    >>> r = zoeppritz(2800.0, 1300.0, 2350.0, 3100.0, 1700.0, 2400.0, angle=np.array([0.0, 30.0]))
    >>> np.round(r.rpp.real, 6)
    array([0.061341, 0.010115])
    """
    media = _media(vp1, vs1, density1, vp2, vs2, density2)
    theta = check_angle(angle)
    arrays = [*media, theta]
    shape = np.broadcast_shapes(*(array.shape for array in arrays))
    out = [np.empty(shape, dtype=np.complex128) for _ in range(4)]
    with np.errstate(divide="ignore", invalid="ignore"):  # NaN inputs give NaN, quietly
        for block in _blocks(shape):
            parts = [np.broadcast_to(array, shape)[block] for array in arrays]
            for target, value in zip(out, _zoeppritz_block(*parts), strict=True):
                target[block] = value
    return Coefficients(*out)


def _contrasts(
    vp1: npt.NDArray[np.float64],
    vs1: npt.NDArray[np.float64],
    rho1: npt.NDArray[np.float64],
    vp2: npt.NDArray[np.float64],
    vs2: npt.NDArray[np.float64],
    rho2: npt.NDArray[np.float64],
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Intercept, gradient and curvature of the isotropic linear form, in contrasts over means
    (Delta x / x = 2 (x2 - x1)/(x2 + x1)): A = Delta Z / 2Z, the exact normal-incidence
    coefficient; B = (Delta vp/vp - 4 (vs/vp)^2 Delta G/G) / 2 with the shear modulus
    G = density vs^2; C = Delta vp / 2vp.  Written in the impedance and the shear modulus, as
    Ruger writes it, the form is Aki and Richards's to first order in the contrasts and exact at
    normal incidence."""
    z1, z2 = rho1 * vp1, rho2 * vp2
    g1, g2 = rho1 * vs1 * vs1, rho2 * vs2 * vs2
    d_vp = 2.0 * (vp2 - vp1) / (vp2 + vp1)
    d_g = 2.0 * (g2 - g1) / (g2 + g1)
    ratio = ((vs1 + vs2) / (vp1 + vp2)) ** 2
    intercept = (z2 - z1) / (z2 + z1)
    gradient = 0.5 * (d_vp - 4.0 * ratio * d_g)
    curvature = 0.5 * d_vp
    return intercept, gradient, curvature


def _average_angle(
    theta1: npt.NDArray[np.float64], vp1: npt.NDArray[np.float64], vp2: npt.NDArray[np.float64]
) -> npt.NDArray[np.float64]:
    """(theta1 + theta2) / 2 with the transmission angle theta2 from Snell's law; NaN past the
    critical angle."""
    with np.errstate(invalid="ignore"):
        theta2 = np.arcsin(np.sin(theta1) * vp2 / vp1)
    return 0.5 * (theta1 + theta2)


def _linear(
    terms: tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]],
    theta: npt.NDArray[np.float64],
    curved: bool = True,
) -> npt.NDArray[np.float64]:
    """A + B sin^2 theta (+ C sin^2 theta tan^2 theta)."""
    intercept, gradient, curvature = terms
    s2 = np.sin(theta) ** 2
    coefficient = intercept + gradient * s2
    if curved:
        coefficient = coefficient + curvature * s2 * np.tan(theta) ** 2
    return np.asarray(coefficient)


def aki_richards(
    vp1: npt.ArrayLike,
    vs1: npt.ArrayLike,
    density1: npt.ArrayLike,
    vp2: npt.ArrayLike,
    vs2: npt.ArrayLike,
    density2: npt.ArrayLike,
    angle: npt.ArrayLike,
) -> npt.NDArray[np.float64]:
    """Aki and Richards's linearised P-P reflection coefficient of an isotropic interface.

    The coefficient to first order in the contrasts of P velocity, S velocity and density
    (Aki and Richards 1980, Quantitative Seismology, §5.2.6), written in the contrasts over the
    means of the two media (Δx/x = 2(x2 - x1)/(x2 + x1)):

    R(θ) = ΔZ/2Z + ½[Δvp/vp - 4(vs/vp)² ΔG/G] sin²θ + ½(Δvp/vp) sin²θ tan²θ,

    Z = density·vp, G = density·vs².  θ is the average of the P angles of incidence and
    transmission, as Aki and Richards take it (the transmission angle from Snell's law), and
    the first term is the exact coefficient at normal incidence.  Past the P critical angle
    there is no transmission angle and the coefficient is NaN.  The same as the three-term
    :func:`shuey` and as :func:`ruger` without anisotropy.

    Parameters
    ----------
    vp1, vs1 : array_like
        P and S velocities of the upper medium, m/s, > 0.
    density1 : array_like
        Density of the upper medium, kg/m³, > 0.
    vp2, vs2 : array_like
        P and S velocities of the lower medium, m/s, > 0.
    density2 : array_like
        Density of the lower medium, kg/m³, > 0.
    angle : array_like
        Angle of incidence of the P wave, degrees, in [0, 90).

    Returns
    -------
    numpy.ndarray
        The P-P coefficient (dimensionless), float64 of the broadcast shape.

    Raises
    ------
    ValueError
        For a velocity or density that is not positive, an angle outside [0, 90) or shapes
        that do not broadcast.

    Examples
    --------
    >>> import numpy as np
    >>> from zelvix.seismic import aki_richards
    >>> r = aki_richards(2800.0, 1300.0, 2350.0, 3100.0, 1700.0, 2400.0, angle=np.array([0.0, 30.0]))
    >>> np.round(r, 6)
    array([0.061341, 0.002821])
    """
    media = _media(vp1, vs1, density1, vp2, vs2, density2)
    theta = _average_angle(check_angle(angle), media[0], media[3])
    return _linear(_contrasts(*media), theta)


def shuey(
    vp1: npt.ArrayLike,
    vs1: npt.ArrayLike,
    density1: npt.ArrayLike,
    vp2: npt.ArrayLike,
    vs2: npt.ArrayLike,
    density2: npt.ArrayLike,
    angle: npt.ArrayLike,
    *,
    terms: int = 3,
) -> ShueyTerms:
    """Intercept, gradient and curvature of Shuey's form, and its two- or three-term coefficient.

    Shuey's (1985) arrangement of the linearised coefficient of :func:`aki_richards` by powers
    of the angle, R(θ) = A + B sin²θ + C sin²θ tan²θ, with the intercept A = ΔZ/2Z (the exact
    normal-incidence coefficient), the gradient B = ½[Δvp/vp - 4(vs/vp)² ΔG/G] and the
    curvature C = ½ Δvp/vp (contrasts over the means of the two media, G = density·vs²).  θ
    is the average of the P angles of incidence and transmission; NaN past the P critical
    angle.  The two-term form, A + B sin²θ, holds to about 30°.

    Parameters
    ----------
    vp1, vs1 : array_like
        P and S velocities of the upper medium, m/s, > 0.
    density1 : array_like
        Density of the upper medium, kg/m³, > 0.
    vp2, vs2 : array_like
        P and S velocities of the lower medium, m/s, > 0.
    density2 : array_like
        Density of the lower medium, kg/m³, > 0.
    angle : array_like
        Angle of incidence of the P wave, degrees, in [0, 90).
    terms : {3, 2}, default 3
        The three-term form (equal to :func:`aki_richards`) or the two-term A + B sin²θ.

    Returns
    -------
    ShueyTerms
        ``coefficient`` (at the angles, the broadcast shape of the media and the angle),
        ``intercept``, ``gradient`` and ``curvature`` (the media's broadcast shape); all
        dimensionless, float64.

    Raises
    ------
    ValueError
        For a velocity or density that is not positive, an angle outside [0, 90), shapes that
        do not broadcast or `terms` other than 2 or 3.

    Examples
    --------
    >>> import numpy as np
    >>> from zelvix.seismic import shuey
    >>> s = shuey(2800.0, 1300.0, 2350.0, 3100.0, 1700.0, 2400.0, angle=np.array([0.0, 30.0]), terms=2)
    >>> round(float(s.intercept), 6), round(float(s.gradient), 6)
    (0.061341, -0.230229)
    """
    if terms not in (2, 3) or isinstance(terms, bool):
        raise ValueError(f"terms must be 2 or 3, got {terms!r}")
    media = _media(vp1, vs1, density1, vp2, vs2, density2)
    theta = _average_angle(check_angle(angle), media[0], media[3])
    contrasts = _contrasts(*media)
    return ShueyTerms(_linear(contrasts, theta, curved=terms == 3), *contrasts)


def ruger(
    vp1: npt.ArrayLike,
    vs1: npt.ArrayLike,
    density1: npt.ArrayLike,
    epsilon1: npt.ArrayLike,
    delta1: npt.ArrayLike,
    vp2: npt.ArrayLike,
    vs2: npt.ArrayLike,
    density2: npt.ArrayLike,
    epsilon2: npt.ArrayLike,
    delta2: npt.ArrayLike,
    angle: npt.ArrayLike,
) -> npt.NDArray[np.float64]:
    """P-P reflection coefficient of an interface between two VTI media, after Rüger.

    The linearised coefficient of weakly anisotropic media with a vertical symmetry axis
    (Rüger 1997, Geophysics 62, 713-722), to first order in the contrasts and in Thomsen's
    parameters:

    R(θ) = ΔZ/2Z + ½[Δvp/vp - (2vs/vp)² ΔG/G + Δδ] sin²θ + ½[Δvp/vp + Δε] sin²θ tan²θ,

    with the vertical velocities, Z = density·vp, G = density·vs², the contrasts over the
    means of the two media and Δδ = δ2 - δ1, Δε = ε2 - ε1.  θ is the average of the P angles
    of incidence and transmission (the transmission angle from Snell's law with the vertical P
    velocities); NaN past the P critical angle.  With δ = ε = 0 on both sides it is
    :func:`aki_richards`.

    Parameters
    ----------
    vp1, vs1 : array_like
        Vertical P and S velocities of the upper medium, m/s, > 0.
    density1 : array_like
        Density of the upper medium, kg/m³, > 0.
    epsilon1, delta1 : array_like
        Thomsen's ε and δ of the upper medium.
    vp2, vs2 : array_like
        Vertical P and S velocities of the lower medium, m/s, > 0.
    density2 : array_like
        Density of the lower medium, kg/m³, > 0.
    epsilon2, delta2 : array_like
        Thomsen's ε and δ of the lower medium.
    angle : array_like
        Angle of incidence of the P wave, degrees, in [0, 90).

    Returns
    -------
    numpy.ndarray
        The P-P coefficient (dimensionless), float64 of the broadcast shape.

    Raises
    ------
    ValueError
        For a velocity or density that is not positive, an angle outside [0, 90) or shapes
        that do not broadcast.

    Examples
    --------
    A shale (ε = 0.12, δ = 0.06) over an isotropic sand:

    >>> import numpy as np
    >>> from zelvix.seismic import ruger
    >>> r = ruger(2800.0, 1300.0, 2350.0, 0.12, 0.06, 3100.0, 1700.0, 2400.0, 0.0, 0.0,
    ...           angle=np.array([0.0, 30.0]))
    >>> np.round(r, 6)
    array([ 0.061341, -0.011923])
    """
    media = _media(vp1, vs1, density1, vp2, vs2, density2)
    e1, d1 = as_float(epsilon1, "epsilon1"), as_float(delta1, "delta1")
    e2, d2 = as_float(epsilon2, "epsilon2"), as_float(delta2, "delta2")
    theta = _average_angle(check_angle(angle), media[0], media[3])
    intercept, gradient, curvature = _contrasts(*media)
    return _linear((intercept, gradient + 0.5 * (d2 - d1), curvature + 0.5 * (e2 - e1)), theta)

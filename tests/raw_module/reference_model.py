"""A second, plain implementation of the rock-physics computation, in Python and NumPy.

It is written for clarity, one sample at a time, and serves as the reference that the
compiled module is compared against.  Tensors are 6x6 NumPy arrays in the Kelvin-Mandel
six-index form: index order 11, 22, 33, 23, 13, 12, the shear diagonal entries holding twice
the tensor components, the symmetry axis of every spheroid along x3.  Only the 3x3 normal
block and the three shear diagonal entries are ever non-zero.

Units: moduli and densities in one consistent system (Pa and kg/m^3 give m/s), permeability
in milliDarcy, viscosity multiplied by 0.01 before use, frequency in Hz, angles in degrees.

The Green's tensor of an oblate spheroid is evaluated with the closed forms in double
precision, except close to the sphere (1 - alpha^2 < 0.04), where the closed forms lose
most of their digits to cancellation; there they are evaluated with mpmath at a working
precision high enough to give the function's value to double accuracy.
"""

import cmath
import functools
import math

import mpmath
import numpy as np

# Built-in pore descriptions of scenarios 1 to 4: (aspect ratios, fractions of the porosity).
SCENARIO_TABLE = (
    ((0.9, 0.1), (0.9, 0.1)),
    ((0.58, 0.027), (0.85, 0.15)),
    ((0.9, 0.1, 0.01), (0.8, 0.19, 0.01)),
    ((0.9, 0.1, 0.01, 0.001), (0.689, 0.3, 0.01, 0.001)),
)

RELAX_TIME = 1e-7          # s, relaxation time of fluid exchange of every pore family
MILLIDARCY = 9.86923e-16   # m^2 per milliDarcy
VISCOSITY_SCALE = 0.01
FOUR_THIRDS = 1.3333333333333333
NEAR_SPHERE = 0.04         # below this value of 1 - alpha^2 the Green's tensor uses mpmath

LIVE = [(r, c) for r in range(3) for c in range(3)] + [(3, 3), (4, 4), (5, 5)]
SHEAR = (3, 4, 5)


def _sqrt(x):
    """Real square root, NaN for a negative (or NaN) radicand."""
    return math.sqrt(x) if x >= 0.0 else math.nan


# ----------------------------------------------------------------------------------------
# Six-by-six tensors
# ----------------------------------------------------------------------------------------

def isotropic_tensor(lam, mu2):
    """Isotropic stiffness: normal diagonal lam + mu2, normal off-diagonal lam, shear mu2."""
    t = np.zeros((6, 6))
    t[:3, :3] = lam
    for k in range(3):
        t[k, k] = lam + mu2
    for k in SHEAR:
        t[k, k] = mu2
    return t


def isotropic_average(t):
    """Average of a transversely isotropic tensor (axis x3) over uniformly random axes."""
    a, p, q, z, w = t[0, 0], t[0, 1], t[0, 2], t[2, 2], t[3, 3]
    lam = (a + z + 5 * p + 8 * q - 2 * w) / 15
    m = 2 * ((7 * a + 2 * z - 5 * p - 4 * q + 6 * w) / 30)
    return isotropic_tensor(lam, m)


def normal_block_inverse(m):
    """Inverse of a 3x3 block (real or complex) by its adjugate; no pivoting."""
    adj = np.array([
        [m[1, 1] * m[2, 2] - m[1, 2] * m[2, 1], m[0, 2] * m[2, 1] - m[0, 1] * m[2, 2],
         m[0, 1] * m[1, 2] - m[0, 2] * m[1, 1]],
        [m[1, 2] * m[2, 0] - m[1, 0] * m[2, 2], m[0, 0] * m[2, 2] - m[0, 2] * m[2, 0],
         m[0, 2] * m[1, 0] - m[0, 0] * m[1, 2]],
        [m[1, 0] * m[2, 1] - m[1, 1] * m[2, 0], m[0, 1] * m[2, 0] - m[0, 0] * m[2, 1],
         m[0, 0] * m[1, 1] - m[0, 1] * m[1, 0]],
    ])
    det = m[0, 0] * adj[0, 0] + m[1, 0] * adj[0, 1] + m[2, 0] * adj[0, 2]
    with np.errstate(divide="ignore", invalid="ignore"):
        return adj * (1 / det)


# ----------------------------------------------------------------------------------------
# Green's tensor of a spheroid in an isotropic host
# ----------------------------------------------------------------------------------------

def poisson_ratio(c0):
    k = c0[0, 0] - FOUR_THIRDS * (0.5 * c0[3, 3])
    with np.errstate(all="ignore"):
        return (1.5 * k - 0.5 * c0[3, 3]) / (3 * k + 0.5 * c0[3, 3])


def _pow15(x):
    """x^1.5 by the general power function (math.pow raises for a negative x, like the
    other negative radicands of the closed forms)."""
    return x ** mpmath.mpf(1.5) if isinstance(x, mpmath.mpf) else math.pow(x, 1.5)


class _RealMath:
    """math functions for the double-precision closed forms."""
    acos = staticmethod(math.acos)
    sqrt = staticmethod(math.sqrt)


def _oblate_eshelby(alpha, nu, lib):
    """Eshelby components S1111, S1122, S1133, S3311, S3333, S1212, S1313 of an oblate
    spheroid of aspect ratio alpha < 1, with arithmetic from lib (math or mpmath)."""
    s = alpha * alpha
    w = s - 1
    v = 1 - 2 * nu
    a = 1 / (4 * (1 - nu))
    d = 1 / (2 * (1 - nu))
    q = alpha / _pow15(1 - s) * (lib.acos(alpha) - alpha * lib.sqrt(1 - s))
    s1111 = (3 / (8 * (1 - nu))) * (s / w) + a * (v - 9 / (4 * w)) * q
    s1122 = a * (s / (2 * w) - (v + 3 / (4 * w)) * q)
    s1133 = d * ((3 * s / w - v) * q / 2 - s / w)
    s3311 = d * (2 * nu - 1 - 1 / w + (3 / (2 * w) + v) * q)
    s3333 = d * ((3 * s - 1) / w + v - (3 * s / w + v) * q)
    s1212 = a * (s / (2 * w) + (v - 3 / (4 * w)) * q)
    s1313 = a * (v - (s + 1) / w - (v - 3 * (s + 1) / w) * q / 2)
    return s1111, s1122, s1133, s3311, s3333, s1212, s1313


def _oblate_eshelby_precise(alpha, nu):
    """The oblate closed forms at a working precision that outweighs their cancellation
    near the sphere (about three times the number of digits lost in 1 - alpha^2)."""
    gap = 1 - mpmath.mpf(alpha) ** 2
    lost = 0 if gap == 0 else max(0, int(-mpmath.log10(abs(gap))))
    with mpmath.workdps(40 + 3 * lost):
        comps = _oblate_eshelby(mpmath.mpf(alpha), mpmath.mpf(nu), mpmath)
        return tuple(float(x) for x in comps)


def eshelby_components(alpha, nu):
    if alpha < 1:
        try:
            if 1 - alpha * alpha < NEAR_SPHERE:
                return _oblate_eshelby_precise(alpha, nu)
            return _oblate_eshelby(alpha, nu, _RealMath)
        except (ValueError, ZeroDivisionError):   # alpha <= -1: negative radicands
            return (math.nan,) * 7
    if alpha == 1:
        s1122 = (5 * nu - 1) / (15 * (1 - nu))
        s1111 = 2 * (4 - 5 * nu) / (15 * (1 - nu)) + s1122
        s1212 = (4 - 5 * nu) / (15 * (1 - nu))
        return s1111, s1122, s1122, s1122, s1111, s1212, s1212
    return None


@functools.lru_cache(maxsize=4096)
def _green_cached(c0_bytes, h_bytes, alpha):
    c0 = np.frombuffer(c0_bytes).reshape(6, 6)
    h = np.frombuffer(h_bytes).reshape(6, 6)
    g = np.zeros((6, 6))
    comps = eshelby_components(alpha, poisson_ratio(c0))
    if comps is None:          # prolate, NaN or infinite aspect ratio: zero tensor
        return g
    s1111, s1122, s1133, s3311, s3333, s1212, s1313 = comps
    s = np.array([[s1111, s1122, s1133], [s1122, s1111, s1133], [s3311, s3311, s3333]])
    g[:3, :3] = -(s @ h[:3, :3])
    g[3, 3] = -2 * s1313 * h[3, 3]
    g[4, 4] = -2 * s1313 * h[4, 4]
    g[5, 5] = -2 * s1212 * h[5, 5]
    g.flags.writeable = False
    return g


def spheroid_green_tensor(c0, h, alpha):
    """Green's-tensor integral -S.H of a spheroid (axis x3, aspect ratio alpha) in the host
    of stiffness c0 and compliance h."""
    return _green_cached(np.ascontiguousarray(c0).tobytes(), np.ascontiguousarray(h).tobytes(), float(alpha))


# ----------------------------------------------------------------------------------------
# Transition tensors of fluid-filled (isolated) pores
# ----------------------------------------------------------------------------------------

def transition_tensor(g, c0, kf, orientation_mode):
    """t = C1.(I - G.C1)^-1 for a pore filled with a fluid of bulk modulus kf."""
    c1 = kf - c0[:3, :3]
    m = np.eye(3) - g[:3, :3] @ c1
    t = np.zeros((6, 6))
    t[:3, :3] = c1 @ normal_block_inverse(m)
    with np.errstate(divide="ignore", invalid="ignore"):
        for k in SHEAR:
            c = c0[k, k]
            t[k, k] = -c / (c * g[k, k] + 1)
    if orientation_mode != 2:
        t = isotropic_average(t)
    return t


# ----------------------------------------------------------------------------------------
# Dry connected cavities
# ----------------------------------------------------------------------------------------

def orientation_average_list(tensors, mode):
    m = len(tensors)
    if mode == 0:
        return [isotropic_average(t) for t in tensors]
    if mode == 1:
        return [isotropic_average(t) if i < m // 2 else t.copy() for i, t in enumerate(tensors)]
    if mode == 2:
        return [t.copy() for t in tensors]
    return []


def connected_pore_lists(c0, s0, aspect_ratios, ani_mode, kf, rho0, vs0):
    """Dry transition tensors, fluid-coupling tensors, compliance sums and flow coefficients
    of the connected pore families, and the host bulk modulus."""
    dry, flow, traces = [], [], []
    ones = np.ones(3)
    for alpha in aspect_ratios:
        g = spheroid_green_tensor(c0, s0, alpha)
        kdry = np.zeros((6, 6))
        d = np.zeros((6, 6))
        with np.errstate(divide="ignore", invalid="ignore"):
            kdry[:3, :3] = normal_block_inverse(np.eye(3) + g[:3, :3] @ c0[:3, :3]) @ s0[:3, :3]
            for k in SHEAR:
                kdry[k, k] = s0[k, k] / (c0[k, k] * g[k, k] + 1)
                d[k, k] = (c0[k, k] * kdry[k, k] - 1) / g[k, k]
            d[:3, :3] = normal_block_inverse(g[:3, :3]) @ (kdry[:3, :3] @ c0[:3, :3] - np.eye(3))
            x = np.zeros((6, 6))
            u = d[:3, :3] @ s0[:3, :3] @ ones
            v = ones @ s0[:3, :3] @ d[:3, :3]
            x[:3, :3] = np.outer(u, v)
        dry.append(d)
        flow.append(x)
        kn = kdry[:3, :3]
        traces.append(float(((kn[0, 0] + kn[0, 1] + kn[0, 2]) + (kn[1, 0] + kn[1, 1] + kn[1, 2]))
                            + kn[2, 0] + kn[2, 1] + kn[2, 2]))
    ks = c0[0, 0] - (FOUR_THIRDS * rho0) * (vs0 * vs0)
    gammas = [kf * s + (1 - kf / ks) for s in traces]
    return orientation_average_list(dry, ani_mode), orientation_average_list(flow, ani_mode), traces, gammas, ks


# ----------------------------------------------------------------------------------------
# Complex effective stiffness with fluid flow between connected pores
# ----------------------------------------------------------------------------------------

def flow_effective_stiffness(con, gammas, taus, traces, c0, vs, perm, visc, ks, kf, f, s0, t_iso, dry, flow,
                             g0):
    omega = 6.283185307179586 * f
    r = perm / visc
    k = omega / vs
    # Relaxation weights and the coupling scalar of the connected pore network.
    a_sum = 0j
    b_sum = 0j
    weights = []
    for c, gam, tau, s in zip(con, gammas, taus, traces):
        w = c / complex(1, omega * gam * tau)
        weights.append(w)
        a_sum += w
        b_sum += w * s
    darcy = ((k * k) / omega) * r * kf
    theta = _cdiv(kf, (1 - kf / ks) * a_sum + kf * b_sum - 1j * darcy)

    msum = np.zeros((3, 3), dtype=complex)
    for w, td in zip(weights, dry):
        msum += w * td[:3, :3]
    mcol = msum.sum(axis=0)
    sigma = s0[0, 0] + s0[0, 1] + s0[0, 2]

    t1 = np.zeros((6, 6), dtype=complex)
    for i in LIVE:
        t1[i] = t_iso[i]
    for c, gam, tau, td, x in zip(con, gammas, taus, dry, flow):
        d = complex(1, omega * gam * tau)
        a = 1j * omega * tau * kf
        srow = sigma * sigma * td[:3, :3].sum(axis=1)
        t = np.zeros((6, 6), dtype=complex)
        for p in range(3):
            for q in range(3):
                t[p, q] = td[p, q] + (theta * srow[p] * mcol[q] + a * x[p, q]) / d
        for s in SHEAR:
            t[s, s] = td[s, s] + a * x[s, s] / d
        t1 += c * t

    xcorr = np.zeros((6, 6), dtype=complex)
    with np.errstate(divide="ignore", invalid="ignore"):
        pmat = np.eye(3) + g0[:3, :3] @ t1[:3, :3]
        xcorr[:3, :3] = t1[:3, :3] @ normal_block_inverse(pmat)
    for s in SHEAR:
        xcorr[s, s] = _cdiv(t1[s, s], 1 + t1[s, s] * g0[s, s])
    return c0 + xcorr


def _cdiv(a, b):
    try:
        return complex(a) / complex(b)
    except ZeroDivisionError:
        return complex(math.nan, math.nan)


# ----------------------------------------------------------------------------------------
# Velocities of the transversely isotropic effective medium
# ----------------------------------------------------------------------------------------

def phase_velocity(m, rho):
    """1 / Re(1 / sqrt(M / rho)) for a complex modulus M."""
    z = cmath.sqrt(complex(m.real / rho, m.imag / rho))
    if z == 0:
        return 0.0   # 1/0 is complex infinity, whose reciprocal real part is 0
    inv = _cdiv(1, z).real
    # A negative real modulus gives an imaginary root: Re(1/z) = 0 and an infinite velocity.
    return 1 / inv if inv != 0 else math.copysign(math.inf, inv)


def velocities(ceff, rho, theta):
    """(vp, vsv, vsh, gamma, delta, epsilon) at angle theta (radians) to the axis x3."""
    c11, c33, c13, w44, w66 = (complex(ceff[i]) for i in ((0, 0), (2, 2), (0, 2), (3, 3), (5, 5)))
    rho2 = rho + rho
    with np.errstate(all="ignore"):
        v11 = phase_velocity(c11, rho)
        v33 = phase_velocity(c33, rho)
        v44 = phase_velocity(w44, rho2)
        v66 = phase_velocity(w66, rho2)
        m11, m33, m44, m66 = v11 ** 2 * rho, v33 ** 2 * rho, v44 ** 2 * rho, v66 ** 2 * rho

        a = c13 + 0.5 * w44
        b = 0.5 * (c11 - 0.5 * w44) - 0.5 * (c33 - 0.5 * w44)
        lam = (w44 + (c33 + c11)) * 0.5 + cmath.sqrt(a * a + b * b)
        lam = complex(lam.real / rho2, lam.imag / rho2)
        v45 = phase_velocity(lam, 1.0)

        disc = (4 * (rho * rho)) * v45 ** 4.0 - ((v45 * v45) * rho2) * ((m11 + m33) + (m44 + m44)) \
            + (m11 + m44) * (m33 + m44)
        k13 = (_sqrt(disc) - m44) + m44

        s, c = math.sin(theta), math.cos(theta)
        s2 = math.sin(theta + theta)
        ss, cc = s * s, c * c
        p = (m11 * ss + m33 * cc) + m44
        e = (m11 - m44) * ss - (m33 - m44) * cc
        q = _sqrt(s2 * s2 * k13 * k13 + e * e)
        vp = _sqrt(p + q) * _sqrt(1 / rho2)
        vsv = _sqrt(p - q) * _sqrt(1 / rho2)
        vsh = _sqrt((m66 * ss + m44 * cc) / rho)
        gamma = _div(m66 - m44, m44 + m44)
        delta = _div(k13 * k13 - (m33 - m44) ** 2, (m33 - m44) * (m33 + m33))
        epsilon = _div(m11 - m33, m33 + m33)
    return vp, vsv, vsh, gamma, delta, epsilon


def _div(a, b):
    if b == 0:
        return math.nan if a == 0 or math.isnan(a) else math.copysign(math.inf, a) * math.copysign(1, b)
    return a / b


# ----------------------------------------------------------------------------------------
# Pore description and one sample
# ----------------------------------------------------------------------------------------

def share_mode(x):
    """0 no pore, 2 every pore, 1 a mixture (also for NaN and values outside [0, 1])."""
    if x == 0:
        return 0
    if x == 1:
        return 2
    return 1


def inclusion_set(aspect_ratios, fractions, con, ani):
    """Entries (aspect ratios, fractions, relaxation times) and the modes of the two shares.
    With a mixed aligned share every family is entered twice: randomly oriented with
    (1 - ani) of its fraction, then aligned with ani of it."""
    alphas = [float(a) for a in aspect_ratios]
    fracs = [float(f) for f in fractions]
    ani_mode = share_mode(ani)
    if ani_mode == 1:
        alphas = alphas + alphas
        fracs = [f * (1 - ani) for f in fracs] + [f * ani for f in fracs]
    return {
        "aspect_ratios": alphas,
        "fractions": fracs,
        "relax_time": [RELAX_TIME] * len(alphas),
        "con": float(con),
        "con_mode": share_mode(con),
        "ani_mode": ani_mode,
    }


def compute_sample(inc, mineral, fluid, phi, frequency, angle):
    """(vp, vsv, vsh, density) of one saturated rock sample."""
    if 0 >= frequency:
        raise RuntimeError("Zelvix frequency must be positive")
    k0, mu0, rho0 = (float(v) for v in mineral)
    kf, rhof, perm, visc = (float(v) for v in fluid)
    alphas, fracs = inc["aspect_ratios"], inc["fractions"]
    con, con_mode, ani_mode = inc["con"], inc["con_mode"], inc["ani_mode"]
    n = len(fracs)

    # Volume concentrations of connected and isolated pores, capped for flat pores.
    cc = [(f * con) * phi for f in fracs]
    dd = [((1 - con) * f) * phi for f in fracs]
    for conc in (cc, dd):
        for i in range(n):
            if conc[i] * phi > alphas[i]:
                conc[i] = 0.5 * alphas[i]

    # Host mineral.
    vs0 = _sqrt(mu0 / rho0)
    vp0 = _sqrt((FOUR_THIRDS * mu0 + k0) / rho0)
    c0 = np.zeros((6, 6))
    c0[:3, :3] = rho0 * (vp0 * vp0 - 2 * (vs0 * vs0))
    for k in range(3):
        c0[k, k] = rho0 * (vp0 * vp0)
    for k in SHEAR:
        c0[k, k] = (rho0 + rho0) * (vs0 * vs0)
    with np.errstate(all="ignore"):
        s0 = np.linalg.inv(c0)
    g0 = spheroid_green_tensor(c0, s0, 1.0)

    # Isolated pores keep their fluid.
    t_iso = np.zeros((6, 6))
    if con_mode != 2:
        with np.errstate(all="ignore"):
            for i in range(n):
                g = spheroid_green_tensor(c0, s0, alphas[i])
                mode = (0 if i < n // 2 else 2) if ani_mode == 1 else ani_mode
                t_iso += dd[i] * transition_tensor(g, c0, kf, mode)

    with np.errstate(all="ignore"):
        if con_mode == 0:
            ceff = c0 + t_iso @ np.linalg.inv(np.eye(6) + g0 @ t_iso)
        else:
            dry, flow, traces, gammas, ks = connected_pore_lists(c0, s0, alphas, ani_mode, kf, rho0, vs0)
            ceff = flow_effective_stiffness(cc, gammas, inc["relax_time"], traces, c0, vs0, perm * MILLIDARCY,
                                            visc * VISCOSITY_SCALE, ks, kf, frequency, s0, t_iso, dry, flow, g0)

    total = 0.0
    if con_mode != 0:
        for c in cc:
            total += c
    if con_mode != 2:
        for d in dd:
            total += d
    rho = (1 - total) * rho0 + total * rhof
    theta = (angle * 3.141592653589793) / 180 if ani_mode != 0 else 0.0
    vp, vsv, vsh = velocities(ceff, rho, theta)[:3]
    return vp, vsv, vsh, rho


# ----------------------------------------------------------------------------------------
# The two calls over many samples
# ----------------------------------------------------------------------------------------

def _rows(mineral, fluid, phi):
    mineral = np.asarray(mineral, dtype=np.float64).reshape(-1, 3)
    fluid = np.asarray(fluid, dtype=np.float64).reshape(-1, 4)
    phi = np.asarray(phi, dtype=np.float64).ravel()
    return mineral, fluid, phi


def reference_scenario(mineral, fluid, phi, scenario, frequency, angle, con, ani):
    """(N, 4) rows vp, vsv, vsh, density for a built-in scenario (1 to 4; other numbers give 1)."""
    mineral, fluid, phi = _rows(mineral, fluid, phi)
    row = scenario - 1 if scenario in (2, 3, 4) else 0
    inc = inclusion_set(*SCENARIO_TABLE[row], con, ani)
    out = np.empty((len(phi), 4))
    for i in range(len(phi)):
        out[i] = compute_sample(inc, mineral[i], fluid[i], float(phi[i]), frequency, angle)
    return out


def reference_custom(mineral, fluid, phi, alphas, fractions, sizes, con, ani, frequency, angle):
    """(N, 4) rows for caller-given pore lists.

    alphas and fractions are the concatenated lists, sizes their lengths (one list for all
    samples or one per sample); con and ani one share pair for all samples or one per sample.
    Returns None for counts that match none of these layouts (nothing is computed then)."""
    mineral, fluid, phi = _rows(mineral, fluid, phi)
    n = len(phi)
    sizes = [int(s) for s in np.atleast_1d(sizes)]
    con = np.atleast_1d(np.asarray(con, dtype=np.float64))
    ani = np.atleast_1d(np.asarray(ani, dtype=np.float64))
    alphas = np.asarray(alphas, dtype=np.float64)
    fractions = np.asarray(fractions, dtype=np.float64)
    offsets = np.concatenate([[0], np.cumsum(sizes)]).astype(int)

    def pore_list(j):
        return alphas[offsets[j]:offsets[j + 1]], fractions[offsets[j]:offsets[j + 1]]

    n_lists, n_shares = len(sizes), len(con)
    if n_lists == 1 and n_shares == 1:
        inc = inclusion_set(*pore_list(0), con[0], ani[0])
        sets = [inc] * n
    elif n_shares == 1 and n_lists == n:
        sets = [inclusion_set(*pore_list(i), con[0], ani[0]) for i in range(n)]
    elif n_shares == n and n_lists == n and n > 0:
        sets = [inclusion_set(*pore_list(i), con[i], ani[i]) for i in range(n)]
    else:
        return None
    out = np.empty((n, 4))
    for i in range(n):
        out[i] = compute_sample(sets[i], mineral[i], fluid[i], float(phi[i]), frequency, angle)
    return out

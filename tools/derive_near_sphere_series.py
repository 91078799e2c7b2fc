"""Derive the near-sphere form of the oblate-spheroid Eshelby components.

For an oblate spheroid with aspect ratio a < 1 the closed forms use s = a^2, w = s - 1 and

    q = a / (1 - s)^1.5 * (acos a - a * sqrt(1 - s)).

With t = e^2 = 1 - a^2 every component contains 1/t terms that cancel against the
expansion of q around the sphere, q = 2/3 + t*H(t); evaluated as written they lose about
log10(eps / t^3) digits.  This script

  1. proves symbolically that each component equals a form free of 1/t (given q = 2/3 + t*H),
  2. derives the Taylor coefficients of H(t) = (q(t) - 2/3) / t as exact rationals,
  3. prints them as the C++ table used by core/spheroid_green.cpp.

Run: python tools/derive_near_sphere_series.py [number_of_terms]
"""
import sys

import sympy as sp

TERMS = int(sys.argv[1]) if len(sys.argv) > 1 else 20

t, nu, H = sp.symbols("t nu H")
s = 1 - t
w = s - 1
v = 1 - 2 * nu
A = 1 / (4 * (1 - nu))
D = 1 / (2 * (1 - nu))
q = sp.Rational(2, 3) + t * H

closed = {
    "S1111": sp.Rational(3, 8) / (1 - nu) * (s / w) + A * (v - 9 / (4 * w)) * q,
    "S1122": A * (s / (2 * w) - (v + 3 / (4 * w)) * q),
    "S1133": D * ((3 * s / w - v) * q / 2 - s / w),
    "S3311": D * (2 * nu - 1 - 1 / w + (3 / (2 * w) + v) * q),
    "S3333": D * ((3 * s - 1) / w + v - (3 * s / w + v) * q),
    "S1212": A * (s / (2 * w) + (v - 3 / (4 * w)) * q),
    "S1313": A * (v - (s + 1) / w - (v - 3 * (s + 1) / w) * q / 2),
}
# The regular forms coded in spheroid_green.cpp.
regular = {
    "S1111": A * (sp.Rational(3, 2) + sp.Rational(2, 3) * v + (sp.Rational(9, 4) + v * t) * H),
    "S1122": A * (sp.Rational(1, 2) - sp.Rational(2, 3) * v + (sp.Rational(3, 4) - v * t) * H),
    "S1133": D * (-v / 3 - (sp.Rational(3, 2) - sp.Rational(3, 2) * t + v * t / 2) * H),
    "S3311": D * (-v / 3 + (v * t - sp.Rational(3, 2)) * H),
    "S3333": D * (1 + v / 3 + (3 - 3 * t - v * t) * H),
    "S1212": A * (sp.Rational(1, 2) + sp.Rational(2, 3) * v + (sp.Rational(3, 4) + v * t) * H),
    "S1313": A * (sp.Rational(2, 3) * v - (3 - sp.Rational(3, 2) * t + v * t / 2) * H),
}
for name in closed:
    diff = sp.simplify(sp.together(closed[name] - regular[name]))
    assert diff == 0, (name, diff)
print("// regular forms verified symbolically for all 7 components", file=sys.stderr)

# q as a function of t: a = sqrt(1 - t), acos a = asin(sqrt t); with x = sqrt(t)
x = sp.symbols("x", positive=True)
q_of_x = sp.sqrt(1 - x**2) / x**3 * (sp.asin(x) - x * sp.sqrt(1 - x**2))
series = sp.series(q_of_x, x, 0, 2 * TERMS + 3).removeO()
poly = sp.Poly(sp.expand(series), x)
coeffs = {m[0]: c for m, c in zip(poly.monoms(), poly.coeffs())}
assert all(k % 2 == 0 for k in coeffs), "q must be even in x"
assert coeffs[0] == sp.Rational(2, 3)
h = [coeffs.get(2 * (k + 1), 0) for k in range(TERMS)]  # H(t) = sum h_k t^k

print("// H(t) = (q - 2/3) / t = sum_k h[k] t^k, exact rationals from tools/derive_near_sphere_series.py")
print(f"constexpr double near_sphere_h[{TERMS}] = {{")
for k, c in enumerate(h):
    print(f"    {sp.Float(c, 25)},  // {c}")
print("};")

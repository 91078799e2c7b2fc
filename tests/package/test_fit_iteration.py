"""The bounded Levenberg-Marquardt iteration of zelvix.invert on toy residuals with known minima,
without the model: a linear least-squares problem per sample, and an exponential decay whose
rate is held by a bound in one sample."""

import numpy as np
import pytest

from zelvix._invert._iteration import fit, unscaled


def test_linear_least_squares_of_every_sample(rng):
    # Each sample its own overdetermined system A x = b.  The first three are consistent: the fit
    # is the solution to rounding.  The others are not: the iteration stops when chi-square is
    # within 1e-14 of its least value, the least-squares solution's.
    samples, d, n = 6, 5, 3
    a = rng.normal(size=(samples, d, n))
    truth = rng.normal(size=(n, samples))
    b = np.einsum("sdk,ks->sd", a, truth)
    b[3:] += rng.normal(size=(3, d))

    def residuals(x, idx):
        rows = slice(None) if idx is None else idx
        r = np.einsum("sdk,ks->ds", a[rows], x) - b[rows].T
        return r, np.moveaxis(a[rows], 0, -1).transpose(1, 0, 2)

    low, high = np.full((n, samples), -100.0), np.full((n, samples), 100.0)
    result = fit(residuals, np.zeros((n, samples)), low, high, max_iterations=50)
    assert result.started.all() and result.converged.all()

    x = unscaled(result.u, low, high)
    np.testing.assert_allclose(x[:, :3], truth[:, :3], rtol=0, atol=1e-12)
    solution = np.stack([np.linalg.lstsq(a[s], b[s], rcond=None)[0] for s in range(samples)], axis=-1)
    least = np.array([np.sum((a[s] @ solution[:, s] - b[s]) ** 2) for s in range(samples)])
    assert np.all(result.chi2 - least <= 1e-13 * least + 1e-24)
    np.testing.assert_allclose(x[:, 3:], solution[:, 3:], rtol=1e-6)


def exponential(t, y):
    """Residuals a exp(-k t) - y and their derivatives by (a, k), the same data for every sample."""

    def residuals(x, idx):
        amplitude, rate = x
        decay = np.exp(-np.outer(t, rate))
        j = np.stack([decay, -t[:, None] * amplitude * decay])
        return amplitude * decay - y[:, None], j

    return residuals


def test_exponential_decay_free_and_held_by_a_bound():
    t = np.linspace(0.0, 4.0, 9)
    y = 2.0 * np.exp(-0.7 * t)
    # Sample 0 may reach the true rate 0.7; sample 1's rate may not exceed 0.5.
    low = np.array([[0.1, 0.1], [0.1, 0.1]])
    high = np.array([[5.0, 5.0], [2.0, 0.5]])
    result = fit(exponential(t, y), 0.5 * (low + high), low, high, max_iterations=100)
    x = unscaled(result.u, low, high)

    assert result.converged.all()
    np.testing.assert_allclose(x[:, 0], [2.0, 0.7], rtol=1e-10)
    assert result.chi2[0] < 1e-20
    # Held on the bound exactly; the amplitude the best for that rate, in closed form.
    assert x[1, 1] == 0.5 and result.u[1, 1] == 1.0
    decay = np.exp(-0.5 * t)
    amplitude = np.sum(y * decay) / np.sum(decay**2)
    assert x[0, 1] == pytest.approx(amplitude, rel=1e-6)
    assert result.chi2[1] <= np.sum((amplitude * decay - y) ** 2) * (1 + 1e-13)


def test_a_start_that_cannot_be_evaluated_or_no_iterations():
    t = np.linspace(0.0, 4.0, 9)
    model = exponential(t, 2.0 * np.exp(-0.7 * t))

    def residuals(x, idx):
        r, j = model(x, idx)
        rows = np.arange(x.shape[1]) if idx is None else idx
        r[:, rows == 1] = np.nan  # sample 1 has no value anywhere
        return r, j

    low, high = np.full((2, 2), 0.1), np.array([[5.0, 5.0], [2.0, 2.0]])
    result = fit(residuals, 0.5 * (low + high), low, high, max_iterations=100)
    assert result.started.tolist() == [True, False]
    assert result.converged.tolist() == [True, False] and np.isnan(result.chi2[1])
    assert result.iterations[1] == 0

    stopped = fit(model, 0.5 * (low + high), low, high, max_iterations=0)
    assert not stopped.converged.any() and (stopped.iterations == 0).all()
    np.testing.assert_allclose(stopped.u, 0.5, rtol=1e-15)

"""Both functions called from 8 Python threads at once, each thread with its own inputs and
outputs: every thread gets exactly the rows of the same call made alone."""

import threading

import numpy as np
import pytest

import _zelvix
from conftest import make_samples

THREADS = 8
ROUNDS = 25


def scenario_call(seed):
    mineral, fluid, phi = make_samples(6, seed=seed)
    scalars = (1 + seed % 4, 10.0 ** (seed % 5), 15.0 * seed, (seed % 3) / 2, (seed % 5) / 4)

    def call(out):
        assert _zelvix.zelvix_porosity(out, len(phi), mineral.ravel(), fluid.ravel(), phi, *scalars) == 0

    return call, np.empty(4 * len(phi))


def custom_call(seed):
    n = 5
    mineral, fluid, phi = make_samples(n, seed=seed)
    rng = np.random.default_rng(seed)
    sizes = rng.integers(0, 4, n).astype(np.int32)
    alpha = rng.uniform(0.001, 1.0, sizes.sum())
    fractions = rng.uniform(0.0, 1.0, sizes.sum())
    con = rng.choice([0.0, 0.4, 1.0], n)
    ani = rng.choice([0.0, 0.3, 1.0], n)

    def call(out):
        _zelvix.zelvix_porosity_noscenario(out, n, mineral.ravel(), fluid.ravel(), phi, alpha, fractions, sizes, n,
                                           40.0 + seed, 20.0, con, ani, n)

    return call, np.empty(4 * n)


def raising_call(seed):
    # Stops at sample 2 after writing rows 0 and 1: an exception in one thread must not
    # disturb the others.
    mineral, fluid, phi = make_samples(3, seed=seed)
    sizes = np.array([1, 1, -1], dtype=np.int32)

    def call(out):
        with pytest.raises(ValueError, match="max_size"):
            _zelvix.zelvix_porosity_noscenario(out, 3, mineral.ravel(), fluid.ravel(), phi, [0.5, 0.1], [0.5, 0.5],
                                               sizes, 3, 50.0, 30.0, [0.5], [0.25], 1)

    return call, np.empty(12)


@pytest.mark.parametrize("make_call", [scenario_call, custom_call, raising_call], ids=["scenario", "custom", "raising"])
def test_threads_get_the_serial_results(make_call):
    calls = [make_call(seed) for seed in range(THREADS)]
    serial = []
    for call, out in calls:
        expected = np.full_like(out, -1.0)
        call(expected)
        serial.append(expected)

    barrier = threading.Barrier(THREADS)
    results = [[] for _ in range(THREADS)]
    errors = []

    def worker(index):
        call, template = calls[index]
        try:
            barrier.wait()
            for _ in range(ROUNDS):
                out = np.full_like(template, -1.0)
                call(out)
                results[index].append(out)
        except BaseException as error:  # noqa: BLE001 - reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=worker, args=(index,)) for index in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    assert not errors, errors
    for index in range(THREADS):
        assert len(results[index]) == ROUNDS
        for out in results[index]:
            np.testing.assert_array_equal(out, serial[index])

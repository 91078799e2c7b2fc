"""Synthetic angle gathers: a single interface is the wavelet scaled by its coefficient at its
two-way time, for every method; depth to time by hand; the phase of a complex coefficient past
the critical angle; the Ricker wavelet's spectrum; the gather without xarray, with a Backus
window, from the model's results; the pictures; the checks; and the docstrings' examples."""

import doctest
import sys

import numpy as np
import pytest

import zelvix
from zelvix import seismic
from zelvix.units import GPa, cP, mD

DT = 0.002
WAVELET = seismic.ricker(30.0, DT)
HALF = WAVELET.size // 2
ANGLES = np.array([0.0, 10.0, 20.0, 30.0])


def two_layer_log(upper, lower, top=0.25, step=0.5, n=400, interface=200):
    """Depths top + step k; samples from `interface` on are the lower medium (the boundary half a
    step above that sample)."""
    depth = top + step * np.arange(n)
    below = np.arange(n) >= interface
    fields = (np.where(below, lo, up) for up, lo in zip(upper, lower))
    return seismic.Medium(*fields), depth


SHALE, GAS_SAND, CARBONATE = (2500.0, 1100.0, 2400.0), (2300.0, 1500.0, 2050.0), (5000.0, 2700.0, 2650.0)


@pytest.mark.parametrize("method", ["zoeppritz", "aki_richards", "shuey", "ruger"])
def test_a_single_interface_is_the_wavelet_scaled_by_its_coefficient(method):
    """The boundary at 100 m under 99.75 m of shale at 2500 m/s, the first depth at 0.0002 s:
    the interface's two-way time is 0.0002 + 2 x 99.75 / 2500 = 0.08 s, sample 40 of the grid."""
    log, depth = two_layer_log(SHALE, GAS_SAND)
    gather = seismic.synthetic(log, depth, ANGLES, WAVELET, DT, method=method, top_twt=2 * 0.25 / 2500)
    twt = gather.twt.to_numpy()
    k = int(np.flatnonzero(np.isclose(twt, 0.08, rtol=0, atol=1e-12))[0])
    coefficient = {
        "zoeppritz": seismic.zoeppritz(*SHALE, *GAS_SAND, ANGLES).rpp.real,
        "aki_richards": seismic.aki_richards(*SHALE, *GAS_SAND, ANGLES),
        "shuey": seismic.shuey(*SHALE, *GAS_SAND, ANGLES, terms=2).coefficient,
        "ruger": seismic.ruger(*SHALE, 0.0, 0.0, *GAS_SAND, 0.0, 0.0, ANGLES),
    }[method]
    expected = np.zeros((twt.size, ANGLES.size))
    expected[k - HALF : k + HALF + 1] = WAVELET[:, None] * coefficient
    np.testing.assert_allclose(gather.to_numpy(), expected, rtol=0, atol=1e-16)
    assert gather.dims == ("twt", "angle") and gather.attrs["method"] == method
    np.testing.assert_array_equal(gather.angle, ANGLES)


def test_depth_to_two_way_time():
    """Each sample is its layer from the midpoints to its neighbours: the times of the grid run
    from the first depth's to the last's on multiples of dt, and the depth of each time follows
    the two velocities (2500 m/s down to the boundary at 100 m, 2300 m/s below)."""
    log, depth = two_layer_log(SHALE, GAS_SAND, top=0.0, step=0.5, n=401, interface=201)
    gather = seismic.synthetic(log, depth, 0.0, WAVELET, DT, top_twt=0.0101)
    bottom_twt = 0.0101 + 2 * 100.25 / 2500 + 2 * (200.0 - 100.25) / 2300
    twt = gather.twt.to_numpy()
    np.testing.assert_allclose(twt, DT * np.arange(6, int(bottom_twt / DT) + 1), rtol=1e-15)
    boundary_twt = 0.0101 + 2 * 100.25 / 2500
    expected_depth = np.where(twt < boundary_twt, (twt - 0.0101) * 2500 / 2, 100.25 + (twt - boundary_twt) * 2300 / 2)
    np.testing.assert_allclose(gather.depth, expected_depth, rtol=1e-13)
    assert gather.twt.attrs["units"] == "s" and gather.depth.attrs["units"] == "m"
    # The interface lands on the sample nearest to its time (0.0903 s: 0.090).
    assert float(gather.twt[np.argmin(gather.to_numpy()[:, 0])]) == pytest.approx(0.090, abs=1e-12)


def test_past_the_critical_angle_the_wavelet_turns_in_phase():
    """A complex coefficient R multiplies every positive frequency of the wavelet by R (time
    dependence exp(i omega t)): the trace is Re R w - Im R H[w], H the Hilbert transform, here
    from SciPy's analytic signal of the wavelet, on the wavelet's own samples.  The linear forms
    give NaN there, spoiling only the samples the wavelet reaches."""
    signal = pytest.importorskip("scipy.signal")
    log, depth = two_layer_log(SHALE, CARBONATE, n=800)
    angle = np.array([20.0, 45.0])
    labelled = seismic.synthetic(log, depth, angle, WAVELET, DT, top_twt=2 * 0.25 / 2500)
    gather = labelled.to_numpy()
    k = int(np.flatnonzero(np.isclose(labelled.twt, 0.08, rtol=0, atol=1e-12))[0])
    r = seismic.zoeppritz(*SHALE, *CARBONATE, angle).rpp
    assert r[0].imag == 0 and abs(r[1].imag) > 0.05
    padded = np.pad(WAVELET, 40 * WAVELET.size)
    hilbert = signal.hilbert(padded).imag[40 * WAVELET.size : 41 * WAVELET.size]
    expected = r.real * WAVELET[:, None] - r.imag * hilbert[:, None]
    np.testing.assert_allclose(gather[k - HALF : k + HALF + 1], expected, rtol=0, atol=1e-7)
    assert not np.any(gather[: k - HALF]) and not np.any(gather[k + HALF + 1 :])
    linear = seismic.synthetic(log, depth, angle, WAVELET, DT, method="aki-richards", top_twt=2 * 0.25 / 2500)
    spoiled = np.isnan(linear.to_numpy()[:, 1])
    np.testing.assert_array_equal(np.flatnonzero(spoiled), np.arange(k - HALF, k + HALF + 1))
    assert np.isfinite(linear.to_numpy()[:, 0]).all()


def test_the_ricker_wavelet():
    """Peak 1 at its middle sample, even, and the peak of its amplitude spectrum at its
    frequency."""
    w = seismic.ricker(25.0, 0.001)
    assert w.size == 121 and w[60] == 1.0
    np.testing.assert_array_equal(w, w[::-1])
    spectrum = np.abs(np.fft.rfft(w, 1 << 18))
    frequencies = np.fft.rfftfreq(1 << 18, 0.001)
    assert frequencies[np.argmax(spectrum)] == pytest.approx(25.0, abs=frequencies[1])
    assert seismic.ricker(25.0, 0.001, duration=0.05).size == 51
    for call, message in (
        (lambda: seismic.ricker(300.0, 0.002), r"not below the Nyquist frequency 250.0 Hz"),
        (lambda: seismic.ricker(0.0, 0.002), "frequency = 0.0 is not a positive number of Hz"),
        (lambda: seismic.ricker(30.0, -0.002), "dt = -0.002 is not a positive number of seconds"),
    ):
        with pytest.raises(ValueError, match=message):
            call()


def test_without_xarray_the_gather_is_an_array_and_its_times(monkeypatch):
    log, depth = two_layer_log(SHALE, GAS_SAND)
    labelled = seismic.synthetic(log, depth, ANGLES, WAVELET, DT)
    monkeypatch.setitem(sys.modules, "xarray", None)  # import xarray raises ImportError
    gather, twt = seismic.synthetic(log, depth, ANGLES, WAVELET, DT)
    np.testing.assert_array_equal(gather, labelled.to_numpy())
    np.testing.assert_array_equal(twt, labelled.twt.to_numpy())


BRINE = zelvix.Fluid(bulk_modulus=2.6 * GPa, density=1030.0, viscosity=1.0 * cP)
PERMEABILITY = 100 * mD  # of the rock


def test_a_gather_from_the_model_at_two_frequencies_and_through_a_backus_window():
    """The model's results go in as they are; a Backus window is the synthetic of the averaged
    log; at the sonic frequency the dispersing rock gives another gather than at the seismic."""
    rng = np.random.default_rng(2)
    depth = 1500.0 + 0.25 * np.arange(200)
    porosity = np.clip(0.2 + 0.08 * np.sign(np.sin(depth / 3.0)) + rng.normal(0, 0.01, 200), 0.05, 0.35)
    pores = zelvix.Pores(aspect_ratios=[0.6, 0.005], fractions=[0.98, 0.02])
    seismic_band, sonic = (
        zelvix.model(
            zelvix.minerals.quartz,
            BRINE,
            porosity,
            pores,
            permeability=PERMEABILITY,
            frequency=f,
            connected=1.0,
            aligned=0.3,
        )
        for f in (30.0, 1e4)
    )
    angle = [0.0, 20.0]
    g30 = seismic.synthetic(seismic_band, depth, angle, WAVELET, DT, method="ruger")
    g10k = seismic.synthetic(sonic, depth, angle, WAVELET, DT, method="ruger")
    assert np.abs(g30 - g10k.interp_like(g30)).max() > 1e-3
    averaged = seismic.synthetic(seismic_band, depth, angle, WAVELET, DT, backus=10.0)
    by_hand = seismic.synthetic(seismic.backus(seismic_band, depth, 10.0), depth, angle, WAVELET, DT)
    np.testing.assert_array_equal(averaged, by_hand)


@pytest.mark.parametrize(
    ("change", "error", "message"),
    [
        ({"wavelet": np.ones(4)}, ValueError, r"wavelet must be a 1-d array of odd length"),
        ({"dt": 0.0}, ValueError, "dt = 0.0 is not a positive number of seconds"),
        ({"angle": [[0.0, 10.0]]}, ValueError, "angle must be a number or a 1-d array"),
        ({"angle": [0.0, 95.0]}, ValueError, r"angle\[1\] = 95.0 is not in \[0, 90\)"),
        ({"method": "fatti"}, ValueError, "unknown method 'fatti'"),
        ({"backus": -5.0}, ValueError, "length = -5.0 is not a positive number of metres"),
        ({"depth": np.arange(3.0)}, ValueError, r"one value per depth of the log \(4\)"),
        ({"log": seismic.Medium([3e3, np.nan, 3e3, 3e3], 1500.0, 2300.0)}, ValueError, r"log.vp\[1\] = nan is not"),
        ({"log": seismic.Medium(np.full((4, 2), 3000.0), 1500.0, 2300.0)}, ValueError, "its fields must be 1-d"),
        ({"log": {"vp": 3000.0}}, TypeError, "must have the fields vp, vsv and density"),
    ],
    ids=["even wavelet", "dt", "2-d angle", "angle", "method", "window", "depth", "gap", "2-d log", "not a log"],
)  # fmt: skip
def test_bad_arguments(change, error, message):
    arguments = {
        "log": seismic.Medium([3000.0, 3000.0, 3100.0, 3200.0], 1500.0, 2300.0),
        "depth": np.arange(4.0),
        "angle": [0.0, 10.0],
        "wavelet": WAVELET,
        "dt": DT,
    } | change
    with pytest.raises(error, match=message):
        seismic.synthetic(**arguments)


def test_the_pictures():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    log, depth = two_layer_log(SHALE, GAS_SAND)
    gather = seismic.synthetic(log, depth, ANGLES, WAVELET, DT)
    ax = seismic.plot_gather(gather, gain=2.0)
    assert len(ax.lines) == ANGLES.size and ax.get_ylim()[0] > ax.get_ylim()[1]  # time runs down
    seismic.plot_gather(gather.to_numpy(), gather.twt, ANGLES, ax=ax)
    with pytest.raises(ValueError, match="give the times and angles"):
        seismic.plot_gather(gather.to_numpy())
    with pytest.raises(ValueError, match=r"is not \(times, angles\)"):
        seismic.plot_gather(gather.to_numpy(), gather.twt, ANGLES[:2])
    angle = np.arange(0.0, 41.0)
    s = seismic.shuey(*SHALE, np.array([GAS_SAND[0], 2800.0])[:, None], GAS_SAND[1], GAS_SAND[2], angle)
    axes = seismic.plot_avo(angle, s.coefficient, s.intercept[:, 0], s.gradient[:, 0], labels=["gas", "brine"])
    assert len(axes) == 2 and len(axes[0].lines) == 3  # two curves and the zero line
    assert len(seismic.plot_avo(angle, s.coefficient[0])) == 1
    with pytest.raises(ValueError, match="3 labels for 2 interfaces"):
        seismic.plot_avo(angle, s.coefficient, labels=["a", "b", "c"])
    plt.close("all")


def test_the_examples_of_the_docstrings_run():
    """Every example in the docstrings of zelvix.seismic gives what it shows."""
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    modules = [sys.modules[f"zelvix.seismic.{name}"] for name in ("_medium", "_reflection", "_interfaces", "_backus")]
    modules += [sys.modules[f"zelvix.seismic.{name}"] for name in ("_wavelet", "_synthetic", "_plot")]
    for module in modules:
        failed, tried = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
        assert tried and not failed, module.__name__
    plt.close("all")

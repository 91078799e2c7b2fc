"""Wavelets and their convolution with a reflectivity: the Ricker wavelet, and traces from real
or complex coefficients."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

from zelvix.seismic._checks import as_float, check_finite, positive_number

__all__ = ["check_wavelet", "convolve", "ricker"]


def ricker(frequency: float, dt: float, duration: float | None = None) -> npt.NDArray[np.float64]:
    """The Ricker wavelet of a peak frequency, sampled every dt, centred at its middle sample.

    w(t) = (1 - 2π²f²t²) exp(-π²f²t²), the zero-phase wavelet of the second derivative of a
    Gaussian, with its peak of 1 at t = 0 and the peak of its amplitude spectrum at f.

    Parameters
    ----------
    frequency : float
        Peak frequency f, Hz, > 0 and below the Nyquist frequency 1/(2 dt).
    dt : float
        Sample interval, s, > 0.
    duration : float, optional
        Length of the wavelet, s; by default 3/f, beyond which the wavelet is below 1e-8 of
        its peak.  Rounded up to an odd number of samples.

    Returns
    -------
    numpy.ndarray
        The wavelet (dimensionless), float64 of odd length 2k + 1, sample k at t = 0.

    Raises
    ------
    ValueError
        For a frequency, interval or duration that is not a positive number, or a frequency
        at or above the Nyquist frequency.

    Examples
    --------
    >>> from zelvix.seismic import ricker
    >>> w = ricker(30.0, 0.002)
    >>> w.size, float(w[w.size // 2])
    (51, 1.0)
    """
    f = positive_number(frequency, "frequency", "Hz")
    step = positive_number(dt, "dt", "seconds")
    if f >= 0.5 / step:
        raise ValueError(
            f"frequency = {f!r} Hz is not below the Nyquist frequency {0.5 / step!r} Hz of dt = {step!r} s"
        )
    length = 3.0 / f if duration is None else positive_number(duration, "duration", "seconds")
    half = int(np.ceil(0.5 * length / step - 1e-9))
    t = step * np.arange(-half, half + 1)
    x = (np.pi * f * t) ** 2
    return np.asarray((1.0 - 2.0 * x) * np.exp(-x))


def check_wavelet(wavelet: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """A wavelet array: one-dimensional, finite, of odd length (its middle sample at t = 0)."""
    w = check_finite(as_float(wavelet, "wavelet"), "wavelet")
    if w.ndim != 1 or w.size % 2 == 0:
        raise ValueError(
            f"wavelet must be a 1-d array of odd length, centred at its middle sample; got shape {w.shape}"
        )
    return w


def _quadrature(wavelet: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """The Hilbert transform of the wavelet, on its own samples: its spectrum times -i sgn(f),
    computed on eight times the wavelet's length of zero padding, so that the transform's tails
    do not wrap round onto the samples kept."""
    n = wavelet.size
    size = 1 << int(np.ceil(np.log2(8 * n)))
    spectrum = np.fft.fft(np.roll(np.pad(wavelet, (0, size - n)), -(n // 2)))
    spectrum *= -1j * np.sign(np.fft.fftfreq(size))
    return np.asarray(np.roll(np.fft.ifft(spectrum).real, n // 2)[:n])


def _convolve_real(series: npt.NDArray[np.float64], wavelet: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """Each column of series (first axis: time) convolved with the centred wavelet, on the
    series' own samples.  Direct sums, so that a NaN coefficient spoils only the samples the
    wavelet reaches from it."""
    half = wavelet.size // 2
    padded = np.pad(series, [(half, half)] + [(0, 0)] * (series.ndim - 1))
    windows = np.lib.stride_tricks.sliding_window_view(padded, wavelet.size, axis=0)
    return np.asarray(windows @ wavelet[::-1])


def convolve(series: npt.NDArray[Any], wavelet: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """The traces of a reflectivity series (first axis: time) and a centred wavelet.  A complex
    coefficient R rotates the wavelet's phase: for the time dependence exp(i omega t), every
    positive frequency of the wavelet is multiplied by R and every negative one by its
    conjugate, which gives the trace Re R * w - Im R * H[w], H the Hilbert transform."""
    if not np.iscomplexobj(series):
        return _convolve_real(series, wavelet)
    trace = _convolve_real(np.ascontiguousarray(series.real), wavelet)
    if np.any(series.imag != 0):
        trace = trace - _convolve_real(np.ascontiguousarray(series.imag), _quadrature(wavelet))
    return trace

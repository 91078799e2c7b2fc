"""What the seismic sees of a rock: reflection coefficients, Backus averages, synthetic gathers.

The P-P (and P-S) coefficients of an interface against the angle of incidence, exact
(:func:`zoeppritz`) or linearised (:func:`aki_richards`, :func:`shuey`, and :func:`ruger` for
VTI media); the coefficients straight from the results of :func:`zelvix.model`
(:func:`reflectivity`); a log averaged to the seismic scale (:func:`backus`, and the plain
window mean :func:`blocked`); synthetic angle gathers (:func:`synthetic`, with a
:func:`ricker` wavelet or any other); and their pictures (:func:`plot_gather`,
:func:`plot_avo`, which need matplotlib).

SI units throughout (m/s, kg/m³, metres, seconds), angles of incidence in degrees; every
coefficient function broadcasts its arguments by NumPy's rules.  The module needs NumPy alone;
the gather is an :class:`xarray.DataArray` when xarray is installed.
"""

from zelvix.seismic._backus import backus, blocked
from zelvix.seismic._interfaces import METHODS, reflectivity
from zelvix.seismic._medium import Medium
from zelvix.seismic._plot import plot_avo, plot_gather
from zelvix.seismic._reflection import Coefficients, ShueyTerms, aki_richards, ruger, shuey, zoeppritz
from zelvix.seismic._synthetic import synthetic
from zelvix.seismic._wavelet import ricker

__all__ = [
    "METHODS",
    "Coefficients",
    "Medium",
    "ShueyTerms",
    "aki_richards",
    "backus",
    "blocked",
    "plot_avo",
    "plot_gather",
    "reflectivity",
    "ricker",
    "ruger",
    "shuey",
    "synthetic",
    "zoeppritz",
]

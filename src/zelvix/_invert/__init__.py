"""The inversion: the pore space fitted to measured velocities, every sample on its own.

Each sample (each depth of a log) has a few unknowns, the shape and amount of its pores, and a
few measured velocities.  The fit is a bounded Levenberg-Marquardt iteration run on every sample
at once: one zelvix.model call per iteration gives the velocities and their exact derivatives
(forward-mode, from the engine) for all samples still iterating, and the small normal equations
of every sample are solved together by NumPy.  Nothing loops over samples in Python.

One idea to a module: the result records (_result), the unknowns and their bounds (_unknowns),
the measured velocities (_measured), the problem through the model (_problem), the iteration on
any residuals (_iteration), the covariance and flags (_summary) and the entry (_entry).
"""

from zelvix._invert._entry import invert
from zelvix._invert._result import FitFlag, Inversion
from zelvix._invert._summary import chi2_limit

__all__ = ["FitFlag", "Inversion", "chi2_limit", "invert"]

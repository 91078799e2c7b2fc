"""The ``zelvix`` command: :func:`zelvix.model` and :func:`zelvix.invert` over every row of a CSV,
Parquet or LAS file.

``zelvix run INPUT -o OUTPUT`` reads the rock properties of each row (each depth of a log),
computes velocities, density, Thomsen parameters and attenuation chunk by chunk, and writes
every input column followed by the results.  ``zelvix invert INPUT -o OUTPUT`` reads the same
properties less the unknowns, and the measured velocities with their uncertainties, fits the
unknowns of every row and writes every input column followed by the estimates, their standard
errors, the misfit, the convergence flag, the iterations and the fit flags.  ``zelvix synthetic
INPUT -o GATHER.nc`` makes the synthetic angle gather of a log (:func:`zelvix.seismic.synthetic`)
and writes it as NetCDF.

The files are read and written by :mod:`zelvix.io`, which needs the ``zelvix[files]`` extra.
This module imports nothing heavy: Ctrl-C is answered from the first instant of the command,
its imports included, with exit status 130 and one line.
"""

from __future__ import annotations

import sys

# The handler of Ctrl-C, from a module that imports no more than the C module under signal.
from zelvix.cli._interrupt import Interrupt

TYPE_CHECKING = False  # typing.TYPE_CHECKING without importing typing; type checkers read it as true
if TYPE_CHECKING:
    from collections.abc import Sequence

__all__ = ["main"]


def main(argv: Sequence[str] | None = None) -> int:
    """Run the ``zelvix`` command.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments after the program name; ``sys.argv[1:]`` by default.

    Returns
    -------
    int
        Exit status: 0 done, 1 bad input or a file that cannot be read or written (one line on
        stderr), 2 bad usage (argparse's message), 130 interrupted by Ctrl-C (one line, and
        neither OUTPUT nor a temporary file left).
    """
    interrupt = Interrupt()
    previous_hook = sys.unraisablehook

    def quiet_once_interrupted(unraisable: sys.UnraisableHookArgs) -> None:
        # Ctrl-C inside an import that a C extension makes on its own (Arrow looking for
        # pandas, say) cannot propagate: Python reports it as "Exception ignored in ...".  The
        # command's one line already says what happened.
        if not (interrupt.hit or isinstance(unraisable.exc_value, KeyboardInterrupt)):
            previous_hook(unraisable)

    sys.unraisablehook = quiet_once_interrupted
    try:
        try:
            # Everything heavy (NumPy, the engine, Arrow, lasio) is imported from here on.
            from zelvix.cli._run import command

            return command(argv, interrupt)
        except BaseException as error:
            if not (interrupt.hit or isinstance(error, KeyboardInterrupt)):
                raise
        print("zelvix: interrupted", file=sys.stderr)
        return 130
    finally:
        interrupt.restore()
        sys.unraisablehook = previous_hook

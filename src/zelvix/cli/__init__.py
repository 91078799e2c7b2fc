"""The ``zelvix`` command: :func:`zelvix.model` and :func:`zelvix.invert` over every row of a CSV,
Parquet or LAS file.

``zelvix run INPUT -o OUTPUT`` reads the rock properties of each row (each depth of a log),
computes velocities, density, Thomsen parameters and attenuation chunk by chunk, and writes
every input column followed by the results.  ``zelvix invert INPUT -o OUTPUT`` reads the same
properties less the unknowns, and the measured velocities with their uncertainties, fits the
unknowns of every row and writes every input column followed by the estimates, their standard
errors, the misfit, the convergence flag, the iterations and the fit flags.

The files are read and written by :mod:`zelvix.io`, which needs the ``zelvix[files]`` extra.
This module imports nothing heavy: Ctrl-C is answered from the first instant of the command,
its imports included, with exit status 130 and one line.
"""

from __future__ import annotations

# The C module under signal: signal itself imports enum, which would keep Python's own handler
# (a KeyboardInterrupt with a traceback) in place that much longer.
import _signal  # type: ignore[import-not-found]
import sys

TYPE_CHECKING = False  # typing.TYPE_CHECKING without importing typing; type checkers read it as true
if TYPE_CHECKING:
    from collections.abc import Sequence
    from types import FrameType

__all__ = ["main"]

#: Rows per model call unless --chunk-size says otherwise: a few MiB of arrays per chunk.
DEFAULT_CHUNK_ROWS = 65536


class Interrupt:
    """Ctrl-C for the length of a command: the first one raises KeyboardInterrupt and is
    remembered (a library may swallow the exception; :meth:`check` raises it again), the next
    ones are ignored so that the clean-up they interrupt can finish."""

    def __init__(self) -> None:
        self.hit = False
        self._holding = False
        self._previous: object = None
        try:  # noqa: SIM105 (contextlib would be one more import before the handler is in place)
            self._previous = _signal.signal(_signal.SIGINT, self._handle)
        except ValueError:  # not the main thread: signals are not ours to handle
            pass

    def _handle(self, signum: int, frame: FrameType | None) -> None:
        if not self.hit:
            self.hit = True
            if not self._holding:
                raise KeyboardInterrupt

    def hold(self) -> None:
        """Ctrl-C from here on is only remembered, until :meth:`release`: for steps that must not
        stop half-way (a temporary file made but not yet known to the code that removes it)."""
        self._holding = True

    def release(self) -> None:
        """Answer a Ctrl-C that came while held: raise KeyboardInterrupt now."""
        self._holding = False
        self.check()

    def check(self) -> None:
        """Raise KeyboardInterrupt if Ctrl-C came and was swallowed on the way."""
        if self.hit:
            raise KeyboardInterrupt

    def settle(self) -> None:
        """The point of no return (OUTPUT is about to replace the old one): from here on Ctrl-C
        is ignored and the command finishes."""
        self.check()
        if self._previous is not None:
            _signal.signal(_signal.SIGINT, _signal.SIG_IGN)

    def restore(self) -> None:
        """Put back the handler found at the start."""
        if self._previous is not None:
            _signal.signal(_signal.SIGINT, self._previous)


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

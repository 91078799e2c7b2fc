"""Ctrl-C for the length of a ``zelvix`` command: the first one stops it, the next ones wait for
the clean-up.  A leaf of the command line, imported before anything else of it: the handler must
be in place from the command's first instant."""

from __future__ import annotations

# The C module under signal: signal itself imports enum, which would keep Python's own handler
# (a KeyboardInterrupt with a traceback) in place that much longer.
import _signal  # type: ignore[import-not-found]

TYPE_CHECKING = False  # typing.TYPE_CHECKING without importing typing; type checkers read it as true
if TYPE_CHECKING:
    from types import FrameType

__all__ = ["Interrupt"]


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

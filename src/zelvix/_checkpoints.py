"""Named moments of a run, where a test acts at a known instant: a Ctrl-C raised between two
chunks of the command's reading, inside a sink's write, just before or after the engine call.

Each moment is one call, ``checkpoint("chunk")``, at its place in the code.  A test puts a
callable in :data:`ACTIONS` under the name; in a normal run the dictionary is empty and a
checkpoint costs one test of it.  The engine's own checks for Ctrl-C, between its chunks, have
their hook in the compiled engine (``zelvix._engine._set_interrupt_check_hook``).
"""

from __future__ import annotations

TYPE_CHECKING = False  # typing.TYPE_CHECKING without importing typing; type checkers read it as true
if TYPE_CHECKING:
    from collections.abc import Callable

#: The action of each named moment a test has set; empty outside tests.
ACTIONS: dict[str, Callable[[], object]] = {}


def checkpoint(name: str) -> None:
    """Run the action set for the moment `name`, if any."""
    if ACTIONS:
        action = ACTIONS.get(name)
        if action is not None:
            action()

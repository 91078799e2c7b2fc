"""Named moments of a run of the zelvix command, where a test acts at a known instant: a Ctrl-C
raised between two chunks of its reading, inside a sink's write, just before or just after it
calls zelvix.model or zelvix.invert.

Each moment is one call, ``checkpoint("chunk")``, at its place in the code.  A test puts a
callable in :data:`ACTIONS` under the name; in a normal run the dictionary is empty and a
checkpoint costs one test of it.  The engine's own checks for Ctrl-C, between its chunks, have
their hook in the compiled engine (``zelvix._engine._set_interrupt_check_hook``).
"""

from __future__ import annotations

from collections.abc import Callable

#: The action of each named moment a test has set; empty outside tests.
ACTIONS: dict[str, Callable[[], object]] = {}


def checkpoint(name: str) -> None:
    """Run the action set for the moment `name`, if any."""
    if ACTIONS:
        action = ACTIONS.get(name)
        if action is not None:
            action()

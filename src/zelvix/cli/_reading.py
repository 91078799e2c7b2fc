"""What every command needs around the reading of a log: the optional packages of its formats,
and Arrow kept from Ctrl-C and from holding on to the memory of the chunks read."""

from __future__ import annotations

import sys
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path

from zelvix.io.stream import require, streaming_memory


def require_formats(*paths: Path) -> None:
    """Import what reading and writing the files of `paths` needs, or say how to install it."""
    kinds = {path.suffix.lower() for path in paths}
    for module in ("pyarrow", "pyarrow.csv", "pyarrow.compute"):
        require(module)
    if ".parquet" in kinds:
        require("pyarrow.parquet")
    if ".las" in kinds:
        require("lasio")


@contextmanager
def arrow_reading() -> Iterator[None]:
    """For the length of a command's reading and writing: Arrow's own Ctrl-C handler off, and the
    chunks allocated from a pool that gives its memory back (see streaming_memory).

    Arrow's CSV reader puts its own Ctrl-C handler in place while it parses, and that handler
    loses a signal now and then (one landing as a parse ends): the command would run on to the
    end.  The command's own handler answers every Ctrl-C, so Arrow's stays off while it runs."""
    pyarrow = sys.modules["pyarrow"]
    pyarrow.enable_signal_handlers(False)
    try:
        with streaming_memory():  # a peak that does not grow with the rows
            yield
    finally:
        pyarrow.enable_signal_handlers(True)  # Arrow's default

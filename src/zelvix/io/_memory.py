"""The memory Arrow takes while a file streams through."""

from __future__ import annotations

import contextlib
import os
from collections.abc import Iterator


@contextlib.contextmanager
def streaming_memory() -> Iterator[None]:
    """Arrow's jemalloc pool for as long as the block is run, then the pool it replaced.

    A stream of blocks allocates and frees buffers of ever different sizes.  mimalloc, which
    pyarrow takes by default on Linux, keeps freed memory for reuse and ends a run of 10^7
    CSV rows at about twice the peak of one of 10^6 rows' first seconds; jemalloc returns it
    (about 160 MiB either way).  A pool chosen with ARROW_DEFAULT_MEMORY_POOL, or a pyarrow
    built without jemalloc, is left as it is.
    """
    import pyarrow as pa

    previous = pa.default_memory_pool()
    chosen = None
    if not os.environ.get("ARROW_DEFAULT_MEMORY_POOL"):
        with contextlib.suppress(NotImplementedError):
            chosen = pa.jemalloc_memory_pool()
    if chosen is not None:
        pa.set_memory_pool(chosen)
    try:
        yield
    finally:
        if chosen is not None:
            pa.set_memory_pool(previous)

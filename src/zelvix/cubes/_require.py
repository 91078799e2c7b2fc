"""What reading and writing cubes needs: the packages of the volumes extra."""

from __future__ import annotations

from typing import Any

from zelvix.io.stream import require


def require_volumes(module: str) -> Any:
    """Import a package of the volumes extra, or say how to install it."""
    return require(module, "volumes", "cubes")

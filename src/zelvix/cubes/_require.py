"""What reading and writing cubes needs: the packages of the volumes extra."""

from __future__ import annotations

import importlib
from typing import Any

from zelvix.io.stream import LogError


def require_volumes(module: str) -> Any:
    """Import a package of the volumes extra, or say how to install it."""
    try:
        return importlib.import_module(module)
    except ImportError:
        package = module.partition(".")[0]
        raise LogError(f"zelvix needs {package} to read and write cubes: pip install 'zelvix[volumes]'") from None

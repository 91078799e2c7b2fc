"""The error of the log readers and writers, and the checks every format makes before it reads."""

from __future__ import annotations

import re
from collections.abc import Callable, Iterable, Iterator
from pathlib import Path
from typing import Any, TypeVar

T = TypeVar("T")

# Line ends and tabs become blanks; other control characters (a raw byte of a corrupt file, an
# escape sequence in a curve name) are shown as \xNN, so that a message is one line of text.
_BLANKS = re.compile(r"[\t\n\r\v\f\u0085\u2028\u2029]+")
_CONTROLS = re.compile(r"[\x00-\x1f\x7f-\x9f]")


def one_line(text: str) -> str:
    """`text` on one line, without control characters."""
    text = _BLANKS.sub(" ", text)
    return _CONTROLS.sub(lambda match: f"\\x{ord(match.group()):02x}", text)


class LogError(ValueError):
    """A log file that cannot be read or written, with one line naming the file and the place.

    Parameters
    ----------
    message : str
        What went wrong, naming the file and the place; line ends and control characters are
        folded so that it prints as one line.
    """

    def __init__(self, message: str) -> None:
        super().__init__(one_line(str(message)))


class LogWarning(UserWarning):
    """Something in a log file that was read but may not be what its writer meant (a file that
    ends before its header's STOP depth)."""


def open_check(path: Path, action: Callable[[], T]) -> T:
    """action(), with an error of the operating system as a LogError naming the file."""
    try:
        return action()
    except OSError as error:
        raise LogError(f"{path}: {error.strerror or error}") from None


def read_check(path: Path, items: Iterable[T]) -> Iterator[T]:
    """The items of a reader's iterator, with an error of the operating system while it reads
    the file as a LogError naming the file."""
    try:
        yield from items
    except OSError as error:
        raise LogError(f"{path}: {error.strerror or error}") from None


def require(module: str, extra: str = "files", what: str = "files") -> Any:
    """Import an optional package of an extra (by default the files extra), or say how to
    install it."""
    import importlib

    try:
        return importlib.import_module(module)
    except ImportError:
        package = module.partition(".")[0]
        raise LogError(f"zelvix needs {package} to read and write {what}: pip install 'zelvix[{extra}]'") from None

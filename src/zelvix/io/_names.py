"""Column names: a file's names made unique as lasio makes them (``SFLU:1``, ``SFLU:2``), and
back to the mnemonics a LAS file writes."""

from __future__ import annotations

import re
from collections import Counter
from pathlib import Path

from zelvix.io._errors import LogError

# A name a duplicate was given: the name as the file has it, then ":" and its place among them.
NUMBERED = re.compile(r"(.*):([1-9]\d*)")


def unique(names: list[str]) -> list[str]:
    """`names` with every name that occurs more than once numbered in order, ``NAME:1``,
    ``NAME:2``, ..., and the others as they are (lasio's rule for LAS curves)."""
    counts = Counter(names)
    if all(count == 1 for count in counts.values()):
        return list(names)
    taken = set(names)
    number: Counter[str] = Counter()
    made = []
    for name in names:
        if counts[name] == 1:
            made.append(name)
            continue
        number[name] += 1
        while f"{name}:{number[name]}" in taken:  # the file has a column named so already
            number[name] += 1
        taken.add(f"{name}:{number[name]}")
        made.append(f"{name}:{number[name]}")
    return made


def mnemonics(names: list[str]) -> list[str]:
    """The names as a LAS file writes them: the duplicates ``NAME:1`` ... ``NAME:k`` of a
    frame or an input (every number from 1 to k there, ``NAME`` itself not) as ``NAME`` each."""
    groups: dict[str, list[int]] = {}
    for name in names:
        match = NUMBERED.fullmatch(name)
        if match:
            groups.setdefault(match.group(1), []).append(int(match.group(2)))
    present = set(names)
    whole = {
        base
        for base, numbers in groups.items()
        if len(numbers) > 1 and sorted(numbers) == list(range(1, len(numbers) + 1)) and base not in present
    }
    written = []
    for name in names:
        match = NUMBERED.fullmatch(name)
        written.append(match.group(1) if match and match.group(1) in whole else name)
    return written


def check_mnemonics(names: list[str], path: Path, what: str) -> None:
    """Refuse a name that cannot be a LAS mnemonic."""
    bad = [name for name in names if not name or re.search(r"[\s.:]", name)]
    if bad:
        raise LogError(f"{path}: {what} {bad[0]!r} cannot be a LAS mnemonic (it has a blank, '.' or ':')")

"""What the ``zelvix`` command says on stderr about a file: the model's warnings summed over its
chunks, the rows given empty results, and the fit flags.

A warning is read by its attributes (kind, subject, count, first and its template, see
:class:`zelvix.ZelvixWarning`), never by its text: one line per kind and subject, with the total
count and the place in the file of the first sample concerned."""

from __future__ import annotations

from collections.abc import Callable, Iterator
from typing import Any

import numpy as np

import zelvix
from zelvix.io.stream import Source, first

__all__ = ["EmptyLog", "FitCount", "WarningLog"]


class WarningLog:
    """The model's warnings over all chunks: one line per kind and subject, with the total count
    and the place in the file of the first sample concerned."""

    def __init__(self) -> None:
        # (kind, subject) -> [samples, place of the first, template]; a warning without a
        # template (not the package's) by its text, once.
        self._kinds: dict[tuple[Any, ...], list[Any]] = {}

    def add(self, warning: Warning | str, where: Callable[[int], str], rows: int | None = None) -> None:
        """Count a warning of one chunk.

        Parameters
        ----------
        warning : Warning or str
            The warning; a ZelvixWarning counts its samples and gives the first as an index in
            the chunk.
        where : callable
            The place in the file of a sample of the chunk.
        rows : int, optional
            The chunk's row count when the model gave one result for all of them (every
            input constant): the warning then concerns every row.
        """
        template: str | None = getattr(warning, "template", None)
        counted: int | None = getattr(warning, "count", None)
        first_index: tuple[int, ...] | None = getattr(warning, "first", None)
        if template is None:
            key: tuple[Any, ...] = (None, str(warning))
            template = str(warning).replace("{", "{{").replace("}", "}}")
        else:
            key = (getattr(warning, "kind", None), getattr(warning, "subject", None))
        count = rows if rows is not None else counted if counted is not None else 1
        place = where(0) if rows is not None else where(first_index[0]) if first_index else None
        if key in self._kinds:
            self._kinds[key][0] += count
        else:
            self._kinds[key] = [count, place, template]

    def merge(self, other: WarningLog) -> None:
        """Count the warnings of another part of the same input (a later block of a cube)."""
        for key, (count, place, template) in other._kinds.items():
            if key in self._kinds:
                self._kinds[key][0] += count
            else:
                self._kinds[key] = [count, place, template]

    def lines(self) -> Iterator[str]:
        """One line per kind of warning."""
        for count, place, template in self._kinds.values():
            text = template.format(count=count, first=f", first at {place}" if place else "")
            yield " ".join(text.split("\n"))


class EmptyLog:
    """Rows given empty results, counted per reason (an input missing or out of range) with the
    first place in the file."""

    def __init__(self, source: Source, item: str = "row") -> None:
        self._source = source
        self._item = item  # what is counted: the rows of a log, the cells of a cube
        self._reasons: dict[str, list[Any]] = {}  # reason -> [rows, first place, detail]

    def add(self, reason: str, offset: int, rows: np.ndarray, detail: str = "") -> None:
        """Count the rows of a chunk (a boolean mask) starting at row `offset` of the file."""
        count = int(np.count_nonzero(rows))
        if not count:
            return
        if reason in self._reasons:
            self._reasons[reason][0] += count
        else:
            # The place now, while the chunk is at hand (a LAS file keeps the depths of its
            # current block only).
            self._reasons[reason] = [count, self._source.place(offset + first(rows)), detail]

    def __getstate__(self) -> dict[str, Any]:
        # A log sent back from a Dask worker carries its counts and places, not its source.
        return {**self.__dict__, "_source": None}

    def merge(self, other: EmptyLog) -> None:
        """Count the rows of another part of the same input (a later block of a cube)."""
        for reason, (count, place, detail) in other._reasons.items():
            if reason in self._reasons:
                self._reasons[reason][0] += count
            else:
                self._reasons[reason] = [count, place, detail]

    def lines(self) -> Iterator[str]:
        for reason, (count, place, detail) in self._reasons.items():
            rows = f"1 {self._item}" if count == 1 else f"{count} {self._item}s"
            yield f"{rows} had {reason} (first at {place}{detail}): their results are empty"


class FitCount:
    """The fit flags counted over the file."""

    def __init__(self) -> None:
        self.fits = 0
        self.good = 0
        self.flags = dict.fromkeys(zelvix.FitFlag, 0)
        self.suspect = 0  # at a bound or a poor fit

    def add(self, flags: np.ndarray) -> None:
        self.fits += len(flags)
        self.good += int(np.count_nonzero(flags == 0))
        for flag in self.flags:
            self.flags[flag] += int(np.count_nonzero(flags & flag.value))
        suspect = zelvix.FitFlag.AT_BOUND | zelvix.FitFlag.POOR_FIT
        self.suspect += int(np.count_nonzero(flags & suspect.value))

    def lines(self) -> Iterator[str]:
        counts = ", ".join(f"{count} {flag.name}" for flag, count in self.flags.items())
        yield f"fits of {self.fits} rows: {self.good} good, {counts}"
        if self.suspect * 2 > self.fits:
            yield (
                f"hint: {self.suspect} of the {self.fits} fits are held by a bound or fit poorly: are the measured "
                "velocities in the unit their column says (a slowness read as m/s?), the errors too small, or the "
                "bounds too narrow?"
            )

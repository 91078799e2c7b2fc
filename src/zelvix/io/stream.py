"""The chunked readers and writers under :func:`zelvix.io.read_log` and :func:`zelvix.io.write_log`,
for the ``zelvix`` command: a :class:`Source` gives a file's columns as Arrow record batches, a
:class:`Sink` writes chunks under a temporary name and puts the file in place when complete.

Not a stable interface: what the command needs, in one place, so that it reads no private
module of :mod:`zelvix.io`.
"""

from zelvix.io._errors import LogError, LogWarning, require
from zelvix.io._formats import FORMATS, check_format, open_sink, open_source
from zelvix.io._memory import streaming_memory
from zelvix.io._names import check_mnemonics, mnemonics
from zelvix.io._numbers import COMMON_NULLS, Cells, first, parse_nulls
from zelvix.io._sink import Layout, Sink, put_in_place, temporary
from zelvix.io._source import LAS_NULL, Source
from zelvix.io._units import KINDS, Unit, lookup, split_quantity

__all__ = [
    "COMMON_NULLS",
    "FORMATS",
    "KINDS",
    "LAS_NULL",
    "Cells",
    "Layout",
    "LogError",
    "LogWarning",
    "Sink",
    "Source",
    "Unit",
    "check_format",
    "check_mnemonics",
    "first",
    "lookup",
    "mnemonics",
    "open_sink",
    "open_source",
    "parse_nulls",
    "put_in_place",
    "require",
    "split_quantity",
    "streaming_memory",
    "temporary",
]

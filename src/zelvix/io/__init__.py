"""Well logs and tables in and out: CSV, Parquet and LAS files as pandas DataFrames in SI units.

:func:`read_log` reads a file whole, converting each curve from the unit the file gives it into
SI; :func:`write_log` writes a frame back, in SI or in units of your choosing.  Units are read
through one table of the spellings logs use (``US/F``, ``G/C3``, ``V/V``, ``PU``, ``LPU``,
``DEGF``, ...), matched without regard to case; a spelling the table does not hold is kept as
it is and not converted.

The ``zelvix`` command streams files through the same readers and writers chunk by chunk
(:mod:`zelvix.io.stream`).  Needs the ``files`` extra (pyarrow, lasio, pandas and tqdm; see
the extras table of the installation page).
"""

from zelvix.io._errors import LogError, LogWarning
from zelvix.io._frame import read_log, write_log

__all__ = ["LogError", "LogWarning", "read_log", "write_log"]

"""Whole logs as pandas DataFrames in SI, on the chunked readers and writers."""

from __future__ import annotations

import warnings
from collections.abc import Iterable
from pathlib import Path
from typing import TYPE_CHECKING, Any

import numpy as np

from zelvix.io._errors import LogError, LogWarning, require
from zelvix.io._formats import check_format, open_sink, open_source
from zelvix.io._names import check_mnemonics, mnemonics
from zelvix.io._numbers import parse_nulls
from zelvix.io._sink import Layout
from zelvix.io._source import LAS_NULL
from zelvix.io._units import lookup

if TYPE_CHECKING:
    import pandas as pd

# Rows per batch when a whole file is read or written.
FRAME_ROWS = 1 << 16


def read_log(
    path: str | Path,
    *,
    delimiter: str | None = None,
    units_row: bool | None = None,
    units: dict[str, str] | None = None,
    nulls: Iterable[float | str] | None = None,
) -> pd.DataFrame:
    """Read a CSV, Parquet or LAS log into a DataFrame in SI units.

    The format is chosen by the extension (.csv, .parquet, .las; LAS 2.0 wrapped or not, LAS
    1.2, and the log data set of LAS 3.0).  Every column that holds numbers is float64,
    converted from the unit the file gives it into SI (a slowness in us/ft to s/m, a density
    in g/cm3 to kg/m3, a porosity in % to a fraction); missing values (LAS NULL, empty cells,
    Parquet nulls, the values of `nulls`) are NaN.  A column that holds text (a time of day, a
    zone name, a value such as ``ERR``) is read as text, as it is.  For LAS the index curve is a
    column under its own mnemonic.  A name the file gives several columns is numbered, as lasio
    numbers LAS curves: ``SFLU:1``, ``SFLU:2``.

    Parameters
    ----------
    path : str or Path
        The file.
    delimiter : str, optional
        A CSV file's separator; by default the one of ``,`` ``;`` tab ``|`` its header line has
        most of.
    units_row : bool, optional
        Whether a CSV file's line after the header holds the units; by default it does when
        that line has no number and names a unit of the table, or sits over numbers.
    units : dict of str to str, optional
        Column -> the unit its values are in, in place of the file's (for example
        ``{"TEMP": "degF"}`` where a file writes ``TEMP.F``); a unit of the table.
    nulls : iterable of float or str, optional
        Values that stand for no value besides the file's own (LAS NULL, empty cells, Parquet
        nulls), in every column but a LAS file's index: numbers (``-9999`` is also
        ``-9999.0``) or spellings (``"ERR"``).  A CSV file declares none of its own.

    Returns
    -------
    pandas.DataFrame
        The columns in file order.  ``frame.attrs["units"]`` maps each column to its unit now:
        the SI unit ("" for a fraction or another dimensionless number), the file's own for
        units left as they are (GAPI, OHMM, IN, ...), None when the file gives no unit or one
        not known (the values are then as in the file).  ``frame.attrs["file_units"]`` maps
        each column to its unit as the file wrote it ("" for none).  A LAS file's header
        sections, curve descriptions and NULL value are in ``frame.attrs["las"]``, for
        :func:`write_log`.

    Raises
    ------
    zelvix.io.LogError
        The file cannot be read: one line naming the file and, where there is one, the line
        and the column.

    Warns
    -----
    zelvix.io.LogWarning
        A LAS file whose last depth is not its header's STOP: it may be cut short.

    Examples
    --------
    >>> frame = zelvix.io.read_log("well.las")  # doctest: +SKIP
    >>> frame["DT"] * 1e6 * 0.3048  # the slowness back in us/ft  # doctest: +SKIP
    """
    path = Path(path)
    require("pyarrow")
    pd = require("pandas")
    source = open_source(
        path, delimiter=delimiter, units_row=units_row, nulls=parse_nulls(nulls), units=dict(units or {})
    )
    try:
        batches = list(source.batches(FRAME_ROWS))
    finally:
        source.close()
    for note in source.notes:
        warnings.warn(note, LogWarning, stacklevel=2)
    import pyarrow as pa

    data: dict[str, Any] = {}
    frame_units: dict[str, str | None] = {}
    file_units: dict[str, str] = {}
    cells = source.cells
    for index, name in enumerate(source.names):
        chunks = [batch.column(index) for batch in batches]
        if len({chunk.type for chunk in chunks}) > 1:  # text in some blocks of a LAS file only
            chunks = [chunk.cast(pa.string()) for chunk in chunks]
        array = pa.concat_arrays(chunks) if chunks else pa.array([], pa.float64())
        numbers, _, error = cells.floats(array)
        text = source.units[index]
        file_units[name] = text
        if error is not None:
            data[name] = cells.text(array).to_pandas()  # text: kept as it is
            frame_units[name] = None
            continue
        unit = lookup(text) if text else None
        data[name] = unit.to_si(numbers) if unit is not None else numbers
        frame_units[name] = unit.si if unit is not None else "" if index in source.dimensionless else None
    frame = pd.DataFrame(data, columns=source.names)
    frame.attrs["units"] = frame_units
    frame.attrs["file_units"] = file_units
    if source.header is not None:
        frame.attrs["las"] = {
            **source.header,
            "descriptions": dict(zip(source.names, source.descriptions, strict=True)),
            "null": source.null,
        }
    return frame


def write_log(
    frame: pd.DataFrame,
    path: str | Path,
    *,
    units: dict[str, str] | None = None,
    units_row: bool | None = None,
    delimiter: str = ",",
) -> None:
    """Write a DataFrame as a CSV, Parquet or LAS log.

    The format is chosen by the extension (.csv, .parquet, .las).  The file is written beside
    `path` under a temporary name and renamed when complete.  Each column's unit is taken from
    ``frame.attrs["units"]`` (as :func:`read_log` leaves it: SI), or from `units`, which
    converts the column from SI into the unit asked for; a dimensionless column (unit "", a
    fraction) is written ``V/V`` in LAS and CSV.  LAS output is LAS 2.0 with every curve's
    unit, NULL -999.25, the first column as the index curve, text curves as they are, the
    duplicates ``NAME:1``, ``NAME:2`` of a name as ``NAME`` each, and the header sections of
    ``frame.attrs["las"]`` when the frame has them; Parquet keeps each unit in its field's
    metadata; CSV writes the units in a line under the header.  A missing value is NULL in
    LAS, an empty cell in CSV and null in Parquet.  What this writes :func:`read_log` reads
    back to the same frame, a frame of no rows included.  A frame whose index is not the
    default one writes it as its first column.

    Parameters
    ----------
    frame : pandas.DataFrame
        The log.
    path : str or Path
        The file.
    units : dict of str to str, optional
        Column -> the unit to write it in, converted from the SI unit of
        ``frame.attrs["units"]`` (for example ``{"DT": "us/ft", "RHOB": "g/cm3"}``).
    units_row : bool, optional
        Whether a CSV file gets a line of units under the header; by default when a column has
        a unit (False for none).
    delimiter : str, default ","
        A CSV file's separator.

    Raises
    ------
    zelvix.io.LogError
        The frame cannot be written in that format (a LAS curve whose name is no mnemonic, a
        unit that does not fit its column), or the file cannot be written.

    Examples
    --------
    >>> frame = zelvix.io.read_log("well.las")  # doctest: +SKIP
    >>> zelvix.io.write_log(frame, "well.parquet")  # doctest: +SKIP
    """
    path = Path(path)
    kind = check_format(path)
    pa = require("pyarrow")
    require("pandas")
    if kind == ".las":
        require("lasio")
    if not _default_index(frame):
        frame = frame.reset_index()
    names = [str(name) for name in frame.columns]
    las = dict(frame.attrs.get("las") or {})
    descriptions = dict(las.get("descriptions") or {})
    arrays, written = _columns(frame, names, dict(units or {}), path, pa)
    if kind != ".parquet":
        # A fraction says so: an empty unit would read back as no unit at all.
        written = ["V/V" if unit == "" else unit for unit in written]
    if kind == ".las":
        check_mnemonics(mnemonics(names), path, "curve")
    layout = Layout(
        names=names,
        units=written,
        descriptions=[str(descriptions.get(name, "")) for name in names],
        header={key: las[key] for key in ("well", "parameter", "other") if key in las} or None,
        null=LAS_NULL,
        delimiter=delimiter,
        units_row=any(unit is not None for unit in written) if units_row is None else units_row,
    )
    sink = open_sink(path, layout)
    try:
        rows = len(frame)
        for start in range(0, max(rows, 1), FRAME_ROWS):
            chunk = [array.slice(start, FRAME_ROWS) for array in arrays]
            prepared, error = sink.prepare(chunk, {})
            if error:
                row, index, problem = error
                raise LogError(f"{path}: row {start + row} (counting from 0), column {names[index]}: {problem}")
            sink.write(prepared, [])
        sink.commit()
    except BaseException:
        sink.discard()
        raise


def _columns(
    frame: pd.DataFrame, names: list[str], asked: dict[str, str], path: Path, pa: Any
) -> tuple[list[Any], list[str | None]]:
    """The frame's columns as Arrow arrays, in the units asked for, and the unit of each."""
    known = dict(frame.attrs.get("units") or {})
    given = dict(frame.attrs.get("file_units") or {})
    unknown = [name for name in asked if name not in names]
    if unknown:
        raise LogError(f"{path}: units for {unknown[0]!r}, which the frame has no column of")
    arrays: list[Any] = []
    written: list[str | None] = []
    for position, name in enumerate(names):
        series = frame.iloc[:, position]
        si = known.get(name)
        unit_text = si if si is not None else given.get(name) or None
        if series.dtype.kind in "fiub":
            values = np.asarray(series, dtype=np.float64 if series.dtype.kind == "f" else None)
            if name in asked:
                values, unit_text = _convert(values, si, asked[name], name, path)
            arrays.append(pa.array(values, from_pandas=True))
        else:
            if name in asked:
                raise LogError(f"{path}: column {name} holds text: no unit to convert it to")
            arrays.append(pa.array(series.astype(object), from_pandas=True))
        written.append(unit_text)
    return arrays, written


def _default_index(frame: pd.DataFrame) -> bool:
    import pandas as pd

    index = frame.index
    return isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1 and index.name is None


def _convert(values: np.ndarray, si: str | None, text: str, name: str, path: Path) -> tuple[np.ndarray, str]:
    """values, in SI unit `si`, in the unit spelled `text`."""
    unit = lookup(text)
    if unit is None:
        raise LogError(f"{path}: column {name}: {text!r} is not a unit zelvix knows")
    if si is None:
        raise LogError(f"{path}: column {name} has no known unit to convert from")
    if unit.convert and unit.si == si:
        return np.asarray(unit.from_si(values), dtype=np.float64), text
    if (unit.kind == "slowness" and si == "m/s") or (unit.kind == "velocity" and si == "s/m"):
        # A velocity as a slowness or back: the reciprocal.
        with np.errstate(divide="ignore"):
            return np.asarray(1.0 / (values * unit.factor), dtype=np.float64), text
    raise LogError(f"{path}: column {name} is in {si or 'no unit'}, which {text} ({unit.describe()}) cannot express")

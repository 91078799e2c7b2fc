"""CSV and Parquet logs as tools write them (duplicate columns, UTF-16, decimal commas, nulls of
their own, units the table does not know, corrupt files), and what write_log writes read back
to the same frame in every format."""

import re

import numpy as np
import pytest

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")
pd = pytest.importorskip("pandas")
pytest.importorskip("lasio")

from zelvix.io import LogError, read_log, write_log  # noqa: E402 (after the skips)

FORMATS = ["csv", "parquet", "las"]


def cells(series):
    """A column's values, None where missing (text columns hold None or NaN)."""
    return [None if value is None or (isinstance(value, float) and np.isnan(value)) else value for value in series]


def assert_same_frame(back, frame):
    assert list(back.columns) == list(frame.columns)
    assert back.attrs["units"] == frame.attrs["units"]
    for name in frame.columns:
        if frame[name].dtype.kind == "f":
            np.testing.assert_array_equal(back[name].to_numpy(), frame[name].to_numpy(), err_msg=name)
        else:
            assert cells(back[name]) == cells(frame[name]), name


def test_duplicate_columns_are_numbered_in_csv_and_parquet(tmp_path):
    given = tmp_path / "log.csv"
    given.write_text("depth,GR,GR,RHOB\nm,GAPI,GAPI,g/cc\n1500,80,81,2.45\n")
    frame = read_log(given)
    assert list(frame.columns) == ["depth", "GR:1", "GR:2", "RHOB"]
    assert (frame["GR:1"][0], frame["GR:2"][0]) == (80.0, 81.0)
    table = pa.Table.from_arrays([pa.array([1.0]), pa.array([2.0]), pa.array([3.0])], names=["a", "b", "a"])
    pq.write_table(table, tmp_path / "log.parquet")
    frame = read_log(tmp_path / "log.parquet")
    assert list(frame.columns) == ["a:1", "b", "a:2"] and list(frame.iloc[0]) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize(
    ("data", "options"),
    [
        # Excel's "Unicode text": UTF-16 with a byte-order mark, tab-separated, CR LF.
        ("depth\tphit\r\nm\t%\r\n1500\t20.5\r\n1500.5\t\r\n".encode("utf-16"), {}),
        # Excel in much of Europe: ';' between the fields and a decimal comma; Ctrl-Z at the end.
        (b"depth;phit\nm;%\n1500;20,5\n1500,5;-999,25\n\x1a", {"nulls": [-999.25]}),
        # A null of the file's own, spelled with other digits, and as text.
        (b"depth,phit\nm,%\n1500,20.5\n1500.5,-999.250\n", {"nulls": ["-999.25"]}),
        (b"depth,phit\nm,%\n1500,20.5\n1500.5,NA\n", {"nulls": ["NA"]}),
    ],
    ids=["utf-16-tab", "decimal-comma", "null-number", "null-text"],
)
def test_csv_as_spreadsheets_and_exports_write_it(tmp_path, data, options):
    given = tmp_path / "log.csv"
    given.write_bytes(data)
    frame = read_log(given, **options)
    np.testing.assert_array_equal(frame["depth"], [1500.0, 1500.5])
    np.testing.assert_allclose(frame["phit"], [0.205, np.nan], rtol=1e-12)


def test_a_units_row_of_units_the_table_does_not_know_is_still_a_units_row(tmp_path):
    given = tmp_path / "log.csv"
    given.write_text("depth,tt,note\nFT,MSFT,\n5000,12.5,clean\n")
    frame = read_log(given)
    assert frame.attrs["file_units"] == {"depth": "FT", "tt": "MSFT", "note": ""}
    assert frame.attrs["units"] == {"depth": "m", "tt": None, "note": None}
    assert frame["tt"][0] == 12.5  # a unit not known: the values as they are
    given.write_text("name,note\nplug 1,clean\n")  # text over text: data
    assert list(read_log(given)["name"]) == ["plug 1"]


def test_a_corrupt_parquet_file_is_one_line_without_control_bytes(tmp_path):
    given = tmp_path / "bad.parquet"
    given.write_bytes(b"PAR1" + b"\x00\x1b[31m\n\r\x07" * 8 + b"PAR1")
    with pytest.raises(LogError) as raised:
        read_log(given)
    message = str(raised.value)
    assert message.startswith(f"{given}: cannot read as Parquet: ")
    assert not re.search(r"[\x00-\x1f\x7f]", message)

    # A column name that is not UTF-8: the bytes of "ab" patched in a file without Arrow's schema.
    pq.write_table(pa.table({"ab": [1.0]}), given, store_schema=False)
    given.write_bytes(given.read_bytes().replace(b"ab", b"a\xff"))
    with pytest.raises(LogError, match=r"bad\.parquet: cannot read as Parquet: .*can't decode byte 0xff"):
        read_log(given)


def test_a_unit_of_any_length_in_parquet_metadata_is_kept_as_it_is(tmp_path):
    unit = "x" * 32000  # once read by pint, in time growing with the square of its length
    field = pa.field("a", pa.float64(), metadata={b"unit": unit.encode()})
    pq.write_table(pa.Table.from_arrays([pa.array([1.5])], schema=pa.schema([field])), tmp_path / "log.parquet")
    frame = read_log(tmp_path / "log.parquet")
    assert frame.attrs["units"] == {"a": None} and frame.attrs["file_units"] == {"a": unit}


def rich_frame():
    """A frame as read_log leaves a real log: numbers in SI, a fraction, a unit kept as it is,
    one unknown, text with blanks, quotes and delimiters, a duplicate pair, missing values."""
    frame = pd.DataFrame(
        {
            "DEPT": [1500.0, 1500.5, 1501.0],
            "DT": [1 / 3048.0, np.nan, 2.5e-4],
            "PHIT": [0.2, 0.0, np.nan],
            "GR": [80.5, 81.0, 79.25],
            "TT": [1.0, 2.0, 3.0],
            "SFLU:1": [2.5, 2.6, 2.7],
            "SFLU:2": [3.5, np.nan, 3.7],
            "ZONE": pd.array(["Upper shale", 'a "b", c', None], dtype=object),
        }
    )
    frame.attrs["units"] = {
        "DEPT": "m",
        "DT": "s/m",
        "PHIT": "",
        "GR": "GAPI",
        "TT": None,
        "SFLU:1": "OHMM",
        "SFLU:2": "OHMM",
        "ZONE": None,
    }
    frame.attrs["file_units"] = {"TT": "MSFT"}
    return frame


@pytest.mark.parametrize("kind", FORMATS)
def test_what_write_log_writes_read_log_reads_back(tmp_path, kind):
    frame = rich_frame()
    out = tmp_path / f"out.{kind}"
    write_log(frame, out)
    back = read_log(out)
    assert_same_frame(back, frame)
    assert back.attrs["file_units"]["TT"] == "MSFT"
    written = out.read_bytes()
    assert b"nan" not in written.lower().replace(b"nan_", b"")  # a missing value is never the text nan
    if kind != "parquet":
        assert b"V/V" in written  # the fraction's unit said


@pytest.mark.parametrize("kind", FORMATS)
def test_a_frame_of_no_rows_writes_a_valid_empty_file(tmp_path, kind):
    frame = pd.DataFrame({"depth": np.array([], dtype=float), "phit": np.array([], dtype=float)})
    frame.attrs["units"] = {"depth": "m", "phit": ""}
    out = tmp_path / f"empty.{kind}"
    write_log(frame, out)
    back = read_log(out)
    assert back.shape == (0, 2) and list(back.dtypes) == [np.float64, np.float64]
    assert back.attrs["units"] == frame.attrs["units"]
    assert sorted(p.name for p in tmp_path.iterdir()) == [out.name]  # no temporary left


def test_a_csv_written_without_a_units_row(tmp_path):
    frame = rich_frame()[["DEPT", "PHIT"]]
    frame.attrs["units"] = {"DEPT": "m", "PHIT": ""}
    out = tmp_path / "out.csv"
    write_log(frame, out, units_row=False)
    assert out.read_text().splitlines()[:2] == ["DEPT,PHIT", "1500,0.2"]

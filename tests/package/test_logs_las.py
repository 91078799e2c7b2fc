"""LAS files as logging companies, state surveys and other tools write them: duplicate and text
curves, lines of the wrong length, files cut short, delimiters, decimal commas, encodings, a
file that starts with its data, LAS 3.0, and nulls; each fixture a few lines showing one fault."""

import re
import warnings

import numpy as np
import pytest

pytest.importorskip("pyarrow")
pytest.importorskip("pandas")
pytest.importorskip("lasio")

from zelvix.io import LogError, LogWarning, read_log, write_log


def las(curves, rows, *, stop=None, version="", null="-999.25", wrap="NO"):
    """A LAS 2.0 file: curves as "MNEM.UNIT : description" lines, rows as data lines."""
    first = rows[0].replace(",", " ").split()[0] if rows else "0"
    last = stop if stop is not None else (rows[-1].replace(",", " ").split()[0] if rows else "0")
    return (
        "\n".join(
            [
                "~VERSION INFORMATION",
                " VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0",
                f" WRAP.   {wrap}  :",
                *([version] if version else []),
                "~WELL INFORMATION",
                f" STRT.M  {first} :",
                f" STOP.M  {last} :",
                " STEP.M  0.5 :",
                f" NULL.   {null} :",
                " WELL.   ZX-9 : WELL",
                "~CURVE INFORMATION",
                *(f" {curve}" for curve in curves),
                "~A",
                *rows,
            ]
        )
        + "\n"
    )


def line_starting(lines, text):
    """The number (from 1) of the first line that starts with `text`."""
    return next(number for number, line in enumerate(lines, 1) if line.startswith(text))


def cells(series):
    """A column's values, None where missing (text columns hold None or NaN)."""
    return [None if value is None or (isinstance(value, float) and np.isnan(value)) else value for value in series]


def write(tmp_path, text, name="well.las", encoding="utf-8"):
    path = tmp_path / name
    path.write_bytes(text.encode(encoding) if isinstance(text, str) else text)
    return path


CURVES = ["DEPT.M : depth", "SFLU.OHMM : shallow focused", "SFLU.OHMM : shallow again", "PHIT.V/V : porosity"]
ROWS = ["1500.0 2.5 2.6 0.20", "1500.5 -999.25 2.7 0.21", "1501.0 3.5 3.6 -999.25"]


def test_duplicate_curves_are_numbered_and_written_back_as_they_came(tmp_path):
    given = write(tmp_path, las(CURVES, ROWS))
    frame = read_log(given)
    assert list(frame.columns) == ["DEPT", "SFLU:1", "SFLU:2", "PHIT"]  # none dropped
    np.testing.assert_array_equal(frame["SFLU:1"], [2.5, np.nan, 3.5])
    np.testing.assert_array_equal(frame["SFLU:2"], [2.6, 2.7, 3.6])
    out = tmp_path / "out.las"
    write_log(frame, out)
    text = out.read_text()
    curves = text.split("~Curve", 1)[1].split("~", 1)[0]
    assert re.findall(r"^(\w+)\s*\.(\S*)\s+: (.*)$", curves, re.MULTILINE) == [
        ("DEPT", "m", "depth"),
        ("SFLU", "OHMM", "shallow focused"),
        ("SFLU", "OHMM", "shallow again"),
        ("PHIT", "V/V", "porosity"),  # a fraction says so
    ]
    back = read_log(out)
    assert list(back.columns) == list(frame.columns) and back.attrs["units"] == frame.attrs["units"]
    for name in frame.columns:
        np.testing.assert_array_equal(back[name], frame[name], err_msg=name)


def test_text_curves_are_read_as_text_and_written_back_unchanged(tmp_path):
    curves = ["TIME.HHMMSS : time of day", "ZONE. : zone", "GR.GAPI : gamma ray", "FLAG. : tool flag"]
    rows = ['00:00:00 "Upper shale" 80.5 ERR', "00:00:01 Sand 81.0 (null)", '00:00:02 "" -999.25 -']
    given = write(tmp_path, las(curves, rows))
    frame = read_log(given)
    assert list(frame["TIME"]) == ["00:00:00", "00:00:01", "00:00:02"]  # a text index: never nulled
    assert cells(frame["ZONE"]) == ["Upper shale", "Sand", None]
    assert list(frame["FLAG"]) == ["ERR", "(null)", "-"]
    np.testing.assert_array_equal(frame["GR"], [80.5, 81.0, np.nan])
    out = tmp_path / "out.las"
    write_log(frame, out)
    assert out.read_text().split("~ASCII")[1].splitlines()[1:] == [
        '00:00:00 "Upper shale" 80.5 ERR',
        "00:00:01 Sand 81 (null)",
        "00:00:02 -999.25 -999.25 -",
    ]
    las_header = out.read_text().split("~Curve")[0]
    assert re.search(r"STRT\.\S*\s+00:00:00", las_header) and re.search(r"STOP\.\S*\s+00:00:02", las_header)
    back = read_log(out)
    for name in frame.columns:
        assert cells(back[name]) == cells(frame[name]), name
    # A spelling given as a null is one, in text curves as in numbers.
    assert cells(read_log(given, nulls=["ERR", "(null)"])["FLAG"]) == [None, None, "-"]


# {text}: the line of the file that starts with text.
WRONG_LENGTH = [
    # One short line next to one long one: as many values in all, read out of step before.
    (["1500.0 2.5 2.6 0.20", "1500.5 2.7 0.21", "1501.0 3.5 3.6 0.22 1501.5"], "NO", "{1500.5}: 3 values where"),
    (
        ["1500.0 2.5 2.6 0.20", "1500.5 2.7 2.8"],
        "NO",
        "{1500.5}: 3 values where the curve section has 4 curves: the file may be cut short",
    ),
    (
        ["1500.0,2.5,2.6,0.20"],
        "NO",
        "{1500.0,}: 1 values where the curve section has 4 curves (are the values separated by commas",
    ),
    (
        ["1500.0", "2.5 2.6 0.20", "1500.5", "2.7 2.8 0.21"],
        "NO",
        "{1500.0}: 1 values where the curve section has 4 curves (are the values wrapped",
    ),
    # Wrapped: the index alone on its line, then the values.
    (
        ["1500.0", "2.5 2.6", "0.20", "1500.5", "2.7", "0.21", "1501.0", "3.5 3.6 0.22"],
        "YES",
        "{3.5 3.6}: a depth step starts here with 3 values",
    ),
    (
        ["1500.0", "2.5 2.6", "0.20 0.3"],
        "YES",
        "{0.20 0.3}: its 2 values take the depth step from line {1500.0} past the 4 curves",
    ),
    (
        ["1500.0", "2.5 2.6", "0.20", "1500.5", "2.7"],
        "YES",
        "{1500.5}: the depth step from here has 2 values where the curve section has 4 curves: the file may be",
    ),
]


@pytest.mark.parametrize("block", [40, 1 << 20])  # a few lines a block, and the whole file
@pytest.mark.parametrize(("rows", "wrap", "message"), WRONG_LENGTH)
def test_a_line_of_the_wrong_length_is_an_error_naming_its_line(tmp_path, monkeypatch, block, rows, wrap, message):
    from zelvix.io import _las

    monkeypatch.setattr(_las, "LAS_BLOCK_BYTES", block)
    text = las(CURVES, rows, wrap=wrap)
    lines = text.splitlines()
    expected = re.sub(
        r"\{(.*?)\}", lambda m: str(next(i for i, t in enumerate(lines, 1) if t.startswith(m.group(1)))), message
    )
    with pytest.raises(LogError, match=re.escape(f"well.las line {expected}")):
        read_log(write(tmp_path, text))


def test_a_file_that_ends_before_its_stop_depth_says_it_may_be_cut_short(tmp_path):
    given = write(tmp_path, las(CURVES, ROWS[:2], stop="1501.0"))
    cut = r"well\.las: the last DEPT, 1500\.5 M at line \d+, is not the header's STOP 1501\.0 M: the file may be cut"
    with pytest.warns(LogWarning, match=cut):
        frame = read_log(given)
    assert len(frame) == 2
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        read_log(write(tmp_path, las(CURVES, ROWS[:2], stop="1500.50001")))  # STOP rounded: no warning


# One log written in the ways tools write it; each reads to the same frame.
PLAIN = las(["DEPT.M : depth", "DT.US/F : sonic", "PHIT.% : porosity"], ["1500.0 71.25 20.5", "1500.5 -999.25 21.0"])
COMMAS = PLAIN.replace(" WRAP.   NO  :", " WRAP.   NO  :\n DLM .   COMMA : values between commas")


@pytest.mark.parametrize(
    ("text", "encoding"),
    [
        (COMMAS.replace("0 71.25 20.5", "0, 71.25,20.5").replace("1500.5 -999.25 21.0", "1500.5,,21.0"), "utf-8"),
        (
            PLAIN.replace("0 71.25 20.5", "0\t71.25\t20.5").replace(" WRAP.   NO  :", " WRAP.   NO  :\n DLM .   TAB :"),
            "utf-8",
        ),
        (PLAIN.replace("71.25 20.5", "71,25 20,5").replace("21.0", "21,0"), "utf-8"),  # decimal commas
        (PLAIN, "utf-16"),  # with a byte-order mark
        (PLAIN, "utf-16-le"),  # without one
        (PLAIN, "utf-16-be"),
        (PLAIN + "\x1a", "utf-8"),  # a DOS end-of-file mark
        (PLAIN.replace("\n", "\r\n").replace(": porosity", ": porosit\u00e9 \u00b0"), "cp1252"),
        (PLAIN.replace("\n", "\r"), "utf-8"),  # the old Mac OS's line ends
        (PLAIN.replace(" WELL.", " a header line without a dot or a colon\n WELL."), "utf-8"),
    ],
    ids=[
        *("dlm-comma", "dlm-tab", "decimal-comma", "utf-16", "utf-16-le", "utf-16-be", "ctrl-z", "cp1252-crlf"),
        *("cr", "header-junk"),
    ],
)
def test_delimiters_decimal_commas_and_encodings(tmp_path, text, encoding):
    frame = read_log(write(tmp_path, text, encoding=encoding))
    np.testing.assert_array_equal(frame["DEPT"], [1500.0, 1500.5])
    np.testing.assert_allclose(frame["DT"], [71.25e-6 / 0.3048, np.nan], rtol=1e-12)
    np.testing.assert_allclose(frame["PHIT"], [0.205, 0.21], rtol=1e-12)


def test_a_file_that_starts_with_its_data_section_reads_as_lasio_reads_it(tmp_path):
    frame = read_log(write(tmp_path, "~A\n1 2 3\n4 5 6\n"))
    assert list(frame.columns) == ["UNKNOWN:1", "UNKNOWN:2", "UNKNOWN:3"]
    np.testing.assert_array_equal(frame.to_numpy(), [[1, 2, 3], [4, 5, 6]])
    assert list(read_log(write(tmp_path, "~ASCII\n1\n2\n")).columns) == ["UNKNOWN"]


LAS3 = """\
~Version
 VERS. 3.0 : CWLS LOG ASCII STANDARD - VERSION 3.0
 WRAP. NO :
 DLM . COMMA :
~Well
 STRT.M 1500.0 :
 STOP.M 1500.5 :
 NULL. -999.25 :
~Log_Parameter
 BHT .DEGC 35.5 : bottom hole temperature
~Log_Definition
 DEPT.M : depth {F}
 GR  .GAPI : gamma ray {F}
 ZONE. : zone {S}
~Log_Data | Log_Definition
1500.0, 80.5, "Upper, shale"
1500.5, -999.25, Sand
~Tops_Definition
 TOPN. : top {S}
~Tops_Data | Tops_Definition
Sand
"""


def test_las_3_reads_the_log_data_set_and_refuses_a_file_without_one(tmp_path):
    frame = read_log(write(tmp_path, LAS3))
    assert list(frame.columns) == ["DEPT", "GR", "ZONE"]  # the tops after it are not read as rows
    np.testing.assert_array_equal(frame["GR"], [80.5, np.nan])
    assert list(frame["ZONE"]) == ["Upper, shale", "Sand"]
    assert frame.attrs["las"]["parameter"][0][:2] == ["BHT", "DEGC"]
    only_tops = LAS3.split("~Log_Parameter", 1)[0] + "~Tops_Definition" + LAS3.split("~Tops_Definition", 1)[1]
    with pytest.raises(LogError, match=re.escape("LAS 3.0 data sets other than ~ASCII are not read")):
        read_log(write(tmp_path, only_tops))


def test_the_index_is_never_nulled_and_nulls_are_added_in_every_curve(tmp_path):
    # A NULL of 0 (some tools write it) and a depth of 0; -9999 and -999 undeclared.
    given = write(tmp_path, las(CURVES, ["0.0 2.5 0 0.2", "0.5 -9999 2.7 -999"], null="0"))
    frame = read_log(given)
    np.testing.assert_array_equal(frame["DEPT"], [0.0, 0.5])
    np.testing.assert_array_equal(frame["SFLU:2"], [np.nan, 2.7])
    np.testing.assert_array_equal(frame["SFLU:1"], [2.5, -9999.0])
    frame = read_log(given, nulls=[-9999, "-999.0"])
    np.testing.assert_array_equal(frame["SFLU:1"], [2.5, np.nan])
    np.testing.assert_array_equal(frame["PHIT"], [0.2, np.nan])


def test_a_unit_given_replaces_the_files(tmp_path):
    given = write(tmp_path, las(["DEPT.M : depth", "TEMP.F : temperature"], ["1500.0 212", "1500.5 32"]))
    assert read_log(given).attrs["units"]["TEMP"] == "m"  # F is the foot, as LAS depths have it
    frame = read_log(given, units={"temp": "degF"})
    np.testing.assert_allclose(frame["TEMP"], [373.15, 273.15], rtol=1e-12)
    assert frame.attrs["file_units"]["TEMP"] == "degF"
    with pytest.raises(LogError, match=r"well\.las: no curve TEMPERATURE to give the unit degF"):
        read_log(given, units={"TEMPERATURE": "degF"})
    with pytest.raises(LogError, match=r"curve TEMP: 'zork' is not a unit zelvix knows"):
        read_log(given, units={"TEMP": "zork"})


@pytest.mark.parametrize("block", [16, 50, 1 << 20])
def test_wrapped_and_unwrapped_files_stream_across_blocks(tmp_path, monkeypatch, block):
    from zelvix.io import _las

    rows = [(1500.0 + 0.5 * k, 60.0 + k, -999.25 if k == 5 else 0.1 + 0.01 * k) for k in range(12)]
    curves = ["DEPT.M : depth", "DT.US/M : sonic", "PHIT.V/V : porosity"]
    wrapped = las(curves, [f"{d!r}\n{t!r}\n{p!r}" for d, t, p in rows], wrap="YES")
    unwrapped = las(
        curves, [f"{d!r} {t!r} {p!r}" + ("\n\n# a comment" if k == 3 else "") for k, (d, t, p) in enumerate(rows)]
    )
    monkeypatch.setattr(_las, "LAS_BLOCK_BYTES", block)
    for text in (wrapped, unwrapped):
        frame = read_log(write(tmp_path, text))
        np.testing.assert_array_equal(frame["DEPT"], [row[0] for row in rows])
        np.testing.assert_allclose(frame["DT"], [row[1] * 1e-6 for row in rows], rtol=1e-12)
        assert np.isnan(frame["PHIT"][5]) and frame["PHIT"][6] == 0.16

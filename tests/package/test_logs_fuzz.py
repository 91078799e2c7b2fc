"""Property-based fuzzing of the log readers: small valid CSV, Parquet and LAS files, mutated byte
by byte and line by line.

Whatever the bytes, read_log either returns a frame or raises LogError with one line of text
(no line end, no control character); a LAS file that ends before its STOP may warn LogWarning;
nothing else escapes.  A fixed, derandomised run (ZELVIX_FUZZ_PROFILE "ci", the default), or a
random one of a thousand examples per format ("dev").
"""

import io
import os
import re
import warnings

import pytest

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")
pytest.importorskip("pandas")
pytest.importorskip("lasio")

from hypothesis import HealthCheck, given, settings  # noqa: E402 (after the skips)
from hypothesis import strategies as st  # noqa: E402

from zelvix.io import LogError, LogWarning, read_log  # noqa: E402

settings.register_profile(
    "logs-ci",
    max_examples=150,
    derandomize=True,
    deadline=None,
    database=None,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.register_profile(
    "logs-dev", max_examples=1000, deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow]
)
FUZZ_SETTINGS = settings.get_profile(f"logs-{os.environ.get('ZELVIX_FUZZ_PROFILE', 'ci')}")

LAS = b"""\
~VERSION INFORMATION
 VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0
 WRAP.   NO  :
~WELL INFORMATION
 STRT.M  1500.0 :
 STOP.M  1501.0 :
 NULL.   -999.25 :
~CURVE INFORMATION
 DEPT.M : depth
 DT  .US/F : sonic
 DT  .US/F : sonic again
 ZONE. : zone
~A
1500.0 71.2 72.0 "Upper shale"
1500.5 -999.25 72.5 Sand
1501.0 70.1,5 73.0 Sand
"""
WRAPPED = LAS.replace(b"WRAP.   NO ", b"WRAP.   YES").split(b"~A\n")[0] + (
    b"~A\n1500.0\n 71.2 72.0\n Shale\n1500.5\n -999.25 72.5\n Sand\n"
)
CSV = b'# export\ndepth;phit;phit;note\nm;%;V/V;\n1500;20,5;0.2;"a; b"\n1500.5;;-999.25;c\n'


def parquet_bytes():
    field = pa.field("rhob", pa.float64(), metadata={b"unit": b"g/cc"})
    table = pa.Table.from_arrays(
        [pa.array([1500.0, 1500.5]), pa.array([2.45, None])], schema=pa.schema([pa.field("depth", pa.float64()), field])
    )
    sink = io.BytesIO()
    pq.write_table(table, sink)
    return sink.getvalue()


SEEDS = {".las": [LAS, WRAPPED], ".csv": [CSV], ".parquet": [parquet_bytes()]}
# Bytes that mean something to a reader: line ends, marks, separators, quotes, nulls.
SPECIAL = [b"\x00", b"\x1a", b"\xff\xfe", b"\xef\xbb\xbf", b"\r", b"\n", b"~", b"~A", b"#", b'"', b",", b";", b"\t"]
SPECIAL += [b" ", b"-999.25", b"NaN", b"1e999", b"\xe9", b":", b".", b"dB/ft", b"GR/CC"]


@st.composite
def mutated(draw, seeds):
    data = bytearray(draw(st.sampled_from(seeds)))
    for _ in range(draw(st.integers(1, 4))):
        where = draw(st.integers(0, len(data)))
        kind = draw(st.sampled_from(["replace", "insert", "delete", "cut", "line"]))
        piece = draw(st.one_of(st.sampled_from(SPECIAL), st.binary(min_size=1, max_size=4)))
        if kind == "replace":
            data[where : where + len(piece)] = piece
        elif kind == "insert":
            data[where:where] = piece
        elif kind == "delete":
            del data[where : where + draw(st.integers(1, 12))]
        elif kind == "cut":
            del data[where:]
        else:  # a line repeated
            start = data.rfind(b"\n", 0, where) + 1
            end = data.find(b"\n", where)
            data[start:start] = data[start : end + 1 if end >= 0 else len(data)]
    return bytes(data)


def read_or_refuse(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LogWarning)
        try:
            read_log(path)
        except LogError as error:
            message = str(error)
            assert message and not re.search(r"[\x00-\x1f\x7f-\x9f\u2028\u2029]", message), repr(message)


@pytest.mark.parametrize("kind", list(SEEDS))
def test_any_bytes_read_or_give_one_line(tmp_path, kind):
    path = tmp_path / f"log{kind}"

    @FUZZ_SETTINGS
    @given(mutated(SEEDS[kind]))
    def check(data):
        path.write_bytes(data)
        read_or_refuse(path)

    check()

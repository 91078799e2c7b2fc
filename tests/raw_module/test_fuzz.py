"""Property-based fuzzing of both functions.

Whatever the arguments, a call either returns or raises ValueError, TypeError, RuntimeError
or MemoryError; it never touches out_np past the 4N values of its rows; a call refused before
the sample loop leaves out_np as it was; a call that stops mid-loop (a negative list length
at sample k) has written exactly rows 0 .. k-1; every row written equals the row of the same
sample computed on its own; no input is modified.

Two kinds of calls are drawn.  Planned calls have arguments of accepted types, with at most
one deliberate fault (an array one or more values short, a count far beyond the arrays, a
negative list length, counts that match no layout) and special values (NaN, +-inf, 0, -0,
negatives, huge and tiny numbers) anywhere.  Wild calls draw every argument independently,
objects that do not convert included.

The profile comes from ZELVIX_FUZZ_PROFILE: "ci" (default: a fixed, derandomised run),
"dev" (random, a thousand examples) or "long" (ZELVIX_FUZZ_EXAMPLES examples, default
100000; fuzz/long_campaign.py runs it and counts).
"""

import collections
import contextlib
import copy
import math
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, event, given, note, settings
from hypothesis import strategies as st

import _zelvix
from conftest import BRINE, QUARTZ

settings.register_profile("ci", max_examples=250, derandomize=True, deadline=None, database=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("dev", max_examples=1000, deadline=None, database=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("long", max_examples=int(os.environ.get("ZELVIX_FUZZ_EXAMPLES", "100000")),
                          deadline=None, database=None,
                          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
FUZZ_SETTINGS = settings.get_profile(os.environ.get("ZELVIX_FUZZ_PROFILE", "ci"))

ALLOWED = (ValueError, TypeError, RuntimeError, MemoryError)
MAX_SIZE_MESSAGE = "cannot create std::vector larger than max_size()"
SENTINEL = -7.25e37  # fills the buffer behind out_np; no result is ever this value (fits float32)
SPARE = 8  # buffer elements beyond the view handed over as out_np

# Examples tried and examples that broke a property, per function; read by fuzz/long_campaign.py.
TALLY = collections.Counter()

# ---------------------------------------------------------------------------------------------
# Strategies

SPECIAL_FLOATS = [0.0, -0.0, -1.0, 1.0, 0.5, 2.0, math.nan, math.inf, -math.inf, 1e-300, -1e-300, 1e300, -5e9]
special_floats = st.one_of(st.sampled_from(SPECIAL_FLOATS), st.floats(allow_nan=True, allow_infinity=True))
shares = st.one_of(st.sampled_from([0.0, 1.0, 0.5, 0.25]), st.floats(0, 1), special_floats)

HUGE_COUNTS = [2**31 - 1, 2**31, 2**32 + 1, 2**62, 2**63 - 1, 2**64 - 1]
BAD_COUNTS = [-1, -(2**63), 2**64, 2.0, "3", None]
# Samples run in SIMD batches of 2 to 8 lanes: counts up to 20 cross several batch boundaries.
small_counts = st.one_of(st.integers(0, 4), st.integers(0, 4), st.integers(5, 20))
valid_counts = st.one_of(small_counts, st.sampled_from(HUGE_COUNTS))
any_counts = st.one_of(valid_counts, st.sampled_from(BAD_COUNTS))
JUNK = [None, "abc", {"a": 1}, b"\x00" * 16, object()]


def is_count(value):
    return isinstance(value, int) and 0 <= value < 2**64


def realistic_or_special(realistic):
    return st.one_of(st.just(realistic), st.just(realistic), st.just(realistic), special_floats)


# Strategies are built once: building one per draw costs more than the call under test.
frequencies = realistic_or_special(50.0)
angles = realistic_or_special(30.0)
seeds = st.integers(0, 2**32 - 1)
replacements = st.lists(st.tuples(st.integers(0, 2**16), special_floats), max_size=3)
indices = st.integers(0, 2**16)
wild_lengths = st.integers(0, 12)
slack = st.sampled_from([0, 0, 0, 1, 3])


def _quiet(function, *args):
    # Casting NaN or huge values to integers or float32 warns; the cast values are what is wanted.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return function(*args)


def values(draw, length, base, spread=0.2):
    """`length` doubles cycling through the realistic `base` values, a few replaced by special ones."""
    rng = np.random.default_rng(draw(seeds))
    result = np.resize(np.asarray(base, dtype=np.float64), length) * rng.uniform(1 - spread, 1 + spread, length)
    if length:
        for index, value in draw(replacements):
            result[index % length] = value
    return result


INPUT_FORMS = st.sampled_from(["f8"] * 6 + ["readonly", "strided", "column", "f4", "i8", "i4", "list", "tuple",
                               "object", "scalar", "misaligned"])
WILD_INPUT_FORMS = st.one_of(INPUT_FORMS, st.just("junk"))
INT_FORMS = st.sampled_from(["i4"] * 4 + ["i8", "f8", "list", "strided"])
WILD_INT_FORMS = st.one_of(INT_FORMS, st.just("junk"))
OUT_FORMS = st.sampled_from(["view"] * 4 + ["matrix"])
WILD_OUT_FORMS = st.one_of(OUT_FORMS, st.sampled_from(["readonly", "strided", "misaligned", "f4", "list", "junk"]))
junk = st.sampled_from(JUNK)
fraction_offsets = st.sampled_from([0.0, 0.5, -0.5])
junk_or_float = st.one_of(junk, st.just(2.5))


def misaligned(array):
    """A writeable, C-contiguous float64 copy of `array` one byte off the alignment of a double,
    as np.frombuffer with an offset or a packed structured array gives."""
    view = np.frombuffer(bytearray(8 * len(array) + 1), dtype=np.float64, offset=1, count=len(array))
    view[:] = array
    return view


def input_forms(draw, array, wild):
    """The same values as a float64 array or in another form that the module converts; in wild
    calls sometimes an object that does not convert."""
    form = draw(WILD_INPUT_FORMS if wild else INPUT_FORMS)
    note(f"input form {form}")
    if form == "f8":
        return array.copy()
    if form == "readonly":
        result = array.copy()
        result.flags.writeable = False
        return result
    if form == "strided":
        return np.repeat(array, 2)[::2]
    if form == "column":
        return array.copy().reshape(-1, 1)
    if form in ("f4", "i8", "i4"):
        return _quiet(array.astype, {"f4": np.float32, "i8": np.int64, "i4": np.int32}[form])
    if form == "list":
        return array.tolist()
    if form == "tuple":
        return tuple(array.tolist())
    if form == "object":
        return np.array(array.tolist() + [None], dtype=object)[:-1]
    if form == "misaligned":
        return misaligned(array)
    if form == "scalar":
        return float(array[0]) if len(array) else 1.0
    return draw(junk)


def int_forms(draw, sizes, wild):
    """List lengths as int32 (the native type) or in other dtypes and containers."""
    form = draw(WILD_INT_FORMS if wild else INT_FORMS)
    note(f"alpha_size_np form {form}")
    if form == "i4":
        return np.array(sizes, dtype=np.int32)
    if form == "i8":
        return np.array(sizes, dtype=np.int64)
    if form == "f8":
        return np.array(sizes, dtype=np.float64) + draw(fraction_offsets)
    if form == "list":
        return list(sizes)
    if form == "strided":
        return np.repeat(np.array(sizes, dtype=np.int32), 2)[::2]
    return draw(junk_or_float)


def out_forms(draw, length, wild):
    """(out_np, buffer): out_np is a view of `length` values at the start of a sentinel-filled
    buffer with SPARE more; in wild calls sometimes something that the module must refuse."""
    form = draw(WILD_OUT_FORMS if wild else OUT_FORMS)
    note(f"out form {form}, length {length}")
    buffer = np.full(2 * length + SPARE, SENTINEL)
    if form == "view":
        return buffer[:length], buffer
    if form == "matrix":
        return buffer[:length].reshape(-1, 4 if length % 4 == 0 else 1), buffer
    if form == "readonly":
        view = buffer[:length]
        view.flags.writeable = False
        return view, buffer
    if form == "strided":
        return buffer[:2 * length:2], buffer
    if form == "misaligned":
        return misaligned(np.full(length, SENTINEL)), buffer
    if form == "f4":
        return np.full(length, SENTINEL, dtype=np.float32), buffer
    if form == "list":
        return [SENTINEL] * length, buffer
    return draw(junk), buffer


wildness = st.sampled_from([False, False, True])  # a third of the calls are wild
faults = st.sampled_from([None] * 4 + ["short", "huge"])
huge_counts = st.sampled_from(HUGE_COUNTS)
positive_small_counts = st.one_of(st.integers(1, 4), st.integers(5, 20))
wild_or_exact = coins = st.booleans()


class Plan:
    """Shape of one call: wild or planned, the count N, and which array (if any) is short."""

    def __init__(self, draw, array_names):
        self.draw = draw
        self.wild = draw(wildness)
        fault = None if self.wild else draw(faults)
        if self.wild:
            self.n = draw(any_counts)
        elif fault == "huge":
            self.n = draw(huge_counts)
        else:
            self.n = draw(small_counts if fault is None else positive_small_counts)
        self.small = self.n if is_count(self.n) and self.n <= 64 else 0
        self.short = array_names[draw(indices) % len(array_names)] if fault == "short" else None
        note(f"wild {self.wild}, N {self.n}, short {self.short}")

    def length(self, name, required):
        """Length of array `name` for `required` values: enough (often exactly), or fewer when
        the array is the planned short one, or anything in wild calls and with a huge N."""
        if self.wild or self.small != self.n:
            return required if required <= 64 and self.draw(wild_or_exact) else self.draw(wild_lengths)
        if name == self.short and required > 0:
            return self.draw(indices) % required
        return required + self.draw(slack)

    def count(self, planned):
        """`planned`, or in wild calls possibly any count at all."""
        return self.draw(any_counts) if self.wild and self.draw(wild_or_exact) else planned


# The batch kernel is chosen per call from the processor, capped by ZELVIX_BATCH_ISA: every
# example runs on one of them (None: the best the processor has).
kernels = st.sampled_from([None, "avx512", "avx2", "generic"])


@contextlib.contextmanager
def batch_isa(isa):
    saved = os.environ.get("ZELVIX_BATCH_ISA")
    if isa is None:
        os.environ.pop("ZELVIX_BATCH_ISA", None)
    else:
        os.environ["ZELVIX_BATCH_ISA"] = isa
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop("ZELVIX_BATCH_ISA", None)
        else:
            os.environ["ZELVIX_BATCH_ISA"] = saved


# ---------------------------------------------------------------------------------------------
# Checks shared by both functions


def as_native(obj, dtype):
    """The values the module reads from `obj`, as a flat array (None when it cannot convert)."""
    try:
        return _quiet(lambda: np.array(obj, dtype=dtype).ravel())
    except (TypeError, ValueError, OverflowError):
        return None


def snapshot(obj):
    return (obj.dtype, obj.shape, obj.tobytes()) if isinstance(obj, np.ndarray) else copy.deepcopy(obj)


def unchanged(before, obj):
    if isinstance(obj, np.ndarray):
        return before == (obj.dtype, obj.shape, obj.tobytes())
    if isinstance(obj, (list, tuple)):
        return len(before) == len(obj) and all(a == b or (a != a and b != b) for a, b in zip(before, obj))
    return True


def run_and_check(name, call, arguments, buffer, n, rows_written_on_error, reference_row):
    """Calls `call(**arguments)` and checks every property.

    rows_written_on_error(error) gives how many leading rows the failed call has written;
    reference_row(i) computes sample i on its own."""
    TALLY[name, "tried"] += 1
    try:
        out = arguments["out_np"]
        usable = (isinstance(out, np.ndarray) and out.dtype == np.float64 and out.flags.c_contiguous
                  and out.flags.writeable and out.flags.aligned)
        watched = {key: value for key, value in arguments.items() if key != "out_np" or not usable}
        before = {key: snapshot(value) for key, value in watched.items()}
        buffer_before = buffer.copy()
        try:
            call(**arguments)
            error = None
        except ALLOWED as exc:
            error = exc
        note(f"outcome: {error!r}")

        for key, value in watched.items():
            assert unchanged(before[key], value), f"{key} was modified"
        if error is None:
            assert usable, "an out_np that cannot receive the results was accepted"
        rows = n if error is None else rows_written_on_error(error)
        event(f"{type(error).__name__}: {str(error)[:20]}, {rows} rows" if error else f"returned {rows} rows")
        written = 4 * rows
        assert np.array_equal(buffer[written:], buffer_before[written:], equal_nan=True), \
            f"out_np changed past the {rows} rows that the call may write"
        for i in range(rows):
            row, expected = buffer[4 * i:4 * i + 4], reference_row(i)
            assert np.array_equal(row, expected, equal_nan=True), f"row {i}: {row} != {expected} computed alone"
    except BaseException:
        TALLY[name, "failed"] += 1
        raise


def single_row(call, **arguments):
    out = np.full(4, SENTINEL)
    call(out_np=out, **arguments)
    return out


# ---------------------------------------------------------------------------------------------
# zelvix_porosity

scenarios = st.one_of(st.integers(0, 5), st.integers(-2**31, 2**31 - 1))
wild_scenarios = st.one_of(scenarios, st.sampled_from([2**31, -2**31 - 1, 2.0]))
SCENARIO_ARRAYS = ["out_np", "mineral_property_np", "fluid_property_np", "phi_vector_np"]


@st.composite
def scenario_calls(draw):
    plan = Plan(draw, SCENARIO_ARRAYS)
    small, wild = plan.small, plan.wild

    def doubles(name, per_sample, base, spread=0.2):
        return input_forms(draw, values(draw, plan.length(name, per_sample * small), base, spread), wild)

    out, buffer = out_forms(draw, plan.length("out_np", 4 * small), wild)
    arguments = dict(
        out_np=out, dim=plan.n,
        mineral_property_np=doubles("mineral_property_np", 3, QUARTZ),
        fluid_property_np=doubles("fluid_property_np", 4, BRINE),
        phi_vector_np=doubles("phi_vector_np", 1, [0.15], spread=0.9),
        in_scenario=draw(wild_scenarios if wild else scenarios),
        frequency=draw(frequencies),
        angle_of_sym_plane=draw(angles),
        per_inc_con=draw(shares),
        per_inc_any=draw(shares),
    )
    return arguments, buffer


@FUZZ_SETTINGS
@given(scenario_calls(), kernels)
def test_scenario_driver_answers_every_call_within_bounds(case, isa):
    arguments, buffer = case
    mineral, fluid, phi = (as_native(arguments[name], np.float64) for name in SCENARIO_ARRAYS[1:])
    scalars = {key: arguments[key] for key in
               ("in_scenario", "frequency", "angle_of_sym_plane", "per_inc_con", "per_inc_any")}

    def reference_row(i):
        return single_row(_zelvix.zelvix_porosity, dim=1, mineral_property_np=mineral[3 * i:3 * i + 3],
                          fluid_property_np=fluid[4 * i:4 * i + 4], phi_vector_np=phi[i:i + 1], **scalars)

    # Every refusal and the frequency check come before the first row is written.
    with batch_isa(isa):
        run_and_check("zelvix_porosity", _zelvix.zelvix_porosity, arguments, buffer, arguments["dim"],
                      lambda error: 0, reference_row)


# ---------------------------------------------------------------------------------------------
# zelvix_porosity_noscenario

CUSTOM_ARRAYS = SCENARIO_ARRAYS + ["alpha_np", "v_np", "alpha_size_np", "inc_con_np", "inc_ani_np"]


targets = st.sampled_from(["A", "B", "C", "C", "none"])
list_lengths = st.integers(0, 3)
bad_list_length = st.sampled_from([False] * 4 + [True])
bad_list_lengths = st.sampled_from([-1, -2, -(2**31), 2**31 - 1])


def custom_layout(n, alpha_n, inc_con_n):
    """'A' one description for all, 'B' a list per sample, 'C' a list and a share pair per
    sample, None for counts that match no layout."""
    if not (is_count(n) and is_count(alpha_n) and is_count(inc_con_n)):
        return None
    if alpha_n == 1 and inc_con_n == 1:
        return "A"
    if inc_con_n == 1 and alpha_n == n:
        return "B"
    if inc_con_n == n and alpha_n == n and n > 0:
        return "C"
    return None


@st.composite
def custom_calls(draw):
    plan = Plan(draw, CUSTOM_ARRAYS)
    n, small, wild = plan.n, plan.small, plan.wild
    target = draw(targets)
    if target == "none":
        alpha_n, inc_con_n = draw(valid_counts), draw(valid_counts)
    else:
        alpha_n = plan.count(n if target in ("B", "C") else 1)
        inc_con_n = plan.count(n if target == "C" else 1)
    note(f"target layout {target}")

    lists = plan.length("alpha_size_np", small if target in ("B", "C") else 1)
    sizes = [draw(list_lengths) for _ in range(lists)]
    if sizes and draw(coins):
        sizes = sizes[:1] * lists
    if sizes and draw(bad_list_length):  # one negative or enormous list length, often the last
        sizes[lists - 1 - draw(indices) % lists] = draw(bad_list_lengths)
    total = sum(size for size in sizes if 0 <= size < 2**20)
    pairs = plan.length("inc_con_np", small if target == "C" else 1)
    # Runs of samples with identical descriptions are computed together: often repeat list 0.
    repeat = bool(sizes) and draw(coins)

    def doubles(name, length, base, spread=0.2):
        array = values(draw, length, base, spread)
        if repeat and name in ("alpha_np", "v_np") and 0 <= sizes[0] < 2**20:
            first = array[:sizes[0]]
            array[:] = np.resize(first, length) if len(first) else array
        return input_forms(draw, array, wild)

    def share_list(name):
        length = plan.length(name, pairs) if name == "inc_ani_np" else pairs
        chosen = [draw(shares) for _ in range(length)]
        return input_forms(draw, np.array(chosen[:1] * length if repeat else chosen, dtype=np.float64), wild)

    out, buffer = out_forms(draw, plan.length("out_np", 4 * small), wild)
    arguments = dict(
        out_np=out, out_N=n,
        mineral_property_np=doubles("mineral_property_np", plan.length("mineral_property_np", 3 * small), QUARTZ),
        fluid_property_np=doubles("fluid_property_np", plan.length("fluid_property_np", 4 * small), BRINE),
        phi_vector_np=doubles("phi_vector_np", plan.length("phi_vector_np", small), [0.15], spread=0.9),
        alpha_np=doubles("alpha_np", plan.length("alpha_np", total), [0.5], spread=0.998),
        v_np=doubles("v_np", plan.length("v_np", total), [0.5], spread=1.0),
        alpha_size_np=int_forms(draw, sizes, wild),
        alpha_N=alpha_n,
        frequency=draw(frequencies),
        angle=draw(angles),
        inc_con_np=share_list("inc_con_np"),
        inc_ani_np=share_list("inc_ani_np"),
        inc_con_N=inc_con_n,
    )
    return arguments, buffer


@FUZZ_SETTINGS
@given(custom_calls(), kernels)
def test_custom_driver_answers_every_call_within_bounds(case, isa):
    arguments, buffer = case
    n = arguments["out_N"]
    native = {name: as_native(arguments[name], np.float64) for name in CUSTOM_ARRAYS[1:] if name != "alpha_size_np"}
    sizes = as_native(arguments["alpha_size_np"], np.int32)
    layout = custom_layout(n, arguments["alpha_N"], arguments["inc_con_N"])
    note(f"layout {layout}")

    def rows_written_on_error(error):
        # Only a negative length met inside the loop (layouts B and C, sample k > 0) leaves rows.
        if str(error) != MAX_SIZE_MESSAGE or layout not in ("B", "C"):
            return 0
        negative = np.flatnonzero(sizes[:n] < 0)
        return int(negative[0]) if len(negative) else 0

    def reference_row(i):
        if layout == "A":
            offset, size, pair = 0, sizes[0], 0
        else:
            offset, size = int(sizes[:i].sum()), sizes[i]
            pair = i if layout == "C" else 0
        return single_row(
            _zelvix.zelvix_porosity_noscenario, out_N=1,
            mineral_property_np=native["mineral_property_np"][3 * i:3 * i + 3],
            fluid_property_np=native["fluid_property_np"][4 * i:4 * i + 4],
            phi_vector_np=native["phi_vector_np"][i:i + 1],
            alpha_np=native["alpha_np"][offset:offset + size], v_np=native["v_np"][offset:offset + size],
            alpha_size_np=np.array([size], dtype=np.int32), alpha_N=1,
            frequency=arguments["frequency"], angle=arguments["angle"],
            inc_con_np=native["inc_con_np"][pair:pair + 1], inc_ani_np=native["inc_ani_np"][pair:pair + 1],
            inc_con_N=1)

    with batch_isa(isa):
        run_and_check("zelvix_porosity_noscenario", _zelvix.zelvix_porosity_noscenario, arguments, buffer, n,
                      rows_written_on_error, reference_row)


# ---------------------------------------------------------------------------------------------
# Cases the properties must cover, as plain tests so that every run tries them.

GOOD = dict(mineral_property_np=np.array(QUARTZ * 3), fluid_property_np=np.array(BRINE * 3),
            phi_vector_np=np.array([0.1, 0.2, 0.3]))


@pytest.mark.parametrize("dim", [2**63 - 1, 2**64 - 1, 4], ids=["2**63-1", "2**64-1", "one-too-many"])
def test_huge_dim_with_small_arrays_is_refused_untouched(dim):
    buffer = np.full(12 + SPARE, SENTINEL)
    with pytest.raises(ValueError, match="out_np holds 12 values"):
        _zelvix.zelvix_porosity(buffer[:12], dim, *GOOD.values(), 3, 50.0, 30.0, 0.5, 0.25)
    assert np.all(buffer == SENTINEL)


def test_negative_length_mid_loop_keeps_earlier_rows_only():
    buffer = np.full(12 + SPARE, SENTINEL)
    alpha = np.array([0.9, 0.1, 0.5, 0.01])
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        _zelvix.zelvix_porosity_noscenario(buffer[:12], 3, *GOOD.values(), alpha, alpha, np.array([2, 2, -1], np.int32),
                                           3, 50.0, 30.0, np.array([0.5]), np.array([0.25]), 1)
    assert np.all(buffer[8:] == SENTINEL)
    for i, offset in enumerate([0, 2]):
        alone = single_row(_zelvix.zelvix_porosity_noscenario, out_N=1,
                           mineral_property_np=GOOD["mineral_property_np"][3 * i:3 * i + 3],
                           fluid_property_np=GOOD["fluid_property_np"][4 * i:4 * i + 4],
                           phi_vector_np=GOOD["phi_vector_np"][i:i + 1], alpha_np=alpha[offset:offset + 2],
                           v_np=alpha[offset:offset + 2], alpha_size_np=np.array([2], np.int32), alpha_N=1,
                           frequency=50.0, angle=30.0, inc_con_np=[0.5], inc_ani_np=[0.25], inc_con_N=1)
        np.testing.assert_array_equal(buffer[4 * i:4 * i + 4], alone)


# Misaligned arrays.  NumPy hands out C-contiguous float64 views at any byte offset
# (np.frombuffer with an offset, fields of packed structured arrays); reading or writing them
# through double* is undefined behaviour, which the sanitiser build reports and aborts on.  The
# calls run in a child process so that an abort fails one test instead of the whole run.

MISALIGNED_CALL = """
import numpy as np, _zelvix
def misaligned(values):
    raw = bytearray(8 * len(values) + 1)
    view = np.frombuffer(raw, dtype=np.float64, offset=1, count=len(values))
    view[:] = values
    assert not view.flags.aligned and view.flags.c_contiguous and view.flags.writeable
    return view
mineral, fluid, phi = [37e9, 44e9, 2650.0] * 2, [2.25e9, 1030.0, 100.0, 1.0] * 2, [0.1, 0.2]
expected = np.zeros(8)
_zelvix.zelvix_porosity(expected, 2, np.array(mineral), np.array(fluid), np.array(phi), 3, 50.0, 30.0, 0.5, 0.25)
if {out}:
    out = misaligned(np.zeros(8))
    try:
        _zelvix.zelvix_porosity(out, 2, np.array(mineral), np.array(fluid), np.array(phi), 3, 50.0, 30.0, 0.5, 0.25)
        print("accepted")
    except (ValueError, TypeError) as error:
        print("refused" if "out_np" in str(error) else repr(error))
else:
    out = np.zeros(8)
    _zelvix.zelvix_porosity(out, 2, misaligned(mineral), misaligned(fluid), misaligned(phi), 3, 50.0, 30.0, 0.5, 0.25)
    print("same" if np.array_equal(out, expected) else "different")
"""


def run_child(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)


def test_misaligned_out_np_is_refused():
    child = run_child(MISALIGNED_CALL.format(out=True))
    assert (child.returncode, child.stdout.strip()) == (0, "refused"), child.stderr[-2000:]


def test_misaligned_inputs_are_read_as_aligned_copies():
    child = run_child(MISALIGNED_CALL.format(out=False))
    assert (child.returncode, child.stdout.strip()) == (0, "same"), child.stderr[-2000:]


CONSECUTIVE_EMPTY_LISTS = """
import numpy as np, _zelvix
out = np.zeros(8)
_zelvix.zelvix_porosity_noscenario(out, 2, np.array([37e9, 44e9, 2650.0] * 2), np.array([2.25e9, 1030.0, 100.0, 1.0] * 2),
                                   np.array([0.1, 0.2]), np.zeros(0), np.zeros(0), np.array([0, 0], np.int32), 2,
                                   50.0, 30.0, np.array([0.5]), np.array([0.25]), 1)
print("computed" if np.isfinite(out).all() else "not computed")
"""


def test_consecutive_empty_lists_are_compared_without_undefined_behaviour():
    child = run_child(CONSECUTIVE_EMPTY_LISTS)
    assert (child.returncode, child.stdout.strip()) == (0, "computed"), child.stderr[-2000:]

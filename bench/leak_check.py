"""Leak and exception-safety check of both functions: resident memory before and after many calls.

Calls each function --iterations times (default 100000) per case: calls that succeed, calls
refused before the sample loop (every kind of refusal) and calls that stop mid-loop (a
negative list length at sample k, after rows 0 .. k-1 are written).  Prints VmRSS from
/proc/self/status after a warm-up and after the run, per case; exits with status 1 when any
case grows by more than --limit KiB (default 1024).

    PYTHONPATH=<build>/bindings .venv/bin/python bench/leak_check.py [--iterations N]

Under AddressSanitizer (the module of a ZELVIX_SANITIZE build, the runtime preloaded, with
ASAN_OPTIONS=detect_leaks=1:leak_check_at_exit=0 and PYTHONMALLOC=malloc) resident memory says
nothing, because freed blocks wait in ASan's quarantine.  The verdict is then LeakSanitizer's:
it counts unreachable blocks after the warm-up and again after the run, while the interpreter
is alive (at exit the interpreter leaves blocks behind on purpose).  A leak on any path loses a
block or more per call, thousands over the run; the interpreter's own handful of small
integers that the scan happens to find unreachable (LeakSanitizer scans conservatively) stays
below the threshold of one block per ten calls of a case.
"""

import argparse
import ctypes
import os
import re
import sys
import tempfile

import _zelvix
import numpy as np

QUARTZ = (37e9, 44e9, 2650.0)
BRINE = (2.25e9, 1030.0, 100.0, 1.0)
N = 3
MINERAL = np.array(QUARTZ * N)
FLUID = np.array(BRINE * N)
PHI = np.array([0.1, 0.2, 0.3])
ALPHA = np.array([0.9, 0.1, 0.5, 0.01, 0.3, 0.03])
V = np.array([0.6, 0.4, 0.5, 0.5, 0.7, 0.3])
SIZES = np.array([2, 2, 2], dtype=np.int32)
CON = np.array([0.5, 0.3, 1.0])
ANI = np.array([0.25, 0.0, 1.0])


def scenario(out=None, dim=N, mineral=MINERAL, frequency=50.0):
    return _zelvix.zelvix_porosity(
        np.zeros(4 * N) if out is None else out, dim, mineral, FLUID, PHI, 3, frequency, 30.0, 0.5, 0.25
    )


def custom(sizes=SIZES, alpha_n=N, inc_con_n=N, alpha=ALPHA, out=None):
    _zelvix.zelvix_porosity_noscenario(
        np.zeros(4 * N) if out is None else out,
        N,
        MINERAL,
        FLUID,
        PHI,
        alpha,
        V,
        sizes,
        alpha_n,
        50.0,
        30.0,
        CON,
        ANI,
        inc_con_n,
    )


READ_ONLY = np.zeros(4 * N)
READ_ONLY.flags.writeable = False

# (name, call, exception expected or None)
CASES = [
    ("scenario: success", scenario, None),
    ("scenario: inputs as lists (converted copies)", lambda: scenario(mineral=MINERAL.tolist()), None),
    ("scenario: read-only out_np", lambda: scenario(out=READ_ONLY), ValueError),
    ("scenario: out_np of float32", lambda: scenario(out=np.zeros(4 * N, np.float32)), TypeError),
    ("scenario: short mineral array", lambda: scenario(mineral=MINERAL[:-1]), ValueError),
    ("scenario: dim 2**63-1", lambda: scenario(dim=2**63 - 1), ValueError),
    ("scenario: frequency 0 (sample 0)", lambda: scenario(frequency=0.0), RuntimeError),
    ("scenario: float dim", lambda: scenario(dim=2.0), TypeError),
    ("custom: success, a list and a pair per sample", custom, None),
    ("custom: success, inputs as lists", lambda: custom(alpha=ALPHA.tolist(), sizes=SIZES.tolist()), None),
    (
        "custom: negative length at sample 2 (mid-loop)",
        lambda: custom(sizes=np.array([2, 2, -1], np.int32)),
        ValueError,
    ),
    (
        "custom: negative length of list 0 (before loop)",
        lambda: custom(sizes=np.array([-1, 2, 2], np.int32)),
        ValueError,
    ),
    ("custom: counts that match no layout", lambda: custom(alpha_n=2), ValueError),
    ("custom: lists past the end of alpha_np", lambda: custom(alpha=ALPHA[:5]), ValueError),
]


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS in /proc/self/status")


def unreachable_blocks():
    """(count, report) of the blocks that LeakSanitizer finds unreachable now, or None when the
    process does not run under AddressSanitizer."""
    check = getattr(ctypes.CDLL(None), "__lsan_do_recoverable_leak_check", None)
    if check is None:
        return None
    # The report goes to file descriptor 2; catch it to count the blocks.
    with tempfile.TemporaryFile() as log:
        sys.stderr.flush()
        saved = os.dup(2)
        os.dup2(log.fileno(), 2)
        try:
            check()
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        log.seek(0)
        report = log.read().decode(errors="replace")
    found = re.search(r"leaked in (\d+) allocation", report)
    return (int(found.group(1)) if found else 0), report


def run(call, expected, times):
    for _ in range(times):
        try:
            call()
        except Exception as error:
            if expected is None or not isinstance(error, expected):
                raise
        else:
            if expected is not None:
                raise AssertionError(f"expected {expected.__name__}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--iterations", type=int, default=100_000, help="calls per case (default 100000)")
    parser.add_argument("--warmup", type=int, default=2_000, help="calls per case before the first reading")
    parser.add_argument("--limit", type=int, default=1024, help="growth allowed per case, KiB (default 1024)")
    args = parser.parse_args()

    # Warm every path first: first-use allocations (NumPy's C API, exception types, caches) are
    # not leaks.
    for _, call, expected in CASES:
        run(call, expected, args.warmup)

    lost_before = unreachable_blocks()
    print(f"{'case':<50} {'calls':>8} {'VmRSS before':>13} {'after':>9} {'growth':>8}")
    start = resident_kib()
    worst = 0
    for name, call, expected in CASES:
        before = resident_kib()
        run(call, expected, args.iterations)
        after = resident_kib()
        worst = max(worst, after - before)
        print(f"{name:<50} {args.iterations:>8} {before:>10} KiB {after:>5} KiB {after - before:>4} KiB", flush=True)
    end = resident_kib()
    print(f"{'all cases':<50} {args.iterations * len(CASES):>8} {start:>10} KiB {end:>5} KiB {end - start:>4} KiB")
    if lost_before is not None:
        lost_after, report = unreachable_blocks()
        print(
            f"leak_check: under AddressSanitizer resident memory is not judged; unreachable blocks "
            f"(LeakSanitizer) after the warm-up {lost_before[0]}, after the run {lost_after}"
        )
        if lost_after - lost_before[0] >= max(10, args.iterations // 10):
            print(report, file=sys.stderr)
            print("leak_check: blocks were lost during the run", file=sys.stderr)
            return 1
        return 0
    if end - start > args.limit or worst > args.limit:
        print(f"leak_check: resident memory grew by more than {args.limit} KiB", file=sys.stderr)
        return 1
    print(f"leak_check: flat (largest growth of a case {worst} KiB, limit {args.limit} KiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

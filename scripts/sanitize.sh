#!/usr/bin/env bash
# Builds the C++ tests and both modules with AddressSanitizer and UndefinedBehaviorSanitizer
# (ZELVIX_SANITIZE=ON) in its own build directory and runs against it every C++ test and the
# Python tests that run compiled code: all of the raw module's, and the package's but for its
# pure-Python parts (see below).  Any report aborts the run (-fno-sanitize-recover=all).
#
#   scripts/sanitize.sh [build-dir]        default build-asan; SANITIZE_BUILD also sets it
#
# The C++ test executables run with leak detection on.  The Python interpreter is not built
# with ASan: its runtime is preloaded ahead of everything.  Leak detection at exit is off for
# the interpreter, which deliberately leaves memory behind when it ends (and every stack passes
# through libpython, so a suppression file would hide our leaks too); instead
# bench/leak_check.py walks the success and error paths of both functions and asks
# LeakSanitizer for unreachable blocks while the interpreter is still alive.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-${SANITIZE_BUILD:-build-asan}}"
python=.venv/bin/python

bash scripts/setup.sh
# RelWithDebInfo: optimised like the real module, with line numbers in the reports.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVIX_SANITIZE=ON -DZELVIX_WERROR=ON \
  -DPython_EXECUTABLE="$PWD/$python" -Dpybind11_DIR="$("$python" -m pybind11 --cmakedir)" >/dev/null
cmake --build "$build" -j2

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "sanitize: C++ tests (ASan with leak detection, UBSan)"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
  ctest --test-dir "$build" --output-on-failure -E '^pytest'

module_dir=$(dirname "$(find "$build/bindings" -maxdepth 1 -name '_zelvix*.so' | head -n 1)")
preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
py_asan_options="detect_leaks=0:abort_on_error=0"

# --capture=sys leaves file descriptor 2 alone, so that a sanitiser report of a dying
# interpreter reaches the terminal instead of pytest's capture file.
echo "sanitize: pytest against the sanitised module"
LD_PRELOAD="$preload" ASAN_OPTIONS="$py_asan_options" PYTHONPATH="$module_dir" \
  ZELVIX_FUZZ_PROFILE="${ZELVIX_FUZZ_PROFILE:-ci}" \
  "$python" -m pytest -q -p no:cacheprovider --capture=sys tests/raw_module

# The package (its engine sanitised) with its command line; the processes the tests start
# inherit the preloaded runtime.  Left out, as they run no compiled code of their own: the tests
# of the records, the file formats, the fluids' properties, the mixing rules and the fit's
# iteration (which never reach the engine), the demo's pictures, and the clusters, whose worker
# processes make the engine calls that the in-process Dask tests make.
python_only=(
  --ignore=tests/package/test_records.py --ignore=tests/package/test_io.py
  --ignore=tests/package/test_fluids_at.py --ignore=tests/package/test_mixing.py
  --ignore=tests/package/test_fit_iteration.py --ignore=tests/package/test_demo.py
  --deselect=tests/package/test_scale.py::test_clusters_give_the_in_memory_numbers
)
echo "sanitize: the package's tests that reach the sanitised engine"
LD_PRELOAD="$preload" ASAN_OPTIONS="$py_asan_options" PYTHONPATH="$build/python:$module_dir" \
  "$python" -m pytest -q -p no:cacheprovider --capture=sys "${python_only[@]}" tests/package

# Leaks are checked by LeakSanitizer while the interpreter is alive (see bench/leak_check.py);
# PYTHONMALLOC=malloc lets it see every block.
echo "sanitize: error and success paths of bench/leak_check.py, then LeakSanitizer"
LD_PRELOAD="$preload" ASAN_OPTIONS="detect_leaks=1:leak_check_at_exit=0" PYTHONMALLOC=malloc \
  PYTHONPATH="$module_dir" "$python" bench/leak_check.py --iterations 2000

echo "sanitize: all clean"

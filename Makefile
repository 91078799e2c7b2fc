# make test          set up what is missing, build everything and the documentation site, run all
#                    C++ and Python tests, the linters and the site's test; then the C++ suites
#                    built with clang, cross-built for aarch64 (run under qemu) and for macOS and
#                    Windows (zig's clang; the Windows ones run under wine64), the wheels for
#                    Python 3.11, 3.12 and 3.13 built and tested installed, and pip alone
#                    installing the sdist on a bare Debian
# make check         the quick inner loop (about a minute): build, then the C++ suites and both
#                    pytest suites (the raw module's and the package's) through ctest
# make docs          the documentation site into docs/_build/html
# make demo          set up, install the package into .venv and run the demo on the example rocks
# make bench         per-sample time and peak memory: Google Benchmark of the kernels, then the
#                    whole call through _zelvix for N = 1 to 1e7 (optimised build in build-bench)
# make wheels        the sdist and a manylinux_2_28 wheel for each of Python 3.11, 3.12, 3.13 into dist/
# make test-wheels   each wheel installed into a fresh environment without compiler, and tested
# make test-pip      `pip install .` of the sdist in a Debian chroot with g++ and Python alone
# make test-clang    the core and the C++ suites built with clang (-Werror) and run
# make test-aarch64  the core and the C++ suites cross-built for aarch64 Linux, run under qemu
# make test-cross    the core and the C++ suites cross-built with zig's clang for x86_64 and arm64
#                    macOS (compiled and linked) and x86_64 Windows (run under wine64)
.PHONY: setup build check test test-clang test-aarch64 test-cross wheels test-wheels test-pip lint docs demo bench clean

BUILD ?= build
PY := .venv/bin/python
CMAKE_FLAGS ?= -DZELVIX_WERROR=ON

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DPython_EXECUTABLE=$(CURDIR)/$(PY) \
	  -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j2

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

test: build docs
	ctest --test-dir $(BUILD) --output-on-failure
	PYTHONPATH=$(BUILD)/python:$(BUILD)/bindings bash scripts/lint.sh
	ZELVIX_DOCS_HTML=docs/_build/html PYTHONPATH=$(BUILD)/python:$(BUILD)/bindings $(PY) -m pytest -q tests/docs
	bash scripts/test_clang.sh
	bash scripts/test_aarch64.sh
	bash scripts/test_cross.sh
	bash scripts/wheels.sh
	bash scripts/test_wheels.sh
	bash scripts/test_pip_alone.sh

# The documentation site into docs/_build/html (Sphinx, the API from the docstrings, the
# gallery run against the build), warnings as errors; chromium for its test comes with it.
docs: build
	bash scripts/docs_setup.sh
	PYTHONPATH=$(BUILD)/python:$(BUILD)/bindings bash scripts/build_docs.sh

# ruff, mypy, numpydoc and the layers of the imports (lint-imports) over the Python side (part of
# make test).
lint: build
	PYTHONPATH=$(BUILD)/python:$(BUILD)/bindings bash scripts/lint.sh

# Other compilers and processors (part of make test): clang on this machine, aarch64 Linux
# through Debian's cross compiler and user-mode QEMU, macOS and Windows through zig's clang and
# wine64, installed when missing.
test-clang: setup
	bash scripts/test_clang.sh

test-aarch64: setup
	bash scripts/test_aarch64.sh

test-cross: setup
	bash scripts/test_cross.sh

# The release files into dist/ and their tests (part of make test).
wheels: setup
	bash scripts/wheels.sh

test-wheels: wheels
	bash scripts/test_wheels.sh

test-pip: wheels
	bash scripts/test_pip_alone.sh

# make sanitize    build with AddressSanitizer and UBSan in $(SANITIZE_BUILD) and run every C++
#                  test, the whole pytest suite and a short leak check against it
# make fuzz-long   long random fuzzing campaign of both functions on the optimised build
#                  (FUZZ_EXAMPLES examples per function); prints examples tried and failed
# make leak-check  resident memory before and after 100000 calls per case, errors included
.PHONY: sanitize fuzz-long leak-check
SANITIZE_BUILD ?= build-asan
FUZZ_EXAMPLES ?= 100000

sanitize:
	bash scripts/sanitize.sh $(SANITIZE_BUILD)

fuzz-long: build
	PYTHONPATH=$(BUILD)/bindings $(PY) fuzz/long_campaign.py --examples $(FUZZ_EXAMPLES)

leak-check: build
	PYTHONPATH=$(BUILD)/bindings $(PY) bench/leak_check.py

# The demo runs on the package installed into .venv with `pip install .`, with matplotlib for
# the pictures and the file extra for its run of the command.  It reinstalls only when a source
# is newer than the last install or an import fails, since every install rebuilds the modules.
DEMO_STAMP := .venv/.zelvix-demo-installed
demo: setup
	@if [ ! -f $(DEMO_STAMP) ] || ! $(PY) -c 'import _zelvix, zelvix, matplotlib, pyarrow' 2>/dev/null || \
	   [ -n "$$(find pyproject.toml CMakeLists.txt core raw engine bindings src -newer $(DEMO_STAMP) -print -quit)" ]; then \
	  echo "demo: building the package and installing it into .venv (pip install '.[examples,files]')"; \
	  $(PY) -m pip install -q --disable-pip-version-check '.[examples,files]' && touch $(DEMO_STAMP); \
	fi
	$(PY) examples/demo.py

BENCH_BUILD ?= build-bench
bench: setup
	dpkg -s libbenchmark-dev >/dev/null 2>&1 || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libbenchmark-dev >/dev/null; }
	cmake -S . -B $(BENCH_BUILD) -DPython_EXECUTABLE=$(CURDIR)/$(PY) \
	  -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) -DZELVIX_BENCH=ON
	cmake --build $(BENCH_BUILD) -j2 --target bench_kernels _zelvix
	grep -m1 'model name' /proc/cpuinfo
	$(BENCH_BUILD)/bench/bench_kernels --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	PYTHONPATH=$(BENCH_BUILD)/bindings $(PY) bench/bench_module.py

clean:
	rm -rf $(BUILD)

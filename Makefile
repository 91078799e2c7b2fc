# make test   set up what is missing, build everything, run all C++ and Python tests
# make demo   set up, install the module into .venv and run the demo on the embedded rocks
.PHONY: setup build test demo clean

BUILD ?= build
PY := .venv/bin/python
CMAKE_FLAGS ?= -DZELVIX_WERROR=ON

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DPython_EXECUTABLE=$(CURDIR)/$(PY) \
	  -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j2

test: build
	ctest --test-dir $(BUILD) --output-on-failure

# The demo runs on the module installed into .venv with `pip install .`, with matplotlib for
# the pictures.  It reinstalls only when a source is newer than the last install or an
# import fails, since every install rebuilds the module.
DEMO_STAMP := .venv/.zelvix-demo-installed
demo: setup
	@if [ ! -f $(DEMO_STAMP) ] || ! $(PY) -c 'import _zelvix, matplotlib' 2>/dev/null || \
	   [ -n "$$(find pyproject.toml CMakeLists.txt core drivers bindings -newer $(DEMO_STAMP) -print -quit)" ]; then \
	  echo "demo: building the module and installing it into .venv (pip install '.[examples]')"; \
	  $(PY) -m pip install -q --disable-pip-version-check '.[examples]' && touch $(DEMO_STAMP); \
	fi
	$(PY) examples/demo.py

clean:
	rm -rf $(BUILD)

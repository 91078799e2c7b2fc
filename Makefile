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

clean:
	rm -rf $(BUILD)

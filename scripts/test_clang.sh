#!/usr/bin/env bash
# The core, the engine and every C++ test suite built with clang, warnings as errors, without
# Python, and run: the compiler the macOS and Windows wheels are built with.
#
#   scripts/test_clang.sh [build-dir]        default build-clang
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-clang}"

bash scripts/setup_compilers.sh

start=$SECONDS
echo "clang: configuring and building the core and the C++ tests"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DZELVIX_PYTHON=OFF -DZELVIX_WERROR=ON >/dev/null
cmake --build "$build" -j2
built=$SECONDS

echo "clang: the C++ tests"
source scripts/batch_isa.sh
ZELVIX_EXPECTED_BATCH_ISA=$(expected_batch_isa) ctest --test-dir "$build" --output-on-failure
echo "clang: build $((built - start)) s, tests $((SECONDS - built)) s"

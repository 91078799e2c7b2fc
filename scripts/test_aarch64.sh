#!/usr/bin/env bash
# The core, the engine and every C++ test suite cross-compiled for aarch64 Linux (Debian's
# g++-aarch64-linux-gnu, warnings as errors, no Python) and run under qemu-aarch64: the build
# that has no AVX kernels and no SSE2 range checks, only the generic kernel and plain doubles.
# GoogleTest is built with the same cross compiler from Debian's sources (/usr/src/googletest).
#
#   scripts/test_aarch64.sh [build-dir]        default build-aarch64
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-aarch64}"
toolchain="$PWD/cmake/aarch64-linux-gnu.cmake"

bash scripts/setup_compilers.sh

start=$SECONDS
gtest_prefix="$PWD/$build/googletest-install"
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "aarch64: GoogleTest from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$build/googletest" -j2 >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

echo "aarch64: configuring and building the core and the C++ tests"
cmake -S . -B "$build/zelvix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZELVIX_PYTHON=OFF -DZELVIX_WERROR=ON \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" >/dev/null
cmake --build "$build/zelvix" -j2
built=$SECONDS

echo "aarch64: the C++ tests under qemu-aarch64"
# The suites run once per instruction set the test names (avx512, avx2, generic); here all three
# are the generic kernel, so the first two copies are skipped.
GTEST_FILTER='-InstructionSets/*/0:InstructionSets/*/1' ZELVIX_EXPECTED_BATCH_ISA=generic \
  ctest --test-dir "$build/zelvix" --output-on-failure
echo "aarch64: build $((built - start)) s, tests under qemu $((SECONDS - built)) s"

#!/usr/bin/env bash
# The core, the engine and every C++ test suite cross-compiled with zig's clang (the ziglang
# package, pinned in requirements-zig.txt; it brings the C and C++ runtimes and the system
# libraries' link stubs of each target) for the platforms the other wheels are built for, warnings
# as errors, no Python:
#   x86_64 macOS 10.15 and arm64 macOS 11.0 (the wheels' deployment targets, so a call the
#     system library gained later is an error): compiled and linked, not run;
#   x86_64 Windows (the MinGW-w64 runtime: the Windows C runtime and the Win32 threads and
#     environment): compiled, linked and run under wine64 (Debian's), AVX-512 and AVX2 kernels
#     included where this processor has them.
# GoogleTest is built from Debian's sources (/usr/src/googletest) with each target's compiler.
#
#   scripts/test_cross.sh [build-dir]        default build-cross
set -euo pipefail
cd "$(dirname "$0")/.."

build="$PWD/${1:-build-cross}"
bash scripts/setup_compilers.sh
source scripts/batch_isa.sh
source scripts/zig.sh
zig=$(find_zig)
echo "cross: zig $("$zig" version) ($zig)"

# Wine's state in a folder of its own outside the source tree (its drive Z: is a link to /,
# which a walk of the tree would follow), removed at the end; one wine server for all the suites
# (started, and the Windows services with it, before ctest, so that none of them holds ctest's
# output open).
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zelvix-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=/usr/lib/wine/wineserver
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

# build_target NAME ZIG-TARGET CMAKE-SYSTEM PROCESSOR [RUNNER]: GoogleTest and the project for
# one target in $build/NAME, then the suites through RUNNER if one is given.
build_target() {
  local name=$1 target=$2 system=$3 processor=$4 runner=${5:-}
  local dir="$build/$name" start=$SECONDS
  # CMake wants one program per tool: small scripts that call zig with the target.
  mkdir -p "$dir/bin"
  for tool in cc c++; do
    printf '#!/bin/sh\nexec "%s" %s -target %s "$@"\n' "$zig" "$tool" "$target" >"$dir/bin/$tool"
  done
  for tool in ar ranlib; do
    printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "$tool" >"$dir/bin/$tool"
  done
  chmod +x "$dir"/bin/*
  local cross=(-DCMAKE_SYSTEM_NAME="$system" -DCMAKE_SYSTEM_PROCESSOR="$processor"
    -DCMAKE_C_COMPILER="$dir/bin/cc" -DCMAKE_CXX_COMPILER="$dir/bin/c++"
    -DCMAKE_AR="$dir/bin/ar" -DCMAKE_RANLIB="$dir/bin/ranlib" -DCMAKE_BUILD_TYPE=Release)
  [ -n "$runner" ] && cross+=(-DCMAKE_CROSSCOMPILING_EMULATOR="$runner")

  local gtest_prefix="$dir/googletest-install"
  if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "cross: $name: GoogleTest from /usr/src/googletest"
    cmake -S /usr/src/googletest -B "$dir/googletest" "${cross[@]}" -DBUILD_GMOCK=OFF \
      -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
    cmake --build "$dir/googletest" -j2 >/dev/null
    cmake --install "$dir/googletest" >/dev/null
  fi

  echo "cross: $name ($target): configuring and building the core and the C++ tests"
  cmake -S . -B "$dir/zelvix" "${cross[@]}" -DZELVIX_PYTHON=OFF -DZELVIX_WERROR=ON \
    -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" >/dev/null
  cmake --build "$dir/zelvix" -j2
  if [ -n "$runner" ]; then
    local built=$SECONDS
    echo "cross: $name: the C++ tests under $(basename "$runner")"
    ZELVIX_EXPECTED_BATCH_ISA=$(expected_batch_isa) ctest --test-dir "$dir/zelvix" --output-on-failure
    echo "cross: $name: build $((built - start)) s, tests $((SECONDS - built)) s"
  else
    echo "cross: $name: build $((SECONDS - start)) s (no runner here: compiled and linked only)"
  fi
}

build_target macos-x86_64 x86_64-macos.10.15 Darwin x86_64
build_target macos-arm64 aarch64-macos.11.0 Darwin arm64

"$wineserver" -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
build_target windows-x86_64 x86_64-windows-gnu Windows AMD64 /usr/lib/wine/wine64

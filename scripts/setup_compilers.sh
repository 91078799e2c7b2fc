#!/usr/bin/env bash
# Installs, only where missing, what the other compilers' builds of make test need: clang, the
# aarch64 cross compiler and user-mode QEMU to run its executables, wine64 to run the Windows
# ones (Debian packages, as root or with sudo).  GoogleTest's sources for the cross-builds come
# with libgtest-dev (scripts/setup.sh); zig, the macOS and Windows cross compiler, with
# scripts/zig.sh.
set -euo pipefail

missing=()
for pkg in clang g++-aarch64-linux-gnu qemu-user googletest wine64; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

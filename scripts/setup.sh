#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine and prepares the project's Python
# 3.12 virtual environment (.venv).  Safe to run again: it only installs what is missing.
# make test's other compilers (clang, the aarch64 cross compiler, qemu-user) come with
# scripts/setup_compilers.sh, run by their own scripts: make demo needs none of them.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for pkg in cmake g++ make libeigen3-dev libgtest-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

find_python312() {
  local candidate
  for candidate in "${PYTHON312:-}" python3.12 "$HOME"/.pyenv/versions/3.12*/bin/python3.12 /usr/bin/python3.12 /usr/local/bin/python3.12; do
    [ -n "$candidate" ] || continue
    if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

if [ ! -x .venv/bin/python ] || ! .venv/bin/python -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))'; then
  python312=$(find_python312) || {
    echo "setup: no Python 3.12 found (looked for python3.12 on PATH and under ~/.pyenv/versions); set PYTHON312=/path/to/python3.12" >&2
    exit 1
  }
  rm -rf .venv
  "$python312" -m venv .venv
fi
# Pinned build and test dependencies, and the linters; quiet unless something changes.
.venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt -r requirements-lint.txt

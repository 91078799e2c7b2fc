#!/usr/bin/env bash
# The package as users get it, on every supported Python: for 3.11 and 3.13 (3.12 is the
# project's own .venv, tested on the build tree by ctest) a virtual environment .venv-3.X gets
# the pinned test dependencies and `pip install '.[dask,files]'`, which builds the wheel, and
# the whole pytest suite runs against the installed package (the compiled modules refuse the
# other interpreters, which the suite checks).
#
#   scripts/test_versions.sh [3.11 3.13 ...]
set -euo pipefail
cd "$(dirname "$0")/.."

find_python() {
  local minor=$1 candidate
  for candidate in "python$minor" "$HOME"/.pyenv/versions/"$minor".*/bin/"python$minor" "/usr/bin/python$minor"; do
    # pyenv's shims exist for every version but run only the selected ones: ask each.
    if command -v "$candidate" >/dev/null 2>&1 &&
       "$candidate" -c "import sys; sys.exit(f'{sys.version_info[0]}.{sys.version_info[1]}' != '$minor')" 2>/dev/null; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

versions=("$@")
[ ${#versions[@]} -gt 0 ] || versions=(3.11 3.13)
for version in "${versions[@]}"; do
  python=$(find_python "$version") || { echo "test-versions: no Python $version found" >&2; exit 1; }
  venv=".venv-$version"
  if [ ! -x "$venv/bin/python" ]; then
    "$python" -m venv "$venv"
  fi
  echo "test-versions: Python $version: installing the package into $venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check -r requirements-dev.txt
  # A build directory per version keeps rebuilds incremental on a developer's machine.
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-deps \
    --config-settings=build-dir="build-wheel-$version" '.[dask,files]'
  echo "test-versions: Python $version: pytest"
  # From another directory, so that nothing in the source tree shadows the installed package.
  # The raw module's tests and the package's run apart: each folder has its own conftest.
  for folder in python package; do
    (cd tests && "../$venv/bin/python" -m pytest -q -p no:cacheprovider -c ../pyproject.toml --rootdir .. "$folder")
  done
done

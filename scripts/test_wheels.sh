#!/usr/bin/env bash
# The package as users get it: each wheel in dist/ (scripts/wheels.sh) installed into a fresh
# virtual environment .venv-3.X with the pinned test dependencies, and the whole pytest suite run
# against the installed package with a PATH that holds the environment alone: no compiler, no
# cmake, no Eigen (the compiled modules refuse the other interpreters, which the suite checks).
#
#   scripts/test_wheels.sh [3.11 3.12 ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/pythons.sh

versions=("$@")
[ ${#versions[@]} -gt 0 ] || versions=("${PYTHON_VERSIONS[@]}")

for minor in "${versions[@]}"; do
  start=$SECONDS
  interpreter=$(find_python "$minor") || { echo "test-wheels: no Python $minor found" >&2; exit 1; }
  tag="cp${minor/./}"
  wheel=$(ls dist/zelvix-*-"$tag"-"$tag"-*manylinux*.whl 2>/dev/null) ||
    { echo "test-wheels: no wheel for Python $minor in dist/ (make wheels)" >&2; exit 1; }
  venv=".venv-$minor"
  rm -rf "$venv"
  "$interpreter" -m venv "$venv"
  echo "test-wheels: Python $minor: installing $(basename "$wheel") into a fresh $venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check -r requirements-dev.txt
  # The extras' lower bounds must hold for the pinned versions: nothing more may be fetched.
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-index "$wheel[dask,files]"

  # Nothing but the environment on the PATH; the interpreter is the environment's.
  clean_path="$PWD/$venv/bin"
  for tool in cc c++ gcc g++ clang clang++ cmake; do
    if PATH="$clean_path" command -v "$tool" >/dev/null; then
      echo "test-wheels: $tool is on the test PATH ($clean_path)" >&2
      exit 1
    fi
  done
  # From another directory, so that nothing in the source tree shadows the installed package;
  # the installed files, the version in the metadata and the licence checked first.
  (cd tests && PATH="$clean_path" python - <<'PY'
import importlib.metadata as metadata, pathlib, sysconfig
import _zelvix, zelvix
from zelvix import _engine
site = pathlib.Path(sysconfig.get_paths()["platlib"])
for module in (zelvix, _zelvix, _engine):
    assert pathlib.Path(module.__file__).is_relative_to(site), f"{module.__name__} from {module.__file__}"
assert metadata.version("zelvix") == zelvix.__version__, (metadata.version("zelvix"), zelvix.__version__)
meta = metadata.metadata("zelvix")
assert meta["License-Expression"] == "BSD-3-Clause", meta["License-Expression"]
licence = [f for f in metadata.files("zelvix") if f.name == "LICENSE"]
assert licence and "BSD 3-Clause" in licence[0].read_text(), licence
print(f"test-wheels: zelvix {zelvix.__version__} from {site}, engine on {_engine.instruction_set()}")
PY
  )
  echo "test-wheels: Python $minor: pytest"
  # The raw module's tests and the package's run apart: each folder has its own conftest.
  for folder in raw_module package; do
    (cd tests && PATH="$clean_path" python -m pytest -q -p no:cacheprovider -c ../pyproject.toml --rootdir .. "$folder")
  done
  echo "test-wheels: Python $minor: $((SECONDS - start)) s"
done

#!/usr/bin/env bash
# The package as users get it: each wheel in dist/ (scripts/wheels.sh) installed into a fresh
# virtual environment .venv-3.X with the pinned test dependencies (requirements-test.txt) and
# its extras, and checked with a PATH that holds the environment alone: no compiler, no cmake, no
# Eigen.  First the installed files themselves (where the modules load from, every file of the
# package, the version, the licence, the console script, the extras' imports), then the tests
# of tests/installed.txt: those that can tell an install from the build tree the whole suite
# runs on (the modules refuse the other interpreters, compute, agree with their stubs and with
# the package by name; the command, the file formats and the clusters' workers).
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
  echo "test-wheels: Python $minor: installing $(basename "$wheel") into a fresh $venv, with every extra"
  # The dependencies' byte code is written as they are first imported (below), not all of it
  # ahead, which would take most of the install's time; the wheel's own is compiled by pip.
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-compile -r requirements-test.txt
  # With every extra the wheel declares; their lower bounds must hold for the pinned versions:
  # nothing more may be fetched.
  extras=$("$venv/bin/python" - "$wheel" <<'PY'
import email, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as wheel:
    metadata = next(name for name in wheel.namelist() if name.endswith(".dist-info/METADATA"))
    print(",".join(email.message_from_bytes(wheel.read(metadata)).get_all("Provides-Extra") or []))
PY
  )
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-index "$wheel[$extras]"

  # Nothing but the environment on the PATH; the interpreter is the environment's.  Byte code
  # is written, as in a user's environment, but into the environment's folder.
  clean_path="$PWD/$venv/bin"
  clean=(env PATH="$clean_path" PYTHONDONTWRITEBYTECODE= PYTHONPYCACHEPREFIX="$PWD/$venv/pycache")
  for tool in cc c++ gcc g++ clang clang++ cmake; do
    if PATH="$clean_path" command -v "$tool" >/dev/null; then
      echo "test-wheels: $tool is on the test PATH ($clean_path)" >&2
      exit 1
    fi
  done
  # From another directory, so that nothing in the source tree shadows the installed package.
  (cd tests && "${clean[@]}" python - ../src/zelvix ../_zelvix.pyi <<'PY'
import importlib, importlib.metadata as metadata, pathlib, re, subprocess, sys, sysconfig
import _zelvix, zelvix
from zelvix import _engine
source, raw_stub = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
site = pathlib.Path(sysconfig.get_paths()["platlib"])
for module in (zelvix, _zelvix, _engine):
    assert pathlib.Path(module.__file__).is_relative_to(site), f"{module.__name__} from {module.__file__}"
# Every file of the package as in the source tree (the Python files, the stubs, py.typed).
wanted = [f for f in source.rglob("*") if f.suffix in {".py", ".pyi"} or f.name == "py.typed"]
for file in wanted:
    installed = site / "zelvix" / file.relative_to(source)
    assert installed.is_file() and installed.read_bytes() == file.read_bytes(), installed
assert (site / raw_stub.name).read_bytes() == raw_stub.read_bytes()
assert metadata.version("zelvix") == zelvix.__version__, (metadata.version("zelvix"), zelvix.__version__)
meta = metadata.metadata("zelvix")
assert meta["License-Expression"] == "BSD-3-Clause", meta["License-Expression"]
licence = [f for f in metadata.files("zelvix") if f.name == "LICENSE"]
assert licence and "BSD 3-Clause" in licence[0].read_text(), licence
# The console script on the PATH is the environment's and runs the package's command.
done = subprocess.run(["zelvix", "--version"], capture_output=True, text=True, check=True)
assert done.stdout.strip() == f"zelvix {zelvix.__version__}", done.stdout
# Every requirement of every extra installed (from the pins alone) and importable, then the
# package's modules that use them.
def normal(name):
    return re.sub(r"[-_.]+", "-", name).lower()
modules = {}
for module, dists in metadata.packages_distributions().items():
    for dist in dists:
        modules.setdefault(normal(dist), []).append(module)
extras = {normal(re.match(r"[A-Za-z0-9._-]+", r)[0]) for r in metadata.requires("zelvix") if "extra ==" in r}
for name in sorted(extras):
    assert modules.get(name), f"the extras' {name} is not installed"
    for module in modules[name]:
        importlib.import_module(module)
for module in ("zelvix.io", "zelvix.cli"):
    importlib.import_module(module)
print(f"test-wheels: zelvix {zelvix.__version__} from {site}: {len(wanted) + 1} files as in the source tree,"
      f" the console script and the extras' {len(extras)} packages; engine on {_engine.instruction_set()}")
PY
  )
  echo "test-wheels: Python $minor: pytest, the tests of tests/installed.txt"
  # The raw module's tests and the package's run apart: each folder has its own conftest.
  for folder in raw_module package; do
    mapfile -t nodes < <(grep "^$folder/" tests/installed.txt)
    (cd tests && "${clean[@]}" python -m pytest -q -p no:cacheprovider -c ../pyproject.toml --rootdir .. "${nodes[@]}")
  done
  echo "test-wheels: Python $minor: $((SECONDS - start)) s"
done

"""Each compiled module refuses to initialise under any interpreter other than the one it was
built for: the raw module _zelvix and the package's engine zelvix._engine.

The built file is loaded explicitly, by path, from a subprocess running another interpreter.
Lazy symbol binding lets the init function run (and refuse) before any C API symbol that the
other interpreter lacks would have to be resolved."""

import glob
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _zelvix

MODULES = {"_zelvix": os.environ.get("ZELVIX_MODULE_PATH", _zelvix.__file__)}
try:
    from zelvix import _engine
except ImportError:  # the raw module's tests also run without the package
    pass
else:
    MODULES["_engine"] = _engine.__file__

LOADER = """
import importlib.machinery, importlib.util, os, sys
sys.setdlopenflags(os.RTLD_LAZY | os.RTLD_GLOBAL)
name, path = sys.argv[1], sys.argv[2]
loader = importlib.machinery.ExtensionFileLoader(name, path)
spec = importlib.util.spec_from_file_location(name, path, loader=loader)
print(sys.version)
try:
    module = importlib.util.module_from_spec(spec)
except ImportError as error:
    print("ImportError:", error)
else:
    print("imported:", sorted(name for name in dir(module) if not name.startswith("__")))
"""

BUILT_FOR = f"3.{sys.version_info.minor}"
OTHER_MINORS = [minor for minor in (11, 12, 13) if minor != sys.version_info.minor]
EXPORTED = {
    "_zelvix": "['zelvix_porosity', 'zelvix_porosity_noscenario']",
    "_engine": (
        "['DERIVATIVE_TARGETS', 'FIELDS', 'INPUT_NAMES', 'PORE_NAMES', 'TALLIES', '_set_interrupt_check_hook', "
        "'first_invalid', 'instruction_set', 'max_batched_families', 'run', 'scenarios']"
    ),
}


def interpreter(minor):
    candidates = sorted(glob.glob(os.path.expanduser(f"~/.pyenv/versions/3.{minor}.*/bin/python3.{minor}")))
    if not candidates:
        pytest.skip(f"no Python 3.{minor} interpreter under ~/.pyenv/versions")
    return candidates[-1]


def load_with(python, name):
    run = subprocess.run([python, "-c", LOADER, name, MODULES[name]], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": ""})
    assert run.returncode == 0, run.stderr
    version, outcome = run.stdout.rstrip("\n").split("\n")
    return version, outcome


@pytest.mark.parametrize("name", sorted(MODULES))
def test_loader_imports_the_module_under_this_interpreter(name):
    # The same loading path as below succeeds here, so a refusal there is the module's own.
    assert Path(MODULES[name]).is_file()
    version, outcome = load_with(sys.executable, name)
    assert version == sys.version
    assert outcome == f"imported: {EXPORTED[name]}"


@pytest.mark.parametrize("name", sorted(MODULES))
@pytest.mark.parametrize("minor", OTHER_MINORS)
def test_other_interpreter_versions_are_refused(minor, name):
    version, outcome = load_with(interpreter(minor), name)
    assert version.startswith(f"3.{minor}.")
    assert outcome == (f"ImportError: Python version mismatch: module was compiled for Python {BUILT_FOR}, but the "
                       f"interpreter version is incompatible: {version}.")

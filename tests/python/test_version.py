"""The module refuses to initialise under any interpreter other than CPython 3.12.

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

MODULE_PATH = os.environ.get("ZELVIX_MODULE_PATH", _zelvix.__file__)

LOADER = """
import importlib.machinery, importlib.util, os, sys
sys.setdlopenflags(os.RTLD_LAZY | os.RTLD_GLOBAL)
path = sys.argv[1]
loader = importlib.machinery.ExtensionFileLoader("_zelvix", path)
spec = importlib.util.spec_from_file_location("_zelvix", path, loader=loader)
print(sys.version)
try:
    module = importlib.util.module_from_spec(spec)
except ImportError as error:
    print("ImportError:", error)
else:
    print("imported:", sorted(name for name in dir(module) if name.startswith("zelvix")))
"""


def interpreter(minor):
    candidates = sorted(glob.glob(os.path.expanduser(f"~/.pyenv/versions/3.{minor}.*/bin/python3.{minor}")))
    if not candidates:
        pytest.skip(f"no Python 3.{minor} interpreter under ~/.pyenv/versions")
    return candidates[-1]


def load_with(python):
    run = subprocess.run([python, "-c", LOADER, MODULE_PATH], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": ""})
    assert run.returncode == 0, run.stderr
    version, outcome = run.stdout.rstrip("\n").split("\n")
    return version, outcome


def test_loader_imports_the_module_under_this_interpreter():
    # The same loading path as below succeeds under 3.12, so a refusal there is the module's own.
    assert Path(MODULE_PATH).is_file()
    version, outcome = load_with(sys.executable)
    assert version == sys.version
    assert outcome == "imported: ['zelvix_porosity', 'zelvix_porosity_noscenario']"


@pytest.mark.parametrize("minor", [11, 13])
def test_other_interpreter_versions_are_refused(minor):
    version, outcome = load_with(interpreter(minor))
    assert version.startswith(f"3.{minor}.")
    assert outcome == ("ImportError: Python version mismatch: module was compiled for Python 3.12, but the "
                       f"interpreter version is incompatible: {version}.")

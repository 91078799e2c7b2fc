"""The hand-written stubs stay in step with the compiled modules: the same functions, parameter
names in order, return types of the raw module, and docstrings."""

import ast
import importlib
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
STUBS = {"_zelvix": ROOT / "_zelvix.pyi", "zelvix._engine": ROOT / "src" / "zelvix" / "_engine.pyi"}


def stub_functions(path):
    tree = ast.parse(path.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def runtime_signature(function):
    """Parameter names and return type text from pybind11's rendered signature line."""
    first = function.__doc__.partition("\n")[0]
    match = re.fullmatch(rf"{function.__name__}\((.*)\) -> (.+)", first)
    assert match, first
    names = [part.split(":")[0].strip() for part in re.split(r",\s*(?![^\[]*\])", match.group(1)) if part]
    return names, match.group(2)


@pytest.mark.parametrize("module_name", sorted(STUBS))
def test_stub_matches_the_module(module_name):
    try:
        module = importlib.import_module(module_name)
    except ImportError:
        pytest.skip(f"{module_name} is not importable here")
    stubs = stub_functions(STUBS[module_name])
    runtime = {name for name in dir(module) if not name.startswith("__") and callable(getattr(module, name))}
    assert set(stubs) == runtime
    for name, node in stubs.items():
        names, returns = runtime_signature(getattr(module, name))
        assert [a.arg for a in node.args.args] == names, name
        if module_name == "_zelvix":
            # The raw module's return types and docstrings are part of its interface.
            assert ast.unparse(node.returns) == returns, name
            assert ast.get_docstring(node) == getattr(module, name).__doc__.partition("\n\n")[2].strip(), name

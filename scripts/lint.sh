#!/usr/bin/env bash
# House habits of the Python side, run by make test: ruff (lint, and the format check), mypy
# (strict) over the package, numpydoc validation of the public API, and the layers of the
# package's imports (import-linter, the contracts in pyproject.toml).  The package must be
# importable: PYTHONPATH points at the build tree (make test sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
python=.venv/bin/python
paths=(src tests/package tests/raw_module/test_stub.py tests/docs examples bench tools/check_docstrings.py docs/conf.py docs/_ext)
echo "lint: ruff check"
"$python" -m ruff check "${paths[@]}"
echo "lint: ruff format --check"
"$python" -m ruff format --check "${paths[@]}"
echo "lint: mypy"
"$python" -m mypy
echo "lint: numpydoc"
"$python" tools/check_docstrings.py
echo "lint: lint-imports"
# Read from the sources (the build tree holds copies); nothing cached beside them.
PYTHONPATH=src .venv/bin/lint-imports --config pyproject.toml --no-cache

#!/usr/bin/env bash
# Builds the documentation site into docs/_build/html (or the folder given as $1), warnings as
# errors.  zelvix is imported from the environment as it is: the installed package, or the build
# tree with PYTHONPATH=BUILD/python:BUILD/bindings.  The gallery's examples run against it on
# every build.
#
#   PYTHONPATH=build/python:build/bindings scripts/build_docs.sh [OUTPUT_DIR, from the project root]
#
# Writes nothing into the source tree but docs/_build (the HTML, and Sphinx's doctrees) and
# docs/gallery (the pages sphinx-gallery generates from examples/gallery; rebuilt each time).
set -euo pipefail
cd "$(dirname "$0")/.."

python=${PYTHON:-.venv/bin/python}
out=${1:-docs/_build/html}

# Absolute entries: the examples run from their own folder, and one of them starts
# `python -m zelvix` in a subprocess that inherits PYTHONPATH.
if [ -n "${PYTHONPATH:-}" ]; then
  absolute=()
  IFS=: read -ra entries <<<"$PYTHONPATH"
  for entry in "${entries[@]}"; do
    [ -n "$entry" ] && absolute+=("$(realpath -m "$entry")")
  done
  PYTHONPATH=$(IFS=:; echo "${absolute[*]}")
  export PYTHONPATH
fi

if ! "$python" -c 'import zelvix, zelvix._engine' 2>/dev/null; then
  echo "build-docs: $python cannot import zelvix with its engine; install the package or set" >&2
  echo "build-docs: PYTHONPATH=BUILD/python:BUILD/bindings for a build tree" >&2
  exit 1
fi

# The gallery's pages are generated from the examples on every build: a page left from a
# renamed example would otherwise be built as an orphan.
rm -rf docs/gallery
export MPLBACKEND=Agg
exec "$python" -m sphinx -b html -E -W --keep-going -d docs/_build/doctrees docs "$out"

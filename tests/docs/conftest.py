"""The built site, for every test of the documentation."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def site() -> Path:
    """The built site: ZELVIX_DOCS_HTML, or a fresh build into docs/_build/html."""
    given = os.environ.get("ZELVIX_DOCS_HTML")
    if given:
        path = Path(given)
        assert (path / "index.html").is_file(), f"ZELVIX_DOCS_HTML={given} holds no index.html"
        return path
    out = ROOT / "docs" / "_build" / "html"
    env = {**os.environ, "PYTHON": sys.executable}
    build = subprocess.run(
        ["bash", str(ROOT / "scripts" / "build_docs.sh"), str(out)],
        cwd=ROOT,
        env=env,
        capture_output=True,
        text=True,
        check=False,
        timeout=900,
    )
    assert build.returncode == 0, f"the documentation build failed:\n{build.stdout[-4000:]}\n{build.stderr[-4000:]}"
    return out

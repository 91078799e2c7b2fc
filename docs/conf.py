"""Sphinx configuration of the zelvix documentation.

Built by scripts/build_docs.sh into docs/_build/html, warnings as errors.  zelvix is imported
from wherever PYTHONPATH or the environment puts it (the build tree's python/ and bindings/, or
the installed package): the API reference, the command's --help text and the gallery all come
from the package that is built, never from a copy.

Nothing is fetched at build or view time: no intersphinx inventories, no math rendered by a
script from elsewhere (formulas are written in plain text), no web fonts.
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

from docutils import nodes
from sphinx.application import Sphinx
from sphinx.util.docutils import SphinxDirective

import zelvix

DOCS = Path(__file__).resolve().parent
ROOT = DOCS.parent

project = "zelvix"
author = "the zelvix developers"
copyright = "the zelvix developers"
version = release = zelvix.__version__

extensions = [
    "sphinx.ext.autodoc",
    "numpydoc",
    "sphinx_gallery.gen_gallery",
]

exclude_patterns = ["_build"]
templates_path: list[str] = []
html_static_path = ["_static"]
html_css_files = ["zelvix.css"]
html_favicon = "_static/favicon.svg"

# --- API reference ------------------------------------------------------------------------

# The docstrings give every parameter's type and unit; the signatures stay short (the
# annotations would spell out numpy.typing.ArrayLike's whole union).
autodoc_typehints = "none"
autodoc_member_order = "bysource"
autodoc_default_options = {"exclude-members": "__init__, __new__, __post_init__"}
add_module_names = False
# Members are listed by autodoc's own :members: in the pages; numpydoc's extra autosummary
# tables of them would repeat each one.
numpydoc_show_class_members = False
numpydoc_show_inherited_class_members = False
numpydoc_class_members_toctree = False
# The Examples sections are doctests written for a terminal: show them as they are.
numpydoc_use_plots = False
# Docstrings that do not match their signatures fail the build: a parameter left undocumented
# or documented out of order or under another name, a summary missing, a public object without
# a docstring.
numpydoc_validation_checks = {"GL08", "SS01", "PR01", "PR02", "PR03", "PR10"}
# An enum's signature is the enum machinery's (*values), not parameters of its own.
numpydoc_validation_exclude = {r"^zelvix\.FitFlag$"}

# --- gallery -------------------------------------------------------------------------------

sphinx_gallery_conf = {
    "examples_dirs": [str(ROOT / "examples" / "gallery")],
    # Generated at build time (git-ignored): the rst pages, pictures and downloads of each example.
    "gallery_dirs": ["gallery"],
    "filename_pattern": r"/plot_",
    # The examples are numbered in reading order: the model first, then the ways to run it.
    "within_subsection_order": "FileNameSortKey",
    # Every build runs every example against the package it documents, so a change in zelvix
    # shows in the gallery; together they take well under a minute.
    "run_stale_examples": True,
    # An example that fails stops the build.
    "abort_on_example_error": True,
    "only_warn_on_example_error": False,
    # No extra files in the source tree: no timing pages, no back-references folder.
    "write_computation_times": False,
    "backreferences_dir": None,
    "download_all_examples": False,
    "remove_config_comments": True,
    "image_scrapers": ("matplotlib",),
    "matplotlib_animations": False,
    "thumbnail_size": (400, 280),
    "min_reported_time": 1000,
}

# --- HTML ----------------------------------------------------------------------------------

html_theme = "pydata_sphinx_theme"
html_title = f"zelvix {release}"
html_theme_options = {
    "navigation_with_keys": False,
    "show_toc_level": 2,
    "header_links_before_dropdown": 6,
    "navbar_end": ["theme-switcher"],
    "footer_start": ["copyright"],
    "footer_end": ["sphinx-version"],
    # The command's help text is wide (argparse keeps its own line breaks): that page gets the
    # whole width, the others a table of contents on the right.
    "secondary_sidebar_items": {"**": ["page-toc"], "api/cli": []},
    "use_edit_page_button": False,
}
html_sidebars = {"index": [], "install": []}
html_show_sourcelink = False
html_copy_source = False
html_last_updated_fmt = None

# --- the command's help, run at build time -----------------------------------------------


class ZelvixHelp(SphinxDirective):
    """``.. zelvix-help:: run`` inserts the output of ``python -m zelvix run --help``.

    The text comes from the command of the package being documented, run by the interpreter
    that runs Sphinx, 88 columns wide so that argparse wraps it the same way on every machine.
    """

    optional_arguments = 1
    has_content = False

    def run(self) -> list[nodes.Node]:
        command = [sys.executable, "-m", "zelvix", *self.arguments, "--help"]
        env = {**os.environ, "COLUMNS": "88", "PYTHONIOENCODING": "utf-8"}
        done = subprocess.run(command, capture_output=True, text=True, env=env, check=False, timeout=120)
        shown = "python -m zelvix " + " ".join([*self.arguments, "--help"])
        if done.returncode != 0:
            raise self.error(f"`{shown}` ended with status {done.returncode}: {done.stderr.strip()}")
        text = f"$ {shown}\n{done.stdout.rstrip()}"
        block = nodes.literal_block(text, text)
        block["language"] = "text"
        return [block]


def setup(app: Sphinx) -> dict[str, bool]:
    app.add_directive("zelvix-help", ZelvixHelp)
    return {"parallel_read_safe": True, "parallel_write_safe": True}

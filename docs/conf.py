"""Sphinx configuration of the zelvix documentation.

Built by scripts/build_docs.sh into docs/_build/html, warnings as errors.  zelvix is imported
from wherever PYTHONPATH or the environment puts it (the build tree's python/ and bindings/, or
the installed package): the API reference, the command's --help text and the gallery all come
from the package that is built, never from a copy.

Nothing is fetched at build or view time: no intersphinx inventories, no web fonts from
elsewhere, and no script typesets the formulas in the reader's browser: KaTeX renders them into
the pages as they are built (docs/_ext/katex_math.py, with Debian's KaTeX), and the site serves
its stylesheet and fonts to the pages that hold a formula.
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
import tomllib
import warnings
from pathlib import Path

import numpy as np
from docutils import nodes
from sphinx import addnodes
from sphinx.application import Sphinx
from sphinx.util.docutils import SphinxDirective

import zelvix

DOCS = Path(__file__).resolve().parent
ROOT = DOCS.parent
# The project's own Sphinx extensions.
sys.path.insert(0, str(DOCS / "_ext"))
from gallery_pictures import PictureScraper  # noqa: E402 (found through the path above)

project = "zelvix"
author = "the zelvix developers"
copyright = "the zelvix developers"
version = release = zelvix.__version__

extensions = [
    "sphinx.ext.autodoc",
    "katex_math",
    "gallery_pictures",
    "numpydoc",
    "sphinx_gallery.gen_gallery",
]

exclude_patterns = ["_build"]
templates_path: list[str] = []
html_static_path = ["_static"]
html_css_files = ["zelvix.css"]
# Deferred: it marks the boxes that scroll sideways once the page is parsed.
html_js_files = [("zelvix.js", {"defer": "defer"})]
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

# --- math ------------------------------------------------------------------------------------

# Typeset at build time by KaTeX (docs/_ext/katex_math.py); Debian's libjs-katex and fonts-katex.
html_math_renderer = "katex"
katex_dir = "/usr/share/javascript/katex"
# \ii is the imaginary unit, upright, apart from the indices i and j of the pore families.
katex_macros = {r"\Re": r"\operatorname{Re}", r"\Im": r"\operatorname{Im}", r"\d": r"\mathrm{d}", r"\ii": r"\mathrm{i}"}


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
    # Drawn at 120 dots per inch (and at 240 for the srcset below): the examples' figures are at
    # most 6.7 inches wide, so that they fit the 806-pixel column of a page at 1366 pixels with
    # their 10-point text as large as the page's 16 pixels.
    "image_scrapers": (PictureScraper(),),
    "matplotlib_animations": False,
    # Twice the 160 x 112 pixels the gallery's index shows them at.
    "thumbnail_size": (320, 224),
    # Every picture also at twice its resolution, for high-resolution screens.
    "image_srcset": ["2x"],
    "min_reported_time": 1000,
}

# --- HTML ----------------------------------------------------------------------------------

html_theme = "pydata_sphinx_theme"
html_title = f"zelvix {release}"
html_theme_options = {
    "navigation_with_keys": False,
    "show_toc_level": 2,
    "header_links_before_dropdown": 5,
    "navbar_end": ["theme-switcher"],
    "footer_start": ["copyright"],
    "footer_end": ["sphinx-version"],
    # The command's help text is wide (argparse keeps its own line breaks): that page gets the
    # whole width, the others a table of contents on the right.
    "secondary_sidebar_items": {"**": ["page-toc"], "api/cli": []},
    "use_edit_page_button": False,
}
# Pages without a section of their own need no section navigation.
html_sidebars = {page: [] for page in ("index", "install", "theory", "demo", "cite", "changelog", "license", "help")}
html_show_sourcelink = False
html_copy_source = False
html_last_updated_fmt = None

# --- numbers the pages draw from the package ----------------------------------------------


def scenario_cap_porosity(k: int) -> float:
    """The porosity above which a family of built-in scenario k reaches the dilute-range cap,
    whatever the shares: a family's concentration is at most its fraction v times the porosity
    (everything connected or everything isolated), and the cap takes it when
    v * porosity**2 > aspect ratio."""
    pores = zelvix.scenario(k)
    return float(min(np.sqrt(pores.aspect_ratios / pores.fractions)))


SCENARIOS = range(1, 5)  # zelvix.scenario's k


class ZelvixScenarios(SphinxDirective):
    """``.. zelvix-scenarios::`` inserts the table of the built-in pore descriptions, from
    zelvix.scenario itself, with the porosity at which each first reaches the cap."""

    has_content = False

    def run(self) -> list[nodes.Node]:
        def listed(values: np.ndarray) -> str:
            return ", ".join(f"{value:g}" for value in values)

        rows = []
        for k in SCENARIOS:
            pores, cap = zelvix.scenario(k), scenario_cap_porosity(k)
            reached = f"{cap:.2f}" if cap < 1 else "never (below 1)"
            rows += [f"   * - {k}", f"     - {listed(pores.aspect_ratios)}", f"     - {listed(pores.fractions)}",
                     f"     - {reached}"]  # fmt: skip
        rst = [
            ".. list-table::",
            "   :header-rows: 1",
            "",
            "   * - scenario",
            "     - aspect ratios",
            "     - fractions of the porosity",
            "     - a family reaches the cap above the porosity",
            *rows,
        ]
        self.state_machine.insert_input(rst, "zelvix.scenario")
        return []


# What each extra of pyproject.toml is for, in the order the installation page lists them; an
# extra that pyproject.toml has and this does not (or the reverse) stops the build.
EXTRAS = {
    "files": "the ``zelvix`` command and :mod:`zelvix.io`: CSV, Parquet and LAS files, units, the progress bar, "
    "and the NetCDF gathers of ``zelvix synthetic``",
    "dask": "dask arrays and xarray objects as inputs of :func:`zelvix.model`, and Dask clusters",
    "volumes": "seismic cubes on the command line: Zarr stores, NetCDF-4 files and SEG-Y, block by block on Dask",
    "examples": "the demo's pictures and the gallery",
}


def extras_of_the_project() -> dict[str, list[str]]:
    """Each extra of pyproject.toml and the names of the packages it installs."""
    with (ROOT / "pyproject.toml").open("rb") as handle:
        extras = tomllib.load(handle)["project"]["optional-dependencies"]
    return {name: [re.split(r"[<>=!~;\[ ]", requirement, maxsplit=1)[0] for requirement in requirements]
            for name, requirements in extras.items()}  # fmt: skip


class ZelvixExtras(SphinxDirective):
    """``.. zelvix-extras::`` inserts the table of the package's extras, with the packages each
    installs as pyproject.toml lists them."""

    has_content = False

    def run(self) -> list[nodes.Node]:
        extras = extras_of_the_project()
        if set(extras) != set(EXTRAS):
            raise self.error(f"pyproject.toml's extras {sorted(extras)} are not those of EXTRAS in conf.py")
        self.env.note_dependency(str(ROOT / "pyproject.toml"))
        rst = [".. list-table::", "   :header-rows: 1", "   :widths: 14 40 46", "",
               "   * - extra", "     - packages", "     - what for"]  # fmt: skip
        for name, purpose in EXTRAS.items():
            rst += [f"   * - ``{name}``", f"     - {', '.join(extras[name])}", f"     - {purpose}"]
        self.state_machine.insert_input(rst, "pyproject.toml")
        return []


# The fluid presets beside what Batzle and Wang's relations give at the conditions they stand
# for: 30 MPa and 60-80 °C, brine of 35,000 ppm, an oil of 35 API dead and live (50 m³/m³ of
# gas of gravity 0.65), a gas of gravity 0.6.
PRESET_CONDITIONS = {
    "brine": ("brine of 35,000 ppm", lambda t, p: [zelvix.fluids.brine_at(t, p, 0.035)]),
    "oil": (
        "oil of 35 API, dead and with 50 m³/m³ of gas",
        lambda t, p: [
            zelvix.fluids.oil_at(t, p, api=35.0),
            zelvix.fluids.oil_at(t, p, api=35.0, gas_oil_ratio=50.0, gas_gravity=0.65),
        ],
    ),
    "gas": ("gas of gravity 0.6", lambda t, p: [zelvix.fluids.gas_at(t, p, 0.6)]),
}
EN_DASH = "\u2013"  # between the ends of a range of values


class ZelvixFluidPresets(SphinxDirective):
    """``.. zelvix-fluid-presets::`` inserts the fluid presets next to the ranges Batzle and
    Wang's relations (zelvix.fluids.brine_at, oil_at, gas_at) give at 30 MPa and 60-80 °C."""

    has_content = False

    def run(self) -> list[nodes.Node]:
        from zelvix.units import GPa, MPa, celsius, cP

        def span(values: list[float]) -> str:
            """The range of values to three digits (0.0693 to 0.0731, 1009 to 1020)."""
            low, high = (f"{round(x, 2 - int(np.floor(np.log10(x)))):g}" for x in (min(values), max(values)))
            return low if low == high else f"{low}{EN_DASH}{high}"

        rst = [".. list-table::", "   :header-rows: 1", "   :widths: 10 30 60", "",
               "   * - preset", "     - bulk modulus, density, viscosity",
               f"     - Batzle and Wang at 30 MPa, 60{EN_DASH}80 °C"]  # fmt: skip
        for name, (what, relations) in PRESET_CONDITIONS.items():
            preset = getattr(zelvix.fluids, name)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", zelvix.ZelvixWarning)
                fluids = [f for t in (60.0, 80.0) for f in relations(celsius(t), 30 * MPa)]
            k = [float(f.bulk_modulus) / GPa for f in fluids]
            rho = [float(f.density) for f in fluids]
            eta = [float(f.viscosity) / cP for f in fluids]
            values = f"{float(preset.bulk_modulus) / GPa:g} GPa, {float(preset.density):g} kg/m³"
            rst += [
                f"   * - ``{name}``",
                f"     - {values}, {float(preset.viscosity) / cP:g} cP",
                f"     - {what}: {span(k)} GPa, {span(rho)} kg/m³, {span(eta)} cP",
            ]
        self.state_machine.insert_input(rst, "zelvix.fluids")
        return []


def citation_year() -> str:
    """The year of the release CITATION.cff describes (its date-released)."""
    found = re.search(r"^date-released: (\d{4})-\d\d-\d\d$", (ROOT / "CITATION.cff").read_text(encoding="utf-8"), re.M)
    if not found:
        raise RuntimeError("CITATION.cff has no date-released")
    return found.group(1)


# Substitutions every page may use: numbers that come from the package or the project's files,
# never typed into a page.
rst_epilog = f"""
.. |scenario-cap-porosity| replace:: {min(scenario_cap_porosity(k) for k in SCENARIOS):.2f}
.. |citation-year| replace:: {citation_year()}
"""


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
        # Wrapped by the browser where a line is wider than the column (zelvix.css).
        block["classes"].append("zelvix-help")
        return [block]


# --- anchors for the entries of Attributes sections --------------------------------------


def attribute_targets(app: Sphinx, doctree: nodes.document) -> None:
    """Gives every entry of a class's Attributes section an anchor and registers it as an
    attribute of the class, so that :attr:`Inversion.flags` or :attr:`FitFlag.POOR_FIT`
    anywhere on the site links to its description.  numpydoc renders the section as a list,
    like the parameters; the records and the result are dataclasses whose fields are documented
    as Parameters, which then stand for the attributes."""
    domain = app.env.get_domain("py")
    known = domain.data.setdefault("objects", {})
    for desc in doctree.findall(addnodes.desc):
        if desc.get("objtype") not in ("class", "exception") or not desc.children[0].get("ids"):
            continue
        owner = desc.children[0]["ids"][0]
        sections = {}
        for field in desc.findall(nodes.field):
            inner = field.parent
            while not isinstance(inner, addnodes.desc):
                inner = inner.parent
            if inner is desc:
                sections[field[0].astext()] = field
        field = sections.get("Attributes", sections.get("Parameters"))
        for item in field.findall(nodes.definition_list_item) if field else []:
            name = item[0].next_node(nodes.strong)
            target = f"{owner}.{name.astext()}" if name and name.astext().isidentifier() else None
            if target and target not in known:
                item[0]["ids"].append(target)
                domain.note_object(target, "attribute", target, location=item[0])


# --- names in code break after an underscore and before a dot ----------------------------

# Sphinx writes each word of inline code as <span class="pre">, which never breaks.  A name
# longer than a phone's column (mineral_property_np, zelvix.fluids.brine_at) gets places to
# break: after an underscore between two letters or digits, and before a dot followed by a
# letter and after three characters of a name (not inside a number such as 0.5, nor after the
# r of r.vp).  The pieces stay whole; copying the name copies it unchanged.
NAME_BREAKS = re.compile(r"(?<=[A-Za-z0-9]_)(?=[A-Za-z0-9])|(?<=[A-Za-z0-9_)\]]{3})(?=\.[A-Za-z_])")
CODE_WORD = re.compile(r'<span class="pre">([^<]*)</span>')


def breakable_names(html_text: str) -> str:
    def pieces(match: re.Match[str]) -> str:
        return "<wbr>".join(f'<span class="pre">{piece}</span>' for piece in NAME_BREAKS.split(match.group(1)))

    return CODE_WORD.sub(pieces, html_text)


def break_names_in_page(app: Sphinx, pagename: str, templatename: str, context: dict, doctree: object) -> None:
    for part in ("body", "toc"):
        if isinstance(context.get(part), str):
            context[part] = breakable_names(context[part])


# --- the changelog, from CHANGELOG.md -----------------------------------------------------


def markdown_to_rst(text: str) -> str:
    """CHANGELOG.md as reStructuredText: its level-2 and level-3 headings, paragraphs, bullet
    lists (continued by indented lines), `code`, **bold** and [links](url), each `code` and
    link within one line.  The level-1 heading is the page's own title and is left out."""
    underline = {2: "-", 3: "~"}
    out = []
    for number, line in enumerate(text.splitlines(), 1):
        if line.count("`") % 2:
            raise ValueError(f"CHANGELOG.md line {number}: a `code` span breaks across lines")
        heading = re.match(r"^(#{1,3}) (.*)$", line)
        if heading:
            level, title = len(heading.group(1)), inline_markdown(heading.group(2).strip())
            if level > 1:
                out += [title, underline[level] * len(title), ""]
            continue
        out.append(inline_markdown(line))
    return "\n".join(out) + "\n"


def inline_markdown(line: str) -> str:
    """Links become links; `code` that is a dotted name becomes a cross-reference, which links
    where the name is the API's (zelvix.model, Mineral) and stays code where it is not."""
    line = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"`\1 <\2>`__", line)

    def code(match: re.Match[str]) -> str:
        text = match.group(1)
        return f":py:obj:`{text}`" if re.fullmatch(r"[A-Za-z_]\w*(\.\w+)*", text) else f"``{text}``"

    return re.sub(r"(?<!`)`([^`]+)`(?!`)", code, line)


class Changelog(SphinxDirective):
    """``.. changelog::`` inserts the project's CHANGELOG.md, converted to reStructuredText."""

    has_content = False

    def run(self) -> list[nodes.Node]:
        path = ROOT / "CHANGELOG.md"
        self.env.note_dependency(str(path))
        rst = ".. currentmodule:: zelvix\n\n" + markdown_to_rst(path.read_text(encoding="utf-8"))
        self.state_machine.insert_input(rst.splitlines(), str(path))
        return []


def setup(app: Sphinx) -> dict[str, bool]:
    app.add_directive("zelvix-help", ZelvixHelp)
    app.add_directive("changelog", Changelog)
    app.add_directive("zelvix-scenarios", ZelvixScenarios)
    app.add_directive("zelvix-extras", ZelvixExtras)
    app.add_directive("zelvix-fluid-presets", ZelvixFluidPresets)
    app.connect("doctree-read", attribute_targets)
    app.connect("html-page-context", break_names_in_page)
    return {"parallel_read_safe": True, "parallel_write_safe": True}

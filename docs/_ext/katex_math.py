"""Formulas typeset when the site is built, with KaTeX: the pages carry the finished HTML (and
MathML for screen readers), so they show their math without running any script, and a page
without math loads nothing for it.

KaTeX is Debian's (libjs-katex, fonts-katex), run by node; scripts/docs_setup.sh installs
them.  Each page's formulas are rendered in one node call as the page is read, and kept on
their nodes; a formula KaTeX cannot parse stops the build (a warning, and warnings are errors).
The stylesheet and the fonts are copied into the site's _static/katex at the end of the build,
and only pages with a formula link the stylesheet.

    extensions = ["katex_math"]
    katex_dir = "/usr/share/javascript/katex"     # katex.min.js, katex.min.css and fonts/
    katex_macros = {r"\\Re": r"\\operatorname{Re}"}
"""

from __future__ import annotations

import json
import shutil
import subprocess
from html import escape
from pathlib import Path
from typing import Any

from docutils import nodes
from sphinx.application import Sphinx
from sphinx.locale import _
from sphinx.util import logging
from sphinx.util.math import get_node_equation_number
from sphinx.writers.html5 import HTML5Translator

logger = logging.getLogger(__name__)

RENDER = Path(__file__).with_name("katex_render.js")
SEARCH = Path(__file__).with_name("katex_search.js")
STATIC = "katex"  # under the site's _static


def katex_script(app: Sphinx) -> Path:
    script = Path(app.config.katex_dir) / "katex.min.js"
    if not script.is_file():
        raise RuntimeError(f"KaTeX is not installed at {app.config.katex_dir}: run scripts/docs_setup.sh")
    return script


def render(app: Sphinx, formulas: list[tuple[str, bool]]) -> list[dict[str, str]]:
    """KaTeX's HTML of each (TeX, display) formula, or its error, in one node call."""
    request = {
        "katex": str(katex_script(app)),
        "macros": app.config.katex_macros,
        "formulas": [{"tex": tex, "display": display} for tex, display in formulas],
    }
    node = shutil.which("node")
    if node is None:
        raise RuntimeError("node is not installed: run scripts/docs_setup.sh")
    done = subprocess.run(
        [node, str(RENDER)], input=json.dumps(request), capture_output=True, text=True, check=False, timeout=600
    )
    if done.returncode != 0:
        raise RuntimeError(f"{RENDER.name} ended with status {done.returncode}: {done.stderr.strip()}")
    rendered: list[dict[str, str]] = json.loads(done.stdout)
    return rendered


def display_parts(node: nodes.math_block) -> list[str]:
    """The formulas of a displayed block: one per paragraph of its source, a paragraph of
    several lines (``\\\\``) aligned as one, as Sphinx's other math renderers do."""
    text = node.astext()
    if node.get("no-wrap", node.get("nowrap", False)):
        return [text]
    parts = [part.strip() for part in text.split("\n\n") if part.strip()]
    aligned = r"\begin{{aligned}}{}\end{{aligned}}"
    return [aligned.format(part) if r"\\" in part and r"\begin" not in part else part for part in parts]


def formulas_of(node: nodes.Element) -> list[tuple[str, bool]]:
    if isinstance(node, nodes.math_block):
        return [(part, True) for part in display_parts(node)]
    return [(node.astext(), False)]


def typeset(app: Sphinx, found: list[nodes.Element]) -> None:
    """Renders the formulas of the nodes found and keeps each node's HTML on it."""
    formulas = [formulas_of(node) for node in found]
    rendered = iter(render(app, [formula for each in formulas for formula in each]))
    for node, each in zip(found, formulas, strict=True):
        html = []
        for tex, _display in each:
            result = next(rendered)
            if "error" in result:
                logger.warning("KaTeX cannot typeset %r: %s", tex, result["error"], location=node)
                html.append(f'<span class="katex-error">{escape(tex)}</span>')
            else:
                html.append(result["html"])
        node["katex"] = html
        # The TeX is not prose: it stays out of the search index.
        node["classes"].append("no-search")


# An inline formula stays on the line of the punctuation that touches it: the formula and a
# closing ",.;:)" after it, or an opening "(" before it, go into one box that does not break
# (zelvix.css), since browsers break between a formula's boxes and the next character.  A long
# formula keeps the breaks between its terms instead: unbroken it could be wider than a phone.
OPENING, CLOSING = "([", ",.;:)]!?"
SHORT = 30  # characters of TeX


def keep_with_punctuation(node: nodes.math) -> None:
    if len(node.astext()) > SHORT:
        return
    parent = node.parent
    at = parent.index(node)
    after = parent[at + 1] if at + 1 < len(parent) else None
    before = parent[at - 1] if at > 0 else None
    trail = lead = ""
    if isinstance(after, nodes.Text):
        trail = after.astext()[: len(after.astext()) - len(after.astext().lstrip(CLOSING))]
    if isinstance(before, nodes.Text) and before.astext()[-1:] in OPENING:
        lead = before.astext()[-1]
    if not (trail or lead):
        return
    if trail:
        parent[at + 1] = nodes.Text(after.astext()[len(trail) :])
    if lead:
        parent[at - 1] = nodes.Text(before.astext()[:-1])
    box = nodes.inline("", "", classes=["zelvix-nowrap"])
    parent[at] = box
    box += [nodes.Text(lead), node, nodes.Text(trail)]


def typeset_page(app: Sphinx, doctree: nodes.document) -> None:
    found = [node for node in doctree.findall(nodes.Element) if isinstance(node, (nodes.math, nodes.math_block))]
    if found:
        typeset(app, found)
    for node in found:
        if isinstance(node, nodes.math) and node.parent is not None:
            keep_with_punctuation(node)


def rendered(self: HTML5Translator, node: nodes.Element) -> list[str]:
    """The node's HTML; a formula made after its page was read is rendered now."""
    if "katex" not in node:
        typeset(self.builder.app, [node])
    html: list[str] = node["katex"]
    return html


def visit_math(self: HTML5Translator, node: nodes.math) -> None:
    self.body.append(self.starttag(node, "span", "", CLASS="math notranslate"))
    self.body.extend(rendered(self, node))
    self.body.append("</span>")
    raise nodes.SkipNode


def visit_math_block(self: HTML5Translator, node: nodes.math_block) -> None:
    self.body.append(self.starttag(node, "div", CLASS="math notranslate"))
    if node["number"]:
        self.body.append(f'<span class="eqno">({get_node_equation_number(self, node)})')
        self.add_permalink_ref(node, _("Link to this equation"))
        self.body.append("</span>")
    self.body.extend(rendered(self, node))
    self.body.append("</div>\n")
    raise nodes.SkipNode


def link_assets(app: Sphinx, pagename: str, templatename: str, context: dict[str, Any], doctree: Any) -> None:
    """The KaTeX stylesheet on the pages that hold a formula, and nowhere else; on the search
    page, the script that keeps the MathML and TeX copies of a formula out of the excerpts."""
    if app.builder.format != "html":
        return
    if context.get("has_maths_elements", False):
        app.add_css_file(f"{STATIC}/katex.min.css")
    if pagename == "search":
        # Deferred: it runs once Sphinx's searchtools.js has defined Search, before any search.
        app.add_js_file(f"{STATIC}/{SEARCH.name}", defer="defer")


def copy_katex(app: Sphinx, exception: Exception | None) -> None:
    """katex.min.css, every font it names and the search page's script into the site's
    _static/katex."""
    if exception is not None or app.builder.format != "html":
        return
    source, target = Path(app.config.katex_dir), Path(app.outdir) / "_static" / STATIC
    shutil.rmtree(target, ignore_errors=True)
    (target / "fonts").mkdir(parents=True)
    shutil.copyfile(source / "katex.min.css", target / "katex.min.css")
    shutil.copyfile(SEARCH, target / SEARCH.name)
    for font in sorted((source / "fonts").iterdir()):
        if font.suffix in (".woff2", ".woff", ".ttf"):
            shutil.copyfile(font, target / "fonts" / font.name)


def setup(app: Sphinx) -> dict[str, Any]:
    app.add_config_value("katex_dir", "/usr/share/javascript/katex", "html", types=frozenset({str}))
    app.add_config_value("katex_macros", {}, "html", types=frozenset({dict}))
    app.add_html_math_renderer("katex", inline_renderers=(visit_math, None), block_renderers=(visit_math_block, None))
    # Before the table-of-contents collector copies the section titles, formulas included.
    app.connect("doctree-read", typeset_page, priority=100)
    app.connect("html-page-context", link_assets)
    app.connect("build-finished", copy_katex)
    return {"parallel_read_safe": True, "parallel_write_safe": True}

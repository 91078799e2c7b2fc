"""The gallery's pictures as the site shows them: drawn at the site's resolution, and each a
link to its largest version, so that it opens at full size on a tap.

    extensions = ["gallery_pictures"]
    sphinx_gallery_conf = {"image_scrapers": (PictureScraper(),), ...}
"""

from __future__ import annotations

import os
from pathlib import Path
from typing import Any

from docutils import nodes
from sphinx.application import Sphinx


class PictureScraper:
    """sphinx-gallery's matplotlib scraper at 120 dots per inch (and twice that for the srcset's
    2x version).  The examples' figures are at most 6.7 inches wide: they fit the 806-pixel
    column of a page at 1366 pixels, with their 10-point text as large as the page's 16 pixels.
    A class with a fixed repr, importable, so that Sphinx can keep it in its environment and
    tell that the configuration did not change."""

    dpi = 120

    def __repr__(self) -> str:
        return f"PictureScraper(dpi={self.dpi})"

    def __call__(self, block: Any, block_vars: dict[str, Any], gallery_conf: dict[str, Any]) -> str:
        from sphinx_gallery.scrapers import matplotlib_scraper

        rst: str = matplotlib_scraper(block, block_vars, gallery_conf, dpi=self.dpi)
        return rst


def link_pictures(app: Sphinx, doctree: nodes.document, docname: str) -> None:
    """Wraps each picture of a gallery page in a link to its largest version, as Sphinx does for
    the figures of the other pages (the ``:width:`` of a figure makes its picture a link).
    sphinx-gallery copies every version of a picture into the site's _images folder."""
    from sphinx_gallery.directives import imgsgnode

    for node in list(doctree.findall(imgsgnode)):
        if isinstance(node.parent, nodes.reference) or not node.get("srcset"):
            continue
        versions = [entry.split() for entry in node["srcset"].split(",")]
        largest = max(versions, key=lambda version: float(version[1].rstrip("x")) if len(version) > 1 else 1.0)[0]
        target = f"{app.builder.imagedir}/{Path(largest).name}"
        reference = nodes.reference("", "", internal=True, refuri=os.path.relpath(target, os.path.dirname(docname)))
        # In a paragraph: Sphinx writes a link outside running text only around its own images.
        paragraph = nodes.paragraph("", "", reference, classes=["zelvix-picture"])
        node.replace_self(paragraph)
        reference += node


def setup(app: Sphinx) -> dict[str, Any]:
    app.connect("doctree-resolved", link_pictures)
    return {"parallel_read_safe": True, "parallel_write_safe": True}

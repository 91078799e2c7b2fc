"""What the pages say, held against what it describes: the demo's steps against the demo, the
built-in scenarios and the claims about them against zelvix.scenario and the model, the fit
of the guide's picture against the demo's own run, the citation against the package's version,
and the references against their identifiers.  The site is ZELVIX_DOCS_HTML, or a fresh build
(conftest.py)."""

from __future__ import annotations

import ast
import html
import re
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

import zelvix

ROOT = Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"


def text_of(page: Path) -> str:
    """The words of an HTML page, tags dropped and white space folded (KaTeX's MathML copies of
    formulas left out, so that a formula reads once)."""
    markup = re.sub(r'<span class="katex-mathml">.*?</span>', "", page.read_text(encoding="utf-8"), flags=re.S)
    return re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", " ", markup)))


def words(text: str) -> list[str]:
    """Lower-case words of a title, roles and code marks dropped: ':func:`zelvix.model`' is
    'zelvix.model'."""
    text = re.sub(r":\w+:`~?([^`]*)`", r"\1", text).replace("`", "")
    return re.findall(r"[a-z0-9_.]+", text.lower())


def demo_steps() -> dict[int, str]:
    """The steps that examples/demo.py lists in its docstring: number -> title."""
    doc = ast.get_docstring(ast.parse((ROOT / "examples" / "demo.py").read_text(encoding="utf-8"))) or ""
    steps = {}
    for first, last, title in re.findall(r"^(\d+)(?:-(\d+))?\.\s+(.*)$", doc, re.M):
        for number in range(int(first), int(last or first) + 1):
            steps[number] = title
    return steps


def test_every_step_of_the_demo_the_pages_name_is_the_demo_s() -> None:
    """Each 'step N, title' of the documentation names the demo's step N by the first words of
    its title, and no page names a step any other way."""
    steps = demo_steps()
    assert sorted(steps) == list(range(1, 9)), steps
    sources = [*DOCS.glob("*.rst"), *DOCS.glob("*/*.rst"), *(ROOT / "examples" / "gallery").glob("*.py")]
    found = 0
    for path in sources:
        text = re.sub(r"\s+", " ", path.read_text(encoding="utf-8"))
        for match in re.finditer(r"\b[Ss]teps? (\d+)(?: to (\d+))?(,?) ?(.{0,80})", text):
            found += 1
            where = f"{path.relative_to(ROOT)}: {match.group(0)!r}"
            assert match.group(3), f"{where}: a step is named as 'step N, its title'"
            for number in range(int(match.group(1)), int(match.group(2) or match.group(1)) + 1):
                title = steps[number]
                assert words(match.group(4))[:3] == words(title)[:3], f"{where}: the demo's is {title!r}"
    assert found >= 8


def test_the_scenario_table_is_zelvix_scenario_and_the_cap_porosity_holds(site: Path) -> None:
    """The table of guide/pores is the package's, and the porosity the pages give for the cap is
    where the model starts to warn: scenario 2, everything connected, is clear just below it
    and capped just above."""
    text = text_of(site / "guide" / "pores.html")
    for k in range(1, 5):
        pores = zelvix.scenario(k)
        row = f"{k} {', '.join(f'{a:g}' for a in pores.aspect_ratios)} {', '.join(f'{v:g}' for v in pores.fractions)}"
        assert row in text, row
    scenarios = [zelvix.scenario(k) for k in range(1, 5)]
    cap = min(float(np.min(np.sqrt(pores.aspect_ratios / pores.fractions))) for pores in scenarios)
    for page in ("theory.html", "guide/pores.html", "guide/raw.html"):
        assert f"above a porosity of {cap:.2f}" in text_of(site / page), page

    quartz, brine = zelvix.minerals.quartz, zelvix.fluids.brine

    def capped(porosity: float) -> bool:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", zelvix.ZelvixWarning)
            zelvix.model(quartz, brine, porosity, zelvix.scenario(2), frequency=50.0, connected=1.0)
        return any(w.message.kind == "capped" for w in caught)  # type: ignore[union-attr]

    assert not capped(cap - 1e-3) and capped(cap + 1e-3)


def test_the_porosity_caption_orders_the_scenarios_as_the_model_does(site: Path) -> None:
    """guide/pores says scenario 2 is the slowest at every porosity and scenario 1 the fastest,
    with the share and aspect ratio of scenario 2's flat pores; the picture's own setting says
    so too."""
    text = text_of(site / "guide" / "pores.html")
    flat = zelvix.scenario(2)
    assert f"with {100 * flat.fractions[1]:g} % of it in pores of aspect ratio {flat.aspect_ratios[1]:g}" in text
    porosity = np.linspace(0.01, 0.4, 40)
    quartz, brine = zelvix.minerals.quartz, zelvix.fluids.brine
    pores = [zelvix.scenario(k) for k in range(1, 5)]
    vp = np.array([zelvix.model(quartz, brine, porosity, p, frequency=50.0, connected=0.5).vp for p in pores])
    assert np.all(vp.argmin(axis=0) == 1) and np.all(vp.argmax(axis=0) == 0)


def test_the_inversion_caption_is_the_demo_s_run(site: Path) -> None:
    """The numbers under the fitted well of guide/invert are what the demo's step 7 finds."""
    sys.path.insert(0, str(ROOT / "examples"))
    import demo
    import rocks

    well = demo.well_log(rocks.load_rocks())
    estimate, error = demo.crack_estimate(well)
    text = text_of(site / "guide" / "invert.html")
    assert f"{well.depth.size} depths of a clean sandstone" in text
    assert f"at {100 * np.mean(np.abs(estimate - well.crack) < error):.1f} % of the depths" in text
    assert f"the {np.count_nonzero(~well.fit.ok)} fits flagged are held by the bound at 0" in text
    assert np.all(well.fit.flags[~well.fit.ok] == zelvix.FitFlag.AT_BOUND)


def test_the_citation_has_the_package_s_version_and_year(site: Path) -> None:
    year = re.search(r"^date-released: (\d{4})", (ROOT / "CITATION.cff").read_text(encoding="utf-8"), re.M)
    assert year
    text = text_of(site / "cite.html")
    assert f"version = {{{zelvix.__version__}}}," in text
    assert f"year = {{{year.group(1)}}}," in text
    assert f"version {zelvix.__version__}" in text


def test_every_reference_has_a_doi_or_an_isbn_or_says_where_it_is_derived(site: Path) -> None:
    page = (site / "theory.html").read_text(encoding="utf-8")
    section = page[page.index('id="references"') :]
    items = re.findall(r"<li>(.*?)</li>", section, re.S)
    assert len(items) >= 20
    for item in items:
        text = re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", "", item)))
        identified = re.search(r"doi:10\.\d{4,5}/\S+|ISBN [0-9-]{13,17}", text)
        assert identified or re.search(r"No (DOI|ISBN).*derived in", text), text


def test_the_extras_table_is_pyproject_s(site: Path) -> None:
    """Every extra of pyproject.toml with each of its packages, in the one table of the
    installation page that the other pages link to."""
    import tomllib

    extras = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]["optional-dependencies"]
    text = text_of(site / "install.html")
    for name, requirements in extras.items():
        packages = ", ".join(re.split(r"[<>=!~;\[ ]", requirement, maxsplit=1)[0] for requirement in requirements)
        assert f"{name} {packages}" in text, (name, packages)


@pytest.mark.parametrize("page", ["guide/cli.html", "guide/dask.html", "gallery/plot_6_las_log.html"])
def test_pages_that_need_an_extra_link_to_the_table(site: Path, page: str) -> None:
    assert re.search(r'href="[./]*install\.html#extras"', (site / page).read_text(encoding="utf-8")), page

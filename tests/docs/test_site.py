"""The documentation site as a reader meets it.

The site is built with scripts/build_docs.sh (warnings are errors there), or taken ready-built
from ZELVIX_DOCS_HTML (what ``make docs`` just wrote).  Every page's links, anchors and pictures
are checked in the files; then headless Chromium (Debian's ``chromium``, driven over the
DevTools protocol on a pipe) opens the landing page, the API page of zelvix.model and a gallery
page from a server on 127.0.0.1, and each must load every resource, decode every picture, link
only to pages and anchors that exist, show its text, and give a screenshot that is not blank.
Every page of the site is then opened again at the width of a laptop (1366 px) and of a phone
(390 px): nothing may stick out of the page or be cut by its column (code blocks, tables and
displayed formulas scroll inside their own box, and show that they do), no word may break
inside itself, every formula must be typeset (by KaTeX, when the site was built) with no raw
TeX left on the page, a page without formulas loads no math code, and every picture opens at
full size, is drawn at most twice as large as it is shown and has text as large as the body's.
No name of the package's API may appear as plain code where it could be a link.  The
screenshots are kept in out/docs-screenshots/.

The browser resolves every host name but 127.0.0.1 to nothing, so a page that needs the network
(a font or a script from elsewhere) fails here as it would for a reader without one.
"""

from __future__ import annotations

import base64
import contextlib
import fcntl
import functools
import html
import http.server
import io
import json
import os
import re
import select
import shutil
import subprocess
import tempfile
import threading
import time
from collections.abc import Iterator
from html.parser import HTMLParser
from pathlib import Path
from typing import Any
from urllib.parse import unquote, urlsplit

import pytest

ROOT = Path(__file__).resolve().parents[2]
SHOTS = ROOT / "out" / "docs-screenshots"

# The pages opened in the browser, and what each must say (its title, as a reader would look
# for it).
PAGES = {
    "landing": ("index.html", "zelvix"),
    "api-model": ("api/model.html", "zelvix.model"),
    "gallery-dispersion": ("gallery/plot_1_dispersion.html", "Dispersion and attenuation"),
}
VIEWPORT = (1280, 1000)


# --- the site ------------------------------------------------------------------------------


class Page(HTMLParser):
    """The ids, links and resources of one HTML file."""

    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.ids: set[str] = set()
        self.links: list[str] = []  # <a href>: where a reader goes
        self.resources: list[tuple[str, str]] = []  # (tag, url): what the page loads
        self.images: list[str] = []

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        a = {k: v for k, v in attrs if v is not None}
        for key in ("id", "name") if tag == "a" else ("id",):
            if key in a:
                self.ids.add(a[key])
        if tag == "a" and "href" in a:
            self.links.append(a["href"])
        elif tag == "img" and "src" in a:
            self.images.append(a["src"])
            self.resources.append((tag, a["src"]))
        elif tag == "script" and "src" in a:
            self.resources.append((tag, a["src"]))
        elif tag == "link" and "href" in a and set(a.get("rel", "").split()) & {"stylesheet", "icon", "preload"}:
            self.resources.append((tag, a["href"]))


@functools.cache
def parse(path: Path) -> Page:
    page = Page()
    page.feed(path.read_text(encoding="utf-8"))
    return page


def is_external(url: str) -> bool:
    return bool(urlsplit(url).scheme) or url.startswith("//")


def local_target(site: Path, page: Path, url: str) -> tuple[Path, str]:
    """The file and anchor that a relative url on page points to."""
    parts = urlsplit(url)
    target = page if not parts.path else (page.parent / unquote(parts.path)).resolve()
    if target.is_dir():
        target = target / "index.html"
    return target, unquote(parts.fragment)


def link_problem(root: Path, page: Path, url: str) -> str | None:
    """What is wrong with a link on page, or None.  External links are not followed (the site
    is read without a network), only checked for their form."""
    if url.startswith(("mailto:", "javascript:")):
        return None
    if is_external(url):
        parts = urlsplit(url)
        well_formed = parts.scheme in ("http", "https") and parts.netloc and " " not in url
        return None if well_formed else f"malformed external link {url!r}"
    target, anchor = local_target(root, page, url)
    if not target.is_relative_to(root):
        return f"link {url!r} leaves the site"
    if not target.is_file():
        return f"link {url!r} points to a missing file"
    if anchor and target.suffix == ".html" and anchor not in parse(target).ids:
        return f"link {url!r}: no anchor {anchor!r} in {target.relative_to(root)}"
    return None


def resource_problem(root: Path, page: Path, tag: str, url: str) -> str | None:
    """What is wrong with a picture, script or stylesheet that page loads, or None."""
    if url.startswith("data:"):
        return None
    if is_external(url):
        return f"<{tag}> loads {url!r} from the network"
    if not local_target(root, page, url)[0].is_file():
        return f"<{tag}> {url!r} is missing"
    return None


def link_problems(site: Path) -> list[str]:
    """Every broken link, anchor or resource of every page of the site, as text."""
    root = site.resolve()
    problems = []
    for path in sorted(root.rglob("*.html")):
        if path.relative_to(root).parts[0] == "_static":
            continue  # the theme's own templates, copied as they are; not pages
        page, name = parse(path), path.relative_to(root)
        found = [link_problem(root, path, url) for url in page.links]
        found += [resource_problem(root, path, tag, url) for tag, url in page.resources]
        problems += [f"{name}: {problem}" for problem in found if problem]
    return problems


def test_every_link_anchor_and_resource_of_the_site_resolves(site: Path) -> None:
    pages = list(site.rglob("*.html"))
    # The user guide, the API reference and the gallery are all there.
    names = {p.relative_to(site).as_posix() for p in pages}
    for expected in ("index.html", "install.html", "guide/dask.html", "api/model.html", "api/cli.html"):
        assert expected in names
    gallery = {n for n in names if n.startswith("gallery/plot_")}
    assert len(gallery) >= 6, gallery
    assert not link_problems(site), "\n".join(link_problems(site))


def test_link_check_catches_broken_links(tmp_path: Path) -> None:
    """The checker itself: a missing page, a missing anchor, a missing picture, a script from
    the network and a malformed external link are each reported; good ones are not."""
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "b.html").write_text('<h1 id="here">b</h1><a name="old">x</a>')
    (tmp_path / "pic.png").write_bytes(b"\x89PNG")
    (tmp_path / "index.html").write_text(
        '<a href="sub/b.html#here">ok</a> <a href="sub/b.html#old">ok</a> <a href="#top" id="top">ok</a>'
        ' <a href="https://example.org/x">ok</a> <img src="pic.png">'
        ' <a href="sub/gone.html">1</a> <a href="sub/b.html#nowhere">2</a> <img src="nopic.png">'
        ' <script src="https://cdn.example.org/x.js"></script> <a href="http:///nohost">5</a>'
    )
    parse.cache_clear()
    problems = link_problems(tmp_path)
    assert len(problems) == 5, problems
    for text in ("sub/gone.html", "nowhere", "nopic.png", "from the network", "malformed"):
        assert any(text in p for p in problems), (text, problems)


def test_the_command_help_and_the_api_are_in_the_pages(site: Path) -> None:
    """Pages generated at build time hold what they are made from: the --help text of the
    command, and the docstrings of the API."""
    cli = (site / "api" / "cli.html").read_text(encoding="utf-8")
    assert "python -m zelvix run --help" in cli and "--aspect-ratios" in cli and "input columns" in cli
    model = (site / "api" / "model.html").read_text(encoding="utf-8")
    for text in ('id="zelvix.model"', 'id="zelvix.Result"', 'id="zelvix.ZelvixWarning"', "Parameters", "Raises"):
        assert text in model, text


def test_every_unit_and_preset_is_on_its_page_with_its_value(site: Path) -> None:
    """The units page is written by hand (the constants carry no docstrings): each constant of
    zelvix.units is there with the value the module has; each preset has its entry."""
    import zelvix.fluids
    import zelvix.minerals
    import zelvix.units

    units = (site / "api" / "units.html").read_text(encoding="utf-8")
    for name in zelvix.units.__all__:
        entry = re.search(rf'id="zelvix\.units\.{name}"(.*?)</dt>', units, re.S)
        assert entry, f"zelvix.units.{name} is not on api/units.html"
        if callable(getattr(zelvix.units, name)):
            continue  # a conversion with an offset (celsius): documented from its docstring
        signature = re.sub(r'<a class="headerlink".*?</a>', "", entry.group(1), flags=re.S)
        shown = re.sub(r"<[^>]+>", "", signature).split("=")[-1].strip()
        assert float(shown) == getattr(zelvix.units, name), (name, shown)
    presets = parse(site / "api" / "presets.html").ids
    for module in (zelvix.minerals, zelvix.fluids):
        for name in module.__all__:
            assert f"{module.__name__}.{name}" in presets, f"{module.__name__}.{name}"


# --- the browser ---------------------------------------------------------------------------


def find_chromium() -> str:
    """Debian's chromium, installed by scripts/docs_setup.sh when it is missing; skips only when
    it cannot be installed here."""
    found = os.environ.get("CHROMIUM") or shutil.which("chromium")
    if found:
        return found
    can_install = (
        os.geteuid() == 0 or subprocess.run(["sudo", "-n", "true"], capture_output=True, check=False).returncode == 0
    )
    if can_install:
        subprocess.run(
            ["bash", str(ROOT / "scripts" / "docs_setup.sh"), "browser"],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            check=False,
            timeout=900,
        )
        found = shutil.which("chromium")
        if found:
            return found
    pytest.skip("chromium is not installed and could not be installed (scripts/docs_setup.sh needs root or sudo)")


class Browser:
    """Headless Chromium over the DevTools protocol on a pipe (fd 3 in, fd 4 out): JSON messages
    ended by a NUL byte, no network port and no client library."""

    def __init__(self, executable: str) -> None:
        self.profile = tempfile.TemporaryDirectory(prefix="zelvix-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # bash puts the browser's ends on descriptors 3 and 4, where --remote-debugging-pipe
        # looks for them, and closes the originals before Chromium starts; the originals are
        # first moved to 10 and up, so that neither can be 3 or 4 itself.
        r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD_CLOEXEC, 10)
        w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.log = tempfile.TemporaryFile()  # noqa: SIM115 (open while the browser runs; closed in close())
        self.process = subprocess.Popen(
            [
                "bash",
                "-c",
                f'exec "$0" "$@" 3<&{r} 4>&{w} {r}<&- {w}>&-',
                executable,
                "--headless",
                "--remote-debugging-pipe",
                "--no-sandbox",  # root has no user namespace sandbox; the pages are our own
                "--disable-gpu",
                "--disable-dev-shm-usage",
                "--no-first-run",
                "--no-default-browser-check",
                "--disable-extensions",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--mute-audio",
                "--hide-scrollbars",
                "--force-device-scale-factor=1",
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                f"--user-data-dir={self.profile.name}",
                "about:blank",
            ],
            pass_fds=(r, w),
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=self.log,
        )
        os.close(r)
        os.close(w)
        self._buffer = b""
        self._next_id = 0
        self.events: list[dict[str, Any]] = []

    def _send(self, message: dict[str, Any]) -> None:
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")

    def _receive(self, deadline: float) -> dict[str, Any]:
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from chromium")
            ready, _, _ = select.select([self._from_browser], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                self.log.seek(0)
                raise RuntimeError(f"chromium closed the pipe:\n{self.log.read().decode(errors='replace')[-3000:]}")
            self._buffer += chunk
        message, _, self._buffer = self._buffer.partition(b"\0")
        return json.loads(message)

    def call(self, method: str, session: str | None = None, timeout: float = 30.0, **params: Any) -> dict[str, Any]:
        self._next_id += 1
        message: dict[str, Any] = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self._send(message)
        deadline = time.monotonic() + timeout
        while True:
            answer = self._receive(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method: str, session: str, timeout: float = 30.0) -> dict[str, Any]:
        deadline = time.monotonic() + timeout
        for i, event in enumerate(self.events):
            if event.get("method") == method and event.get("sessionId") == session:
                return self.events.pop(i)
        while True:
            event = self._receive(deadline)
            if event.get("method") == method and event.get("sessionId") == session:
                return event
            self.events.append(event)

    def close(self) -> None:
        with contextlib.suppress(Exception):
            self.call("Browser.close", timeout=10)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        self.log.close()
        self.profile.cleanup()


@contextlib.contextmanager
def serve(directory: Path) -> Iterator[str]:
    """directory over HTTP on 127.0.0.1 (a free port), as a reader's browser gets it."""
    handler = functools.partial(QuietHandler, directory=str(directory))
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{httpd.server_address[1]}/"
    finally:
        httpd.shutdown()
        httpd.server_close()
        thread.join(timeout=10)


@pytest.fixture(scope="session")
def server(site: Path) -> Iterator[str]:
    with serve(site) as url:
        yield url


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format: str, *args: Any) -> None:
        pass


@pytest.fixture(scope="session")
def browser() -> Iterator[Browser]:
    b = Browser(find_chromium())
    try:
        b.call("Browser.getVersion")
        yield b
    finally:
        b.close()


# Run in the page once it has loaded: every picture decoded (lazy ones asked for at once), the
# text of the main column, and every same-site link checked by the browser itself (the page
# fetched, its anchor looked up in it).
INSPECT = """
(async () => {
  const images = [];
  for (const img of document.images) {
    img.loading = "eager";
    let decoded = true;
    try { await img.decode(); } catch (e) { decoded = false; }
    images.push({src: img.currentSrc || img.src, decoded, width: img.naturalWidth, height: img.naturalHeight});
  }
  const main = document.querySelector("main") || document.body;
  const pages = new Map();
  const links = [];
  for (const a of document.querySelectorAll("a[href]")) {
    const url = new URL(a.getAttribute("href"), document.baseURI);
    if (url.origin !== location.origin) continue;
    const page = url.origin + url.pathname;
    if (!pages.has(page)) {
      pages.set(page, fetch(page).then(async r => ({status: r.status, text: r.ok ? await r.text() : ""}))
                                 .catch(e => ({status: 0, text: ""})));
    }
    const got = await pages.get(page);
    let anchor = true;
    if (url.hash && got.status === 200 && /\\.html?$|\\/$/.test(url.pathname)) {
      const doc = new DOMParser().parseFromString(got.text, "text/html");
      const id = decodeURIComponent(url.hash.slice(1));
      anchor = !!(doc.getElementById(id) || doc.getElementsByName(id).length);
    }
    links.push({href: url.href, status: got.status, anchor});
  }
  return {title: document.title, text: main.innerText.trim(), h1: (document.querySelector("h1") || {}).innerText || "",
          images, links, scrollHeight: document.documentElement.scrollHeight};
})()
"""


def open_page(
    browser: Browser, url: str, viewport: tuple[int, int] = VIEWPORT, inspect: str = INSPECT
) -> tuple[dict[str, Any], list[str], bytes]:
    """Loads url in a fresh tab of the size viewport: what the inspect script reports, the
    resources that failed to load, and a screenshot of the first screen."""
    target = browser.call("Target.createTarget", url="about:blank")["targetId"]
    session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    try:
        browser.call("Page.enable", session)
        browser.call("Network.enable", session)
        browser.call("Runtime.enable", session)
        browser.call(
            "Emulation.setDeviceMetricsOverride",
            session,
            width=viewport[0],
            height=viewport[1],
            deviceScaleFactor=1,
            mobile=viewport[0] < 600,
        )
        browser.events.clear()
        browser.call("Page.navigate", session, url=url)
        browser.wait_for("Page.loadEventFired", session, timeout=60)
        report = browser.call("Runtime.evaluate", session, expression=inspect, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in report:
            raise AssertionError(f"the inspection script failed on {url}: {report['exceptionDetails']}")
        # Fonts and pictures settle before the picture is taken.
        browser.call("Runtime.evaluate", session, expression="document.fonts.ready.then(() => true)", awaitPromise=True)
        shot = browser.call("Page.captureScreenshot", session, format="png")["data"]
        failed = failed_requests([e for e in browser.events if e.get("sessionId") == session])
        return report["result"]["value"], failed, base64.b64decode(shot)
    finally:
        browser.call("Target.closeTarget", targetId=target)


def failed_requests(events: list[dict[str, Any]]) -> list[str]:
    """The requests of a page that failed (an HTTP error, or no answer) and its script errors,
    from the DevTools events of its tab."""
    failed, requests = [], {}
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Network.requestWillBeSent":
            requests[params["requestId"]] = params["request"]["url"]
        elif method == "Network.responseReceived" and params["response"]["status"] >= 400:
            failed.append(f"{params['response']['url']}: HTTP {params['response']['status']}")
        elif method == "Network.loadingFailed" and not params.get("canceled"):
            failed.append(f"{requests.get(params['requestId'], params['requestId'])}: {params.get('errorText')}")
        elif method == "Runtime.exceptionThrown":
            failed.append(f"script error: {params['exceptionDetails'].get('text')}")
    return failed


def link_ok(link: dict[str, Any]) -> bool:
    """A link the browser followed: the page answered 200 and holds the anchor."""
    return bool(link["status"] == 200 and link["anchor"])


def blank_reason(png: bytes, viewport: tuple[int, int] = VIEWPORT) -> str | None:
    """Why a screenshot looks blank (one colour, or next to nothing drawn on it), or None."""
    from PIL import Image, ImageStat

    image = Image.open(io.BytesIO(png)).convert("L")
    if image.size != viewport:
        return f"size {image.size}, not {viewport}"
    low, high = image.getextrema()
    if high - low < 64:
        return f"grey levels only from {low} to {high}"
    background = max(image.getcolors(1 << 16) or [(0, 0)])[1]
    drawn = sum(n for n, level in image.getcolors(1 << 16) or [] if abs(level - background) > 32)
    share = drawn / (image.size[0] * image.size[1])
    if share < 0.01:
        return f"only {share:.2%} of the screen differs from the background"
    if ImageStat.Stat(image).stddev[0] < 5:
        return "almost uniform"
    return None


def test_blank_check_tells_blank_from_drawn() -> None:
    from PIL import Image, ImageDraw

    def png(image: Image.Image) -> bytes:
        buffer = io.BytesIO()
        image.save(buffer, format="PNG")
        return buffer.getvalue()

    white = Image.new("RGB", VIEWPORT, "white")
    assert blank_reason(png(white))
    speck = white.copy()
    ImageDraw.Draw(speck).rectangle((10, 10, 40, 20), fill="black")  # a page with a logo and nothing else
    assert blank_reason(png(speck))
    text = white.copy()
    draw = ImageDraw.Draw(text)
    for y in range(50, 900, 18):
        draw.line((60, y, 1100, y), fill="black", width=3)
    assert blank_reason(png(text)) is None


@pytest.mark.parametrize("name", list(PAGES))
def test_page_in_the_browser(name: str, browser: Browser, server: str) -> None:
    path, heading = PAGES[name]
    report, failed, png = open_page(browser, server + path)
    SHOTS.mkdir(parents=True, exist_ok=True)
    (SHOTS / f"{name}.png").write_bytes(png)

    assert not failed, f"{path}: resources that did not load:\n" + "\n".join(failed)
    assert heading in report["h1"], f"{path}: heading {report['h1']!r}, expected {heading!r}"
    assert len(report["text"]) > 500, f"{path}: the main column holds only {len(report['text'])} characters"
    bad_images = [i for i in report["images"] if not i["decoded"] or not i["width"] or not i["height"]]
    assert not bad_images, f"{path}: pictures the browser could not show: {bad_images}"
    broken = [link for link in report["links"] if not link_ok(link)]
    assert not broken, f"{path}: broken links: {broken}"
    reason = blank_reason(png)
    assert reason is None, f"{path}: the screenshot {SHOTS / f'{name}.png'} looks blank: {reason}"

    # What each page is for.
    if name == "landing":
        assert any(i["src"].endswith("dispersion.png") and i["width"] >= 1000 for i in report["images"])
        assert "zelvix.model(zelvix.minerals.quartz" in report["text"]
    elif name == "api-model":
        for section in ("Parameters", "Returns", "Raises", "Warns", "Examples"):
            assert section in report["text"], section
    else:
        figures = [i for i in report["images"] if "sphx_glr_plot_1_dispersion" in i["src"]]
        assert len(figures) >= 2 and all(i["width"] >= 400 for i in figures), figures
        assert "Kronig integral / step = 1.000000" in report["text"]


def test_browser_check_catches_a_broken_page(browser: Browser, tmp_path: Path) -> None:
    """The checks themselves, on a page with every fault they look for: a stylesheet that is
    not there, a picture that does not decode, a font from the network, a link to a missing
    page and one to a missing anchor, and next to no text."""
    (tmp_path / "other.html").write_text('<h1 id="there">other</h1>')
    (tmp_path / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\nnot a picture")
    (tmp_path / "index.html").write_text(
        '<html><head><link rel="stylesheet" href="missing.css">'
        '<link rel="stylesheet" href="https://fonts.example.org/font.css"></head>'
        '<body><main><h1>Empty</h1><img src="broken.png">'
        '<a href="other.html#there">fine</a> <a href="gone.html">gone</a> '
        '<a href="other.html#nowhere">nowhere</a></main></body></html>'
    )
    with serve(tmp_path) as url:
        report, failed, png = open_page(browser, url + "index.html")
    assert any("missing.css" in f and "404" in f for f in failed), failed
    assert any("fonts.example.org" in f for f in failed), failed
    assert [i["src"].rsplit("/", 1)[-1] for i in report["images"] if not i["decoded"]] == ["broken.png"]
    broken = {link["href"].rsplit("/", 1)[-1] for link in report["links"] if not link_ok(link)}
    assert broken == {"gone.html", "other.html#nowhere"}, report["links"]
    assert len(report["text"]) < 100
    assert blank_reason(png) is not None


# --- every page at two widths ------------------------------------------------------------

# A laptop's screen and a phone's (CSS pixels).
WIDTHS = {"laptop": (1366, 768), "phone": (390, 844)}

# Pages that are not the documentation's own text: Sphinx's generated index and search.
NOT_PAGES = {"genindex.html", "search.html", "py-modindex.html"}


def site_pages(site: Path) -> list[str]:
    return sorted(
        p.relative_to(site).as_posix()
        for p in site.rglob("*.html")
        if p.relative_to(site).parts[0] not in ("_static", "_sources", "_images")
        and p.relative_to(site).as_posix() not in NOT_PAGES
    )


# Run in the page once it has loaded: what sticks out of the page or is cut by a box that hides
# its overflow (anything inside a box that scrolls sideways, such as a code block, a table or a
# displayed formula, is readable and passes), a box that scrolls without showing it, a
# displayed formula cut at its top or bottom, a word broken inside itself, the formulas KaTeX
# did not typeset, TeX commands left in the text, what the page loaded, and its pictures with
# their links.
LAYOUT = """
(async () => {
  await document.fonts.ready;
  const width = document.documentElement.clientWidth;
  const SCROLLERS = "pre, .highlight, div.math, .pst-scrollable-table-container";
  const describe = el => {
    const cls = (el.getAttribute("class") || "").trim().split(/\\s+/).slice(0, 3).join(".");
    const text = (el.innerText || el.textContent || "").trim().replace(/\\s+/g, " ").slice(0, 60);
    return `<${el.tagName.toLowerCase()}${cls ? "." + cls : ""}> ${JSON.stringify(text)}`;
  };
  const problems = [];
  const flagged = new Set();
  for (const root of document.querySelectorAll(".bd-header, .bd-main, .bd-footer")) {
    for (const el of root.querySelectorAll("*")) {
      // Text for screen readers only (KaTeX's MathML copy of a formula, hidden links) is
      // clipped on purpose, and so is the drawing of an SVG (KaTeX's long root signs and
      // braces are cut to length by their picture's box).
      if (el.closest(".katex-mathml, .sr-only, .visually-hidden, svg *")) continue;
      const r = el.getBoundingClientRect();
      if (r.width < 2 || r.height < 2) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible" || style.position === "fixed") continue;
      let box = el.parentElement, mode = "visible";
      while (box && box !== document.body) {
        mode = getComputedStyle(box).overflowX;
        if (mode !== "visible") break;
        box = box.parentElement;
      }
      // A box meant to scroll sideways (code, a table, a displayed formula) is read by
      // scrolling; any other box that scrolls or hides its overflow (a sidebar, a navigation
      // bar) cuts what sticks out.
      if ((mode === "auto" || mode === "scroll") && box.matches(SCROLLERS)) continue;
      const edge = box && box !== document.body && mode !== "visible" ? box.getBoundingClientRect()
                                                                      : {left: 0, right: width};
      if (r.right <= edge.right + 1 && r.left >= edge.left - 1) continue;
      let parent = el.parentElement, inside = false;
      while (parent) { if (flagged.has(parent)) { inside = true; break; } parent = parent.parentElement; }
      flagged.add(el);
      if (!inside) problems.push(`${describe(el)} spans ${Math.round(r.left)} to ${Math.round(r.right)} px, ` +
                                 `its column ${Math.round(edge.left)} to ${Math.round(edge.right)}` +
                                 (mode === "visible" ? "" : ` (overflow ${mode} of ${describe(box)}: cut)`));
    }
  }
  const main = document.querySelector("main") || document.body;
  // A box that scrolls sideways fades out the edge beyond which more of it lies.
  const silent = [...main.querySelectorAll(SCROLLERS)]
    .filter(box => ["auto", "scroll"].includes(getComputedStyle(box).overflowX))
    .filter(box => box.scrollWidth > box.clientWidth + 1)
    .filter(box => [getComputedStyle(box).maskImage, getComputedStyle(box).webkitMaskImage]
                     .every(m => !m || m === "none"))
    .map(describe);
  const clipped = [...main.querySelectorAll("div.math")]
    .filter(box => box.scrollHeight > box.clientHeight + 1).map(describe);
  // Words broken inside themselves: a line may end after a space, a hyphen or dash of prose, a
  // slash or an underscore, or before a dot (in a name), and nowhere else.  Formulas break
  // between their terms, as TeX breaks them.
  const broken = [];
  const walker = document.createTreeWalker(document.querySelector(".bd-main") || main, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest(".katex, script, style, .sr-only, .visually-hidden")) continue;
    for (const word of node.data.matchAll(/\\S{2,}/g)) {
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      if ([...range.getClientRects()].filter(r => r.width > 0).length < 2) continue;
      let top = null;
      for (let i = 0; i < word[0].length; i++) {
        range.setStart(node, word.index + i);
        range.setEnd(node, word.index + i + 1);
        const r = range.getBoundingClientRect();
        if (!r.width && !r.height) continue;
        if (top !== null && r.top > top + r.height / 2 && !"-\\u2010\\u2013\\u2014/_".includes(word[0][i - 1]) &&
            word[0][i] !== ".") {
          const shown = JSON.stringify(word[0].slice(0, i) + "|" + word[0].slice(i));
          broken.push(`${shown} in ${describe(parent)}`);
        }
        top = r.top;
      }
    }
  }
  const formulas = [...main.querySelectorAll("span.math, div.math")];
  const unrendered = formulas.filter(f => !f.querySelector(".katex")).map(describe);
  const errors = [...main.querySelectorAll(".katex-error")].map(e => e.getAttribute("title") || e.textContent);
  const copy = main.cloneNode(true);
  for (const el of copy.querySelectorAll("pre, code, .katex, script, style")) el.remove();
  const tex = (copy.textContent.match(/\\\\[a-zA-Z]+|\\\\[()[\\]]/g) || []).slice(0, 10);
  // The pictures of the page; the gallery's thumbnails are links to its pages, not figures.
  const pictures = [...main.querySelectorAll("img")].map(img => {
    const link = img.closest("a[href]");
    const versions = [img.src, ...(img.srcset || "").split(",").map(s => s.trim().split(/\\s+/)[0]).filter(Boolean)
                                                   .map(s => new URL(s, document.baseURI).href)];
    return {src: img.currentSrc || img.src, versions, link: link ? link.href : null, naturalWidth: img.naturalWidth,
            shown: img.getBoundingClientRect().width, thumbnail: !!img.closest(".sphx-glr-thumbcontainer")};
  });
  const body = parseFloat(getComputedStyle(main.querySelector("p") || main).fontSize);
  const loaded = performance.getEntriesByType("resource").map(e => e.name);
  return {scrollWidth: document.documentElement.scrollWidth, width, problems: problems.slice(0, 12), silent, clipped,
          broken: broken.slice(0, 12), formulas: formulas.length, unrendered, errors, tex, pictures, body, loaded};
})()
"""

# The smallest text of any picture, in points: matplotlib's default size, which the demo and the
# gallery draw every label, tick and legend with (none of them asks for a smaller one).
PICTURE_FONT_PT = 10.0


def png_dpi(path: Path) -> float | None:
    """The resolution a PNG was drawn at (its pHYs chunk, which matplotlib writes), or None."""
    data = path.read_bytes()
    at = data.find(b"pHYs")
    if not data.startswith(b"\x89PNG") or at < 0 or data[at + 12] != 1:
        return None
    return int.from_bytes(data[at + 4 : at + 8], "big") * 0.0254


def picture_problems(site: Path, server: str, pictures: list[dict[str, Any]], body: float) -> list[str]:
    """Pictures that are more than twice as large as shown, figures that do not open at full
    size or whose text is smaller than the body's as shown (at a laptop's width)."""
    problems = []
    for picture in pictures:
        name = picture["src"].removeprefix(server)
        largest = picture["versions"][-1]
        figure = not picture.get("thumbnail")
        if figure and (picture["link"] not in picture["versions"] or picture["link"] != largest):
            problems.append(f"{name}: not a link to its full-size picture ({picture['link']})")
        if not name.endswith(".png") or not picture["shown"]:
            continue
        if picture["naturalWidth"] > 2 * picture["shown"] + 1:
            problems.append(f"{name}: {picture['naturalWidth']} px wide, shown at {picture['shown']:.0f}")
        if not figure:
            continue
        dpi = png_dpi(site / unquote(urlsplit(name).path))
        if dpi is None:
            problems.append(f"{name}: no resolution in the file")
            continue
        text = PICTURE_FONT_PT / 72 * dpi * picture["shown"] / picture["naturalWidth"]
        if text < body - 0.5:
            shown = f"its {PICTURE_FONT_PT:g} pt text is {text:.1f} px as shown, the body's {body:g} px"
            problems.append(f"{name}: {shown}")
    return problems


@pytest.fixture(scope="session")
def pages(site: Path) -> list[str]:
    return site_pages(site)


def test_the_site_has_its_pages(pages: list[str]) -> None:
    for expected in (
        "theory.html",
        "guide/logs.html",
        "guide/mixtures.html",
        "cite.html",
        "changelog.html",
        "license.html",
        "help.html",
        "gallery/plot_7_invert_log.html",
    ):
        assert expected in pages, expected


def layout_faults(report: dict[str, Any]) -> list[str]:
    """What the LAYOUT script found wrong on a page, as text."""
    found = []
    if report["scrollWidth"] > report["width"]:
        found.append(f"the page is {report['scrollWidth']} px wide on a screen of {report['width']}")
    found += report["problems"]
    found += [f"scrolls sideways without showing it: {box}" for box in report["silent"]]
    found += [f"formula cut at its top or bottom: {box}" for box in report["clipped"]]
    found += [f"word broken inside itself: {word}" for word in report["broken"]]
    found += [f"formula not rendered: {f}" for f in report["unrendered"]]
    found += [f"TeX error: {e}" for e in report["errors"]]
    found += [f"raw TeX in the text: {t}" for t in report["tex"]]
    math_code = [url for url in report["loaded"] if re.search(r"katex|mathjax", url, re.I)]
    if any("mathjax" in url.lower() for url in math_code):
        found.append(f"loads MathJax: {math_code}")
    if not report["formulas"] and math_code:
        found.append(f"a page without formulas loads math code: {math_code}")
    return found


@pytest.mark.parametrize("width", list(WIDTHS))
def test_every_page_fits_its_screen_and_renders_its_math(width: str, site: Path, server: str, browser: Browser) -> None:
    viewport = WIDTHS[width]
    faults, formulas = [], 0
    for path in site_pages(site):
        report, failed, png = open_page(browser, server + path, viewport, LAYOUT)
        name = path.removesuffix(".html").replace("/", "-")
        SHOTS.mkdir(parents=True, exist_ok=True)
        (SHOTS / f"{name}-{width}.png").write_bytes(png)
        formulas += report["formulas"]
        found = list(failed) + layout_faults(report)
        if width == "laptop":
            found += picture_problems(site, server, report["pictures"], report["body"])
        faults += [f"{path} at {viewport[0]} px: {f}" for f in found]
    assert not faults, "\n".join(faults)
    # The theory page alone has dozens of formulas: the count shows that the check saw them.
    assert formulas > 50


def test_layout_check_catches_overflow_cut_text_broken_words_and_raw_tex(browser: Browser, tmp_path: Path) -> None:
    """The checks themselves, at a phone's width: a wide picture outside any scrolling box, a
    line of text cut by a box that hides its overflow, a name sticking out of a sidebar that
    scrolls (nobody scrolls a table of contents sideways), a code block that scrolls without
    showing it, a formula cut at its bottom, a word broken inside itself, TeX that nothing
    typeset and a math stylesheet on a page without formulas are each reported; a wide code
    block that shows that it scrolls, words broken at a hyphen, and a name broken after its
    underscore are not."""
    narrow = "width: 120px; font: 16px monospace"
    (tmp_path / "index.html").write_text(
        '<html><head><meta name="viewport" content="width=device-width">'
        '<link rel="stylesheet" href="katex.min.css"></head><body>'
        '<div class="bd-main"><main><h1>Faults</h1>'
        '<pre style="overflow-x: auto; mask-image: linear-gradient(to right, #000 80%, transparent)">'
        "<span>" + "x" * 300 + "</span></pre>"
        '<pre style="overflow-x: auto"><span>' + "y" * 300 + "</span></pre>"
        '<div class="math" style="overflow-y: hidden; height: 10px"><span class="katex">'
        '<span style="display: block; height: 40px">tall</span></span></div>'
        '<nav style="overflow-y: auto; width: 150px"><code style="white-space: nowrap">' + "toc" * 40 + "</code></nav>"
        '<div style="width: 900px; height: 20px">wide</div>'
        '<div style="overflow: hidden; width: 200px"><span style="white-space: nowrap">' + "cut " * 40 + "</span></div>"
        f'<p style="{narrow}; overflow-wrap: anywhere">unbreakablewordsplit</p>'
        f'<p style="{narrow}">well-known-rock-physics</p>'
        f'<p style="{narrow}"><code><span style="white-space: nowrap">mineral_</span><wbr>'
        '<span style="white-space: nowrap">property_</span><wbr><span style="white-space: nowrap">np</span></code></p>'
        '<p>The step is <span class="math">\\(\\frac{2}{\\pi}\\)</span>.</p>'
        "</main></div></body></html>"
    )
    (tmp_path / "katex.min.css").write_text("")
    with serve(tmp_path) as url:
        report, _, _ = open_page(browser, url + "index.html", WIDTHS["phone"], LAYOUT)
    faults = layout_faults({**report, "formulas": 0})
    assert report["scrollWidth"] > report["width"]
    assert any("wide" in p for p in report["problems"]), report["problems"]
    assert any("cut" in p and "hidden" in p for p in report["problems"]), report["problems"]
    assert any("toctoc" in p for p in report["problems"]), report["problems"]
    assert not any("xxxx" in p or "yyyy" in p for p in report["problems"]), report["problems"]
    assert len(report["silent"]) == 1 and "yyyy" in report["silent"][0], report["silent"]
    assert len(report["clipped"]) == 1, report["clipped"]
    assert len(report["broken"]) == 1 and "unbreakable" in report["broken"][0], report["broken"]
    assert len(report["unrendered"]) == 1
    assert "\\frac" in report["tex"]
    assert any("without formulas loads math code" in f for f in faults), faults


def test_picture_check_catches_heavy_small_and_unlinked_pictures(tmp_path: Path) -> None:
    """A picture drawn three times larger than shown, one whose text is smaller than the body's
    and one that is not a link to itself are reported; one shown at half its width, drawn at
    the resolution that makes 10 pt as large as the body's 16 px, is not."""
    from PIL import Image

    def picture(name: str, width: int, dpi: float) -> str:
        Image.new("RGB", (width, 10), "white").save(tmp_path / name, dpi=(dpi, dpi))
        return f"http://host/{name}"

    good = picture("good.png", 1000, 230.4)  # 10 pt = 32 px drawn, 16 px at half size
    heavy = picture("heavy.png", 1500, 345.6)
    small = picture("small.png", 1000, 100.0)
    bare = picture("bare.png", 500, 115.2)
    pictures = [
        {"src": good, "versions": [good], "link": good, "naturalWidth": 1000, "shown": 500.0},
        {"src": heavy, "versions": [heavy], "link": heavy, "naturalWidth": 1500, "shown": 500.0},
        {"src": small, "versions": [small], "link": small, "naturalWidth": 1000, "shown": 500.0},
        {"src": bare, "versions": [bare], "link": None, "naturalWidth": 500, "shown": 500.0},
    ]
    problems = picture_problems(tmp_path, "http://host/", pictures, 16.0)
    assert len(problems) == 3, problems
    assert any(p.startswith("heavy.png: 1500 px wide") for p in problems), problems
    assert any(p.startswith("small.png: its 10 pt text is 6.9 px") for p in problems), problems
    assert any(p.startswith("bare.png: not a link") for p in problems), problems


# The search page's excerpts of the pages found, once the search has run.
SEARCH_EXCERPTS = """
(async () => {
  for (let i = 0; i < 200; i++) {
    const found = document.querySelectorAll("#search-results li p.context");
    if (found.length) return [...found].map(p => p.textContent);
    await new Promise(done => setTimeout(done, 50));
  }
  return [];
})()
"""


def test_search_excerpts_show_formulas_as_they_read(browser: Browser, server: str) -> None:
    """An excerpt with a formula shows the formula's text (the theory's tau = 10^-7 s), not its
    TeX source nor its MathML copy twice."""
    report, failed, _ = open_page(browser, server + "search.html?q=flow+coefficient", inspect=SEARCH_EXCERPTS)
    assert not failed, failed
    excerpts = " ".join(report)
    assert "\u03c4=10\u22127 s" in excerpts, excerpts[:600]
    assert not re.search(r"\\[a-zA-Z(]", excerpts), excerpts[:600]


# --- names of the API written as plain code ------------------------------------------------


class CodeSpans(HTMLParser):
    """The inline code of a page (``name`` in the sources) that is not inside a link or a code
    block, and the ids of the objects the page documents."""

    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.open: list[tuple[str, bool]] = []  # (tag, is inline code)
        self.text: list[str] = []
        self.unlinked: list[str] = []
        self.ids: set[str] = set()

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        a = {k: v or "" for k, v in attrs}
        if "id" in a:
            self.ids.add(a["id"])
        if tag in ("br", "img", "meta", "link", "input", "hr", "wbr"):
            return
        literal = tag == "code" and "literal" in a.get("class", "").split()
        self.open.append((tag, literal))
        if literal:
            self.text = []

    def handle_endtag(self, tag: str) -> None:
        while self.open:
            name, literal = self.open.pop()
            if literal and not any(t in ("a", "pre") for t, _ in self.open):
                self.unlinked.append("".join(self.text).strip())
            if name == tag:
                break

    def handle_data(self, data: str) -> None:
        if any(literal for _, literal in self.open):
            self.text.append(data)


def documented_names(site: Path) -> set[str]:
    """Every name the API reference documents: objects (zelvix.model, zelvix.Inversion.flags)
    and modules (zelvix.units)."""
    names = set()
    for path in (site / "api").glob("*.html"):
        page = CodeSpans()
        page.feed(path.read_text(encoding="utf-8"))
        for anchor in page.ids:
            name = anchor.removeprefix("module-")
            if re.fullmatch(r"zelvix(\.\w+)+", name):
                names.add(name)
    return names


def unlinked_names(site: Path, pages: list[str]) -> list[str]:
    known = documented_names(site)
    found = []
    for path in pages:
        page = CodeSpans()
        page.feed((site / path).read_text(encoding="utf-8"))
        for text in page.unlinked:
            name = text.removesuffix("()")
            if name in known or f"zelvix.{name}" in known:
                found.append(f"{path}: {text}")
    return found


def test_names_of_the_api_are_links(site: Path, pages: list[str]) -> None:
    expected = {"zelvix.model", "zelvix.Inversion.flags", "zelvix.FitFlag.POOR_FIT", "zelvix.units"}
    assert expected <= documented_names(site)
    problems = unlinked_names(site, pages)
    assert not problems, "names of the API written as code without a link:\n" + "\n".join(problems)


def test_unlinked_name_check_catches_plain_code(tmp_path: Path) -> None:
    (tmp_path / "api").mkdir()
    (tmp_path / "api" / "x.html").write_text('<dt id="zelvix.Inversion.flags"></dt><dt id="module-zelvix.units"></dt>')
    (tmp_path / "page.html").write_text(
        '<p><code class="docutils literal"><span class="pre">Inversion.flags</span></code>'
        ' <a href="api/x.html"><code class="xref docutils literal">zelvix.units</code></a>'
        ' <code class="docutils literal">zelvix.units</code> <code class="docutils literal">porosity</code></p>'
        '<pre><code class="literal">zelvix.units</code></pre>'
    )
    assert unlinked_names(tmp_path, ["page.html"]) == ["page.html: Inversion.flags", "page.html: zelvix.units"]


# --- citation and changelog ------------------------------------------------------------------


def test_citation_changelog_and_licence(site: Path) -> None:
    """CITATION.cff cites the version the package reports, the changelog (in the project and
    on the site) has a section for it, and the site shows the licence the project carries."""
    import zelvix

    citation = (ROOT / "CITATION.cff").read_text(encoding="utf-8")
    assert re.search(rf"^version: {re.escape(zelvix.__version__)}$", citation, re.M), "CITATION.cff version"
    assert re.search(r"^license: BSD-3-Clause$", citation, re.M)
    changelog = (ROOT / "CHANGELOG.md").read_text(encoding="utf-8")
    assert re.search(rf"^## {re.escape(zelvix.__version__)}\b", changelog, re.M), "CHANGELOG.md section"
    page = (site / "changelog.html").read_text(encoding="utf-8")
    assert f"<h2>{zelvix.__version__}" in page
    licence = (site / "license.html").read_text(encoding="utf-8")
    for line in (ROOT / "LICENSE").read_text(encoding="utf-8").splitlines()[:3]:
        assert html.escape(line, quote=False) in licence, line

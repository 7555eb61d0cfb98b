"""The HTML page in a real browser (Debian's Chromium driven by Playwright, offline): filter
chips kept in the address, search, expand-all, reference links, tooltips, the relative time,
the mobile layout, and a hostile description that must run nothing of its own."""

import datetime
import os
import pathlib

import pytest

from html_pages import (HOSTILE_DESCRIPTION, HOSTILE_ENUM, HOSTILE_PATH, HOSTILE_TAG, HOSTILE_TITLE,
                        hostile_page, states_page)

CHROMIUM = "/usr/bin/chromium"
IN_CI = os.environ.get("CI", "").lower() == "true"
SCREENSHOTS = pathlib.Path(__file__).resolve().parents[2] / "build" / "screenshots"
TIMEOUT_MS = 60_000  # a loaded two-core machine may be slow; nothing here is timed

# Page order: groups orders, pets, status, stores.
ALL = ["GET /orders", "GET /pets", "POST /pets", "GET /health", "DELETE /stores/{id}"]
NOT_DEPRECATED = ALL[:4]
PARTIAL = ["GET /pets", "POST /pets"]


def unavailable(reason):
    if IN_CI:
        pytest.fail(reason)
    pytest.skip(reason)


@pytest.fixture(scope="module")
def browser():
    if not os.access(CHROMIUM, os.X_OK):
        unavailable(f"no Chromium at {CHROMIUM}")
    try:
        from playwright.sync_api import Error, sync_playwright
    except ImportError:
        unavailable("playwright is not installed")
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    with sync_playwright() as driver:
        args = ["--no-sandbox"] if os.geteuid() == 0 else []
        try:
            launched = driver.chromium.launch(executable_path=CHROMIUM, args=args, timeout=TIMEOUT_MS)
        except Error as error:
            unavailable(f"Chromium at {CHROMIUM} does not start: {error}")
        yield launched
        launched.close()


class Page:
    """One browser page over a report file, offline, collecting console errors and dialogs."""

    def __init__(self, browser, path, width=1280, height=900):
        self.path = path
        self.context = browser.new_context(viewport={"width": width, "height": height})
        self.context.set_default_timeout(TIMEOUT_MS)
        self.blocked = []
        # Offline: only the file itself and data addresses load; the web font is refused.
        self.context.route("**/*", self._route)
        self.errors, self.dialogs = [], []
        self.page = self.context.new_page()
        self.page.on("console", self._console)
        self.page.on("pageerror", lambda error: self.errors.append(str(error)))
        self.page.on("dialog", self._dialog)

    def _route(self, route):
        url = route.request.url
        if url.startswith(("file:", "data:")):
            route.continue_()
        else:
            self.blocked.append(url)
            route.abort()

    def _console(self, message):
        if message.type != "error":
            return
        # The refused web font is reported as a failed resource; that is the offline case.
        if message.location.get("url", "") in self.blocked:
            return
        self.errors.append(message.text)

    def _dialog(self, dialog):
        self.dialogs.append(dialog.message)
        dialog.dismiss()

    def open(self, query=""):
        self.page.goto(self.path.as_uri() + query, wait_until="load")
        return self.page

    def visible(self):
        """'METHOD path' of every accordion the reader sees, in page order."""
        return self.page.eval_on_selector_all(
            ".accordion", "els => els.filter(e => e.checkVisibility()).map(e =>"
            " e.querySelector('.method').textContent + ' ' + e.querySelector('.operation').dataset.search)")

    def chips_on(self):
        return self.page.eval_on_selector_all(
            ".filter-chip", "els => els.filter(e => e.classList.contains('on')"
            " && e.getAttribute('aria-pressed') === 'true').map(e => e.dataset.filter)")

    def query(self):
        return self.page.evaluate("location.search")

    def close(self):
        self.context.close()


@pytest.fixture(scope="module")
def states_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("html") / "coverage.html"
    path.write_text(states_page(), encoding="utf-8")
    return path


@pytest.fixture
def view(browser, states_file):
    opened = Page(browser, states_file)
    yield opened
    assert opened.errors == []
    opened.close()


def test_opens_offline_with_no_console_error_and_a_fresh_time(view):
    page = view.open()
    assert page.locator(".time .rel").text_content() == "just now"
    # The web font's style sheet is the one outside resource asked for, and it was refused.
    font = page.locator('link[rel="stylesheet"]').get_attribute("href")
    assert set(view.blocked) == {font}
    # Without the web font the text falls back to the system's fonts.
    assert page.evaluate("getComputedStyle(document.body).fontFamily").endswith("sans-serif")
    assert page.evaluate("getComputedStyle(document.querySelector('.method')).fontFamily").endswith("monospace")
    assert view.visible() == NOT_DEPRECATED
    assert view.query() == ""


@pytest.mark.parametrize("seconds_later, shown", [
    (30, "just now"), (60, "1 minute ago"), (120, "2 minutes ago"), (3600, "1 hour ago"),
    (3 * 86400, "3 days ago"), (40 * 86400, "1 month ago"), (400 * 86400, "1 year ago"),
])
def test_relative_time(view, seconds_later, shown):
    iso = view.open().locator(".time").get_attribute("data-iso")
    generated = datetime.datetime.strptime(iso, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    view.page.clock.set_fixed_time(generated + datetime.timedelta(seconds=seconds_later))
    view.page.reload(wait_until="load")
    assert view.page.locator(".time .rel").text_content() == shown


@pytest.mark.parametrize("clicks, on, shown, query", [
    ([], ["covered", "partial", "uncovered"], NOT_DEPRECATED, ""),
    (["covered"], ["partial", "uncovered"], ["GET /orders"] + PARTIAL, "?filter=partial,uncovered"),
    (["partial", "uncovered"], ["covered"], ["GET /health"], "?filter=covered"),
    (["deprecated"], ["covered", "partial", "uncovered", "deprecated"], ALL,
     "?filter=covered,partial,uncovered,deprecated"),
    (["uncovered", "deprecated"], ["covered", "partial", "deprecated"], PARTIAL + ["GET /health"],
     "?filter=covered,partial,deprecated"),
    (["covered", "covered"], ["covered", "partial", "uncovered"], NOT_DEPRECATED, ""),
])
def test_filter_chips_survive_a_reload(view, clicks, on, shown, query):
    page = view.open()
    for name in clicks:
        page.click(f'.filter-chip[data-filter="{name}"]')
    assert (view.chips_on(), view.visible(), view.query()) == (on, shown, query)
    page.reload(wait_until="load")
    assert (view.chips_on(), view.visible(), view.query()) == (on, shown, query)
    assert page.locator("#empty-state").is_hidden()


@pytest.mark.parametrize("query, on, shown", [
    ("?filter=covered", ["covered"], ["GET /health"]),
    ("?filter=,uncovered,,deprecated,", ["uncovered", "deprecated"], ["GET /orders", "DELETE /stores/{id}"]),
    ("?filter=bogus", [], []),
    ("?filter=", [], []),
])
def test_address_sets_the_filters(view, query, on, shown):
    page = view.open(query)
    assert (view.chips_on(), view.visible()) == (on, shown)
    assert page.locator("#empty-state").is_visible() == (not shown)
    if not shown:
        assert page.locator("#empty-state-title").text_content() == "Nothing to show"
    entries = page.evaluate("history.length")
    for name in ("covered", "partial", "uncovered", "deprecated"):
        if name not in on:
            page.click(f'.filter-chip[data-filter="{name}"]')
    page.click('.filter-chip[data-filter="deprecated"]')
    # Back to the default set: the parameter leaves the address, and no history entry was added.
    assert (view.query(), view.visible(), page.evaluate("history.length")) == ("", NOT_DEPRECATED, entries)


def test_groups_empty_and_empty_state(view):
    page = view.open()
    page.click('.filter-chip[data-filter="covered"]')
    assert page.locator("#group-status").get_attribute("data-empty") == ""
    assert page.locator("#group-status").is_hidden()
    assert page.locator("#empty-state").is_hidden()
    for name in ("partial", "uncovered"):
        page.click(f'.filter-chip[data-filter="{name}"]')
    assert view.visible() == []
    assert page.locator("#empty-state").is_visible()
    assert page.locator("#empty-state-title").text_content() == "Nothing to show"
    assert page.locator("#empty-state-msg").text_content() == "Turn on at least one filter to see operations."


@pytest.mark.parametrize("typed, shown", [
    ("ORD", ["GET /orders"]),
    ("  /pets ", PARTIAL),
    ("/", NOT_DEPRECATED),
    ("nothing-like-this", []),
])
def test_search_narrows_the_list(view, typed, shown):
    page = view.open()
    page.fill("#search-input", typed)
    # The search applies a moment after the last keystroke: wait for its mark on the bar.
    page.wait_for_selector(".search-bar.has-value", state="attached")
    page.wait_for_function("n => [...document.querySelectorAll('.accordion')]"
                           ".filter(e => e.checkVisibility()).length === n", arg=len(shown))
    assert view.visible() == shown
    if not shown:
        assert page.locator("#empty-state-title").text_content() == "No operations match"
        assert page.locator("#empty-state-msg").text_content() == \
            "Try clearing the search or enabling more filters."
    page.click(".clear-btn")
    assert page.input_value("#search-input") == ""
    assert page.evaluate("document.activeElement.id") == "search-input"
    assert view.visible() == NOT_DEPRECATED
    assert page.locator("#empty-state").is_hidden()


def test_expand_all_opens_and_closes_every_panel(view):
    page = view.open()
    page.click('.filter-chip[data-filter="deprecated"]')
    contents = page.locator(".accordion-content")
    assert page.locator(".accordion > input[type=checkbox]:checked").count() == 0
    page.click("#toggle-all")
    assert page.locator(".accordion > input[type=checkbox]:checked").count() == len(ALL)
    assert all(contents.nth(i).is_visible() for i in range(len(ALL)))
    assert page.locator("#toggle-text").text_content() == "Collapse all"
    assert "rotated" in page.locator("#toggle-icon").get_attribute("class")
    page.screenshot(path=SCREENSHOTS / "desktop-expanded.png", full_page=True)
    page.click("#toggle-all")
    assert page.locator(".accordion > input[type=checkbox]:checked").count() == 0
    assert page.locator("#toggle-text").text_content() == "Expand all"


def test_reference_link_opens_the_closed_component_and_shows_it(view):
    page = view.open()
    accordion = page.locator(".accordion", has=page.locator(".method", has_text="POST"))
    accordion.locator("label.accordion-header").click()
    section = accordion.locator("details.ref-components-section")
    assert section.get_attribute("open") is None
    links = accordion.locator("a.ref-link")
    # The first visible link lies in the main listing, outside the closed block.
    link = links.filter(visible=True).first
    target_id = link.get_attribute("href")[1:]
    target = page.locator(f'[id="{target_id}"]')
    assert target.get_attribute("open") is None
    link.click()
    assert section.get_attribute("open") == ""
    assert target.get_attribute("open") == ""
    from playwright.sync_api import expect
    expect(target).to_be_in_viewport()


def test_reference_link_opens_the_accordion_around_its_target(view):
    page = view.open()
    link = page.locator("a.ref-link").first
    target_id = link.get_attribute("href")[1:]
    # Scripted click on a link whose accordion is still closed.
    page.evaluate("id => document.querySelector(`a.ref-link[href='#${id}']`).click()", target_id)
    accordion = page.locator(".accordion", has=page.locator(f'[id="{target_id}"]'))
    assert accordion.locator(":scope > input[type=checkbox]").is_checked()
    from playwright.sync_api import expect
    expect(page.locator(f'[id="{target_id}"]')).to_be_in_viewport()


def test_schema_cell_tooltips(view):
    page = view.open()
    page.click('.filter-chip[data-filter="deprecated"]')
    page.click("#toggle-all")
    tips = []
    for selector in (".sv-row .cell.v.hit", ".sv-row .cell.i.miss", ".sv-row .cell.i.na"):
        cell = page.locator(selector).filter(visible=True).first
        cell.hover()
        tips.append((cell.text_content().strip(), cell.get_attribute("data-tip")))
    count = int(tips[0][0])
    assert tips[0][1] == f"Valid hit - {count} time" + ("" if count == 1 else "s")
    assert tips[1][1] == "Invalid never tested"
    assert tips[2][1] == "Invalid not applicable for this keyword"
    empty = page.locator(".sv-row .cell.empty")
    if empty.count():
        empty.first.hover()
        assert empty.first.get_attribute("data-tip") is None


def test_page_without_operations_never_shows_the_empty_state(browser, tmp_path):
    from velmarra_orvane import CoverageMap
    path = tmp_path / "empty.html"
    path.write_text(CoverageMap.from_dict({"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
                                           "paths": {}}).generate_html_report(), encoding="utf-8")
    view = Page(browser, path)
    try:
        page = view.open()
        for name in ("covered", "partial", "uncovered"):
            page.click(f'.filter-chip[data-filter="{name}"]')
        page.fill("#search-input", "x")
        page.wait_for_selector(".search-bar.has-value", state="attached")
        hidden = page.locator("#empty-state").is_hidden()
        assert view.errors == []
    finally:
        view.close()
    assert hidden


@pytest.mark.parametrize("width", [1280, 375])
def test_layouts(browser, states_file, width):
    view = Page(browser, states_file, width=width, height=812)
    try:
        page = view.open()
        tops = page.eval_on_selector_all(".charts .mc", "els => els.map(e => Math.round(e.getBoundingClientRect().top))")
        page.screenshot(path=SCREENSHOTS / f"layout-{width}.png", full_page=True)
        stats_shown = page.locator(".accordion-header .stat-stack").first.is_visible()
        overflow = page.evaluate("document.documentElement.scrollWidth - window.innerWidth")
        assert view.errors == []
    finally:
        view.close()
    if width == 375:
        # Two cards a row, no stat stacks, and the page fits the phone's width.
        assert tops[0] == tops[1] < tops[2] == tops[3] < tops[4]
        assert not stats_shown
        assert overflow <= 0
    else:
        assert len(set(tops)) == 1
        assert stats_shown


def test_hostile_description_runs_nothing_and_shows_its_texts(browser, tmp_path):
    path = tmp_path / "hostile.html"
    path.write_text(hostile_page(), encoding="utf-8")
    view = Page(browser, path)
    try:
        page = view.open()
        page.click("#toggle-all")
        page.locator(".accordion-content").first.hover()
        ran = page.evaluate("window.__ran")
        text = page.locator("body").text_content()
        title = page.title()
        page.screenshot(path=SCREENSHOTS / "hostile.png", full_page=True)
        errors, dialogs = list(view.errors), list(view.dialogs)
    finally:
        view.close()
    assert (ran, dialogs, errors) == (None, [], [])
    assert title == HOSTILE_TITLE
    for shown in (HOSTILE_PATH, HOSTILE_TAG, HOSTILE_DESCRIPTION, HOSTILE_ENUM, HOSTILE_TITLE,
                  "<script>window.__ran = 7</script>"):
        assert shown in text


def test_used_and_unused_examples_look_different(browser, tmp_path):
    import json
    from types import SimpleNamespace

    from velmarra_orvane import CoverageMap
    coverage = CoverageMap.from_dict({
        "openapi": "3.1.0", "info": {"title": "t", "version": "1"},
        "paths": {"/pets": {"post": {
            "requestBody": {"content": {"application/json": {"schema": {"type": "object", "properties": {
                "name": {"type": "string", "example": "rex"}, "age": {"type": "integer", "example": 3}}}}}},
            "responses": {"200": {"description": "ok"}}}}}})
    coverage.record(SimpleNamespace(method="POST", url="http://localhost/pets",
                                    headers={"content-type": "application/json"},
                                    body=json.dumps({"name": "rex", "age": 1}).encode()), None)
    path = tmp_path / "examples.html"
    path.write_text(coverage.generate_html_report(), encoding="utf-8")
    view = Page(browser, path)
    try:
        page = view.open()
        page.locator("label.accordion-header").first.click()
        assert page.locator(".op-section-meta", has_text="1 / 2 used").count() == 1
        looks = page.eval_on_selector_all(".op-example", """rows => rows.map(row => {
            const dot = getComputedStyle(row.querySelector('.dot'));
            const value = getComputedStyle(row.querySelector('.value'));
            const box = row.querySelector('.dot').getBoundingClientRect();
            return {used: !row.classList.contains('unused'), text: row.querySelector('.value').textContent,
                    dot: [dot.backgroundColor, dot.boxShadow], value: [value.color, value.opacity],
                    size: [box.width, box.height]};
        })""")
        page.locator(".op-examples-group-head").first.scroll_into_view_if_needed()
        page.screenshot(path=SCREENSHOTS / "examples-used-unused.png")
        assert view.errors == []
    finally:
        view.close()
    [used] = [row for row in looks if row["used"]]
    [unused] = [row for row in looks if not row["used"]]
    assert (used["text"], unused["text"]) == ('"rex"', "3")
    # Each row has a visible dot, and a used row differs from an unused one both in the
    # dot and in the value.
    assert used["size"] == unused["size"] == [8, 8]
    assert used["dot"] != unused["dot"]
    assert used["value"] != unused["value"]


def test_a_group_with_nothing_to_count_shows_a_dash_and_an_empty_bar(browser, tmp_path):
    from velmarra_orvane import CoverageMap
    coverage = CoverageMap.from_dict({
        "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
        "paths": {"/health": {"get": {"tags": ["status"], "responses": {"200": {"description": "ok"}}}},
                  "/pets": {"get": {"tags": ["pets"], "parameters": [
                      {"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 9}}],
                      "responses": {"200": {"description": "ok"}}}}}})
    path = tmp_path / "groups.html"
    path.write_text(coverage.generate_html_report(), encoding="utf-8")
    view = Page(browser, path)
    try:
        page = view.open()
        heads = page.eval_on_selector_all(".group", """groups => groups.map(g => [
            g.dataset.group, g.querySelector('.group-pct').textContent,
            g.querySelector('.group-bar .fill').getBoundingClientRect().width,
            g.querySelector('.b.bd').textContent])""")
        page.screenshot(path=SCREENSHOTS / "groups-nothing-to-count.png")
        assert view.errors == []
    finally:
        view.close()
    # Before, the never-called group without keywords showed a full bar and "100.0%".
    assert heads == [["pets", "0.0%", 0, "1 uncovered"], ["status", "\u2014", 0, "1 uncovered"]]

"""The HTML page as a whole: a strict HTML5 parse of small, hostile and shared-description
pages, and the frame's texts (head, header, metric cards, tools, footer) as fragments."""

import re

import html5lib
import pytest

from conftest import DESCRIPTIONS
from html_pages import (HOSTILE_DESCRIPTION, HOSTILE_ENUM, HOSTILE_PATH, HOSTILE_SUMMARY, HOSTILE_TAG,
                        HOSTILE_TITLE, generated, hostile_page, record_one_per_operation, states_page)
from velmarra_orvane import CoverageMap

EMPTY = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {}}


def parse_strict(page):
    """Parses the page as HTML5, raising at the first parse error; returns the tree."""
    return html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(page)


def cards(page):
    """(classes, --pct, big, sub) of every metric card in page order."""
    return re.findall(r'<div class="mc magnitude ([\w -]+)" style="--pct: ([^"]*)">.*?'
                      r'<span class="big">([^<]*)<span class="unit">%</span></span><span class="sub">([^<]*)</span>', page)


def chips(page):
    return re.findall(r'<button class="filter-chip (\w+)( on)?" data-filter="\1" aria-pressed="(\w+)">'
                      r'<span class="dot"></span>(\w+)<span class="ct">(\d+)</span></button>', page)


@pytest.mark.parametrize("make", [lambda: CoverageMap.from_dict(EMPTY).generate_html_report(),
                                  states_page, hostile_page], ids=["empty", "states", "hostile"])
def test_small_pages_parse_without_error(make):
    tree = parse_strict(make())
    assert tree.find("body") is not None


# The largest pages (up to 12 MB) take the pure-Python parser some seconds each; all of
# them together about a minute on an idle machine.
@pytest.mark.parametrize("path", DESCRIPTIONS, ids=lambda p: p.name)
def test_shared_description_pages_parse_without_error(path):
    coverage = CoverageMap.from_path(path)
    count = record_one_per_operation(coverage)
    page = coverage.generate_html_report()
    tree = parse_strict(page)
    assert len(tree.findall(".//div[@class='accordion']")) == count


def test_frame_head_and_end():
    page = states_page()
    assert page.startswith('<!DOCTYPE html><html lang="en"><head><meta charset="UTF-8">'
                           '<meta name="viewport" content="width=device-width, initial-scale=1.0">'
                           "<title>Velmarra Report</title>")
    assert ('<link rel="icon" type="image/svg+xml" href="data:image/svg+xml,'
            "%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'%3E") in page
    for bar in ("x='2' y='4.5' width='20' height='3' rx='1.5' fill='%2351cd78'",
                "x='2' y='10.5' width='14' height='3' rx='1.5' fill='%23f5b74c'",
                "x='2' y='16.5' width='9' height='3' rx='1.5' fill='%23f76f61'"):
        assert bar in page.split("</head>")[0].split('rel="icon"')[1].split(">")[0]
    assert re.search(r'<link rel="stylesheet" href="[^"]*family=Poppins:ital,wght@'
                     r'0,300;0,400;0,500;0,600;0,700;1,400;1,700&amp;display=swap">', page)
    assert "</style></head><body data-show-covered data-show-partial data-show-uncovered>" \
           '<svg style="display:none"><defs>' in page
    assert page.endswith("</script></body></html>")
    # One file: nothing is loaded from beside the page, only the web font from its service.
    assert not re.search(r'<script[^>]*\ssrc=|<img\s|<iframe\s', page)
    assert re.findall(r'<link rel="stylesheet" href="([^"]*)"', page) == \
        [re.search(r'<link rel="stylesheet" href="([^"]*)"', page).group(1)]


def test_header_and_generation_time():
    page = states_page()
    found = re.search(r'<header class="container"><div class="header-title"><div class="logotype">'
                      r'<svg class="vm-header-mark" aria-hidden="true" viewBox="0 0 24 24"><use href="#vm-mark"/>'
                      r'</svg>Velmarra Report</div><div class="subtitle">API Coverage Report</div></div>'
                      r'<div class="time" data-iso="(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z">'
                      r'<span class="rel"></span><span class="abs">(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)'
                      r"</span></div></header>", page)
    assert found, page[page.find("<header"):page.find("</header>") + 9]
    assert found.groups()[:6] == found.groups()[6:]


@pytest.mark.parametrize("title, shown", [
    (None, "Velmarra Report"),
    ("<R&D>", "&lt;R&amp;D&gt;"),
    ('say "hi"\u00a0now', 'say "hi"&nbsp;now'),
    (HOSTILE_TITLE, "&lt;/title&gt;&lt;script&gt;window.__ran = 6&lt;/script&gt;"),
])
def test_title_in_head_and_header(title, shown):
    page = CoverageMap.from_dict(EMPTY).generate_html_report(title=title)
    assert f"<title>{shown}</title>" in page
    assert f'<use href="#vm-mark"/></svg>{shown}</div>' in page


def test_page_without_operations():
    page = CoverageMap.from_dict(EMPTY).generate_html_report()
    assert cards(page) == [("state-neutral", "0", "\u2014", "not declared")] * 5
    assert chips(page) == [("covered", " on", "true", "Covered", "0"), ("partial", " on", "true", "Partial", "0"),
                           ("uncovered", " on", "true", "Uncovered", "0")]
    assert "deprecated" not in page.split('class="filter-group"')[1].split("toggle-all")[0]
    assert '<div class="operation-list"></div></div><footer class="report-footer">' in page


def test_cards_chips_and_tools_on_states_page():
    page = states_page()
    # 3 of 5 operations called; no parameter tested both ways; 5 of 11 keywords; no examples;
    # 3 of 5 documented responses received.
    assert cards(page) == [("state-partial", "60", "60.0", "3 of 5 called"),
                           ("state-uncovered", "0", "0", "no parameters covered"),
                           ("state-partial", "45.45454545454545", "45.4", "5 of 11 covered"),
                           ("state-neutral", "0", "\u2014", "not declared"),
                           ("state-partial", "60", "60.0", "3 of 5 received")]
    titles = re.findall(r'<div class="mc-head"><span class="mc-title">(\w+)</span><span class="mc-state">'
                        r'</span></div><div class="mc-desc">([^<]*)</div>', page)
    assert titles == [("Operations", "Operations called at least once"),
                      ("Parameters", "Tested with valid and invalid values"),
                      ("Keywords", "Constraints tested both ways"),
                      ("Examples", "Schema examples sent in tests"),
                      ("Responses", "Documented response codes hit")]
    assert chips(page) == [("covered", " on", "true", "Covered", "1"), ("partial", " on", "true", "Partial", "2"),
                           ("uncovered", " on", "true", "Uncovered", "2"),
                           ("deprecated", "", "false", "Deprecated", "1")]
    assert ('<span class="filter-divider" aria-hidden="true"></span>'
            '<button class="filter-chip deprecated" data-filter="deprecated" aria-pressed="false">') in page
    assert ('<div class="search-bar"><svg class="search-icon" width="13" height="13" aria-hidden="true">'
            '<use href="#icon-search"/></svg><label class="sr-only" for="search-input">Search</label>'
            '<input type="text" id="search-input" class="search-input" placeholder="Search operations...">'
            '<button class="clear-btn" aria-label="Clear search"><svg width="10" height="10">'
            '<use href="#icon-close"/></svg></button></div>') in page
    assert ('<button id="toggle-all" class="toggle-all-btn"><svg id="toggle-icon" class="toggle-icon" '
            'width="13" height="13"><use href="#icon-arrow"/></svg><span id="toggle-text">Expand all</span>'
            '</button></div><div id="empty-state" class="empty-state" style="display:none">'
            '<b id="empty-state-title">Nothing to show</b><span id="empty-state-msg">'
            "Turn on at least one filter to see operations.</span></div>") in page


@pytest.mark.parametrize("count, called, big, sub", [
    (3, 2, "66.6", "2 of 3 called"),
    (4, 0, "0", "no operations called"),
    (999, 100, "10.0", "100 of 999 called"),     # 6 digits: the short form
    (1000, 100, "10.0", "100 / 1000 called"),    # 7 digits: the long form
    (1000, 1, "0.1", "1 of 1000 called"),      # 5 digits
])
def test_operations_card(count, called, big, sub):
    coverage = CoverageMap.from_dict(generated(count))
    for i in range(called):
        request = type("R", (), {"method": "GET", "url": f"http://localhost/items{i}", "headers": {}, "body": None})
        coverage.record(request, None, None)
    card = cards(coverage.generate_html_report())[0]
    assert card[2:] == (big, sub)
    assert card[0] == ("state-uncovered" if called == 0 else "state-partial")
    if called == 0:
        assert card[1] == "0"


def test_footer():
    page = states_page()
    assert re.search(r'<footer class="report-footer"><a href="[^"]+" target="_blank" rel="noopener">'
                     r"Help improve Velmarra: Share feedback</a>"
                     r'<a class="report-footer-brand" href="[^"]+" target="_blank" rel="noopener">'
                     r'<svg class="vm-footer-mark" aria-hidden="true" viewBox="0 0 24 24"><use href="#vm-mark"/>'
                     r'</svg>Velmarra <span class="report-footer-version">v0.23.4</span></a></footer>', page)


def test_hostile_texts_are_escaped():
    page = hostile_page()
    for raw in (HOSTILE_SUMMARY, HOSTILE_PATH, HOSTILE_ENUM, HOSTILE_TAG, HOSTILE_DESCRIPTION, HOSTILE_TITLE,
                "<script>window.__ran", "<i>"):
        assert raw not in page
    # Only the page's own script element.
    assert page.count("<script") == 1
    assert "&lt;b onmouseover=alert(4)&gt;tag&lt;/b&gt;" in page
    assert "&lt;svg onload=alert(5)&gt;" in page
    assert 'data-search="/x&quot;&gt;&lt;script&gt;window.__ran = 2&lt;/script&gt;"' in page
    assert "&lt;/script&gt;&lt;script&gt;window.__ran = 3&lt;/script&gt;" in page
    assert "&lt;script&gt;window.__ran = 7&lt;/script&gt;<br>line two" in page


def test_attribute_and_text_escapes_differ_on_quote_and_no_break_space():
    template = '/a\u00a0"b'
    page = CoverageMap.from_dict({"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
                                  "paths": {template: {"get": {"responses": {"200": {"description": "d"}}}}}}
                                 ).generate_html_report()
    assert '<span class="operation path" data-search="/a\u00a0&quot;b" title="/a\u00a0&quot;b">/a&nbsp;"b</span>' \
        in page

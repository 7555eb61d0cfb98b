"""The operation list of the HTML page after real recordings: groups and accordions with
their states and chip counts, panel sections, response rows, examples, the schema viewer's
referenced components and links, and texts from the description or the exchanges escaped."""

import re

import pytest

from exchanges import record
from velmarra_orvane import CoverageMap

INFO = {"title": "t", "version": "1"}

PETS = {
    "openapi": "3.0.0",
    "info": INFO,
    "paths": {
        "/pets": {
            "get": {
                "tags": ["Pets & Owners!"],
                "parameters": [{"name": "limit", "in": "query",
                                "schema": {"type": "integer", "minimum": 1, "example": 5}}],
                "responses": {"200": {"description": "ok"}, "404": {"description": "none"}},
            },
            "post": {
                "tags": ["Pets & Owners!"],
                "requestBody": {"content": {"application/json": {"schema": {
                    "$ref": "#/components/schemas/Pet"}}}},
                "responses": {"201": {"description": "made"}, "default": {"description": "other"}},
            },
        },
        "/v1/api/stores/{id}": {"delete": {
            "deprecated": True,
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "string"}}],
            "responses": {"204": {"description": "gone"}},
        }},
    },
    "components": {"schemas": {
        "Pet": {"type": "object", "required": ["name"],
                "properties": {"name": {"type": "string", "minLength": 1},
                               "tag": {"$ref": "#/components/schemas/Tag"}}},
        "Tag": {"type": "string", "enum": ["a", "b"]},
    }},
}


def page_of(description, *exchanges, errors=()):
    coverage = CoverageMap.from_dict(description)
    for exchange in exchanges:
        record(coverage, **exchange)
    for method, path, message in errors:
        coverage.record_error(method, path, message)
    return coverage.generate_html_report()


def accordions(page):
    """(state, deprecated, path) of every accordion in page order."""
    found = re.findall(r'<div class="accordion" data-covered="(\w+)"( data-deprecated="true")?>'
                       r'.*?<span class="operation path" data-search="([^"]*)"', page)
    return [(state, bool(dep), path) for state, dep, path in found]


def chip_count(page, name):
    match = re.search(r'data-filter="%s"[^>]*><span class="dot"></span>\w+<span class="ct">(\d+)</span>'
                      % name, page)
    return None if match is None else int(match.group(1))


@pytest.fixture(scope="module")
def pets_page():
    return page_of(PETS,
                   dict(method="GET", url="http://localhost/pets?limit=5", status_code=200, elapsed=0.25),
                   dict(method="GET", url="http://localhost/pets?limit=0", status_code=200, elapsed=0.0),
                   dict(method="GET", url="http://localhost/pets", status_code=422, elapsed=0.5),
                   dict(method="POST", url="http://localhost/pets", status_code=201,
                        body=b'{"name": "x", "tag": "a"}', headers={"content-type": "application/json"}))


def test_groups_order_states_and_chip_counts(pets_page):
    groups = re.findall(r'<details class="group" id="group-([^"]*)" data-group="([^"]*)" open>', pets_page)
    assert [g[0] for g in groups] == ["pets-owners", "stores"]
    assert '<span class="group-name">Pets &amp; Owners!</span>' in pets_page
    rows = accordions(pets_page)
    assert [(dep, path) for _, dep, path in rows] == [
        (False, "/pets"), (False, "/pets"), (True, "/v1/api/stores/{id}")]
    assert rows[2][0] == "uncovered"
    for state in ("covered", "partial", "uncovered"):
        assert chip_count(pets_page, state) == sum(1 for s, _, _ in rows if s == state)
    assert chip_count(pets_page, "deprecated") == 1
    # Accordion numbers run across groups, from 1, each id once.
    toggles = re.findall(r'<input type="checkbox" id="acc-toggle(\d+)">', pets_page)
    assert toggles == ["1", "2", "3"]


def test_never_called_operation_shows_expected_sections(pets_page):
    panel = pets_page[pets_page.index('data-search="/v1/api/stores/{id}"'):]
    assert ('<div class="op-section"><span>Path Parameters</span><span class="op-section-meta bad">'
            'not covered</span></div><div class="op-item"><span class="op-item-name">id</span>'
            '<span class="op-item-meta bad">no coverage data</span></div>') in panel
    assert ('<div class="op-section"><span>Expected Responses</span><span class="op-section-meta bad">'
            '<b>0 of 1</b> documented received</span></div>') in panel
    assert '<span class="op-section"><span>Examples' not in panel
    assert '/v1/api/stores/<span class="var">{id}</span>' in panel


def test_hit_operation_rows_and_examples(pets_page):
    get_panel = pets_page[pets_page.index('id="acc-toggle1"'):pets_page.index('id="acc-toggle2"')]
    assert ('<div class="op-resp-row success "><span class="code">200</span><span class="desc" '
            'title="ok">ok</span><span class="hits">2</span><span class="avg">125<span class="unit">'
            'ms</span></span></div>') in get_panel
    assert ('<div class="op-resp-row client never"><span class="code">404</span><span class="desc" '
            'title="none">none</span><span class="hits">0</span><span class="avg">never seen</span>'
            '</div>') in get_panel
    assert ('<div class="op-resp-row undocumented client"><span class="code">422</span><span '
            'class="desc" title="Unprocessable Entity">Unprocessable Entity</span><span class="hits">'
            '1</span><span class="avg">500<span class="unit">ms</span></span></div>') in get_panel
    assert ('<div class="op-section"><span>Examples</span><span class="op-section-meta ok">1 / 1 used'
            '</span></div><div class="op-examples-group-head"><b>Query</b></div><div class="op-example">'
            '<span class="dot"></span><span class="value" title="5">5</span><span class="source" '
            'title="limit"><span class="leaf">limit</span></span></div>') in get_panel


def test_referenced_components_and_their_links(pets_page):
    post_panel = pets_page[pets_page.index('id="acc-toggle2"'):pets_page.index('id="acc-toggle3"')]
    assert '<div class="multi-ref-schema"><div class="ic"><div class="ic-h">' in post_panel
    assert '<span class="ic-n">Pet</span>' in post_panel
    assert re.search(r'<span>Referenced Components \(1\)</span><span class="ref-components-summary">'
                     r'[01] covered</span>', post_panel)
    links = re.findall(r'<a class="ref-link" href="#(acc\d+-ref-[^"]+)">', pets_page)
    assert links
    ids = re.findall(r' id="([^"]+)"', pets_page)
    assert len(ids) == len(set(ids))
    for target in links:
        assert target in ids


HOSTILE = {
    "openapi": "3.0.0",
    "info": INFO,
    "paths": {
        '/x/"><script>alert(1)</script>': {"get": {
            "tags": ["<img src=x onerror=alert(1)>"],
            "parameters": [{"name": "<b>q</b>", "in": "query",
                            "schema": {"type": "string", "enum": ["</script>", "a\"b"],
                                       "example": "<i>e</i>"}}],
            "responses": {"200": {"description": "<script>d</script>"}},
        }},
    },
}


def test_texts_from_outside_are_escaped():
    page = page_of(HOSTILE, dict(method="GET", url="http://localhost/x/y?%3Cb%3Eq%3C/b%3E=%3C/script%3E",
                                 status_code=200),
                   errors=[("GET", '/x/"><script>alert(1)</script>', "<svg onload=alert(1)>\nline")])
    body = page[page.index('<div class="operation-list">'):page.index('<footer')]
    assert "<script" not in body and "<img" not in body and "<svg onload" not in body
    assert "<b>q</b>" not in body and "<i>e</i>" not in body
    assert '<span class="group-name">&lt;img src=x onerror=alert(1)&gt;</span>' in body
    assert 'data-search="/x/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"' in body
    assert '<div class="op-errors">&lt;svg onload=alert(1)&gt;<br>line</div>' in body
    assert '&lt;/script&gt;' in body
    assert 'title="&lt;script&gt;d&lt;/script&gt;">&lt;script&gt;d&lt;/script&gt;</span>' in body
    assert accordions(page)[0][0] == "uncovered"


LINKED = ["oas30-box.json", "oas30-readme.yaml", "oas31-openai.yaml", "swagger2-docker.yaml",
          "swagger2-kubernetes.json", "swagger2-netlify.yml", "swagger2-petstore.json"]


@pytest.mark.parametrize("name", LINKED)
def test_every_reference_link_of_a_shared_description_has_its_target(name):
    from conftest import DESCRIPTIONS
    path = next(p for p in DESCRIPTIONS if p.name == name)
    page = CoverageMap.from_path(str(path)).generate_html_report()
    links = re.findall(r'<a class="ref-link" href="#([^"]+)">', page)
    ids = re.findall(r' id="([^"]+)"', page)
    assert links
    assert len(ids) == len(set(ids))
    assert set(links) <= set(ids)

"""Descriptions and recordings that give HTML pages with every operation state, a hostile
description, and the one-exchange-per-operation recording used on whole shared descriptions."""

import re
from types import SimpleNamespace

from exchanges import record
from velmarra_orvane import CoverageMap

INFO = {"title": "t", "version": "1"}
JSON = {"content-type": "application/json"}

# Covered: GET /health (hit, no keywords). Partial: GET /pets (minimum tested both ways,
# type only with valid values) and POST /pets (some body keywords both ways). Uncovered: GET /orders (never called) and
# the deprecated DELETE /stores/{id} (never called).
STATES = {
    "openapi": "3.0.0",
    "info": INFO,
    "paths": {
        "/health": {"get": {"tags": ["status"], "responses": {"200": {"description": "up"}}}},
        "/pets": {
            "get": {
                "tags": ["pets"],
                "parameters": [{"name": "limit", "in": "query",
                                "schema": {"type": "integer", "minimum": 1}}],
                "responses": {"200": {"description": "ok"}},
            },
            "post": {
                "tags": ["pets"],
                "requestBody": {"content": {"application/json": {"schema": {
                    "$ref": "#/components/schemas/Pet"}}}},
                "responses": {"201": {"description": "made"}},
            },
        },
        "/orders": {"get": {"tags": ["orders"], "responses": {"200": {"description": "ok"}}}},
        "/stores/{id}": {"delete": {
            "tags": ["stores"],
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

def record_states(coverage):
    record(coverage, "GET", "http://localhost/health", 200)
    record(coverage, "GET", "http://localhost/pets?limit=5", 200)
    record(coverage, "GET", "http://localhost/pets?limit=0", 200)
    record(coverage, "POST", "http://localhost/pets", 201, body=b'{"name": "x", "tag": "a"}', headers=JSON)
    record(coverage, "POST", "http://localhost/pets", 201, body=b'{"name": "", "tag": "c"}', headers=JSON)
    return coverage


def states_page(title=None):
    return record_states(CoverageMap.from_dict(STATES)).generate_html_report(title=title)


# Texts from outside that would run or break out of their element if written raw.
HOSTILE_SUMMARY = "<img src=x onerror=alert(1)>"
HOSTILE_PATH = '/x"><script>window.__ran = 2</script>'
HOSTILE_ENUM = "</script><script>window.__ran = 3</script>"
HOSTILE_TAG = "<b onmouseover=alert(4)>tag</b>"
HOSTILE_DESCRIPTION = "<svg onload=alert(5)>"
HOSTILE_TITLE = "</title><script>window.__ran = 6</script>"

HOSTILE = {
    "openapi": "3.0.0",
    "info": INFO,
    "paths": {HOSTILE_PATH: {"get": {
        "summary": HOSTILE_SUMMARY,
        "tags": [HOSTILE_TAG],
        "parameters": [{"name": "q\"'<i>", "in": "query",
                        "schema": {"type": "string", "enum": [HOSTILE_ENUM, "b"], "example": HOSTILE_ENUM}}],
        "responses": {"200": {"description": HOSTILE_DESCRIPTION}},
    }}},
}


def hostile_page():
    coverage = CoverageMap.from_dict(HOSTILE)
    coverage.record_error("GET", HOSTILE_PATH, "<script>window.__ran = 7</script>\nline two")
    return coverage.generate_html_report(title=HOSTILE_TITLE)


def url_of(template):
    """A request URL that the template matches: every "{name}" becomes "1"."""
    out, depth = [], 0
    for ch in template:
        if ch == "{":
            depth += 1
            if depth == 1:
                out.append("1")
        elif ch == "}" and depth:
            depth -= 1
        elif not depth:
            out.append(ch)
    return "http://localhost" + "".join(out)


def record_one_per_operation(coverage):
    """Sends one JSON exchange to every operation; returns the number of operations."""
    operations = coverage.operation_reports()
    for op in operations:
        request = SimpleNamespace(method=op["method"], url=url_of(op["path"]), headers={}, body=None)
        response = SimpleNamespace(status_code=200, elapsed=0.01, body=b"{}", headers=dict(JSON))
        coverage.record(request, response, None)
    return len(operations)


def generated(count, tags=8):
    """A description of `count` operations with a query parameter each, over `tags` groups."""
    paths = {}
    for i in range(count):
        paths[f"/items{i}"] = {"get": {
            "tags": [f"tag{i % tags}"],
            "parameters": [{"name": "n", "in": "query", "schema": {"type": "integer", "minimum": 0}}],
            "responses": {"200": {"description": "ok"}},
        }}
    return {"openapi": "3.0.0", "info": INFO, "paths": paths}


def viewer_lines(page):
    """(valid cell class, text, invalid cell class, text, code) of every line of the page's
    schema viewers."""
    return re.findall(r'<span class="cell v (\w+)">([^<]*)</span><span class="cell i (\w+)">([^<]*)</span>'
                      r'<span class="cl">(.*?)</span></div>', page)


def valid_only_violations(fresh, recorded):
    """The code of the lines whose invalid cell the page of `fresh` (a map of the same
    description that recorded nothing) shows "n/a", a row that can never fail, and the page
    of `recorded` shows a count."""
    before, after = viewer_lines(fresh.generate_html_report()), viewer_lines(recorded.generate_html_report())
    assert [line[4] for line in before] == [line[4] for line in after]
    return [b[4] for b, a in zip(before, after) if b[2] == "na" and a[2] == "hit"]

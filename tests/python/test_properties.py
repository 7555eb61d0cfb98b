# VO_HYPOTHESIS_EXAMPLES=<n>: run every property below on n random examples (unset: a small fixed, derandomized budget for make test).
"""Property tests of recording: generated descriptions (OpenAPI 3.0, 3.1, Swagger 2.0) and
exchanges drawn from them, valid and invalid, through CoverageMap and its reports."""

import json
import os
import re
import struct
from types import SimpleNamespace

import html5lib
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from api_strategies import (ODD_TEMPLATES, UNREAD_MEDIA_TYPES, apis, exchanges, expected_hits, hostile_calls,
                            json_values, own_key_and_range_recordings, play, text_value_recordings)
from exchanges import normalised, replay_handover
from html_pages import valid_only_violations, viewer_lines
from velmarra_orvane import CoverageMap

_EXAMPLES = os.environ.get("VO_HYPOTHESIS_EXAMPLES")

# make test: few examples, the same ones on every run. A fuzz run: as many as asked, random.
PROPERTY_SETTINGS = settings(
    max_examples=int(_EXAMPLES) if _EXAMPLES else 30,
    derandomize=not _EXAMPLES,
    database=None,
    deadline=None,
    print_blob=True,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much],
)


@pytest.fixture(autouse=True)
def no_xdist(monkeypatch):
    # Buffering is chosen by each test, never by the environment of the run.
    monkeypatch.delenv("_VELMARRA_XDIST", raising=False)


@st.composite
def recordings(draw, versions=("2.0", "3.0", "3.1"), timestamps=True, max_calls=12):
    api = draw(apis(versions))
    calls = draw(st.lists(exchanges(api, timestamps), min_size=2, max_size=max_calls))
    return api, calls


def new_map(api, buffering):
    return CoverageMap.from_dict(api.doc, base_path=api.base_path, location="generated.json", buffering=buffering)


# ---- nothing raises but the documented errors ----------------------------------------


@st.composite
def mutated(draw, doc):
    """The document with a few of its nodes replaced by any JSON value: the loader skips
    what it cannot use and never fails."""
    doc = json.loads(json.dumps(doc))
    for _ in range(draw(st.integers(0, 3))):
        node, parent, key = doc, None, None
        for _ in range(draw(st.integers(1, 6))):
            if isinstance(node, dict) and node:
                parent, key = node, draw(st.sampled_from(sorted(node)))
            elif isinstance(node, list) and node:
                parent, key = node, draw(st.integers(0, len(node) - 1))
            else:
                break
            node = parent[key]
        if parent is not None:
            parent[key] = draw(json_values(2))
    return doc


# Calls with arguments of the wrong kind, and the error each must raise.
BAD_CALLS = [
    (lambda c: c.record(SimpleNamespace(method="FETCH", url="http://h/", headers={}, body=None), None), ValueError),
    (lambda c: c.record(SimpleNamespace(method="GET", url="no url", headers={}, body=None), None), ValueError),
    (lambda c: c.record(SimpleNamespace(method="GET", url="http://[::1", headers={}, body=None), None), ValueError),
    (lambda c: c.record(SimpleNamespace(method="GET", url="http://h/", headers={"a": 1}, body=None), None), TypeError),
    (lambda c: c.record(SimpleNamespace(method="GET", url="http://h/", headers=[1], body=None), None), TypeError),
    (lambda c: c.record(SimpleNamespace(method="GET", url="http://h/", headers={}, body=None), None, "now"),
     TypeError),
    (lambda c: c.record_error("BREW", "/t0", "m"), ValueError),
    (lambda c: c.record_strandvex_interactions("GET", "/t0", [object()]), ValueError),
    (lambda c: c.operation_report(1, "/t0"), TypeError),
    (lambda c: c.generate_text_report(width=10_001), ValueError),
    (lambda c: c.generate_markdown_report(columns=[]), ValueError),
]


def read_everything(coverage):
    coverage.statistic()
    coverage.check_thresholds(operations=50, parameters=50, keywords=50, examples=50, responses=50,
                              response_keywords=50)
    coverage.coverage_gaps()
    coverage.uncovered_keywords()
    for op in coverage.operation_reports():
        assert coverage.operation_report(op["method"], op["path"]) == op
    for width in (1, 40, 200):
        coverage.generate_text_report(width=width, colored=width == 40)
    coverage.generate_text_report(width=80, skip_covered=True, skip_empty=True, show_missing=["parameter"])
    coverage.generate_markdown_report()
    json.loads(coverage.generate_json_report())
    coverage.generate_html_report(title="<t>")
    for name in ("html", "json", "markdown"):
        coverage.generate_report(format=name)


@PROPERTY_SETTINGS
@given(st.data(), recordings(timestamps=False))
def test_nothing_raises_but_the_documented_errors(data, recording):
    api, calls = recording
    doc = api.doc
    if data.draw(st.booleans()):
        doc = data.draw(mutated(doc))
        for template in data.draw(st.lists(st.sampled_from(ODD_TEMPLATES), max_size=4)):
            if isinstance(doc.get("paths"), dict):
                doc["paths"][template] = {"get": {"responses": {"200": {"description": "odd"}}},
                                          "post": {"parameters": [{"name": "a", "in": "path", "required": True,
                                                                   "schema": {"type": "integer"}}]}}
    buffering = data.draw(st.booleans())
    coverage = CoverageMap.from_dict(doc, base_path=api.base_path, buffering=buffering)
    for n, (call, _) in enumerate(calls):
        if call[0] == "batch":
            results = coverage.record_strandvex_interactions(*call[1:])
            assert all(isinstance(s, str) and o in ("valid", "invalid", "skipped") for s, o in results)
        else:
            play(coverage, [(call, None)])
        if n % 3 == 1:
            hostile, may_raise = data.draw(hostile_calls(api))
            if may_raise:
                with pytest.raises(ValueError):
                    play(coverage, [(hostile, None)])
            else:
                play(coverage, [(hostile, None)])
        if n % 4 == 3:
            bad, error = data.draw(st.sampled_from(BAD_CALLS))
            with pytest.raises(error):
                bad(coverage)
    read_everything(coverage)
    if buffering:
        assert isinstance(coverage.drain_interactions(), list) and isinstance(coverage.drain_errors(), list)
    read_everything(coverage)


# ---- hits follow routing -----------------------------------------------------------------


@PROPERTY_SETTINGS
@given(recordings())
def test_hits_are_the_exchanges_routed_to_each_operation(recording):
    api, calls = recording
    coverage = new_map(api, buffering=False)
    play(coverage, calls)
    hits = {(op["method"], op["path"]): op["hits"] for op in coverage.build_json_report()["operations"]}
    expected = expected_hits(api, calls)
    assert {key: hits.get(key) for key in expected} == expected
    # Templates no request reaches.
    assert all(count == 0 for key, count in hits.items() if key not in expected)


# ---- buffering, flush, drain and replay -----------------------------------------------


@PROPERTY_SETTINGS
@given(st.data(), recordings())
def test_buffering_flushing_and_replaying_give_the_same_report(data, recording):
    api, calls = recording
    direct = new_map(api, buffering=False)
    results = play(direct, calls)
    expected = normalised(direct.build_json_report())

    # A batch evaluates what is buffered before it, so its scenario results are the same too.
    buffered = new_map(api, buffering=True)
    assert play(buffered, calls) == results
    assert normalised(buffered.build_json_report()) == expected

    # A worker drains at some point (before or after some calls), then hands over.
    worker = new_map(api, buffering=True)
    cut = data.draw(st.integers(0, len(calls)))
    play(worker, calls[:cut])
    interactions, errors = worker.drain_interactions(), worker.drain_errors()
    play(worker, calls[cut:])
    interactions += worker.drain_interactions()
    errors += worker.drain_errors()
    assert worker.drain_interactions() == [] and worker.drain_errors() == []
    collected = replay_handover(interactions, errors, worker.get_schema(), worker.get_options())
    assert normalised(collected.build_json_report()) == expected


# ---- the reports read back -------------------------------------------------------------


def as_float32(number):
    return struct.unpack("f", struct.pack("f", number))[0]


def same_report(text_form, dict_form):
    """Equal, except that the text writes a 32-bit float (an average time) as its shortest
    decimal, which the dict holds widened to 64 bits."""
    if isinstance(text_form, dict) and isinstance(dict_form, dict):
        return list(text_form) == list(dict_form) and all(same_report(text_form[k], dict_form[k]) for k in text_form)
    if isinstance(text_form, list) and isinstance(dict_form, list):
        return len(text_form) == len(dict_form) and all(map(same_report, text_form, dict_form))
    if isinstance(text_form, float) and isinstance(dict_form, float) and text_form != dict_form:
        return as_float32(text_form) == dict_form
    return text_form == dict_form and type(text_form) is type(dict_form)


def table_rows(markdown):
    """The rows of every table, a list per table: consecutive lines starting with "|".
    Lines end where Markdown ends them, at LF, CR or CRLF only."""
    tables, current = [], []
    for line in re.split("\r\n|\r|\n", markdown) + [""]:
        if line.startswith("|"):
            current.append(line)
        elif current:
            tables.append(current)
            current = []
    return tables


def cell_count(row):
    # Cells are split by pipes that no backslash escapes.
    return len(re.findall(r"(?<!\\)\|", row)) - 1


# Code points that HTML forbids in a document's text (controls other than white space,
# noncharacters): a strict parse refuses them wherever they stand. The escapers pass them
# on unchanged, so a description holding one cannot give a strictly valid page.
FORBIDDEN_IN_HTML = re.compile("[\x00-\x08\x0b\x0e-\x1f\x7f-\x9f\ufdd0-\ufdef\ufffe\uffff"
                               "\U0001fffe\U0001ffff\U0002fffe\U0002ffff\U0003fffe\U0003ffff"
                               "\U0004fffe\U0004ffff\U0005fffe\U0005ffff\U0006fffe\U0006ffff"
                               "\U0007fffe\U0007ffff\U0008fffe\U0008ffff\U0009fffe\U0009ffff"
                               "\U000afffe\U000affff\U000bfffe\U000bffff\U000cfffe\U000cffff"
                               "\U000dfffe\U000dffff\U000efffe\U000effff\U000ffffe\U000fffff"
                               "\U0010fffe\U0010ffff]")


def texts(value):
    """Every member name and string of a JSON value."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from texts(item)
    elif isinstance(value, list):
        for item in value:
            yield from texts(item)


def as_html_reads(text):
    """The text as an HTML parser hands an attribute value back: line breaks normalised and
    NUL replaced."""
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\0", "\ufffd")


@PROPERTY_SETTINGS
@given(recordings())
def test_the_reports_read_back(recording):
    api, calls = recording
    coverage = new_map(api, buffering=False)
    play(coverage, calls)
    report = json.loads(coverage.generate_json_report())
    assert same_report(normalised(report), normalised(coverage.build_json_report()))

    title = api.doc["info"]["title"]
    page = coverage.generate_html_report(title=title)
    inputs = list(texts(api.doc)) + [c[3] for c, _ in calls if c[0] == "error"]
    strict = not any(FORBIDDEN_IN_HTML.search(text) for text in inputs)
    tree = html5lib.HTMLParser(strict=strict, namespaceHTMLElements=False).parse(page)
    # Every operation's path comes back whole from its attribute: no text broke out.
    shown = sorted(span.get("data-search") for span in tree.iter("span")
                   if span.get("class") == "operation path")
    assert shown == sorted(as_html_reads(op["path"]) for op in report["operations"])
    assert tree.find("head/title").text == title

    tables = table_rows(coverage.generate_markdown_report())
    assert tables or not report["operations"]
    for rows in tables:
        assert len({cell_count(row) for row in rows}) == 1, rows


# ---- a row that can never fail never counts a violation ------------------------------


@PROPERTY_SETTINGS
@given(text_value_recordings())
def test_no_valid_only_row_counts_a_violation(recording):
    """Whatever coercion makes of the texts sent to parameters and form fields, and whatever
    a JSON body holds, a row the map deems valid-only ("n/a" in the invalid cell of a page
    that recorded nothing) records no violation, and the reports grade each row alike."""
    doc, calls = recording
    fresh = CoverageMap.from_dict(doc, buffering=False)
    coverage = CoverageMap.from_dict(doc, buffering=False)
    for request in calls:
        coverage.record(request, getattr(request, "response", None))
    assert valid_only_violations(fresh, coverage) == []
    listed = {(r["method"], r["path"], r["location"], r["parameter"], r["schema_path"]): r["state"]
              for r in coverage.uncovered_keywords()}
    for operation in coverage.operation_reports():
        for p in operation["parameters"]:
            for k in p.get("keywords", []):
                if k["state"] != "partial":
                    continue
                key = (operation["method"], operation["path"], p["location"],
                       p.get("name", p.get("media_type")), k["schema_path"])
                assert listed[key] == ("needs_valid" if k["valid"] == 0 else "needs_invalid"), key


# ---- a body reads alike under its own key and under a range ----------------------------


def body_rows(coverage):
    """(hits, [(code, valid, invalid)]) of the one request body of the one operation, every
    line of its schema viewer with the counts it shows (0 for a cell with none)."""
    (operation,) = coverage.operation_reports()
    (body,) = [p for p in operation["parameters"] if p["location"] == "body"]
    count = lambda text: int(text) if text.isdigit() else 0
    return body["hits"], [(code, count(valid), count(invalid))
                          for _, valid, _, invalid, code in viewer_lines(coverage.generate_html_report())]


@PROPERTY_SETTINGS
@given(own_key_and_range_recordings())
def test_a_body_reads_alike_under_its_own_key_and_a_range(recording):
    """The same bodies leave the same outcomes on every row under the key of their own media
    type as under a range that takes them; a document no reader parses (XML beyond
    application/xml and text/xml, YAML) is counted and never judged, not even as a string."""
    own_doc, range_doc, media_type, calls = recording
    seen = []
    for doc in (own_doc, range_doc):
        coverage = CoverageMap.from_dict(doc, buffering=False)
        for request in calls:
            coverage.record(request, None)
        seen.append(body_rows(coverage))
    assert seen[0] == seen[1]
    if media_type in UNREAD_MEDIA_TYPES:
        assert all(valid == invalid == 0 for _, valid, invalid in seen[0][1])

# VO_HYPOTHESIS_EXAMPLES=<n>: run every property below on n random examples (unset: a small fixed, derandomized budget for make test).
"""Property tests of recording: generated descriptions (OpenAPI 3.0, 3.1, Swagger 2.0) and
exchanges drawn from them, valid and invalid, through CoverageMap and its reports."""

import io
import itertools
import json
import math
import os
import re
import struct
import threading
from types import SimpleNamespace

import flask
import html5lib
import httpx
import pytest
import requests
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from api_strategies import (ODD_TEMPLATES, UNREAD_MEDIA_TYPES, apis, exchanges, expected_hits, hostile_calls,
                            json_values, own_key_and_range_recordings, play, text_value_recordings,
                            uncarried_body_recordings, without_uncarried_content)
from exchanges import normalised, replay_handover
from html_pages import valid_only_violations, viewer_lines
from loopback_flask import LoopbackFlask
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


def same_values(a, b):
    """a == b, except that NaN equals NaN: a client may give NaN as an elapsed time, and the
    report keeps the average it makes, which == never finds equal to itself."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same_values(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(map(same_values, a, b))
    return a == b


def read_everything(coverage):
    coverage.statistic()
    coverage.check_thresholds(operations=50, parameters=50, keywords=50, examples=50, responses=50,
                              response_keywords=50)
    coverage.coverage_gaps()
    coverage.uncovered_keywords()
    for op in coverage.operation_reports():
        assert same_values(coverage.operation_report(op["method"], op["path"]), op), op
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


# ---- bodies never read, content never carried, empty bodies -----------------------------


def played(doc, calls):
    coverage = CoverageMap.from_dict(doc, buffering=False)
    for call in calls:
        coverage.record(call.request(), call.response())
    return coverage


def shown_parameter_figures(coverage):
    """(covered, total) as the Markdown summary and the HTML card write them, None for a
    figure left out: both where there is nothing to count, the card's total where nothing
    is covered."""
    markdown = re.search(r"^Parameters +\S+ +(?:(\d+)/(\d+) |—)", coverage.generate_markdown_report(), re.M)
    card = re.search(r'mc-title">Parameters</span>.*?<span class="sub">(?:(\d+) of (\d+) covered|(no) parameters '
                     r'covered|not declared)</span>', coverage.generate_html_report())
    assert markdown and card
    number = lambda text: None if text is None else 0 if text == "no" else int(text)
    return tuple(map(number, markdown.groups())), (number(card[1] or card[3]), number(card[2]))


@PROPERTY_SETTINGS
@given(uncarried_body_recordings())
def test_every_report_counts_the_same_parameters(recording):
    """A key whose bodies are never read, a JSON body that does not parse and an empty body
    count a parameter alike in the statistic, the JSON summary, every operation's figures,
    the threshold check and the shown figures."""
    doc, calls = recording
    coverage = played(doc, calls)
    counted = coverage.statistic()["parameters"]
    report = coverage.build_json_report()
    summary = report["summary"]["parameters"]
    assert (counted["full"], counted["total"]) == (summary["covered"], summary["total"])
    assert [sum(op["coverage"]["parameters"][k] for op in report["operations"]) for k in ("covered", "total")] == [
        summary["covered"], summary["total"]]
    full, total, percent = summary["covered"], summary["total"], summary["percent"]
    assert percent == pytest.approx(100 * full / total) if total else percent is None
    for minimum in (0, 50, 100) + ((percent, math.nextafter(percent, 101)) if total else ()):
        failures = [f for f in coverage.check_thresholds(parameters=minimum) if f["dimension"] == "parameters"]
        assert failures == ([{"dimension": "parameters", "actual": percent, "minimum": float(minimum)}]
                            if total and percent < minimum else []), minimum
    assert shown_parameter_figures(coverage) == (
        (full, total) if total else (None, None),
        (full, total) if full else (0, None) if total else (None, None))


TIMES = {"generated_at", "avg_elapsed_ms", "elapsed_total_seconds", "timeline"}


def without_times(value):
    """A report or statistic without what depends on when and how fast the exchanges ran."""
    if isinstance(value, dict):
        return {k: without_times(v) for k, v in value.items() if k not in TIMES}
    if isinstance(value, list):
        return [without_times(v) for v in value]
    return value


@PROPERTY_SETTINGS
@given(uncarried_body_recordings())
def test_content_http_never_carries_adds_no_response_keyword(recording):
    """Content of 1xx, 204 and 304 keys and of HEAD operations counts nothing, whatever
    answers arrive: the figures are those of the description without it."""
    doc, calls = recording
    seen = []
    for described in (doc, without_uncarried_content(doc)):
        coverage = played(described, calls)
        seen.append((without_times(coverage.statistic()),
                     [without_times(op["coverage"]) for op in coverage.build_json_report()["operations"]]))
    assert seen[0] == seen[1]


class PlannedAnswers:
    """A Flask app that answers each request with the status, headers and body planned for
    it, found by the X-Plan header the test adds, and keeps the request as the app saw it."""

    METHODS = ["GET", "HEAD", "POST", "PUT", "DELETE"]

    def __init__(self):
        self._lock = threading.Lock()
        self._planned, self._seen, self._ids = {}, {}, itertools.count()
        self.app = flask.Flask(__name__)
        self.app.add_url_rule("/<path:path>", "answer", self._answer, methods=self.METHODS)

    def plan(self, call):
        """The headers to send for the call: its own and the X-Plan header naming its answer."""
        with self._lock:
            key = str(next(self._ids))
            self._planned[key] = call
        return key, {**call.headers, "X-Plan": key}

    def seen(self, key):
        """The request of the plan as the app saw it, as record() takes it."""
        with self._lock:
            return self._seen.pop(key)

    def _answer(self, path):
        request = flask.request
        query = request.query_string.decode()
        with self._lock:
            call = self._planned.pop(request.headers["X-Plan"])
            self._seen[request.headers["X-Plan"]] = SimpleNamespace(
                method=request.method, url="http://localhost" + request.path + ("?" + query if query else ""),
                headers=dict(request.headers), body=request.get_data())
        answer = flask.Response(call.response_body, status=call.status)
        del answer.headers["Content-Type"]
        answer.headers.update(call.response_headers)
        return answer


@pytest.fixture(scope="module")
def planned():
    answers = PlannedAnswers()
    answers.server, answers.transport = LoopbackFlask(answers.app), httpx.HTTPTransport()
    yield answers
    answers.transport.close()
    answers.server.close()


def answer_of(response, body, elapsed):
    return SimpleNamespace(status_code=response.status_code, elapsed=elapsed, body=body,
                           headers=dict(response.headers))


# Each client sends the planned calls through a tracked client of its own and gives back
# the (request, response) pairs as that client holds them.
def through_requests(coverage, planned, calls):
    pairs = []
    with coverage.requests.track_session(requests.Session()) as session:
        for call in calls:
            key, headers = planned.plan(call)
            answer = session.request(call.method, planned.server.url(call.target), data=call.body, headers=headers)
            planned.seen(key)  # the client's own objects are replayed, not the app's view
            sent = answer.request  # a PreparedRequest: an empty body is None
            pairs.append((SimpleNamespace(method=sent.method, url=sent.url, headers=dict(sent.headers), body=sent.body),
                          answer_of(answer, answer.content, answer.elapsed.total_seconds())))
    return pairs


def through_httpx(coverage, planned, calls):
    pairs = []
    # One transport for every example: a client of its own would build a TLS context each time.
    client = coverage.httpx.track_client(httpx.Client(transport=planned.transport))
    for call in calls:
        key, headers = planned.plan(call)
        answer = client.request(call.method, planned.server.url(call.target), content=call.body, headers=headers)
        planned.seen(key)  # the client's own objects are replayed, not the app's view
        sent = answer.request  # an empty body is b""
        pairs.append((SimpleNamespace(method=sent.method, url=str(sent.url), headers=dict(sent.headers),
                                      body=sent.content),
                      answer_of(answer, answer.content, answer.elapsed.total_seconds())))
    return pairs


def through_flask_test_client(coverage, planned, calls):
    pairs = []
    client = coverage.flask.track_client(planned.app.test_client())
    for call in calls:
        key, headers = planned.plan(call)
        # werkzeug declares the length of a stream, and none for empty bytes.
        declared = headers.pop("Content-Length", None) == "0"
        data = io.BytesIO(b"") if declared else call.body
        answer = getattr(client, call.method.lower())(call.target, data=data, headers=headers)
        pairs.append((planned.seen(key), answer_of(answer, answer.get_data(), 0.0)))
    return pairs


@pytest.mark.parametrize("client", [through_requests, through_httpx, through_flask_test_client])
@PROPERTY_SETTINGS
@given(recording=uncarried_body_recordings(on_the_wire=True, max_calls=4))
def test_a_tracked_client_records_what_record_is_handed(planned, client, recording):
    """A tracked client fills its map as record() fills one with the request and answer the
    client holds: empty bodies (None from requests, b"" from httpx and the test client)
    settled alike by their declared length, unread documents, bodiless answers."""
    doc, calls = recording
    tracked = CoverageMap.from_dict(doc, buffering=False)
    replayed = CoverageMap.from_dict(doc, buffering=False)
    for request, response in client(tracked, planned, calls):
        replayed.record(request, response)
    report = tracked.build_json_report()
    assert sum(op["hits"] for op in report["operations"]) == len(calls)
    assert without_times(normalised(report)) == without_times(normalised(replayed.build_json_report()))
    assert tracked.uncovered_keywords() == replayed.uncovered_keywords()
    assert without_times(tracked.statistic()) == without_times(replayed.statistic())

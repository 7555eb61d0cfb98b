"""The same exchange counts alike whichever way it came in. A request body of length zero
(requests hands it over as None, httpx as b"", the test clients as b"" after leaving out
its Content-Length unless told, a caller of `record` as it likes) is an empty body exactly
when the request declares "Content-Length: 0", and no body otherwise; an empty answer is
the empty text it is through every client; and a query element number sent twice
("ids[0]=a&ids[0]=b", as a form body reads it) keeps its last value, so the items' "type"
that every query text passes is never counted as failing."""

import io
from types import SimpleNamespace

import flask
import httpx
import pytest
import requests
from django_project import serve_urls
from html_pages import valid_only_violations
from loopback_flask import LoopbackFlask

from velmarra_orvane import CoverageMap

from django import http  # noqa: E402 - needs the settings django_project makes
from django.test import Client  # noqa: E402
from django.urls import path  # noqa: E402

urls = serve_urls(__name__)

DOC = {"openapi": "3.0.3", "info": {"title": "notes", "version": "1"}, "paths": {"/notes": {
    "get": {"parameters": [{"name": "ids", "in": "query",
                            "schema": {"type": "array", "items": {"type": "string"}}}],
            "responses": {"200": {"description": "ok"}}},
    "post": {"requestBody": {"content": {"text/plain": {"schema": {"type": "string", "minLength": 1}}}},
             "responses": {"200": {"description": "ok"}}},
}, "/blank": {"get": {"responses": {"200": {"description": "ok", "content": {
    "*/*": {"schema": {"type": "string", "minLength": 1}}}}}}}}}
TEXT = {"Content-Type": "text/plain"}


def flask_app():
    app = flask.Flask(__name__)

    @app.route("/notes", methods=["GET", "POST"])
    def notes():
        return {"size": len(flask.request.get_data())}

    @app.get("/blank")
    def blank():
        return flask.Response(b"", content_type="text/plain")

    return app


def django_notes(request):
    return http.JsonResponse({"size": len(request.body)})


def django_blank(request):
    return http.HttpResponse(b"", content_type="text/plain")


urlpatterns = [path("notes", django_notes), path("blank", django_blank)]


@pytest.fixture(scope="module")
def server():
    served = LoopbackFlask(flask_app())
    yield served
    served.close()


# Each client's own way of sending an empty text/plain body whose request says
# "Content-Length: 0", then a GET without a body.
def by_requests(coverage, server):
    session = coverage.requests.track_session(requests.Session())
    session.post(server.url("/notes"), data=b"", headers=TEXT)
    session.get(server.url("/notes"))


def by_httpx(coverage, server):
    with coverage.httpx.track_client(httpx.Client()) as client:
        client.post(server.url("/notes"), content=b"", headers=TEXT)
        client.get(server.url("/notes"))


def by_flask(coverage, server):
    # werkzeug declares the length of a stream, and none for data=b"".
    client = coverage.flask.track_client(flask_app().test_client())
    client.post("/notes", data=io.BytesIO(b""), content_type="text/plain")
    client.get("/notes")


def by_django(coverage, server):
    # Django leaves out the Content-Type and Content-Length of an empty body unless given.
    client = coverage.django.track_client(Client())
    client.post("/notes", b"", content_type="text/plain",
                headers={"Content-Type": "text/plain", "Content-Length": "0"})
    client.get("/notes")


def answer(body):
    return SimpleNamespace(status_code=200, elapsed=0.01, body=body, headers={"Content-Type": "application/json"})


def by_record(coverage, server):
    # What requests hands over, given to record() as it is: None with a declared zero length.
    coverage.record(SimpleNamespace(method="POST", url=server.url("/notes"), body=None,
                                    headers={**TEXT, "Content-Length": "0"}), answer(b'{"size": 0}'))
    coverage.record(SimpleNamespace(method="GET", url=server.url("/notes"), body=b"", headers={}),
                    answer(b'{"size": 0}'))


def by_batch(coverage, server):
    # The testing tool's batches, one per operation, read the same way.
    for method, body, headers in [("POST", b"", {**TEXT, "Content-Length": "0"}), ("GET", b"", {})]:
        item = SimpleNamespace(request=SimpleNamespace(url=server.url("/notes"), body=body, headers=headers),
                               response=answer(b'{"size": 0}'), timestamp=1.7e9)
        coverage.record_strandvex_interactions(method, "/notes", [item])


CLIENTS = [by_requests, by_httpx, by_flask, by_django, by_record, by_batch]


def figures(coverage):
    """What a map shows of its exchanges, times left out: the uncovered keywords, the
    statistic, the JSON report's operations, and the drained (method, body) pairs."""
    uncovered = coverage.uncovered_keywords()
    statistic = {k: v for k, v in coverage.statistic()["keywords"].items() if k != "timeline"}
    operations = coverage.build_json_report()["operations"]
    for operation in operations:
        for answer in operation["responses"]:
            answer.pop("avg_elapsed_ms", None)
    drained = [(d["method"], d["body"]) for d in coverage.drain_interactions()]
    return uncovered, statistic, operations, drained


def test_an_empty_body_and_no_body_count_alike_by_every_client(server):
    seen = {}
    for send in CLIENTS:
        coverage = CoverageMap.from_dict(DOC, buffering=True)
        send(coverage, server)
        seen[send.__name__] = figures(coverage)
    uncovered, _, _, drained = seen["by_requests"]
    assert drained == [("POST", b""), ("GET", None)]
    # The empty text is traced and fails "minLength" once.
    assert [(r["parameter"], r["schema_path"], r["state"]) for r in uncovered if r["method"] == "POST"] == [
        ("text/plain", "/minLength", "needs_valid")]
    for name, shown in seen.items():
        assert shown == seen["by_requests"], name


@pytest.mark.parametrize("send", [
    # Neither test client declares a length for data=b"": the application saw no body.
    lambda coverage: coverage.flask.track_client(flask_app().test_client()).post(
        "/notes", data=b"", content_type="text/plain"),
    lambda coverage: coverage.django.track_client(Client()).post("/notes", b"", content_type="text/plain"),
], ids=["flask", "django"])
def test_an_empty_body_without_a_declared_length_is_no_body(send):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    send(coverage)
    assert [(d["method"], d["body"]) for d in coverage.drain_interactions()] == [("POST", None)]
    assert [r["schema_path"] for r in coverage.uncovered_keywords() if r["method"] == "POST"] == [
        "/minLength", "/type"]


@pytest.mark.parametrize(("body", "headers", "recorded"), [
    (None, {"Content-Length": "0"}, b""),
    ("", {"content-length": " 00 "}, b""),
    (b"", {}, None),
    # A request object whose headers are empty says nothing of a length: no body.
    ("", {}, None),
    (b"", {"Content-Length": "3"}, None),
    (b"abc", {}, b"abc"),
], ids=["none-declared-zero", "text-declared-zero", "bytes-no-length", "text-no-length",
        "another-length", "not-empty"])
def test_record_reads_an_empty_body_by_its_declared_length(body, headers, recorded):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    coverage.record(SimpleNamespace(method="POST", url="http://localhost/notes", body=body,
                                    headers={**TEXT, **headers}), None)
    # Only a body is traced: the empty text fails "minLength" (its "type" holds for any
    # text); no body leaves both untouched.
    states = {r["schema_path"]: r["state"] for r in coverage.uncovered_keywords() if r["method"] == "POST"}
    [drained] = coverage.drain_interactions()
    assert drained["body"] == recorded
    if recorded == b"":
        assert states == {"/minLength": "needs_valid"}
    elif recorded is None:
        assert states == {"/minLength": "miss", "/type": "miss"}


# An empty text answer through each client: present, and traced as the empty string under
# a range, as Spring documents a String answer.
EMPTY_ANSWERS = {
    "requests": lambda coverage, server: coverage.requests.track_session(requests.Session()).get(
        server.url("/blank")),
    "httpx": lambda coverage, server: coverage.httpx.track_client(httpx.Client()).get(server.url("/blank")),
    "flask": lambda coverage, server: coverage.flask.track_client(flask_app().test_client()).get("/blank"),
    "django": lambda coverage, server: coverage.django.track_client(Client()).get("/blank"),
    "record": lambda coverage, server: coverage.record(
        SimpleNamespace(method="GET", url=server.url("/blank"), body=None, headers={}),
        SimpleNamespace(status_code=200, elapsed=0.01, body=b"", headers={"Content-Type": "text/plain"})),
}


def test_an_empty_answer_is_the_empty_text_through_every_client(server):
    seen = {}
    for name, send in EMPTY_ANSWERS.items():
        coverage = CoverageMap.from_dict(DOC, buffering=True)
        send(coverage, server)
        [operation] = [o for o in coverage.build_json_report()["operations"] if o["path"] == "/blank"]
        [drained] = coverage.drain_interactions()
        [body] = operation["responses"][0]["bodies"]
        seen[name] = (drained["response_body"], body["hits"], body["coverage"]["violated"],
                      [row["schema_path"] for row in body.get("keywords", [])])
    assert seen == {name: (b"", 1, 1, ["/minLength"]) for name in EMPTY_ANSWERS}


def test_a_repeated_query_element_number_keeps_its_last_value(server):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    session = coverage.requests.track_session(requests.Session())
    # requests writes the brackets percent-encoded: ids%5B0%5D=a&ids%5B0%5D=b&ids%5B1%5D=c.
    session.get(server.url("/notes"), params=[("ids[0]", "a"), ("ids[0]", "b"), ("ids[1]", "c")])
    # Two elements, each a text: the items' "type", which holds for every query text, and
    # the array's "type" each count one valid value and no violation.
    assert {k: v for k, v in coverage.statistic()["keywords"].items() if k != "timeline"} == {
        "positive": 2, "negative": 0, "partial": 0, "full": 2, "total": 4}
    assert valid_only_violations(CoverageMap.from_dict(DOC), coverage) == []

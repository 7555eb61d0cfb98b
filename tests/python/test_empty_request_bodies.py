"""The same exchange counts alike whichever client sent it. A request body of length zero
(requests hands it over as None, httpx as b"", the test clients as b"" after leaving out
its Content-Length unless told) is an empty body exactly when the request declares
"Content-Length: 0", and no body otherwise; and a query element number sent twice
("ids[0]=a&ids[0]=b", as a form body reads it) keeps its last value, so the items' "type"
that every query text passes is never counted as failing."""

import io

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
}}}
TEXT = {"Content-Type": "text/plain"}


def flask_app():
    app = flask.Flask(__name__)

    @app.route("/notes", methods=["GET", "POST"])
    def notes():
        return {"size": len(flask.request.get_data())}

    return app


def django_notes(request):
    return http.JsonResponse({"size": len(request.body)})


urlpatterns = [path("notes", django_notes)]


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


CLIENTS = [by_requests, by_httpx, by_flask, by_django]


def figures(coverage):
    """What a map shows of its exchanges, times left out: the uncovered keywords, the
    statistic, the JSON report's operations, and the drained (method, body) pairs."""
    uncovered = coverage.uncovered_keywords()
    statistic = {k: v for k, v in coverage.statistic()["keywords"].items() if k != "timeline"}
    operations = coverage.build_json_report()["operations"]
    for operation in operations:
        for answer in operation["responses"]:
            del answer["avg_elapsed_ms"]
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

"""Bodies under a media range ("*/*", "application/*") of an OpenAPI 3.x description: a
springdoc service whose every response is documented under "*/*", JSON ones and plain
"String" ones alike, GitHub's release-asset upload whose body is "*/*", the content maps of
ASP.NET services with their "+json" range, and keys of the same essence beside ranges,
through real clients against a loopback Flask app where the shape comes from a client."""

import flask
import httpx
import pytest
import requests
from exchanges import record
from loopback_flask import LoopbackFlask

from velmarra_orvane import CoverageMap

BOOK = "#/components/schemas/BookDto"


def under_any(schema, description="OK"):
    """A response as springdoc writes it for a Spring controller: the body under */*."""
    return {"description": description, "content": {"*/*": {"schema": schema}}}


# As springdoc-openapi generates it for a small Spring Boot book service.
SPRINGDOC = {
    "openapi": "3.0.1",
    "info": {"title": "OpenAPI definition", "version": "v0"},
    "servers": [{"url": "http://localhost:8080", "description": "Generated server url"}],
    "paths": {
        "/books": {
            "get": {"tags": ["book-controller"], "operationId": "list",
                    "responses": {"200": under_any({"type": "array", "items": {"$ref": BOOK}})}},
            "post": {"tags": ["book-controller"], "operationId": "create",
                     "requestBody": {"content": {"application/json": {"schema": {"$ref": BOOK}}},
                                     "required": True},
                     "responses": {"201": under_any({"$ref": BOOK}, "Created")}},
        },
        "/books/{id}": {
            "get": {"tags": ["book-controller"], "operationId": "get",
                    "parameters": [{"name": "id", "in": "path", "required": True,
                                    "schema": {"type": "integer", "format": "int64"}}],
                    "responses": {"200": under_any({"$ref": BOOK})}},
        },
    },
    "components": {"schemas": {"BookDto": {
        "required": ["title"], "type": "object",
        "properties": {"id": {"type": "integer", "format": "int64"}, "title": {"type": "string"}}}}},
}

ASSETS = "/repos/{owner}/{repo}/releases/{release_id}/assets"

# The release-asset upload of GitHub's REST description, cut down to what the upload uses.
GITHUB_UPLOAD = {
    "openapi": "3.0.3",
    "info": {"title": "GitHub v3 REST API", "version": "1.1.4"},
    "paths": {ASSETS: {"post": {
        "summary": "Upload a release asset",
        "operationId": "repos/upload-release-asset",
        "parameters": [
            {"name": "owner", "in": "path", "required": True, "schema": {"type": "string"}},
            {"name": "repo", "in": "path", "required": True, "schema": {"type": "string"}},
            {"name": "release_id", "in": "path", "required": True, "schema": {"type": "integer"}},
            {"name": "name", "in": "query", "required": True, "schema": {"type": "string"}},
            {"name": "label", "in": "query", "schema": {"type": "string"}},
        ],
        "requestBody": {"required": False, "content": {"*/*": {"schema": {
            "type": "string", "format": "binary", "description": "The raw file data"}}}},
        "responses": {"201": {"description": "Response for successful upload",
                              "content": {"application/json": {"schema": {
                                  "type": "object", "required": ["id", "name", "size"],
                                  "properties": {"id": {"type": "integer"}, "name": {"type": "string"},
                                                 "size": {"type": "integer"}}}}}}},
    }}},
}


# A springdoc service's controllers that return a String: springdoc documents the answer as
# a string under */* (maxLength from a @Size), and Spring sends it as text/plain.
SPRINGDOC_STRINGS = {
    "openapi": "3.0.1",
    "info": {"title": "OpenAPI definition", "version": "v0"},
    "paths": {
        "/ping": {"get": {"tags": ["status-controller"], "operationId": "ping",
                          "responses": {"200": under_any({"type": "string"})}}},
        "/greeting": {"get": {"tags": ["status-controller"], "operationId": "greeting",
                              "parameters": [{"name": "name", "in": "query", "required": True,
                                              "schema": {"type": "string"}}],
                              "responses": {"200": under_any({"type": "string", "maxLength": 16})}}},
    },
}


def service():
    app = flask.Flask("springdoc")

    @app.get("/ping")
    def ping():
        return app.response_class("pong", content_type="text/plain;charset=UTF-8")

    @app.get("/greeting")
    def greeting():
        return app.response_class(f"Hello, {flask.request.args['name']}!",
                                  content_type="text/plain;charset=UTF-8")

    books = {7: {"id": 7, "title": "Dune"}, 13: {"id": "thirteen", "title": "Broken"}}

    @app.get("/books")
    def list_books():
        return flask.jsonify(list(books.values())[:1])

    @app.post("/books")
    def create_book():
        made = dict(flask.request.get_json(), id=8)
        return flask.jsonify(made), 201

    @app.get("/books/<int:book_id>")
    def get_book(book_id):
        # Spring's own header for a JSON body.
        return app.response_class(flask.json.dumps(books[book_id]),
                                  content_type="application/json;charset=UTF-8")

    @app.post("/repos/<owner>/<repo>/releases/<int:release_id>/assets")
    def upload_asset(owner, repo, release_id):
        data = flask.request.get_data()
        return flask.jsonify({"id": 1, "name": flask.request.args["name"], "size": len(data)}), 201

    return app


@pytest.fixture(scope="module")
def server():
    served = LoopbackFlask(service())
    yield served
    served.close()


def operation(coverage, method, path):
    """The operation of the JSON report, which holds every keyword row."""
    [found] = [o for o in coverage.build_json_report()["operations"]
               if (o["method"], o["path"]) == (method, path)]
    return found


def response_body(coverage, method, path, status):
    [response] = [r for r in operation(coverage, method, path)["responses"] if r["status"] == status]
    [body] = response["bodies"]
    return body


def figures(body):
    return {k: body["coverage"][k] for k in ("reached", "violated", "total")}


def test_springdoc_responses_under_any_media_type_are_traced(server):
    coverage = CoverageMap.from_dict(SPRINGDOC)
    session = coverage.requests.track_session(requests.Session())
    assert session.post(server.url("/books"), json={"title": "Solaris"}).status_code == 201
    assert session.get(server.url("/books")).headers["Content-Type"] == "application/json"
    with coverage.httpx.track_client(httpx.Client()) as client:
        answer = client.get(server.url("/books/7"))
        assert answer.headers["content-type"] == "application/json;charset=UTF-8"

    # Every keyword of BookDto reached, none violated: the report lists no row left to see.
    for method, path, status, total in [("POST", "/books", "201", 6), ("GET", "/books", "200", 8),
                                        ("GET", "/books/{id}", "200", 6)]:
        body = response_body(coverage, method, path, status)
        assert body["media_type"] == "*/*" and body["hits"] == 1
        assert figures(body) == {"reached": total, "violated": 0, "total": total}
        assert "keywords" not in body
    assert coverage.statistic()["response_keywords"] == {"reached": 20, "violated": 0, "total": 20}

    # A book whose id the service sends as text breaks the schema on the id's type alone.
    with coverage.httpx.track_client(httpx.Client()) as client:
        client.get(server.url("/books/13"))
    one = response_body(coverage, "GET", "/books/{id}", "200")
    assert one["hits"] == 2
    assert {row["schema_path"]: (row["valid"], row["invalid"]) for row in one["keywords"]} == {
        "/components/schemas/BookDto/properties": (1, 1),
        "/components/schemas/BookDto/properties/id/type": (1, 1)}
    assert coverage.statistic()["response_keywords"] == {"reached": 20, "violated": 2, "total": 20}


def test_github_release_asset_upload_covers_its_any_body(server):
    coverage = CoverageMap.from_dict(GITHUB_UPLOAD)
    session = coverage.requests.track_session(requests.Session())
    sent = session.post(server.url("/repos/octo/hello/releases/1/assets?name=app.zip"),
                        data=b"PK\x03\x04\x14\x00\x00\x00\x08\x00",
                        headers={"Content-Type": "application/octet-stream"})
    assert sent.status_code == 201
    [body] = [p for p in operation(coverage, "POST", ASSETS)["parameters"] if p["location"] == "body"]
    assert body["media_type"] == "*/*" and body["hits"] == 1
    # Its "type" and "format" both seen valid: nothing of the body is left to cover.
    assert body["coverage"]["covered"] == body["coverage"]["total"] == 2
    assert "keywords" not in body


def test_springdoc_string_answers_under_any_media_type_are_traced(server):
    coverage = CoverageMap.from_dict(SPRINGDOC_STRINGS)
    session = coverage.requests.track_session(requests.Session())
    assert session.get(server.url("/ping")).headers["Content-Type"] == "text/plain;charset=UTF-8"
    with coverage.httpx.track_client(httpx.Client()) as client:
        assert client.get(server.url("/greeting"), params={"name": "Ada"}).text == "Hello, Ada!"

    # A suite that checked every answer reaches every response keyword.
    assert coverage.statistic()["response_keywords"] == {"reached": 3, "violated": 0, "total": 3}
    assert coverage.check_thresholds(response_keywords=100) == []
    assert figures(response_body(coverage, "GET", "/ping", "200")) == {
        "reached": 1, "violated": 0, "total": 1}

    # A greeting longer than the description allows is a violation of its maxLength alone.
    with coverage.httpx.track_client(httpx.Client()) as client:
        assert len(client.get(server.url("/greeting"), params={"name": "Bartholomew"}).text) > 16
    body = response_body(coverage, "GET", "/greeting", "200")
    assert body["hits"] == 2
    assert figures(body) == {"reached": 2, "violated": 1, "total": 2}
    assert {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0))
            for row in body["keywords"]} == {"/maxLength": (1, 1)}


def test_a_string_body_sent_with_its_file_type_is_traced_under_any(server):
    # GitHub's release-asset upload with its body written as a plain string, sent with the
    # file's own type as GitHub's documentation shows it, and once as an octet stream.
    description = GITHUB_UPLOAD | {"paths": {ASSETS: {"post": GITHUB_UPLOAD["paths"][ASSETS]["post"] | {
        "requestBody": {"content": {"*/*": {"schema": {"type": "string", "maxLength": 8}}}}}}}}
    coverage = CoverageMap.from_dict(description)
    session = coverage.requests.track_session(requests.Session())
    for media_type in ("application/zip", "application/octet-stream"):
        sent = session.post(server.url("/repos/octo/hello/releases/1/assets?name=app.zip"),
                            data=b"PK\x03\x04\x14\x00\x00\x00\x08\x00",
                            headers={"Content-Type": media_type})
        assert sent.status_code == 201
    [body] = [p for p in operation(coverage, "POST", ASSETS)["parameters"] if p["location"] == "body"]
    assert body["hits"] == 2
    # Both bodies reached "type" and broke "maxLength" (ten bytes); nothing stayed unseen.
    assert {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0))
            for row in body["keywords"]} == {"/type": (2, 0), "/maxLength": (0, 2)}


PROBLEM = {"type": "object", "required": ["title"],
           "properties": {"type": {"type": "string"}, "title": {"type": "string"},
                          "status": {"type": "integer"}}}
FILE = {"type": "string", "maxLength": 4}
# What generated descriptions of ASP.NET services write for a body (the "+json" range beside
# the JSON keys), next to a range of the same type that describes uploaded files.
ASPNET_KEYS = {"application/json": PROBLEM, "text/json": PROBLEM, "application/*+json": PROBLEM,
               "application/*": FILE}


@pytest.mark.parametrize("keys", [list(ASPNET_KEYS), list(reversed(ASPNET_KEYS))],
                         ids=["as-generated", "reversed"])
def test_a_json_suffix_range_takes_its_bodies_before_the_types_range(keys):
    content = {key: {"schema": ASPNET_KEYS[key]} for key in keys}
    coverage = CoverageMap.from_dict({
        "openapi": "3.0.1", "info": {"title": "WebApi", "version": "1.0"},
        "paths": {"/api/Orders": {"post": {
            "requestBody": {"content": content},
            "responses": {"400": {"description": "Bad Request", "content": content}}}}}})
    problem = b'{"type": "https://tools.ietf.org/html/rfc9110#section-15.5.1", "title": "Bad", "status": 400}'
    record(coverage, "POST", "http://localhost/api/Orders", 400, body=problem, response_body=problem,
           headers={"Content-Type": "application/problem+json"},
           response_headers={"Content-Type": "application/problem+json; charset=utf-8"})
    report = operation(coverage, "POST", "/api/Orders")
    assert {p["media_type"]: p["hits"] for p in report["parameters"]} == {
        key: int(key == "application/*+json") for key in ASPNET_KEYS}
    [response] = report["responses"]
    assert {b["media_type"]: b["hits"] for b in response["bodies"]} == {
        key: int(key == "application/*+json") for key in ASPNET_KEYS}
    # The conforming problem is judged by its own schema: nothing violated anywhere.
    assert coverage.statistic()["response_keywords"]["violated"] == 0
    assert all(not row.get("invalid") for p in report["parameters"] for row in p.get("keywords", []))


SIDE_BY_SIDE_KEYS = ["application/json", "application/*", "*/*"]
SIDE_BY_SIDE = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/things": {"post": {
        "requestBody": {"content": {key: {"schema": {"type": "object"}} for key in SIDE_BY_SIDE_KEYS}},
        "responses": {"200": {"description": "ok", "content": {
            key: {"schema": {"type": "object"}} for key in SIDE_BY_SIDE_KEYS}}},
    }}},
}


@pytest.mark.parametrize("sent, body, taker", [
    ("application/json", b'{"a": 1}', "application/json"),
    ("application/json; charset=utf-8", b'{"a": 1}', "application/json"),
    ("application/xml", b"<a>1</a>", "application/*"),
    ("application/x-www-form-urlencoded", b"a=1", "application/*"),
    ("text/plain", b"hello", "*/*"),
])
def test_each_body_goes_to_exactly_one_key(sent, body, taker):
    coverage = CoverageMap.from_dict(SIDE_BY_SIDE)
    record(coverage, "POST", "http://localhost/things", 200, body=body, response_body=body,
           headers={"Content-Type": sent}, response_headers={"Content-Type": sent})
    report = operation(coverage, "POST", "/things")
    bodies = {p["media_type"]: p["hits"] for p in report["parameters"]}
    assert bodies == {key: int(key == taker) for key in SIDE_BY_SIDE_KEYS}
    [response] = report["responses"]
    assert {b["media_type"]: b["hits"] for b in response["bodies"]} == {
        key: int(key == taker) for key in SIDE_BY_SIDE_KEYS}
    # Only the taker's keyword counters moved: a form or object body is an object, text is not.
    moved = {p["media_type"] for p in report["parameters"] for row in p.get("keywords", []) if "valid" in row}
    assert moved == {taker}


def test_a_text_range_takes_json_text_without_a_valid_only_string_type():
    description = {"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {"/notes": {"post": {
        "requestBody": {"content": {"text/*": {"schema": {"type": "string", "maxLength": 50}}}},
        "responses": {"204": {"description": "kept"}}}}}}
    coverage = CoverageMap.from_dict(description)
    record(coverage, "POST", "http://localhost/notes", 204, body=b'{"a": 1}', headers={"Content-Type": "text/json"})
    [body] = operation(coverage, "POST", "/notes")["parameters"]
    assert {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0)) for row in body["keywords"]} == {
        "/type": (0, 1), "/maxLength": (0, 0)}
    assert {gap["schema_path"]: gap["satisfiability"] for gap in coverage.uncovered_keywords()} == {
        "/type": "Normal", "/maxLength": "Normal"}

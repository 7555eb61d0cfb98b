"""FlaskPlugin and the method wrappers on werkzeug's test client: what a tracked Flask
client records, read back with drain_interactions, and how the werkzeug record step reads
the request and response objects it is handed."""

import io
import json
from types import SimpleNamespace

import flask
import pytest
import werkzeug.test

from velmarra_orvane import CoverageMap

DOC = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {
        "/items/{item_id}": {"get": {
            "parameters": [{"name": "item_id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "responses": {"200": {"description": "ok"}},
        }},
        "/items": {"post": {"responses": {"201": {"description": "made"}}}},
    },
}


def make_app():
    app = flask.Flask(__name__)
    app.config["TESTING"] = True

    @app.get("/items/<int:item_id>")
    def item(item_id):
        return {"id": item_id}

    @app.post("/items")
    def make_item():
        return flask.request.get_json(), 201

    @app.get("/stream")
    def stream():
        return flask.Response((part for part in [b"a", b"b", b"c"]), mimetype="text/plain")

    @app.get("/old")
    def old():
        return flask.redirect("/items/7")

    @app.get("/broken")
    def broken():
        raise LookupError("view failed")

    return app


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DOC, buffering=True)


@pytest.fixture
def client(coverage):
    return coverage.flask.track_client(make_app().test_client())


def test_track_client_replaces_the_eight_methods_and_keeps_the_client():
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    plain = make_app().test_client()
    originals = {name: getattr(plain, name) for name in
                 ("get", "post", "put", "patch", "delete", "head", "options", "trace")}
    assert coverage.flask.track_client(plain) is plain
    for name, original in originals.items():
        wrapper = getattr(plain, name)
        assert type(wrapper).__name__ == "MethodWrapper"
        assert type(wrapper).__module__ == "builtins"
        assert wrapper.__wrapped__ == original
        assert wrapper.__name__ == name
        assert wrapper.__doc__ == original.__doc__
    assert type(plain.get).__doc__ == "Shared method wrapper for test client integrations (Django, Flask, etc.)"
    with pytest.raises(TypeError):
        type(plain.get)()


@pytest.mark.parametrize("call, expected", [
    (lambda c: c.get("/items/3?a=1&b=%C3%A9", headers={"X-Token": "t1"}),
     {"method": "GET", "url": "http://localhost/items/3?a=1&b=%C3%A9", "body": None, "status_code": 200,
      "response_body": {"id": 3}, "header": ("X-Token", "t1")}),
    (lambda c: c.post("/items", json={"name": "n"}),
     {"method": "POST", "url": "http://localhost/items", "body": b'{"name": "n"}', "status_code": 201,
      "response_body": {"name": "n"}, "header": ("Content-Type", "application/json")}),
    # A file given as data is read by the client before the request: its bytes are the body.
    (lambda c: c.post("/items", data=io.BytesIO(b'{"name": "f"}'), content_type="application/json"),
     {"method": "POST", "url": "http://localhost/items", "body": b'{"name": "f"}', "status_code": 201,
      "response_body": {"name": "f"}, "header": ("Content-Type", "application/json")}),
    (lambda c: c.get("/nowhere"),
     {"method": "GET", "url": "http://localhost/nowhere", "body": None, "status_code": 404,
      "response_body": None, "header": None}),
])
def test_a_tracked_call_records_the_exchange_once(coverage, client, call, expected):
    response = call(client)
    recorded = coverage.drain_interactions()
    assert len(recorded) == 1
    entry = recorded[0]
    assert (entry["method"], entry["url"], entry["body"], entry["status_code"]) == (
        expected["method"], expected["url"], expected["body"], expected["status_code"])
    if expected["response_body"] is not None:
        assert json.loads(entry["response_body"]) == expected["response_body"]
    assert entry["response_body"] == response.get_data()
    if expected["header"] is not None:
        name, value = expected["header"]
        assert entry["headers"][name] == value
    assert entry["response_headers"]["Content-Type"] == response.headers["Content-Type"]
    assert isinstance(entry["elapsed"], float) and entry["elapsed"] >= 0.0


def test_streamed_response_is_recorded_once_the_test_reads_it(coverage, client):
    response = client.get("/stream")
    assert coverage.drain_interactions() == []
    assert response.get_data() == b"abc"
    [entry] = coverage.drain_interactions()
    assert entry["response_body"] == b"abc"


def test_followed_redirect_records_only_the_final_response(coverage, client):
    response = client.get("/old", follow_redirects=True)
    assert response.status_code == 200
    [entry] = coverage.drain_interactions()
    assert (entry["url"], entry["status_code"]) == ("http://localhost/items/7", 200)


def test_a_view_error_raised_again_by_the_client_records_nothing(coverage, client):
    with pytest.raises(LookupError, match="view failed"):
        client.get("/broken")
    assert coverage.drain_interactions() == []


def test_a_client_tracked_twice_records_twice(coverage, client):
    coverage.flask.track_client(client)
    assert type(client.get.__wrapped__).__name__ == "MethodWrapper"
    client.get("/items/1")
    assert [e["url"] for e in coverage.drain_interactions()] == ["http://localhost/items/1"] * 2


def test_track_client_refusals():
    coverage = CoverageMap.from_dict(DOC)
    with pytest.raises(TypeError, match=r"^Expected an instance of `werkzeug.test.Client` or its subclass "
                                        r"\(e.g., `flask.testing.FlaskClient`\)$"):
        coverage.flask.track_client(object())

    class NoTrace(werkzeug.test.Client):
        def __getattribute__(self, name):
            if name == "trace":
                raise AttributeError(name)
            return super().__getattribute__(name)

    client = NoTrace(make_app())
    with pytest.raises(AttributeError):
        coverage.flask.track_client(client)
    replaced = [n for n in ("get", "post", "put", "patch", "delete", "head", "options")
                if type(client.__dict__.get(n)).__name__ == "MethodWrapper"]
    assert len(replaced) == 7


def test_plugin_constructor_and_attribute():
    coverage = CoverageMap.from_dict(DOC)
    plugin_type = type(coverage.flask)
    assert coverage.flask is not coverage.flask
    assert plugin_type.__module__ == "builtins"
    assert plugin_type.__text_signature__ == "(coverage)"
    assert type(plugin_type(coverage)) is plugin_type
    assert type(plugin_type(coverage=coverage)) is plugin_type
    with pytest.raises(TypeError, match="argument 'coverage'.*CoverageMap"):
        plugin_type(object())
    with pytest.raises(TypeError):
        plugin_type()


def werkzeug_request(method="GET", path="/items/1", query=b"", headers=None, data=b""):
    def get_data():
        if isinstance(data, BaseException):
            raise data
        return data
    return SimpleNamespace(method=method, path=path, query_string=query,
                           headers=headers if headers is not None else {}, get_data=get_data)


def werkzeug_response(status=200, data=b"", headers=None):
    return SimpleNamespace(status_code=status, get_data=lambda: data, headers=headers or {})


class Pairs:
    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return iter(self.pairs)


@pytest.mark.parametrize("request_args, field, value", [
    ({"query": b"a=1"}, "url", "http://localhost/items/1?a=1"),
    ({"query": b""}, "url", "http://localhost/items/1"),
    ({"query": b"a=\xff"}, "url", "http://localhost/items/1?a=%EF%BF%BD"),
    ({"method": "get"}, "method", "GET"),
    ({"data": RuntimeError("no data")}, "body", None),
    ({"data": b""}, "body", None),
    ({"data": bytearray(b"xy")}, "body", b"xy"),
    ({"headers": Pairs([("A", "1"), ("B", "2", "3"), 7])}, "headers", {"A": "1"}),
    ({"headers": SimpleNamespace(items=None)}, "headers", {}),
])
def test_werkzeug_record_step_reads_the_request(coverage, request_args, field, value):
    coverage.flask.record(werkzeug_request(**request_args), werkzeug_response())
    [entry] = coverage.drain_interactions()
    assert entry[field] == value


@pytest.mark.parametrize("request_args, error, text", [
    ({"method": "FETCH"}, ValueError, "Invalid HTTP method: FETCH. Possible values: GET, PUT, POST, DELETE, "
                                      "OPTIONS, HEAD, PATCH, TRACE, QUERY"),
    ({"query": "a=1"}, TypeError, "'str' object is not an instance of 'bytes'"),
    ({"path": ":99999/items"}, ValueError, "Invalid URL: invalid port number"),
    ({"headers": Pairs(iter(lambda: 1 / 0, None))}, ZeroDivisionError, ""),
])
def test_werkzeug_record_step_failures_record_nothing(coverage, request_args, error, text):
    with pytest.raises(error) as raised:
        coverage.flask.record(werkzeug_request(**request_args), werkzeug_response())
    assert str(raised.value).startswith(text)
    assert coverage.drain_interactions() == []


def test_plugin_record_arguments(coverage):
    plugin = coverage.flask
    plugin.record(werkzeug_request(), werkzeug_response(data=b"r"))
    plugin.record(werkzeug_request(), werkzeug_response(), elapsed=True, timestamp=5)
    plugin.record(werkzeug_request(), None)
    first, second, third = coverage.drain_interactions()
    assert (first["elapsed"], first["response_body"]) == (0.0, b"r")
    assert (second["elapsed"], second["timestamp"]) == (1.0, 5.0)
    assert third["status_code"] is None
    with pytest.raises(TypeError, match="^argument 'elapsed': "):
        plugin.record(werkzeug_request(), werkzeug_response(), elapsed="slow")
    with pytest.raises(TypeError):
        plugin.record()
    assert coverage.drain_interactions() == []


def test_record_step_meets_the_map_in_use(coverage):
    plugin = coverage.flask
    seen = []

    class Method:
        """A request whose method is read by CoverageMap.record while it holds the map."""

        @property
        def method(self):
            with pytest.raises(RuntimeError, match="^Already borrowed$") as raised:
                plugin.record(werkzeug_request(), werkzeug_response())
            seen.append(raised.value)
            return "GET"

        url = "http://localhost/items/1"
        headers = {}
        body = None

    coverage.record(Method(), None)
    assert len(seen) == 1
    assert len(coverage.drain_interactions()) == 1

"""A small Flask app served on 127.0.0.1 in a thread, with the OpenAPI description of its
routes, for the tests of the clients that make real HTTP calls (requests, httpx)."""

import threading

import flask
import pytest
from werkzeug.serving import WSGIRequestHandler, make_server

from velmarra_orvane import CoverageMap

DESCRIPTION = {
    "openapi": "3.0.3",
    "info": {"title": "items", "version": "1"},
    "paths": {
        "/items": {
            "get": {
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
                "responses": {"200": {"description": "list",
                                      "content": {"application/json": {"schema": {"type": "array"}}}}},
            },
            "post": {
                "requestBody": {"content": {"application/json": {"schema": {
                    "type": "object", "required": ["name"], "properties": {"name": {"type": "string"}}}}}},
                "responses": {"201": {"description": "made"}},
            },
        },
        "/items/{id}": {"get": {
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "responses": {"200": {"description": "one"}},
        }},
        "/redirect": {"get": {"responses": {"302": {"description": "elsewhere"}}}},
        "/upload": {"post": {
            "requestBody": {"content": {"application/octet-stream": {"schema": {"type": "string"}}}},
            "responses": {"200": {"description": "stored"}},
        }},
    },
}


def make_app():
    app = flask.Flask("loopback")

    @app.get("/items")
    def list_items():
        return flask.jsonify([{"name": "a"}] * int(flask.request.args.get("limit", 1)))

    @app.post("/items")
    def add_item():
        return flask.jsonify(flask.request.get_json()), 201

    @app.get("/items/<int:item_id>")
    def get_item(item_id):
        return flask.jsonify({"id": item_id})

    @app.get("/redirect")
    def redirect():
        return flask.redirect("/items?limit=2", 302)

    @app.post("/upload")
    def upload():
        return flask.jsonify({"size": len(flask.request.get_data())})

    return app


class _QuietHandler(WSGIRequestHandler):
    def log_request(self, *args, **kwargs):
        pass


class LoopbackFlask:
    """Serves the Flask app (make_app() when none is given) on a free port of 127.0.0.1
    until close()."""

    def __init__(self, flask_app=None):
        self._server = make_server("127.0.0.1", 0, flask_app or make_app(), threaded=True,
                                   request_handler=_QuietHandler)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self._server.server_port}{path}"

    def close(self):
        self._server.shutdown()
        self._server.server_close()


@pytest.fixture(scope="module")
def app():
    served = LoopbackFlask()
    yield served
    served.close()


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DESCRIPTION, buffering=True)


def drained(coverage):
    """The drained exchanges as (method, path after the host, request body, status)."""
    return [(d["method"], d["url"].split("/", 3)[3], d["body"], d["status_code"])
            for d in coverage.drain_interactions()]

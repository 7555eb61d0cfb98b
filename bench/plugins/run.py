"""Test-client plugins: 2,000 requests through a requests Session to a loopback app and
2,000 through a Flask test client, each tracked and untracked, with the overhead per request.
Goal: tracking adds less than 10 % to a requests call over loopback."""

import threading
import time

import flask
import requests
from werkzeug.serving import WSGIRequestHandler, make_server

import common

REQUESTS = 2000
ROUNDS = 3  # tracked and untracked alternate; each keeps its best round
GOAL = 0.10

DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "bench", "version": "1"},
    "paths": {"/items/{id}": {"get": {
        "parameters": [
            {"name": "id", "in": "path", "required": True, "schema": {"type": "integer", "minimum": 1}},
            {"name": "fields", "in": "query", "schema": {"type": "string", "enum": ["name", "all"]}},
        ],
        "responses": {"200": {"description": "one", "content": {"application/json": {"schema": {
            "type": "object", "required": ["id", "name"],
            "properties": {"id": {"type": "integer"}, "name": {"type": "string", "maxLength": 40}},
        }}}}},
    }}},
}


class QuietHandler(WSGIRequestHandler):
    """One kept-alive connection and no log line per request."""

    protocol_version = "HTTP/1.1"

    def log_request(self, *args, **kwargs):
        pass


def make_app():
    app = flask.Flask("bench")

    @app.get("/items/<int:item_id>")
    def item(item_id):
        return flask.jsonify({"id": item_id, "name": f"item {item_id}"})

    return app


def run(get):
    start = time.perf_counter()
    for i in range(REQUESTS):
        get(f"/items/{i % 50 + 1}?fields=name")
    return time.perf_counter() - start


def best_of(untracked, tracked):
    """Best seconds of each, the rounds interleaved so that load changes hit both alike."""
    best = [float("inf"), float("inf")]
    for _ in range(ROUNDS):
        for slot, fn in enumerate((untracked, tracked)):
            best[slot] = min(best[slot], fn())
    return best


def line(label, plain, tracked):
    extra_us = (tracked - plain) / REQUESTS * 1e6
    ratio = tracked / plain
    print(f"{label:22} {plain / REQUESTS * 1e6:10.1f} {tracked / REQUESTS * 1e6:10.1f} "
          f"{extra_us:10.1f} {ratio:8.3f}")
    return ratio


def main(build_dir):  # noqa: ARG001 - the module is the installed one
    from velmarra_orvane import CoverageMap

    server = make_server("127.0.0.1", 0, make_app(), request_handler=QuietHandler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    base = f"http://127.0.0.1:{server.server_port}"
    print(f"{REQUESTS} requests, best of {ROUNDS} rounds; microseconds per request")
    print(f"{'client':22} {'untracked':>10} {'tracked':>10} {'extra':>10} {'ratio':>8}")
    try:
        coverage = CoverageMap.from_dict(DESCRIPTION, buffering=False)
        with requests.Session() as plain, requests.Session() as tracked:
            coverage.requests.track_session(tracked)
            plain_s, tracked_s = best_of(lambda: run(lambda p: plain.get(base + p)),
                                         lambda: run(lambda p: tracked.get(base + p)))
        requests_ratio = line("requests over loopback", plain_s, tracked_s)
        app = make_app()
        plain_client = app.test_client()
        tracked_client = coverage.flask.track_client(app.test_client())
        line("Flask test client", *best_of(lambda: run(plain_client.get),
                                           lambda: run(tracked_client.get)))
        hits = coverage.operation_reports()[0]["hits"]
        print(f"recorded {hits} exchanges")
    finally:
        server.shutdown()
        thread.join()
    common.goal(f"tracking adds < {GOAL:.0%} to a requests call ({requests_ratio - 1:+.1%})",
                requests_ratio - 1 < GOAL)
    return 0  # a missed goal is printed; only a run that breaks fails the bench

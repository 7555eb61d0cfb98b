"""Tracked clients never read, block or break what the user's code owns: streamed
responses of requests, httpx (sync and async), an ASGI app through httpx and Starlette's
TestClient, httpx's MockTransport and Flask's test client. Each exchange is recorded
once: with its body when the body was read to its end, without it when the response
was closed first. What the system cannot interpret is dropped, never raised."""

import asyncio
import threading

import flask
import httpx
import pytest
import requests
from starlette.applications import Starlette
from starlette.responses import JSONResponse, StreamingResponse
from starlette.routing import Route
from starlette.testclient import TestClient

from velmarra_orvane import CoverageMap

DOC = {
    "openapi": "3.1.0", "info": {"title": "streams", "version": "1"},
    "paths": {path: {"get": {"responses": {"200": {"description": "ok", "content": {
        "application/json": {"schema": {"type": "object", "required": ["n"]}}}}}}}
              for path in ("/slow", "/endless", "/items", "/broken")},
}
WAIT = 10  # seconds a stream waits for the test to release it; a blocked hook never does


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DOC, buffering=True)


def recorded(coverage):
    return [(e["url"].split("/", 3)[3], e["status_code"], e["response_body"]) for e in coverage.drain_interactions()]


# ---------------------------------------------------------------- a loopback server

class Streams:
    """Routes of the loopback server: /slow sends its first part and the rest only once
    the test has its first chunk in hand (released), /endless sends events until the
    client goes (bounded, so that a fault fails instead of hanging)."""

    def __init__(self, server):
        self.released = threading.Event()
        self.waited_out = []
        server.routes["/slow"] = self.slow
        server.routes["/endless"] = self.endless

    @staticmethod
    def _start(handler):
        handler.close_connection = True
        handler.send_response(200)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Connection", "close")
        handler.end_headers()
        handler.wfile.flush()

    def slow(self, handler):
        self._start(handler)
        handler.wfile.write(b'{"n": ')
        handler.wfile.flush()
        self.waited_out.append(not self.released.wait(WAIT))
        handler.wfile.write(b"1}")

    def endless(self, handler):
        self._start(handler)
        try:
            for n in range(WAIT * 100):
                handler.wfile.write(b"data: %d\n\n" % n)
                handler.wfile.flush()
                if self.released.wait(0.01):
                    self.released.clear()
        except OSError:  # the client went away
            pass


@pytest.fixture
def streams(server):
    return Streams(server)


def test_requests_stream_is_the_users_and_recorded_once_read(coverage, server, streams):
    session = coverage.requests.track_session(requests.Session())
    with session.get(server.url("/slow"), stream=True) as response:
        first = next(response.iter_content(chunk_size=6))
        streams.released.set()
        rest = b"".join(response.iter_content(chunk_size=None))
    assert (first + rest, streams.waited_out) == (b'{"n": 1}', [False])
    # A plain get reads the body at once, as requests itself does.
    assert session.get(server.url("/slow")).json() == {"n": 1}
    assert recorded(coverage) == [("slow", 200, b'{"n": 1}')] * 2


def test_requests_endless_stream_left_after_one_event(coverage, server, streams):
    session = coverage.requests.track_session(requests.Session())
    with session.get(server.url("/endless"), stream=True) as response:
        assert next(response.iter_lines()) == b"data: 0"
    assert recorded(coverage) == [("endless", 200, None)]


def test_httpx_stream_is_the_users_and_recorded_once_read(coverage, server, streams):
    client = coverage.httpx.track_client(httpx.Client())
    with client.stream("GET", server.url("/slow")) as response:
        chunks = response.iter_raw()
        first = next(chunks)
        streams.released.set()
        body = first + b"".join(chunks)
    assert (body, streams.waited_out) == (b'{"n": 1}', [False])
    # Read whole through the client: recorded with its body and the time httpx took.
    assert client.get(server.url("/slow")).json() == {"n": 1}
    [raw, whole] = coverage.drain_interactions()
    assert (raw["response_body"], whole["response_body"]) == (None, b'{"n": 1}')
    assert whole["elapsed"] > 0


def test_httpx_iterated_stream_is_recorded_with_its_body(coverage, server, streams):
    streams.released.set()
    client = coverage.httpx.track_client(httpx.Client())
    with client.stream("GET", server.url("/slow")) as response:
        text = "".join(response.iter_text())
    assert text == '{"n": 1}'
    assert recorded(coverage) == [("slow", 200, b'{"n": 1}')]


def test_httpx_endless_streams_left_after_one_event(coverage, server, streams):
    with coverage.httpx.track_client(httpx.Client()) as client:
        with client.stream("GET", server.url("/endless")) as response:
            assert next(response.iter_lines()) == "data: 0"

    async def leave_async():
        async with coverage.httpx.track_client(httpx.AsyncClient()) as client:
            async with client.stream("GET", server.url("/endless")) as response:
                async for line in response.aiter_lines():
                    return line

    assert asyncio.run(leave_async()) == "data: 0"
    assert recorded(coverage) == [("endless", 200, None)] * 2


# ---------------------------------------------------------------- in-memory transports

async def items(request):
    return JSONResponse({"n": 3})


async def slow_items(request):
    async def parts():
        yield b'{"n": '
        await asyncio.sleep(0)
        yield b"4}"
    return StreamingResponse(parts(), media_type="application/json")


ASGI_APP = Starlette(routes=[Route("/items", items), Route("/slow", slow_items)])


def test_async_client_through_asgi_records_bodies_and_times(coverage):
    async def run():
        transport = httpx.ASGITransport(app=ASGI_APP)
        async with coverage.httpx.track_client(httpx.AsyncClient(transport=transport, base_url="http://app")) as client:
            plain = (await client.get("/items")).json()
            async with client.stream("GET", "/slow") as response:
                streamed = b"".join([chunk async for chunk in response.aiter_bytes()])
        return plain, streamed

    assert asyncio.run(run()) == ({"n": 3}, b'{"n": 4}')
    entries = coverage.drain_interactions()
    assert [(e["response_body"], e["elapsed"] > 0) for e in entries] == [(b'{"n":3}', True), (b'{"n": 4}', True)]


def test_starlette_test_client_records_what_it_read(coverage):
    with coverage.httpx.track_client(TestClient(ASGI_APP)) as client:
        assert client.get("/items").json() == {"n": 3}
        with client.stream("GET", "/slow") as response:
            assert response.read() == b'{"n": 4}'
    assert recorded(coverage) == [("items", 200, b'{"n":3}'), ("slow", 200, b'{"n": 4}')]


def mock_handler(request):
    return httpx.Response(200, json={"n": 5})


def test_mock_transport_sync_and_async(coverage):
    with coverage.httpx.track_client(httpx.Client(transport=httpx.MockTransport(mock_handler))) as client:
        assert client.get("http://mock/items").json() == {"n": 5}

    async def run():
        transport = httpx.MockTransport(mock_handler)
        async with coverage.httpx.track_client(httpx.AsyncClient(transport=transport)) as client:
            return (await client.get("http://mock/items")).json()

    assert asyncio.run(run()) == {"n": 5}
    # The mock never takes a time: recorded with 0.0 instead of failing the request.
    assert [(e["response_body"], e["elapsed"]) for e in coverage.drain_interactions()] == [(b'{"n":5}', 0.0)] * 2


# ---------------------------------------------------------------- what cannot be interpreted

class Canned(requests.adapters.BaseAdapter):
    """Answers every request itself: URLs the system's parser refuses never reach a
    network."""

    def send(self, request, **kwargs):
        response = requests.Response()
        response.status_code, response.request, response.url = 200, request, request.url
        response._content, response.elapsed = b"{}", __import__("datetime").timedelta(0)
        return response

    def close(self):
        pass


@pytest.mark.parametrize("method, url", [("PURGE", "http://mock/items"), ("GET", "http://foo.09/a"),
                                         ("GET", "http://a^b/a")])
def test_what_cannot_be_interpreted_is_dropped_not_raised(coverage, method, url):
    session = coverage.requests.track_session(requests.Session())
    session.mount("http://", Canned())
    assert session.request(method, url).status_code == 200
    with coverage.httpx.track_client(httpx.Client(transport=httpx.MockTransport(mock_handler))) as client:
        assert client.request(method, url).status_code == 200
    assert coverage.drain_interactions() == []
    # record() itself still says what it refused.
    with pytest.raises(ValueError):
        coverage.requests.record(session.prepare_request(requests.Request(method, url)), None)


def test_test_clients_drop_an_unknown_method(coverage):
    import django_project  # noqa: F401 - configures Django
    from django.test import Client, override_settings
    from flask.testing import FlaskClient

    # The wrapped methods are the eight standard ones; a client class of the user's can
    # still send another method through one of them.
    class PurgingFlaskClient(FlaskClient):
        def get(self, *args, **kwargs):
            return self.open(*args, **{**kwargs, "method": "PURGE"})

    class PurgingClient(Client):
        def get(self, path, *args, **kwargs):
            return self.generic("PURGE", path)

    app = flask.Flask("purge")
    app.add_url_rule("/items", "items", lambda: {"n": 1}, methods=["PURGE"])
    app.test_client_class = PurgingFlaskClient
    assert coverage.flask.track_client(app.test_client()).get("/items").status_code == 200
    with override_settings(ROOT_URLCONF="test_django_plugin"):
        assert coverage.django.track_client(PurgingClient()).get("/items/1").status_code == 200
    assert coverage.drain_interactions() == []


# ---------------------------------------------------------------- Flask's test client

def streaming_app(produced):
    app = flask.Flask("streams")

    @app.get("/slow")
    def slow():
        def parts():
            for part in (b'{"n": ', b"6}"):
                produced.append(part)
                yield part
        return flask.Response(parts(), mimetype="application/json")

    @app.get("/endless")
    def endless():
        def events():
            for n in range(10**9):
                produced.append(n)
                yield b"data: %d\n\n" % n
        return flask.Response(events(), mimetype="text/event-stream")

    @app.get("/broken")
    def broken():
        def parts():
            yield b'{"n": '
            raise LookupError("the stream broke")
        return flask.Response(parts(), mimetype="application/json")

    @app.get("/items")
    def items():
        return {"n": 7}

    return app


def test_flask_streamed_responses_stay_the_users(coverage):
    produced = []
    client = coverage.flask.track_client(streaming_app(produced).test_client())

    response = client.get("/slow")
    # The test client itself takes the first part to start the response; nothing more.
    assert produced == [b'{"n": ']
    assert recorded(coverage) == []
    assert response.get_json() == {"n": 6}

    endless = client.get("/endless")
    assert next(iter(endless.response)) == b"data: 0\n\n"
    endless.close()
    assert len(produced) < 10

    broken = client.get("/broken")
    with pytest.raises(LookupError, match="the stream broke"):
        broken.get_data()

    assert client.get("/items").get_json() == {"n": 7}
    assert recorded(coverage) == [("slow", 200, b'{"n": 6}'), ("endless", 200, None), ("broken", 200, None),
                                  ("items", 200, b'{"n":7}\n')]

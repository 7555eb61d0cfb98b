"""The httpx plugin, its sync and async response hooks and the one-shot awaitable:
clients tracked against a real loopback server, explicit records, and the awaitable's
reading order and life."""

import asyncio
import datetime
import gc
import io
import sys
import types
import weakref

import httpx
import pytest
from loopback_flask import app, coverage, drained  # noqa: F401 - app and coverage are fixtures



def hook_names(client):
    return [type(h).__name__ for h in client.event_hooks["response"]]


@pytest.mark.parametrize("client_class, hook", [(httpx.Client, "SyncResponseHook"),
                                                (httpx.AsyncClient, "AsyncResponseHook")])
def test_track_client_attaches_the_hook_of_the_client_kind(coverage, client_class, hook):
    client = client_class()
    assert coverage.httpx.track_client(client) is client
    assert hook_names(client) == [hook]


@pytest.mark.parametrize("hooks, message", [
    ({"response": ()}, "Client response hooks must be a list"),
    ([], "Client event_hooks must be a dictionary"),
])
def test_track_client_refuses_unusable_hooks_and_leaves_them(coverage, hooks, message):
    client = type("Odd", (httpx.Client,), {"event_hooks": hooks})()
    with pytest.raises(TypeError, match=f"^{message}$"):
        coverage.httpx.track_client(client)
    assert client.event_hooks == hooks


def test_track_client_refuses_other_objects(coverage):
    with pytest.raises(TypeError, match=r"^Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`$"):
        coverage.httpx.track_client(object())


def test_sync_exchanges_and_redirect_hops_are_recorded(app, coverage):
    client = coverage.httpx.track_client(httpx.Client())
    client.post(app.url("/items"), json={"name": "x"})
    client.get(app.url("/redirect"), follow_redirects=True)
    # httpx holds b"" for a GET, which declares no body: none is recorded, as by requests.
    assert drained(coverage) == [("POST", "items", b'{"name":"x"}', 201), ("GET", "redirect", None, 302),
                                 ("GET", "items?limit=2", None, 200)]


def test_a_client_tracked_twice_records_twice(app, coverage):
    client = coverage.httpx.track_client(coverage.httpx.track_client(httpx.Client()))
    client.get(app.url("/items/3"))
    assert drained(coverage) == [("GET", "items/3", None, 200)] * 2


def test_a_streamed_request_body_is_recorded_without_a_body(app, coverage):
    # The iterator is spent once sent: reading it in the hook used to fail the user's call.
    client = coverage.httpx.track_client(httpx.Client())
    assert client.post(app.url("/upload"), content=iter([b"abc", b"def"])).json() == {"size": 6}
    # A file object is streamed the same way.
    assert client.post(app.url("/upload"), content=io.BytesIO(b"abcdef")).json() == {"size": 6}

    async def chunks():
        yield b"abcd"

    async def send():
        async with coverage.httpx.track_client(httpx.AsyncClient()) as async_client:
            return (await async_client.post(app.url("/upload"), content=chunks())).json()

    assert asyncio.run(send()) == {"size": 4}
    assert drained(coverage) == [("POST", "upload", None, 200)] * 3


def test_a_multipart_body_is_still_read(app, coverage):
    client = coverage.httpx.track_client(httpx.Client())
    client.post(app.url("/upload"), files={"f": ("f.txt", b"hello")})
    [record] = coverage.drain_interactions()
    assert b"hello" in record["body"]


def test_a_streamed_response_is_recorded_whole_and_still_readable(app, coverage):
    client = coverage.httpx.track_client(httpx.Client())
    with client.stream("GET", app.url("/items?limit=2")) as response:
        assert b"".join(response.iter_bytes()) == b'[{"name":"a"},{"name":"a"}]\n'
    [record] = coverage.drain_interactions()
    assert record["response_body"] == b'[{"name":"a"},{"name":"a"}]\n'


def test_an_async_client_records_every_one_of_many_concurrent_requests(app, coverage):
    async def run():
        async with coverage.httpx.track_client(httpx.AsyncClient(limits=httpx.Limits(max_connections=20))) as client:
            responses = await asyncio.gather(*(client.get(app.url(f"/items/{i}")) for i in range(100)))
        return [r.status_code for r in responses]

    assert asyncio.run(run()) == [200] * 100
    records = coverage.drain_interactions()
    assert sorted(r["url"].rsplit("/", 1)[1] for r in records) == sorted(str(i) for i in range(100))
    # Recorded once the client has read each body, with it and the time it took.
    assert {r["response_body"] for r in records} == {b'{"id":%d}\n' % i for i in range(100)}
    assert all(r["elapsed"] > 0 for r in records)


# Objects with the attributes httpx's Request and Response carry.
class Url:
    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text


class Request:
    def __init__(self, method="GET", url="http://api.test/items", content=b"", headers=None):
        self.method, self.url, self.content = method, Url(url), content
        self.headers = {} if headers is None else headers
        self.reads = 0

    def read(self):
        self.reads += 1


class Response:
    def __init__(self, request=None, status_code=200, content=b"[]", is_closed=True, headers=None):
        self.request, self.status_code, self.content, self.is_closed = request, status_code, content, is_closed
        self.headers = {} if headers is None else headers
        self.elapsed = datetime.timedelta(milliseconds=250)
        self.reads = 0

    def read(self):
        self.reads += 1


class Bytes(bytes):
    pass


def test_record_reads_bodies_after_read(coverage):
    request, response = Request(method="post", content=b"{}"), Response(headers={"X-A": "1"})
    coverage.httpx.record(request, response, 5)
    coverage.httpx.record(Request())
    coverage.httpx.record(Request(method="POST", headers={"Content-Length": "0"}))
    first, second, third = coverage.drain_interactions()
    assert (request.reads, response.reads) == (1, 2)
    assert (first["method"], first["body"], first["response_body"], first["elapsed"], first["timestamp"],
            first["response_headers"]) == ("POST", b"{}", b"[]", 0.25, 5.0, {"X-A": "1"})
    # An empty content is a body only where the request declares a length of zero.
    assert (second["body"], second["status_code"], third["body"]) == (None, None, b"")


@pytest.mark.parametrize("request_, response, error, text", [
    (Request(method="FETCH"), None, ValueError, "Invalid HTTP method: FETCH. Possible values: GET, PUT, "
                                                "POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"),
    (Request(url="items"), None, ValueError, "Invalid URL: relative URL without a base"),
    (Request(content=Bytes(b"x")), None, TypeError, "'Bytes' object is not an instance of 'bytes'"),
    (Request(), Response(status_code=-1), OverflowError, "out of range integral type conversion attempted"),
    (Request(), Response(content="x"), TypeError, "'str' object is not an instance of 'bytes'"),
])
def test_record_failures_record_nothing(coverage, request_, response, error, text):
    with pytest.raises(error) as raised:
        coverage.httpx.record(request_, response)
    assert str(raised.value) == text
    assert coverage.drain_interactions() == []


def test_sync_hook_records_and_returns_none(coverage):
    hook = coverage.httpx.response_hook()
    assert type(hook).__name__ == "SyncResponseHook"
    assert hook(response=Response(Request())) is None
    with pytest.raises(AttributeError):
        hook(types.SimpleNamespace(status_code=200))
    assert len(coverage.drain_interactions()) == 1


def awaitable_of(coverage, response):
    return coverage.httpx.async_response_hook()(response)


def test_async_hook_records_only_when_awaited(coverage):
    response = Response(Request())
    awaitable_of(coverage, response)
    assert coverage.drain_interactions() == []

    async def await_it():
        return await awaitable_of(coverage, response)

    assert asyncio.run(await_it()) is None
    [record] = coverage.drain_interactions()
    assert (record["response_body"], record["elapsed"]) == (b"[]", 0.25)
    assert response.reads == 0


def test_a_finished_awaitable_refuses_reuse_and_records_once(coverage):
    # Handing itself back made an await loop spin on a finished awaitable.
    awaitable = awaitable_of(coverage, Response(Request()))

    async def await_twice():
        await awaitable
        await awaitable

    with pytest.raises(RuntimeError, match="^cannot reuse already awaited coroutine$"):
        asyncio.run(await_twice())
    with pytest.raises(RuntimeError, match="^cannot reuse already awaited coroutine$"):
        next(awaitable)
    assert len(coverage.drain_interactions()) == 1


def test_an_awaitable_that_failed_is_finished_too(coverage):
    awaitable = awaitable_of(coverage, Response(Request(), status_code=-1))
    with pytest.raises(OverflowError):
        next(awaitable)
    with pytest.raises(RuntimeError, match="^cannot reuse already awaited coroutine$"):
        next(awaitable)
    assert coverage.drain_interactions() == []


def test_an_awaitable_made_by_hand_finishes_with_its_result(coverage):
    cls = type(awaitable_of(coverage, Response(Request())))
    assert cls.__name__ == "AsyncResponseHookAwaitable"
    awaitable = cls(coverage, Request(method="patch"), Response(), result=("done",))
    assert iter(awaitable) is awaitable and awaitable.__await__() is awaitable
    with pytest.raises(StopIteration) as stop:
        next(awaitable)
    assert stop.value.value == ("done",)
    assert [r["method"] for r in coverage.drain_interactions()] == ["PATCH"]


@pytest.mark.parametrize("request_, response, expected", [
    (Request(), Response(is_closed=False, content=b"unread"), (None, 0.0, 200)),
    (Request(content=None), Response(), (b"[]", 0.25, 200)),
])
def test_the_awaitable_reads_a_response_only_once_closed(coverage, request_, response, expected):
    next(awaitable_of(coverage, Response(request_, is_closed=response.is_closed, content=response.content)), None)
    [record] = coverage.drain_interactions()
    assert (record["response_body"], record["elapsed"], record["status_code"]) == expected
    assert record["body"] is None


def test_an_awaitable_drops_an_exchange_it_cannot_interpret(coverage):
    # A method outside the list never fails the user's request; record() still refuses it.
    for request in (Request(method="FETCH"), Request(url="items")):
        with pytest.raises(StopIteration):
            next(awaitable_of(coverage, Response(request)))
    assert coverage.drain_interactions() == []


@pytest.mark.parametrize("request_, response, error", [
    (Request(content=Bytes(b"x")), Response(), TypeError),
    (Request(method=1), Response(), TypeError),
    (Request(), Response(is_closed=1), TypeError),
    (Request(), Response(status_code=70000), OverflowError),
])
def test_awaitable_failures_record_nothing(coverage, request_, response, error):
    response.request = request_
    with pytest.raises(error):
        next(awaitable_of(coverage, response))
    assert coverage.drain_interactions() == []


class Reentering(Request):
    """A request whose `method` touches the awaitable that is reading it."""

    seen = []

    @property
    def method(self):
        for use in (lambda: self.awaitable.__await__(), lambda: next(self.awaitable)):
            try:
                use()
            except RuntimeError as error:
                self.seen.append(str(error))
        return "GET"

    @method.setter
    def method(self, value):
        pass


def test_an_awaitable_in_use_refuses_itself(coverage):
    request = Reentering()
    request.awaitable = awaitable_of(coverage, Response(request))
    next(request.awaitable, None)
    assert request.seen == ["Already mutably borrowed", "Already borrowed"]
    assert len(coverage.drain_interactions()) == 1


def test_an_awaitable_in_a_cycle_with_its_response_is_collected(coverage):
    response = Response(Request())
    response.pending = awaitable_of(coverage, response)
    gone = weakref.ref(response)
    del response
    gc.collect()
    assert gone() is None


def test_classes_as_python_sees_them(coverage):
    plugin = coverage.httpx
    objects = [plugin, plugin.response_hook(), plugin.async_response_hook(),
               awaitable_of(coverage, Response(Request()))]
    assert {type(o).__module__ for o in objects} == {"builtins"}
    assert [type(o).__text_signature__ for o in objects] == [
        "(coverage)", "(coverage)", "(coverage)", "(coverage, request, response, result)"]
    assert [plugin.track_client.__text_signature__, plugin.record.__text_signature__] == [
        "($self, client)", "($self, request, response=None, timestamp=None)"]
    with pytest.raises(TypeError, match=r"^argument 'coverage': 'None' is not an instance of 'CoverageMap'$"):
        type(objects[3])(None, 1, 2, 3)


def test_track_client_without_any_httpx_module_is_a_type_error(coverage, monkeypatch):
    monkeypatch.setitem(sys.modules, "httpx2", None)
    monkeypatch.setitem(sys.modules, "httpx", None)
    with pytest.raises(TypeError, match=r"^Expected a `Client` or `AsyncClient` instance"):
        coverage.httpx.track_client(httpx.Client())


def test_track_client_matches_what_the_successor_module_misses_in_httpx(coverage, monkeypatch):
    successor = types.ModuleType("httpx2")
    successor.Client = type("Client", (), {"event_hooks": {"response": []}})
    successor.AsyncClient = type("AsyncClient", (), {})
    monkeypatch.setitem(sys.modules, "httpx2", successor)
    assert hook_names(coverage.httpx.track_client(successor.Client())) == ["SyncResponseHook"]
    assert hook_names(coverage.httpx.track_client(httpx.AsyncClient())) == ["AsyncResponseHook"]
    monkeypatch.setitem(sys.modules, "httpx", None)
    with pytest.raises(TypeError, match=r"^Expected a `Client` or `AsyncClient` instance"):
        coverage.httpx.track_client(httpx.Client())

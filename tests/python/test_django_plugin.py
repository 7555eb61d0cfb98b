"""DjangoPlugin with Django's test Client and AsyncClient against a small project defined
here, the asynchronous wrapper's awaitable driven by hand, and how the Django record step
reads META, bodies and query strings."""

import asyncio
from types import SimpleNamespace

import pytest
from django_project import serve_urls

from velmarra_orvane import CoverageMap

from django import http  # noqa: E402 - needs the settings django_project makes
from django.test import AsyncClient, Client  # noqa: E402
from django.test.client import BOUNDARY, encode_multipart  # noqa: E402
from django.urls import path  # noqa: E402

urls = serve_urls(__name__)


def item(request, item_id):
    return http.JsonResponse({"id": item_id})


async def async_item(request, item_id):
    await asyncio.sleep(0)
    return http.JsonResponse({"id": item_id, "async": True})


def upload(request):
    return http.JsonResponse({"fields": sorted(request.POST)}, status=201)


def stream(request):
    return http.StreamingHttpResponse(iter([b"a", b"b"]), content_type="text/plain")


def old(request):
    return http.HttpResponseRedirect("/items/7")


def broken(request):
    raise LookupError("view failed")


urlpatterns = [
    path("items/<int:item_id>", item),
    path("async/<int:item_id>", async_item),
    path("upload", upload),
    path("stream", stream),
    path("old", old),
    path("broken", broken),
]

DOC = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/items/{item_id}": {"get": {
        "parameters": [{"name": "item_id", "in": "path", "required": True, "schema": {"type": "integer"}}],
        "responses": {"200": {"description": "ok"}},
    }}},
}


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DOC, buffering=True)


def test_sync_client_gets_method_wrappers_reading_wsgi_request(coverage):
    client = Client()
    original = client.get
    assert coverage.django.track_client(client) is client
    assert type(client.get).__name__ == "MethodWrapper"
    assert client.get.__wrapped__ == original
    response = client.get("/items/3?a=1", headers={"X-Request-Id": "r1"})
    [entry] = coverage.drain_interactions()
    assert (entry["method"], entry["url"], entry["status_code"]) == ("GET", "http://testserver/items/3?a=1", 200)
    assert entry["headers"]["X-REQUEST-ID"] == "r1"
    assert entry["response_body"] == response.content
    assert entry["body"] is None


@pytest.mark.parametrize("call, url, status, body", [
    (lambda c: c.post("/upload", {"name": "n"}), "http://testserver/upload", 201,
     encode_multipart(BOUNDARY, {"name": "n"})),
    (lambda c: c.post("/upload", "name=n", content_type="application/x-www-form-urlencoded"),
     "http://testserver/upload", 201, b"name=n"),
    (lambda c: c.get("/stream"), "http://testserver/stream", 200, None),
    (lambda c: c.get("/old", follow=True), "http://testserver/items/7", 200, None),
    (lambda c: c.get("/async/2"), "http://testserver/async/2", 200, None),
])
def test_sync_client_exchanges(coverage, call, url, status, body):
    client = coverage.django.track_client(Client())
    response = call(client)
    [entry] = coverage.drain_interactions()
    assert (entry["url"], entry["status_code"], entry["body"]) == (url, status, body)
    if response.streaming:
        # Recorded without its body, and the stream is still the caller's.
        assert entry["response_body"] is None
        assert b"".join(response.streaming_content) == b"ab"


def test_multipart_body_read_by_the_view_is_recorded_as_sent(coverage):
    client = coverage.django.track_client(Client())
    response = client.post("/upload", {"name": "n"})
    assert response.json() == {"fields": ["name"]}
    [entry] = coverage.drain_interactions()
    assert entry["body"] == encode_multipart(BOUNDARY, {"name": "n"})
    assert entry["headers"]["CONTENT-TYPE"] == f"multipart/form-data; boundary={BOUNDARY}"


@pytest.mark.parametrize("make_client", [Client, AsyncClient])
async def test_a_view_error_raised_again_records_nothing(coverage, make_client):
    client = coverage.django.track_client(make_client())
    with pytest.raises(LookupError, match="view failed"):
        result = client.get("/broken")
        if make_client is AsyncClient:
            await result
    assert coverage.drain_interactions() == []


async def test_async_client_records_each_awaited_call_once(coverage):
    client = AsyncClient()
    assert coverage.django.track_client(client) is client
    assert type(client.get).__name__ == "AsyncMethodWrapper"
    awaitable = client.get("/async/5")
    assert type(awaitable).__name__ == "AsyncMethodCallAwaitable"
    assert coverage.drain_interactions() == []
    response = await awaitable
    assert response.json() == {"id": 5, "async": True}
    [entry] = coverage.drain_interactions()
    assert (entry["url"], entry["status_code"]) == ("http://testserver/async/5", 200)


@pytest.mark.parametrize("times", [1, 2])
async def test_async_client_following_a_redirect_records_the_final_response_once_per_tracking(coverage, times):
    client = AsyncClient()
    for _ in range(times):
        coverage.django.track_client(client)
    response = await client.get("/old", follow=True)
    assert response.status_code == 200
    assert [e["url"] for e in coverage.drain_interactions()] == ["http://testserver/items/7"] * times


async def test_async_client_records_all_of_100_concurrent_calls(coverage):
    client = coverage.django.track_client(AsyncClient())
    responses = await asyncio.gather(*(client.get(f"/async/{i}") for i in range(100)))
    assert [r.json()["id"] for r in responses] == list(range(100))
    urls = sorted(e["url"] for e in coverage.drain_interactions())
    assert urls == sorted(f"http://testserver/async/{i}" for i in range(100))


@pytest.mark.parametrize("path, follow", [("/items/1", False), ("/old", True)])
def test_a_client_tracked_twice_records_twice(coverage, path, follow):
    # Following a redirect, the client calls its own (wrapped) method again for the
    # next hop: each wrapper still records the final response once.
    client = coverage.django.track_client(coverage.django.track_client(Client()))
    client.get(path, follow=follow)
    assert len(coverage.drain_interactions()) == 2


def test_track_client_refuses_other_objects():
    coverage = CoverageMap.from_dict(DOC)
    with pytest.raises(TypeError, match=r"^Expected an instance of `django.test.Client`, "
                                        r"`django.test.AsyncClient`, or their subclasses$"):
        coverage.django.track_client(SimpleNamespace())


# ---- the awaitable, driven through a stand-in coroutine ------------------------------

def django_request(method="GET", path="/items/1", meta=None, body=b""):
    return SimpleNamespace(method=method, path=path, body=body,
                           META={"QUERY_STRING": ""} if meta is None else meta)


def django_response(status=200, content=b""):
    return SimpleNamespace(asgi_request=django_request(), status_code=status, content=content, headers={})


class Steps:
    """A coroutine stand-in: each send or throw takes the next step, which returns a
    value to yield or raises."""

    def __init__(self, *steps):
        self.steps = list(steps)
        self.calls = []

    def _next(self, kind, value):
        self.calls.append((kind, value))
        step = self.steps.pop(0)
        if isinstance(step, BaseException):
            raise step
        return step

    def send(self, value):
        return self._next("send", value)

    def throw(self, exc):
        return self._next("throw", exc)


class StopSub(StopIteration):
    pass


def wrapped_call(coverage, coroutine):
    client = AsyncClient()
    client.get = lambda *args, **kwargs: coroutine
    coverage.django.track_client(client)
    return client.get("/anything")


def test_awaitable_passes_steps_through_and_records_on_completion(coverage):
    response = django_response()
    steps = Steps("first", StopIteration(response))
    awaitable = wrapped_call(coverage, steps)
    assert awaitable.__await__() is awaitable and iter(awaitable) is awaitable
    assert next(awaitable) == "first"
    with pytest.raises(StopIteration) as finished:
        awaitable.send(value=42)
    assert finished.value.value is response
    assert steps.calls == [("send", None), ("send", 42)]
    [entry] = coverage.drain_interactions()
    assert entry["url"] == "http://testserver/items/1"


@pytest.mark.parametrize("steps, recorded", [
    (Steps(StopSub(django_response())), 1),
    (Steps(ValueError("coroutine failed")), 0),
])
def test_awaitable_completion_kinds(coverage, steps, recorded):
    awaitable = wrapped_call(coverage, steps)
    with pytest.raises((StopIteration, ValueError)):
        next(awaitable)
    assert len(coverage.drain_interactions()) == recorded


def test_throw_handled_by_the_coroutine_records_the_exchange(coverage):
    response = django_response()
    awaitable = wrapped_call(coverage, Steps(StopIteration(response)))
    error = KeyError("x")
    with pytest.raises(StopIteration) as finished:
        awaitable.throw(error)
    assert finished.value.value is response
    assert len(coverage.drain_interactions()) == 1


def test_step_after_completion_goes_to_the_coroutine_again(coverage):
    awaitable = wrapped_call(coverage, Steps(StopIteration(django_response()), StopIteration(django_response())))
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(awaitable)
    assert len(coverage.drain_interactions()) == 2


def test_response_without_its_request_raises_from_the_completing_step(coverage):
    awaitable = wrapped_call(coverage, Steps(StopIteration(SimpleNamespace(status_code=200))))
    with pytest.raises(AttributeError):
        next(awaitable)
    assert coverage.drain_interactions() == []


# ---- the Django record step ----------------------------------------------------------

@pytest.mark.parametrize("request_args, field, value", [
    ({"meta": {"QUERY_STRING": "a=1", "HTTP_ACCEPT": "text/plain", "CONTENT_TYPE": "text/csv",
               "CONTENT_LENGTH": "3", "SERVER_NAME": "x", "http_accept": "y", "HTTP_X_A_B": "z"}},
     "headers", {"ACCEPT": "text/plain", "CONTENT-TYPE": "text/csv", "CONTENT-LENGTH": "3", "X-A-B": "z"}),
    ({"meta": {"QUERY_STRING": "a=1"}}, "url", "http://testserver/items/1?a=1"),
    ({"meta": {"QUERY_STRING": 5}}, "url", "http://testserver/items/1"),
    ({"meta": {"QUERY_STRING": "a=\ud800"}}, "url", "http://testserver/items/1"),
    ({"body": b""}, "body", None),
    ({"body": [104, 105]}, "body", b"hi"),
])
def test_django_record_step_reads_the_request(coverage, request_args, field, value):
    coverage.django.record(django_request(**request_args), django_response(content=b"c"), elapsed=0.5)
    [entry] = coverage.drain_interactions()
    assert entry[field] == value
    assert (entry["elapsed"], entry["response_body"]) == (0.5, b"c")


@pytest.mark.parametrize("request_args, error", [
    ({"meta": {}}, KeyError),
    ({"method": "FETCH", "meta": {}}, ValueError),
    ({"body": "text"}, TypeError),
])
def test_django_record_step_failures_record_nothing(coverage, request_args, error):
    with pytest.raises(error):
        coverage.django.record(django_request(**request_args))
    assert coverage.drain_interactions() == []


def test_django_response_without_content_that_is_not_streaming_fails(coverage):
    response = SimpleNamespace(status_code=200, headers={}, streaming=False)
    with pytest.raises(AttributeError, match="content"):
        coverage.django.record(django_request(), response)
    assert coverage.drain_interactions() == []


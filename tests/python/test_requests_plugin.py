"""The requests plugin and its response hook: sessions tracked against a real loopback
server, explicit records of prepared requests, and the hook's failures."""

import datetime
import io
import sys
import types

import pytest
import requests
from loopback_flask import app, coverage, drained  # noqa: F401 - app and coverage are fixtures

from velmarra_orvane import CoverageMap


def test_track_session_attaches_one_hook_after_existing_ones(coverage):
    session = requests.Session()
    first = lambda response, **kwargs: None  # noqa: E731
    session.hooks["response"].append(first)
    assert coverage.requests.track_session(session) is session
    hooks = session.hooks["response"]
    assert hooks[0] is first and type(hooks[1]).__name__ == "ResponseHook" and len(hooks) == 2

    bare = requests.Session()
    bare.hooks = {}
    coverage.requests.track_session(bare)
    assert [type(h).__name__ for h in bare.hooks["response"]] == ["ResponseHook"]


@pytest.mark.parametrize("hooks, message", [
    ({"response": ()}, "Session response hooks must be a list"),
    ([], "Session hooks must be a dictionary"),
])
def test_track_session_refuses_unusable_hooks_and_leaves_them(coverage, hooks, message):
    session = requests.Session()
    session.hooks = hooks
    with pytest.raises(TypeError, match=f"^{message}$"):
        coverage.requests.track_session(session)
    assert session.hooks == hooks


def test_track_session_refuses_other_objects(coverage):
    with pytest.raises(TypeError, match=r"^Expected a `requests.Session` instance$"):
        coverage.requests.track_session(object())


def test_exchanges_of_a_tracked_session_are_recorded_once_each(app, coverage):
    session = coverage.requests.track_session(requests.Session())
    assert session.get(app.url("/items?limit=2")).json() == [{"name": "a"}] * 2
    session.post(app.url("/items"), json={"name": "x"})
    records = coverage.drain_interactions()
    assert [(r["method"], r["url"], r["body"], r["status_code"]) for r in records] == [
        ("GET", app.url("/items?limit=2"), None, 200),
        ("POST", app.url("/items"), b'{"name": "x"}', 201),
    ]
    posted = records[1]
    assert posted["response_body"] == b'{"name":"x"}\n'
    assert {k.lower(): v for k, v in posted["headers"].items()}["content-type"] == "application/json"
    assert 0.0 < posted["elapsed"] < 60.0


def test_redirect_hops_are_recorded_each(app, coverage):
    session = coverage.requests.track_session(requests.Session())
    assert session.get(app.url("/redirect")).status_code == 200
    assert drained(coverage) == [("GET", "redirect", None, 302), ("GET", "items?limit=2", None, 200)]


def test_a_session_tracked_twice_records_twice(app, coverage):
    session = coverage.requests.track_session(coverage.requests.track_session(requests.Session()))
    session.get(app.url("/items/7"))
    assert drained(coverage) == [("GET", "items/7", None, 200)] * 2


def chunks():
    yield b"abc"
    yield b"def"


@pytest.mark.parametrize("data", [chunks, lambda: io.BytesIO(b"abcdef")], ids=["generator", "file"])
def test_a_streamed_request_body_is_recorded_without_a_body(app, coverage, data):
    # The stream is spent once sent: reading it in the hook used to fail the user's call.
    session = coverage.requests.track_session(requests.Session())
    assert session.post(app.url("/upload"), data=data()).json() == {"size": 6}
    assert drained(coverage) == [("POST", "upload", None, 200)]


def test_a_streamed_response_is_recorded_whole_and_still_readable(app, coverage):
    session = coverage.requests.track_session(requests.Session())
    with session.get(app.url("/items?limit=3"), stream=True) as response:
        assert b"".join(response.iter_content(4)) == b'[{"name":"a"},{"name":"a"},{"name":"a"}]\n'
    [record] = coverage.drain_interactions()
    assert record["response_body"] == b'[{"name":"a"},{"name":"a"},{"name":"a"}]\n'


# Objects with the attributes requests' PreparedRequest and Response carry.
def prepared(method="GET", url="http://api.test/items", body=None, headers=None):
    return types.SimpleNamespace(method=method, url=url, body=body,
                                 headers={} if headers is None else headers)


def answer(status_code=200, content=b"[]", headers=None, request=None, seconds=0.5):
    return types.SimpleNamespace(status_code=status_code, content=content,
                                 elapsed=datetime.timedelta(seconds=seconds),
                                 headers={} if headers is None else headers, request=request)


class Bytes(bytes):
    pass


# An empty body (None, as requests holds one, or b"") is a body only where the request
# declares a length of zero.
@pytest.mark.parametrize("body, headers, recorded", [
    (None, {}, None),
    (b"", {}, None),
    (None, {"Content-Length": "0"}, b""),
    (b"", {"content-length": " 00 "}, b""),
    (None, {"Content-Length": "5"}, None),
    ("é", {}, b"\xc3\xa9"),
    (Bytes(b"sub"), {}, b"sub"),
    (iter([b"a"]), {}, None),
])
def test_record_request_bodies(coverage, body, headers, recorded):
    coverage.requests.record(prepared(body=body, headers=headers), None)
    [record] = coverage.drain_interactions()
    assert record["body"] == recorded and record["status_code"] is None


@pytest.mark.parametrize("request_, response, error, text", [
    (prepared(method="FETCH"), None, ValueError, "Invalid HTTP method: FETCH. Possible values: GET, PUT, "
                                                 "POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"),
    (prepared(url="/items"), None, ValueError, "Invalid URL: relative URL without a base"),
    (prepared(body=5), None, TypeError, "'int' object is not an instance of 'str'"),
    (prepared(body=True), None, TypeError, "'bool' object is not an instance of 'str'"),
    (prepared(), answer(status_code=70000), OverflowError, "out of range integral type conversion attempted"),
    (prepared(), answer(content=Bytes(b"x")), TypeError, "'Bytes' object is not an instance of 'bytes'"),
    (prepared(), answer(content="x"), TypeError, "'str' object is not an instance of 'bytes'"),
])
def test_record_failures_record_nothing(coverage, request_, response, error, text):
    with pytest.raises(error) as raised:
        coverage.requests.record(request_, response)
    assert str(raised.value) == text
    assert coverage.drain_interactions() == []


def test_record_reads_the_response_and_the_given_timestamp(coverage):
    coverage.requests.record(prepared(method="get"), answer(content=b"", headers={"X-A": "1"}), 12)
    [record] = coverage.drain_interactions()
    assert (record["method"], record["status_code"], record["response_body"], record["elapsed"],
            record["response_headers"], record["timestamp"]) == ("GET", 200, b"", 0.5, {"X-A": "1"}, 12.0)


def test_record_requires_its_response_argument(coverage):
    with pytest.raises(TypeError, match=r"^RequestsPlugin.record\(\) missing 1 required positional argument: "
                                        r"'response'$"):
        coverage.requests.record(prepared())


def test_response_hook_ignores_extra_keywords_and_takes_a_timestamp(coverage):
    hook = coverage.requests.response_hook()
    assert hook(answer(request=prepared()), timestamp=3.0, verify=True, proxies={}) is None
    assert hook(answer(request=prepared()), 4) is None
    assert [r["timestamp"] for r in coverage.drain_interactions()] == [3.0, 4.0]


def test_response_hook_without_a_request_raises_and_records_nothing(coverage):
    with pytest.raises(AttributeError):
        coverage.requests.response_hook()(types.SimpleNamespace(status_code=200))
    assert coverage.drain_interactions() == []


def test_plugins_and_hooks_are_distinct_handles_on_one_map(coverage):
    first, second = coverage.requests, coverage.requests
    assert first is not second
    first.record(prepared(), None)
    second.record(prepared(), None)
    assert len(coverage.drain_interactions()) == 2
    plugin_class = type(first)
    assert plugin_class(coverage).response_hook() is not None
    hook_class = type(first.response_hook())
    hook_class(coverage=coverage)(answer(request=prepared()))
    assert len(coverage.drain_interactions()) == 1


@pytest.mark.parametrize("make", [lambda c: type(c.requests), lambda c: type(c.requests.response_hook())],
                         ids=["plugin", "hook"])
def test_constructors_check_their_map(coverage, make):
    cls = make(coverage)
    with pytest.raises(TypeError, match=r"^argument 'coverage': 'int' object is not an instance of "
                                        r"'CoverageMap'$"):
        cls(1)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'coverage'"):
        cls()


def test_classes_as_python_sees_them(coverage):
    plugin = coverage.requests
    hook = plugin.response_hook()
    assert type(plugin).__module__ == type(hook).__module__ == "builtins"
    assert type(plugin).__text_signature__ == "(coverage)"
    assert type(hook).__text_signature__ == "(coverage)"
    assert [plugin.track_session.__text_signature__, plugin.record.__text_signature__,
            plugin.response_hook.__text_signature__] == [
        "($self, session)", "($self, request, response, timestamp=None)", "($self)"]


class Reentrant:
    """A request whose `url` runs code while CoverageMap.record holds the map."""

    def __init__(self, coverage):
        self.coverage, self.method, self.headers, self.body, self.seen = coverage, "GET", {}, None, []

    @property
    def url(self):
        try:
            self.coverage.requests
        except RuntimeError as error:
            self.seen.append(str(error))
        try:
            self.plugin.record(prepared(), None)
        except RuntimeError as error:
            self.seen.append(str(error))
        return "http://api.test/items"


def test_a_map_in_use_refuses_plugins_and_recording(coverage):
    request = Reentrant(coverage)
    request.plugin = coverage.requests
    coverage.record(request, None)
    assert request.seen == ["Already mutably borrowed", "Already borrowed"]
    assert len(coverage.drain_interactions()) == 1


def test_track_session_without_requests_raises_the_import_error(coverage, monkeypatch):
    session = requests.Session()
    monkeypatch.setitem(sys.modules, "requests", None)
    with pytest.raises(ImportError):
        coverage.requests.track_session(session)

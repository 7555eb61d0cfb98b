"""get_options and get_schema: what a map keeps of its construction, with buffering on
and off, and how the buffering flag is chosen."""

import os

import pytest

from conftest import number
from velmarra_orvane import CoverageMap

DOC = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
       "paths": {"/pets": {"get": {"responses": {"200": {"description": "ok"}}}}}}
NOTHING_KEPT = {"base_path": None, "location": None}


@pytest.fixture
def no_xdist(monkeypatch):
    monkeypatch.delenv("_VELMARRA_XDIST", raising=False)


@pytest.fixture
def spec_file(tmp_path):
    path = tmp_path / "spec.yaml"
    path.write_text("openapi: 3.0.0\ninfo: {title: t, version: '1'}\n"
                    "paths:\n  /pets:\n    get:\n      responses:\n        200: {description: ok}\n")
    return path


def constructors(spec_file, server):
    server.serve("/spec.yaml", 200, spec_file.read_bytes())
    url = server.url("/spec.yaml")
    return [
        (lambda **kw: CoverageMap.from_dict(DOC, location="here", **kw), "here"),
        (lambda **kw: CoverageMap.from_path(spec_file, **kw), str(spec_file)),
        (lambda **kw: CoverageMap.from_path(str(spec_file), **kw), str(spec_file)),
        (lambda **kw: CoverageMap.from_url(url, **kw), url),
    ]


def test_buffering_off_keeps_nothing(no_xdist, spec_file, server):
    for make, _ in constructors(spec_file, server):
        for kwargs in ({}, {"buffering": False}, {"base_path": "/api", "buffering": None}):
            coverage = make(**kwargs)
            assert coverage.get_options() == NOTHING_KEPT
            assert coverage.get_schema() is None


def test_buffering_on_keeps_options_and_document(no_xdist, spec_file, server):
    for make, location in constructors(spec_file, server):
        coverage = make(base_path="/api/", buffering=True)
        # The base path as given, trailing "/" included.
        assert coverage.get_options() == {"base_path": "/api/", "location": location}
        assert list(coverage.get_options()) == ["base_path", "location"]
        assert coverage.get_schema() == DOC
        assert make(buffering=True).get_options() == {"base_path": None, "location": location}


def test_results_are_fresh_objects(no_xdist):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    first = coverage.get_schema()
    first["paths"].clear()
    coverage.get_options()["base_path"] = "changed"
    assert coverage.get_schema() == DOC
    assert coverage.get_schema() is not coverage.get_schema()
    assert coverage.get_options() == NOTHING_KEPT


def test_the_document_does_not_follow_the_dict_it_came_from(no_xdist):
    source = {"openapi": "3.0.0", "paths": {}}
    coverage = CoverageMap.from_dict(source, buffering=True)
    source["paths"]["/late"] = {}
    assert coverage.get_schema() == {"openapi": "3.0.0", "paths": {}}


@pytest.mark.parametrize(
    "value, buffering",
    [(None, False), ("1", True), ("true", False), ("01", False), ("1 ", False), (" 1", False),
     ("", False), ("0", False), ("yes", False)],
)
def test_xdist_variable(monkeypatch, value, buffering):
    if value is None:
        monkeypatch.delenv("_VELMARRA_XDIST", raising=False)
    else:
        monkeypatch.setenv("_VELMARRA_XDIST", value)
    coverage = CoverageMap.from_dict(DOC, base_path="/b", location="l")
    assert (coverage.get_schema() is not None) is buffering
    assert coverage.get_options() == ({"base_path": "/b", "location": "l"} if buffering else NOTHING_KEPT)


def test_xdist_variable_that_is_not_unicode(monkeypatch):
    monkeypatch.setitem(os.environb, b"_VELMARRA_XDIST", b"\xff")
    assert CoverageMap.from_dict(DOC).get_schema() is None


@pytest.mark.parametrize("value", [None, "1", "true"])
def test_the_argument_wins_over_the_variable(monkeypatch, value):
    if value is None:
        monkeypatch.delenv("_VELMARRA_XDIST", raising=False)
    else:
        monkeypatch.setenv("_VELMARRA_XDIST", value)
    assert CoverageMap.from_dict(DOC, buffering=True).get_schema() == DOC
    assert CoverageMap.from_dict(DOC, buffering=False).get_schema() is None


def test_the_variable_is_read_at_every_construction(monkeypatch, spec_file):
    monkeypatch.setenv("_VELMARRA_XDIST", "1")
    on = CoverageMap.from_path(spec_file)
    monkeypatch.setenv("_VELMARRA_XDIST", "true")
    off = CoverageMap.from_path(spec_file)
    assert on.get_options()["location"] == str(spec_file)
    assert off.get_options() == NOTHING_KEPT


def test_a_rebuilt_map_keeps_every_number_text(no_xdist):
    texts = ["1.0", "-0", "1.50", "340282366920938463463374607431768211456", "1e-7", "0.1E+5"]
    source = {"openapi": "3.0.0", "x-numbers": [number(t) for t in texts]}
    first = CoverageMap.from_dict(source, buffering=True).get_schema()
    assert first == source
    assert CoverageMap.from_dict(first, buffering=True).get_schema() == first


def test_members_take_no_arguments(no_xdist):
    coverage = CoverageMap.from_dict(DOC)
    for name in ("get_options", "get_schema"):
        with pytest.raises(TypeError):
            getattr(coverage, name)(1)
        with pytest.raises(TypeError):
            getattr(coverage, name)(buffering=True)


# ---- drain_interactions and drain_errors --------------------------------------------------

from exchanges import batch_item, record, request, response  # noqa: E402

KEYS = ["path", "method", "url", "body", "headers", "status_code", "elapsed", "response_body",
        "response_headers", "timestamp"]


@pytest.fixture
def buffering():
    return CoverageMap.from_dict(DOC, buffering=True)


def test_drains_without_buffering(no_xdist):
    coverage = CoverageMap.from_dict(DOC)
    record(coverage)
    coverage.record_error("GET", "/pets", "m")
    coverage.record_strandvex_interactions("GET", "/pets", [batch_item()])
    assert coverage.drain_interactions() == []
    assert coverage.drain_errors() == []


def test_interaction_dicts(buffering):
    record(buffering, method="post", url="HTTP://Example.COM:80/a/../pets?q=1", body=b"{}",
           headers={"Content-Type": "application/json"}, status_code=201, response_body=b"ok",
           response_headers={"X-Id": "7"}, timestamp=12, elapsed=0.1)
    record(buffering, status_code=None, timestamp=1.5)
    record(buffering, response_body=None, timestamp=2.5)
    buffering.record_strandvex_interactions("GET", "/items/{id}", [batch_item("http://h/items/1", timestamp=3)])
    first, no_response, no_body, batch = buffering.drain_interactions()
    assert list(first) == KEYS
    assert first == {"path": None, "method": "POST", "url": "http://example.com/pets?q=1", "body": b"{}",
                     "headers": {"Content-Type": "application/json"}, "status_code": 201,
                     "elapsed": 0.10000000149011612, "response_body": b"ok", "response_headers": {"X-Id": "7"},
                     "timestamp": 12.0}
    assert (no_response["status_code"], no_response["elapsed"], no_response["response_body"],
            no_response["response_headers"]) == (None, None, None, {})
    assert (no_body["status_code"], no_body["response_body"], no_body["elapsed"]) == (200, None, 0.10000000149011612)
    assert batch["path"] == "/items/{id}" and batch["timestamp"] == 3.0 and batch["url"] == "http://h/items/1"
    assert all(list(d) == KEYS for d in (no_response, no_body, batch))


def test_draining_twice(buffering):
    record(buffering)
    record(buffering)
    assert len(buffering.drain_interactions()) == 2
    assert buffering.drain_interactions() == []
    record(buffering, url="http://h/later")
    assert [d["url"] for d in buffering.drain_interactions()] == ["http://h/later"]


def test_error_dicts():
    coverage = CoverageMap.from_dict(DOC, base_path="/api", buffering=True)
    coverage.record_error("get", "/pets", "first")
    coverage.record_error("patch", "/nowhere", "second")
    drained = coverage.drain_errors()
    assert drained == [{"method": "GET", "path": "/pets", "message": "first"},
                       {"method": "PATCH", "path": "/nowhere", "message": "second"}]
    assert all(list(d) == ["method", "path", "message"] for d in drained)
    assert coverage.drain_errors() == []
    # The two drains are independent.
    record(coverage)
    coverage.record_error("GET", "/pets", "again")
    assert len(coverage.drain_interactions()) == 1
    assert coverage.drain_errors() == [{"method": "GET", "path": "/pets", "message": "again"}]


def test_drains_meet_a_map_in_use(buffering):
    seen = []

    class Reentrant:
        def items(self):
            for drain in (buffering.drain_interactions, buffering.drain_errors):
                with pytest.raises(RuntimeError, match="^Already borrowed$"):
                    drain()
                seen.append(drain.__name__)
            return []

    buffering.record_error("GET", "/pets", "m")
    buffering.record(request(headers=Reentrant()), response())
    assert seen == ["drain_interactions", "drain_errors"]
    assert len(buffering.drain_interactions()) == 1
    assert len(buffering.drain_errors()) == 1


def test_drain_docstrings():
    assert CoverageMap.drain_interactions.__text_signature__ == "($self)"
    assert CoverageMap.drain_interactions.__doc__.splitlines() == [
        "Drain buffered interactions as a list of plain dicts for xdist transport.",
        "",
        "Each dict has keys: method (str), path (str | None), url (str), body (bytes | None),",
        "headers (dict), `status_code` (int | None), elapsed (float | None),",
        "`response_body` (bytes | None), `response_headers` (dict), timestamp (float).",
        "",
        "A non-None path means the interaction was recorded against that operation",
        "explicitly and must be replayed the same way.",
        "",
        "Returns an empty list if buffering was not enabled."]
    assert CoverageMap.drain_errors.__doc__.splitlines() == [
        "Drain buffered operation errors as a list of dicts with keys: method (str),",
        "path (str), message (str). Empty if buffering was not enabled."]


def test_a_drain_that_runs_out_of_memory_loses_nothing(buffering):
    testcapi = pytest.importorskip("_testcapi")
    for n in range(3):
        record(buffering, url=f"http://h/{n}", body=b"x" * n, headers={"N": str(n)})
        buffering.record_error("GET", f"/{n}", "m")
    failures = 0
    # Let the n-th allocation of the drain fail, for every n until a drain completes.
    for drain in (buffering.drain_interactions, buffering.drain_errors):
        for start in range(400):
            testcapi.set_nomemory(start)
            try:
                drained = drain()
            except MemoryError:
                failures += 1
                continue
            finally:
                testcapi.remove_mem_hooks()
            assert len(drained) == 3
            break
        else:
            pytest.fail("the drain never completed")
    assert failures > 10

"""The worker hand-over: get_options and get_schema (what a map keeps of its
construction, with buffering on and off, and how the buffering flag is chosen), the
drains, and a worker's hand-over replayed in another process."""

import base64
import json
import os
import pickle
import random
import subprocess
import sys
from types import SimpleNamespace

import pytest

from conftest import SHARED_DATA, number
from exchanges import batch_item, normalised, record, request, response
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


# ---- a worker's hand-over replayed in another process ------------------------------------


# The collecting process: reads the hand-over from stdin (pickle or JSON), replays it into
# a fresh map and prints that map's JSON report dict without its generation time.
REPLAY = r"""
import base64, json, pickle, sys
from exchanges import replay_handover

raw = sys.stdin.buffer.read()
if sys.argv[1] == "pickle":
    payload = pickle.loads(raw)
else:
    payload = json.loads(raw)
    for d in payload["interactions"]:
        for key in ("body", "response_body"):
            if d[key] is not None:
                d[key] = base64.b64decode(d[key]["base64"])
coverage = replay_handover(payload["interactions"], payload["errors"], payload["schema"], payload["options"])
report = coverage.build_json_report()
del report["generated_at"]
print(json.dumps(report))
"""

SMALL = {
    "openapi": "3.0.0",
    "info": {"title": "small", "version": "1"},
    "paths": {
        "/items": {
            "get": {
                "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 10}},
                               {"name": "X-Trace", "in": "header", "schema": {"type": "string", "minLength": 3}}],
                "responses": {"200": {"description": "ok", "content": {"application/json": {
                    "schema": {"type": "array", "items": {"type": "object", "required": ["id"]}}}}}},
            },
            "post": {
                "requestBody": {"content": {"application/json": {"schema": {
                    "type": "object", "required": ["name"],
                    "properties": {"name": {"type": "string"}, "size": {"type": "number", "multipleOf": 0.5}}}}}},
                "responses": {"201": {"description": "made"}, "4XX": {"description": "refused"}},
            },
        },
        "/items/{id}": {
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "get": {"operationId": "getItem", "responses": {"200": {"description": "ok"}, "default": {"description": "x"}}},
            "delete": {"responses": {"204": {"description": "gone"}}},
        },
    },
}

VALUES = ["1", "7", "abc", "-3", "12", "x y", "%20", "0.5", ""]
BODIES = [None, b"", b"{}", b'{"name": "a"}', b'{"name": 1, "size": 1.5}', b'{"size": 0.7}', b"[1,2]",
          b"not json", b'[{"id": 1}]', b"[{}]", "\u00e9"]


def follow(doc, node):
    """The node a local $ref leads to (a few hops at most), or the node itself."""
    for _ in range(20):
        if not (isinstance(node, dict) and isinstance(node.get("$ref"), str) and node["$ref"].startswith("#/")):
            return node
        target = doc
        for part in node["$ref"][2:].split("/"):
            target = target.get(part.replace("~1", "/").replace("~0", "~"), {}) if isinstance(target, dict) else {}
        node = target
    return node


def operations(doc):
    for template, item in doc["paths"].items():
        item = follow(doc, item)
        shared = item.get("parameters", []) if isinstance(item, dict) else []
        for method, op in item.items():
            if method in ("get", "put", "post", "delete", "options", "head", "patch", "trace") and isinstance(op, dict):
                params = [follow(doc, p) for p in shared + op.get("parameters", [])]
                yield method.upper(), template, op, [p for p in params if isinstance(p, dict)]


def generate(doc, prefix, count, seed):
    """Recording calls for a worker: ("record", request, response, timestamp),
    ("batch", method, label, items) and ("error", method, path, message)."""
    rng = random.Random(seed)
    ops = list(operations(doc))
    calls = []
    for n in range(count):
        method, template, op, params = rng.choice(ops)
        path = template
        for p in params:
            if p.get("in") == "path":
                path = path.replace("{%s}" % p.get("name"), rng.choice(VALUES[:6]))
        query = [f"{p.get('name')}={rng.choice(VALUES)}" for p in params
                 if p.get("in") == "query" and rng.random() < 0.7]
        url = "http://h" + (prefix if rng.random() < 0.9 else "/elsewhere") + path
        if query:
            url += "?" + "&".join(query)
        headers = {p["name"]: rng.choice(VALUES) for p in params if p.get("in") == "header" and rng.random() < 0.7}
        body = rng.choice(BODIES)
        if body is not None and rng.random() < 0.8:
            headers["Content-Type"] = rng.choice(["application/json", "text/plain", "application/x-www-form-urlencoded"])
        response = None
        if rng.random() < 0.9:
            statuses = [int(s) for s in op.get("responses", {}) if s.isdigit()] + [500]
            response = SimpleNamespace(status_code=rng.choice(statuses), elapsed=rng.choice([0.1, 0.25, 1, 3.3]),
                                       body=rng.choice(BODIES),
                                       headers={"Content-Type": "application/json"} if rng.random() < 0.8 else {})
        timestamp = 1_700_000_000 + n * 0.37
        roll = rng.random()
        if roll < 0.15:
            item = SimpleNamespace(request=SimpleNamespace(url=url, body=body, headers=headers),
                                   response=response, timestamp=timestamp)
            label = prefix + template if rng.random() < 0.8 else "/unknown"
            calls.append(("batch", method, label, [item] * rng.randint(1, 3)))
        elif roll < 0.2:
            calls.append(("error", method.lower(), template if rng.random() < 0.8 else "/missing",
                          rng.choice(["timeout", "500 seen", "timeout"])))
        else:
            calls.append(("record", SimpleNamespace(method=method.lower(), url=url, headers=headers, body=body),
                          response, timestamp))
    return calls


def play(coverage, calls):
    for kind, *args in calls:
        if kind == "record":
            coverage.record(*args)
        elif kind == "batch":
            coverage.record_strandvex_interactions(*args)
        else:
            coverage.record_error(*args)


def as_json(interactions):
    for d in interactions:
        for key in ("body", "response_body"):
            if d[key] is not None:
                d[key] = {"base64": base64.b64encode(d[key]).decode()}
    return interactions


def replayed(payload, transport):
    data = pickle.dumps(payload) if transport == "pickle" else json.dumps(payload).encode()
    env = {k: v for k, v in os.environ.items() if k != "_VELMARRA_XDIST"}
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    done = subprocess.run([sys.executable, "-c", REPLAY, transport], input=data, capture_output=True,
                          env=env, timeout=600)
    assert done.returncode == 0, done.stderr.decode()
    return json.loads(done.stdout)


@pytest.mark.parametrize("source", ["small", "swagger2-quay.json"])
def test_a_replayed_hand_over_gives_the_same_report(no_xdist, source):
    if source == "small":
        def make(buffering):
            return CoverageMap.from_dict(SMALL, base_path="/api", location="small.yaml", buffering=buffering)
        doc, prefix, count = SMALL, "/api", 200
    else:
        path = SHARED_DATA / "openapi" / source

        def make(buffering):
            return CoverageMap.from_path(path, buffering=buffering)
        doc, prefix, count = json.loads(path.read_text()), "", 400
    calls = generate(doc, prefix, count, seed=20240611)
    worker, reference = make(True), make(False)
    # The worker drains halfway, as a worker hands over more than once.
    play(worker, calls[: count // 2])
    first = worker.drain_interactions(), worker.drain_errors()
    play(worker, calls[count // 2:])
    play(reference, calls)
    interactions = first[0] + worker.drain_interactions()
    errors = first[1] + worker.drain_errors()
    assert len(interactions) > count // 2 and errors
    assert any(d["path"] for d in interactions) and any(d["path"] is None for d in interactions)
    expected = normalised(reference.build_json_report())
    assert any(op["hits"] for op in expected["operations"])
    for transport in ("pickle", "json"):
        payload = {"schema": worker.get_schema(), "options": worker.get_options(),
                   "interactions": [dict(d) for d in interactions], "errors": errors}
        if transport == "json":
            payload["interactions"] = as_json([dict(d) for d in interactions])
        assert normalised(replayed(payload, transport)) == expected, transport


def test_drained_records_not_yet_evaluated_are_not_evaluated_here(buffering):
    record(buffering)
    assert buffering.build_json_report()["operations"][0]["hits"] == 1
    record(buffering)
    assert len(buffering.drain_interactions()) == 2
    # The second record left before any reading member evaluated it.
    assert buffering.build_json_report()["operations"][0]["hits"] == 1

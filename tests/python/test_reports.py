"""operation_report, operation_reports and build_json_report: the look-up of one
operation, the shape of the dicts (keys, order, conditional keys left out), the numbers
as Python sees them, and the use flag around the three calls."""

import re
import struct
from types import SimpleNamespace

import pytest

from exchanges import record, request, response
from velmarra_orvane import CoverageMap

PETS = {
    "openapi": "3.0.0",
    "info": {"title": "t", "version": "1"},
    "paths": {
        "/pets": {
            "get": {
                "operationId": "listPets",
                "parameters": [{"name": "limit", "in": "query",
                                "schema": {"type": "integer", "minimum": 1, "example": 5}}],
                "responses": {
                    "200": {"description": "ok", "content": {"application/json": {"schema": {
                        "type": "object", "required": ["id"]}}}},
                    "default": {"description": "other"},
                },
            },
            "post": {
                "requestBody": {"content": {"application/json": {"schema": {"type": "object"}}}},
                "responses": {"201": {"description": "made"}},
            },
        },
        "/pets/{id}": {"delete": {
            "parameters": [{"name": "id", "in": "path", "required": True,
                            "schema": {"type": "string", "pattern": "(["}}],
            "responses": {"204": {"description": "gone"}},
        }},
    },
}

EMPTY = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {}}
BARE = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
        "paths": {"/ping": {"head": {"responses": {}}}}}

COUNTS = ["covered", "total", "percent"]
GRADED = ["covered", "partial", "total", "percent"]
RESPONSE_KEYWORDS = ["reached", "violated", "total", "percent"]
COVERAGE_KEYS = ["parameters", "keywords", "examples", "responses", "response_keywords"]
SUMMARY_KEYS = ["operations"] + COVERAGE_KEYS
GENERATED_AT = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z$")


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def check_coverage_shape(coverage, keys=COVERAGE_KEYS):
    assert list(coverage) == keys
    shapes = {"operations": COUNTS, "parameters": GRADED, "keywords": GRADED, "examples": COUNTS,
              "responses": COUNTS, "response_keywords": RESPONSE_KEYWORDS}
    for key, block in coverage.items():
        assert list(block) == shapes[key], key
        counts = [v for k, v in block.items() if k != "percent"]
        assert all(type(v) is int for v in counts)
        total, first = block["total"], counts[0]
        assert block["percent"] == (None if total == 0 else first / total * 100.0)


@pytest.mark.parametrize("name, signature, doc", [
    ("operation_report", "($self, method, path)",
     "Returns the report for a single operation as a Python dict, or None if not found."),
    ("operation_reports", "($self)", "Returns per-operation report data for all operations as a Python list."),
    ("build_json_report", "($self)", "Returns the full coverage report as a Python dict."),
])
def test_members(name, signature, doc):
    member = getattr(CoverageMap, name)
    assert member.__text_signature__ == signature
    assert member.__doc__ == doc


@pytest.mark.parametrize("base_path, method, path, found", [
    (None, "get", "/pets", "get"),
    (None, "GET", "/pets", "GET"),
    (None, "gEt", "/pets", "gEt"),
    (None, "FETCH", "/pets", None),
    (None, "", "/pets", None),
    (None, "GET ", "/pets", None),
    (None, "\ud800", "/pets", None),
    (None, "GET", "/pets/", None),
    (None, "GET", "/PETS", None),
    (None, "GET", "/pets\ud800", None),
    (None, "DELETE", "/pets", None),
    (None, "FETCH", "/nowhere", None),
    (None, "delete", "/pets/{id}", "delete"),
    ("/api", "GET", "/pets", None),
    ("/api", "GET", "/api/pets", "GET"),
])
def test_operation_report_lookup(base_path, method, path, found):
    coverage = CoverageMap.from_dict(PETS, base_path=base_path)
    report = coverage.operation_report(method, path)
    if found is None:
        assert report is None
    else:
        assert report["method"] == found
        assert report["path"] == path


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, "/pets"), {}, "argument 'method': 'int' object is not an instance of 'str'"),
    (("GET", None), {}, "argument 'path': 'None' is not an instance of 'str'"),
    ((b"GET", 2), {}, "argument 'method': 'bytes' object is not an instance of 'str'"),
    (("GET",), {}, "CoverageMap.operation_report() missing 1 required positional argument: 'path'"),
    ((), {"path": "/pets"}, "CoverageMap.operation_report() missing 1 required positional argument: 'method'"),
    (("GET", "/pets", 1), {}, "CoverageMap.operation_report() takes 2 positional arguments but 3 were given"),
    (("GET", "/pets"), {"x": 1}, "CoverageMap.operation_report() got an unexpected keyword argument 'x'"),
])
def test_operation_report_argument_errors(args, kwargs, message):
    coverage = CoverageMap.from_dict(PETS, buffering=True)
    record(coverage)
    with pytest.raises(TypeError) as caught:
        coverage.operation_report(*args, **kwargs)
    assert str(caught.value) == message
    # Nothing was evaluated and the flag is free again: the buffered exchange is still
    # waiting and counts at the next reading call.
    assert coverage.operation_report(method="GET", path="/pets")["hits"] == 1


@pytest.mark.parametrize("name", ["operation_reports", "build_json_report"])
def test_members_without_arguments_refuse_one(name):
    with pytest.raises(TypeError):
        getattr(CoverageMap.from_dict(PETS), name)(1)


def test_every_form_of_an_operation_is_the_same_dict():
    coverage = CoverageMap.from_dict(PETS, location="pets.json")
    record(coverage, url="http://localhost/pets?limit=0", response_body=b'{"id": 1}',
           response_headers={"Content-Type": "application/json"})
    record(coverage, method="DELETE", url="http://localhost/pets/7", status_code=503, elapsed=0.5)
    listed = coverage.operation_reports()
    report = coverage.build_json_report()
    assert [(r["method"], r["path"]) for r in listed] == [
        ("GET", "/pets"), ("POST", "/pets"), ("DELETE", "/pets/{id}")]
    assert report["operations"] == listed
    for entry in listed:
        assert coverage.operation_report(entry["method"], entry["path"]) == entry
        assert coverage.operation_report(entry["method"].lower(), entry["path"]) == {
            **entry, "method": entry["method"].lower()}


def test_operation_dict_keys_and_values():
    coverage = CoverageMap.from_dict(PETS)
    record(coverage, url="http://localhost/pets?limit=0", response_body=b'{"id": 1}',
           response_headers={"Content-Type": "application/json"}, elapsed=f32(0.0001))
    record(coverage, url="http://localhost/pets?limit=3", response_body=b'[]',
           response_headers={"Content-Type": "application/json"}, elapsed=f32(0.0001))
    record(coverage, method="DELETE", url="http://localhost/pets/7", status_code=503, elapsed=0.5)
    for message in ["b", "a", "ab"]:
        coverage.record_error("GET", "/pets", message)

    listed = coverage.operation_report("GET", "/pets")
    assert list(listed) == ["method", "path", "operation_id", "hits", "coverage", "parameters",
                            "responses", "errors"]
    assert listed["operation_id"] == "listPets"
    assert listed["hits"] == 2
    assert listed["errors"] == ["a", "ab", "b"]
    check_coverage_shape(listed["coverage"])
    assert listed["coverage"]["responses"] == {"covered": 1, "total": 2, "percent": 50.0}

    [limit] = listed["parameters"]
    # limit=0 and limit=3 cover "minimum" both ways; "type" saw no violating value.
    assert list(limit) == ["location", "name", "hits", "coverage", "keywords"]
    assert limit == {"location": "query", "name": "limit", "hits": 2,
                     "coverage": {"covered": 1, "partial": 1, "total": 2, "percent": 50.0},
                     "keywords": [{"schema_path": "/type", "state": "partial", "valid": 2, "invalid": 0}]}
    assert listed["coverage"]["parameters"] == {"covered": 0, "partial": 1, "total": 1, "percent": 0.0}
    assert listed["coverage"]["examples"] == {"covered": 0, "total": 1, "percent": 0.0}

    ok, default = listed["responses"]
    assert list(ok) == ["status", "hits", "avg_elapsed_ms", "bodies"]
    assert ok["status"] == "200" and ok["hits"] == 2
    # The 32-bit average widened exactly, not rounded to the nearest double of the text.
    assert ok["avg_elapsed_ms"] == f32(f32(f32(0.0001) + f32(0.0001)) / 2.0 * 1000.0)
    [body] = ok["bodies"]
    assert list(body) == ["media_type", "hits", "coverage", "keywords"]
    assert body["media_type"] == "application/json" and body["hits"] == 2
    assert body["coverage"] == {"reached": 2, "violated": 1, "total": 2, "percent": 100.0}
    assert body["keywords"] == [{"schema_path": "/type", "state": "mixed", "valid": 1, "invalid": 1}]
    assert all(list(k) == ["schema_path", "state", "valid", "invalid"] for k in body["keywords"])
    assert default == {"status": "default", "hits": 0}

    deleted = coverage.operation_report("DELETE", "/pets/{id}")
    assert list(deleted) == ["method", "path", "hits", "coverage", "parameters", "responses",
                             "unexpected_responses", "errors"]
    assert deleted["unexpected_responses"] == [{"status": "503", "hits": 1, "avg_elapsed_ms": 500.0}]
    assert deleted["responses"] == [{"status": "204", "hits": 0}]
    assert deleted["errors"] == []


def test_average_of_a_tenth_of_a_millisecond():
    coverage = CoverageMap.from_dict(BARE)
    # The 32-bit number just above 1e-4 s: times 1000 in 32 bits it is the 32-bit 0.1.
    elapsed = 0.00010000000474974513
    record(coverage, method="HEAD", url="http://localhost/ping", status_code=200, elapsed=elapsed)
    [row] = coverage.operation_report("HEAD", "/ping")["unexpected_responses"]
    assert repr(row["avg_elapsed_ms"]) == "0.10000000149011612"


@pytest.mark.parametrize("path, sent, rows", [
    # Never seen: the keyword rows are misses without counts; an invalid pattern is
    # unsupported, with its reason only, and counts toward no total.
    ("/pets/{id}", None, [{"schema_path": "/pattern", "state": "unsupported", "reason": "invalid_pattern"},
                          {"schema_path": "/type", "state": "miss"}]),
    ("/pets", None, [{"schema_path": "/minimum", "state": "miss"}, {"schema_path": "/type", "state": "miss"}]),
    # Seen with conforming values only: both keywords still lack a violating one.
    ("/pets", "http://localhost/pets?limit=3",
     [{"schema_path": "/minimum", "state": "partial", "valid": 1, "invalid": 0},
      {"schema_path": "/type", "state": "partial", "valid": 1, "invalid": 0}]),
])
def test_keyword_rows(path, sent, rows):
    coverage = CoverageMap.from_dict(PETS)
    if sent:
        record(coverage, url=sent)
    method = "GET" if path == "/pets" else "DELETE"
    [parameter] = coverage.operation_report(method, path)["parameters"]
    assert parameter["keywords"] == rows
    unsupported = [r for r in rows if r["state"] == "unsupported"]
    assert parameter["coverage"]["total"] == len(rows) - len(unsupported) + (
        parameter["coverage"]["covered"])


def test_body_parameter_has_media_type_instead_of_name():
    coverage = CoverageMap.from_dict(PETS)
    [body] = coverage.operation_report("POST", "/pets")["parameters"]
    assert list(body) == ["location", "media_type", "hits", "coverage", "keywords"]
    assert body["location"] == "body" and body["media_type"] == "application/json" and body["hits"] == 0


def test_bare_operation_has_only_the_fixed_keys():
    report = CoverageMap.from_dict(BARE).operation_report("HEAD", "/ping")
    assert list(report) == ["method", "path", "hits", "coverage", "errors"]
    assert report["errors"] == []
    check_coverage_shape(report["coverage"])


@pytest.mark.parametrize("paths, template, warnings", [
    ({"/a/{x}{y}": {"get": {"responses": {}}}}, "/a/{x}{y}",
     [{"type": "unroutable", "reason": "multiple_params_in_segment"}]),
    ({"/p/{id}": {"get": {"responses": {}}}, "/p/{name}": {"get": {"responses": {}}}}, "/p/{name}",
     [{"type": "shadowed", "by": "/p/{id}"}]),
])
def test_warnings(paths, template, warnings):
    coverage = CoverageMap.from_dict({**EMPTY, "paths": paths})
    report = coverage.operation_report("GET", template)
    assert report["warnings"] == warnings
    assert list(report)[:5] == ["method", "path", "hits", "warnings", "coverage"]
    assert all(list(w)[0] == "type" for w in report["warnings"])


@pytest.mark.parametrize("location", [None, "api.yaml"])
def test_report_of_a_description_without_operations(location):
    coverage = CoverageMap.from_dict(EMPTY, location=location)
    assert coverage.operation_reports() == []
    report = coverage.build_json_report()
    keys = ["$schema", "version", "velmarra_version", "schema_location", "generated_at", "summary", "operations"]
    if location is None:
        keys.remove("schema_location")
    else:
        assert report["schema_location"] == location
    assert list(report) == keys
    assert report["$schema"].startswith("https://")
    assert report["$schema"].endswith("/schemas/coverage-report.v1.json")
    assert report["version"] == "1.0"
    assert report["velmarra_version"] == "0.23.4"
    assert GENERATED_AT.match(report["generated_at"]), report["generated_at"]
    assert report["operations"] == []
    check_coverage_shape(report["summary"], SUMMARY_KEYS)
    assert all(block["total"] == 0 and block["percent"] is None for block in report["summary"].values())


def test_summary_sums_the_operations():
    coverage = CoverageMap.from_dict(PETS)
    record(coverage, url="http://localhost/pets?limit=0")
    report = coverage.build_json_report()
    summary = report["summary"]
    check_coverage_shape(summary, SUMMARY_KEYS)
    assert summary["operations"] == {"covered": 1, "total": 3, "percent": 1 / 3 * 100.0}
    assert summary["operations"]["percent"] == 33.33333333333333
    for key in COVERAGE_KEYS:
        for count in summary[key]:
            if count != "percent":
                assert summary[key][count] == sum(op["coverage"][key][count] for op in report["operations"])


def test_two_reports_differ_only_in_generation_time():
    coverage = CoverageMap.from_dict(PETS, location="pets.json")
    record(coverage)
    first, second = coverage.build_json_report(), coverage.build_json_report()
    first.pop("generated_at")
    second.pop("generated_at")
    assert first == second


@pytest.mark.parametrize("call", [
    lambda c: c.operation_report("GET", "/pets"),
    lambda c: c.operation_reports(),
    lambda c: c.build_json_report(),
])
def test_reading_evaluates_what_is_buffered(call):
    coverage = CoverageMap.from_dict(PETS, buffering=True)
    record(coverage)
    call(coverage)
    # Evaluated once: a later read sees the same single hit, and the drain still hands
    # the exchange over.
    assert coverage.operation_report("GET", "/pets")["hits"] == 1
    assert len(coverage.drain_interactions()) == 1


@pytest.mark.parametrize("call", [
    lambda c: c.operation_report("GET", "/pets"),
    lambda c: c.operation_reports(),
    lambda c: c.build_json_report(),
])
def test_called_while_the_map_records(call):
    coverage = CoverageMap.from_dict(PETS)
    seen = []

    class Request:
        method = "GET"
        headers = {}
        body = None

        @property
        def url(self):
            try:
                call(coverage)
            except RuntimeError as error:
                seen.append(str(error))
            return "http://localhost/pets"

    coverage.record(Request(), response())
    assert seen == ["Already borrowed"]
    assert call(coverage) is not None


def test_exchange_error_leaves_the_report_unchanged():
    coverage = CoverageMap.from_dict(PETS)
    before = coverage.build_json_report()
    broken = SimpleNamespace(status_code=200, headers={}, body=None)  # no elapsed
    with pytest.raises(AttributeError):
        coverage.record(request(), broken)
    after = coverage.build_json_report()
    before.pop("generated_at")
    after.pop("generated_at")
    assert before == after

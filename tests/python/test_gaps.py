"""coverage_gaps and uncovered_keywords: which rows each lists after real recordings, the
keys of each kind of row, and their order; a FastAPI model's "additionalProperties": false
as a keyword row of these lists, the operation report and the HTML schema viewer."""

import re

import pytest
from fastapi import FastAPI
from pydantic import BaseModel, ConfigDict
from starlette.testclient import TestClient

from exchanges import record
from velmarra_orvane import CoverageMap

INFO = {"title": "t", "version": "1"}
OK = {"200": {"description": "ok"}}
JSON = {"content-type": "application/json"}

GAP_KEYS = {
    "operation_unseen": ["kind", "method", "path"],
    "response_uncovered": ["kind", "method", "path", "status_code"],
    "parameter_uncovered": ["kind", "method", "path", "location", "parameter"],
    "example_unseen": ["kind", "method", "path", "location", "parameter"],
    "keyword_miss": ["kind", "method", "path", "location", "parameter", "schema_path", "satisfiability"],
    "keyword_needs_valid": ["kind", "method", "path", "location", "parameter", "schema_path", "satisfiability"],
    "keyword_needs_invalid": ["kind", "method", "path", "location", "parameter", "schema_path", "satisfiability"],
}
ROW_KEYS = ["method", "path", "location", "parameter", "schema_path", "state", "satisfiability"]


def gaps(coverage):
    result = coverage.coverage_gaps()
    for gap in result:
        assert list(gap) == GAP_KEYS[gap["kind"]]
        assert all(type(value) is str for value in gap.values())
    return result


def rows(coverage):
    result = coverage.uncovered_keywords()
    for row in result:
        assert list(row) == ROW_KEYS
        assert all(type(value) is str for value in row.values())
    return result


def doc(paths, version="3.0.0"):
    return {"openapi": version, "info": INFO, "paths": paths}


def body_operation(schema):
    return {"post": {"requestBody": {"content": {"application/json": {"schema": schema}}}, "responses": OK}}


UNSEEN = doc({"/pets": {"get": {
    "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 9}}],
    "responses": {"200": {"description": "ok"}, "404": {"description": "gone"},
                  "default": {"description": "other"}},
}}})


def test_nothing_to_list():
    empty = CoverageMap.from_dict(doc({}))
    assert gaps(empty) == [] and rows(empty) == []
    covered = CoverageMap.from_dict(doc({"/pets": {"get": {"responses": OK}}}))
    record(covered)
    assert gaps(covered) == [] and rows(covered) == []


def test_operation_never_hit():
    coverage = CoverageMap.from_dict(UNSEEN)
    at = {"method": "GET", "path": "/pets"}
    assert gaps(coverage) == [
        {"kind": "operation_unseen", **at},
        {"kind": "response_uncovered", **at, "status_code": "200"},
        {"kind": "response_uncovered", **at, "status_code": "404"},
        {"kind": "response_uncovered", **at, "status_code": "default"},
        {"kind": "parameter_uncovered", **at, "location": "query", "parameter": "limit"},
    ]
    # Hits are not looked at: every keyword of the unseen parameter is a miss.
    assert rows(coverage) == [
        {**at, "location": "query", "parameter": "limit", "schema_path": path, "state": "miss",
         "satisfiability": "Normal"}
        for path in ("/maximum", "/type")
    ]


def test_seen_parameter_lists_its_keywords():
    coverage = CoverageMap.from_dict(UNSEEN)
    record(coverage, url="http://localhost/pets?limit=3", status_code=404)
    at = {"method": "GET", "path": "/pets", "location": "query", "parameter": "limit"}
    assert gaps(coverage) == [
        {"kind": "response_uncovered", "method": "GET", "path": "/pets", "status_code": "200"},
        {"kind": "response_uncovered", "method": "GET", "path": "/pets", "status_code": "default"},
        {"kind": "keyword_needs_invalid", **at, "schema_path": "/maximum", "satisfiability": "Normal"},
        {"kind": "keyword_needs_invalid", **at, "schema_path": "/type", "satisfiability": "Normal"},
    ]
    assert [(row["schema_path"], row["state"]) for row in rows(coverage)] == [
        ("/maximum", "needs_invalid"), ("/type", "needs_invalid")]
    record(coverage, url="http://localhost/pets?limit=x", status_code=404)
    assert [(row["schema_path"], row["state"]) for row in rows(coverage)] == [("/maximum", "needs_invalid")]


# "minLength": 0 can never fail, "not": {} can never pass.
TRIVIAL = {"type": "object", "properties": {"a": {"type": "string", "minLength": 0}, "b": {"not": {}}}}


@pytest.mark.parametrize("body,expected", [
    # Not reached: each a miss with its own satisfiability.
    (b"{}", {"/properties/a/minLength": ("keyword_miss", "Positive", "miss"),
             "/properties/b/not": ("keyword_miss", "Negative", "miss")}),
    # A conforming value satisfies the first, a violating one the second.
    (b'{"a": "x", "b": 1}', {}),
])
def test_keywords_that_need_one_side_only(body, expected):
    coverage = CoverageMap.from_dict(doc({"/t": body_operation(TRIVIAL)}))
    record(coverage, "POST", "http://localhost/t", body=body, headers=JSON)
    trivial = set(expected) | {"/properties/a/minLength", "/properties/b/not"}
    found = {g["schema_path"]: (g["kind"], g["satisfiability"]) for g in gaps(coverage)
             if g.get("schema_path") in trivial}
    states = {r["schema_path"]: r["state"] for r in rows(coverage) if r["schema_path"] in trivial}
    assert found == {path: (kind, s) for path, (kind, s, _) in expected.items()}
    assert states == {path: state for path, (_, _, state) in expected.items()}


def test_schema_root_and_top_level_reference_never_listed():
    description = doc({"/t": body_operation({"$ref": "#/components/schemas/Pet"})})
    description["components"] = {"schemas": {"Pet": {"type": "object", "properties": {
        "next": {"$ref": "#/components/schemas/Pet"}}}}}
    coverage = CoverageMap.from_dict(description)
    record(coverage, "POST", "http://localhost/t", body=b"{}", headers=JSON)
    listed = {g.get("schema_path") for g in gaps(coverage)} | {r["schema_path"] for r in rows(coverage)}
    # A reference deeper in the schema is a keyword like any other.
    assert "/components/schemas/Pet/properties/next/$ref" in listed
    assert "/$ref" not in listed and "" not in listed


class Pet(BaseModel):
    # FastAPI describes a model that forbids undeclared members with "additionalProperties":
    # false, and answers a body holding one with 422.
    model_config = ConfigDict(extra="forbid")
    name: str


PETS = FastAPI()


@PETS.post("/pets", status_code=201)
def create_pet(pet: Pet) -> Pet:
    return pet


FORBID = "/components/schemas/Pet/additionalProperties"
REX = {"name": "Rex"}
EXTRA = {"name": "Rex", "colour": "red", "legs": 4}


def viewer_cells(page, line):
    """(valid, invalid) counts of the HTML schema viewer's rows showing `line`."""
    cells = re.findall(r'<span class="cell v (\w+)">(\d+)</span><span class="cell i (\w+)">(\d+)</span>'
                       r'<span class="cl">\s*%s</span>' % re.escape(line), page)
    for valid_state, valid, invalid_state, invalid in cells:
        assert (valid_state, invalid_state) == tuple("hit" if int(n) else "miss" for n in (valid, invalid))
    return [(int(valid), int(invalid)) for _, valid, _, invalid in cells]


@pytest.mark.parametrize("bodies,state,row,cells", [
    ([], "miss", {"state": "miss"}, (0, 0)),
    ([REX], "needs_invalid", {"state": "partial", "valid": 1, "invalid": 0}, (1, 0)),
    # Two undeclared members are one failure of the keyword.
    ([EXTRA], "needs_valid", {"state": "partial", "valid": 0, "invalid": 1}, (0, 1)),
    # Covered: no longer listed, and the one keyword of the body both sides reached.
    ([EXTRA, REX], None, None, (1, 1)),
])
def test_a_false_additional_properties_of_a_fastapi_model_is_a_keyword(bodies, state, row, cells):
    coverage = CoverageMap.from_dict(PETS.openapi())
    with coverage.httpx.track_client(TestClient(PETS)) as client:
        assert [client.post("/pets", json=body).status_code for body in bodies] == [
            201 if body == REX else 422 for body in bodies]
    listed = {r["schema_path"]: (r["state"], r["satisfiability"]) for r in rows(coverage)
              if r["location"] == "body"}
    assert listed.get(FORBID) == (state and (state, "Normal"))
    [body] = coverage.operation_report("POST", "/pets")["parameters"]
    keywords = {k["schema_path"]: k for k in body.get("keywords", [])}
    assert keywords.get(FORBID) == (row and {"schema_path": FORBID, **row})
    # "properties", its "type", "required", "type" and the false.
    assert body["coverage"]["total"] == 5
    assert body["coverage"]["covered"] == (1 if row is None else 0)
    assert viewer_cells(coverage.generate_html_report(), '"additionalProperties": false,') == [cells]


def test_unseen_examples_are_equal_rows():
    schema = {"type": "object", "example": {"a": 1},
              "properties": {"a": {"type": "integer", "example": 2}}}
    coverage = CoverageMap.from_dict(doc({"/t": body_operation(schema)}))
    record(coverage, "POST", "http://localhost/t", body=b'{"a": "x"}', headers=JSON)
    examples = [g for g in gaps(coverage) if g["kind"] == "example_unseen"]
    assert examples == 2 * [{"kind": "example_unseen", "method": "POST", "path": "/t",
                             "location": "body", "parameter": "application/json"}]


def test_order_by_path_then_method_name():
    any_op = {"responses": OK}
    coverage = CoverageMap.from_dict(doc({
        "/b": {"post": any_op, "get": any_op},
        "/a/b": {"trace": any_op},
        "/a": {"put": any_op, "delete": any_op, "patch": any_op},
    }))
    assert [(g["path"], g["method"]) for g in gaps(coverage) if g["kind"] == "operation_unseen"] == [
        ("/a", "DELETE"), ("/a", "PATCH"), ("/a", "PUT"), ("/a/b", "TRACE"), ("/b", "GET"), ("/b", "POST")]


def test_order_within_an_operation():
    params = [{"name": "zeta", "in": "query", "schema": {"type": "integer"}},
              {"name": "id", "in": "query", "schema": {"type": "integer"}},
              {"name": "id", "in": "header", "schema": {"type": "integer"}},
              {"name": "alpha", "in": "query", "schema": {"type": "integer"}}]
    coverage = CoverageMap.from_dict(doc({"/p": {"get": {
        "parameters": params, "responses": {"2XX": {"description": "ok"}, "201": {"description": "made"}},
    }}}))
    record(coverage, url="http://localhost/p?zeta=1&alpha=x", status_code=500)
    # Kind first, then parameter; status and location are not compared.
    assert [(g["kind"], g.get("status_code") or g.get("location"), g.get("parameter")) for g in gaps(coverage)] == [
        ("response_uncovered", "201", None),
        ("response_uncovered", "2XX", None),
        ("parameter_uncovered", "query", "id"),
        ("parameter_uncovered", "header", "id"),
        ("keyword_needs_valid", "query", "alpha"),
        ("keyword_needs_invalid", "query", "zeta"),
    ]
    assert [(r["parameter"], r["location"]) for r in rows(coverage)] == [
        ("alpha", "query"), ("id", "query"), ("id", "header"), ("zeta", "query")]


@pytest.mark.parametrize("description,expected", [
    (doc({"/pets": body_operation({"type": "object"})}), [("body", "application/json")]),
    ({"swagger": "2.0", "info": INFO, "paths": {
        "/pets": {"post": {"consumes": ["application/xml"], "responses": OK,
                           "parameters": [{"name": "pet", "in": "body", "schema": {"type": "object"}}]}},
        "/upload": {"post": {"consumes": ["multipart/form-data"], "responses": OK,
                             "parameters": [{"name": "file", "in": "formData", "type": "file"}]}}}},
     [("body", "application/xml"), ("form_data", "file")]),
])
def test_body_and_form_parameters(description, expected):
    coverage = CoverageMap.from_dict(description)
    assert [(g["location"], g["parameter"]) for g in gaps(coverage) if g["kind"] == "parameter_uncovered"] == expected


@pytest.mark.parametrize("read", [CoverageMap.coverage_gaps, CoverageMap.uncovered_keywords])
def test_buffered_exchanges_count(read):
    coverage = CoverageMap.from_dict(doc({"/pets": {"get": {"responses": OK}}}), buffering=True)
    record(coverage)
    read(coverage)
    # Evaluated by the read above: draining the buffer now takes nothing from the counts.
    coverage.drain_interactions()
    assert gaps(coverage) == []


@pytest.mark.parametrize("read", [CoverageMap.coverage_gaps, CoverageMap.uncovered_keywords])
def test_called_while_recording_the_map_is_borrowed(read):
    coverage = CoverageMap.from_dict(UNSEEN)
    refused = []

    class Request:
        method = "GET"
        body = None

        @property
        def headers(self):
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                read(coverage)
            refused.append(True)
            return {}

        url = "http://localhost/pets"

    coverage.record(Request(), None)
    assert refused == [True]
    assert "operation_unseen" not in {g["kind"] for g in gaps(coverage)}


def test_member_texts():
    assert CoverageMap.coverage_gaps.__text_signature__ == "($self)"
    assert CoverageMap.coverage_gaps.__doc__ == (
        "Returns all coverage gaps as a flat list of dicts.\n\n"
        "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.")
    assert CoverageMap.uncovered_keywords.__text_signature__ == "($self)"
    assert CoverageMap.uncovered_keywords.__doc__ == "Returns keywords without full coverage."
    with pytest.raises(TypeError):
        CoverageMap.from_dict(UNSEEN).coverage_gaps(1)

"""A file uploaded as a multipart part whose Content-Type is JSON, under a property that
admits only strings, is the file's text: OpenAI's client (httpx underneath) names the part
type after the file name, so every `.json` upload to `POST /v1/files` sends
`Content-Type: application/json` for a `file` declared `type: string, format: binary`."""

import httpx
import pytest
from conftest import SHARED_DATA
from exchanges import record

from velmarra_orvane import CoverageMap

OPENAI = SHARED_DATA / "openapi" / "oas31-openai.yaml"
FILE = "/components/schemas/CreateFileRequest/properties/file"


def upload(coverage, files, data):
    """Records the request exactly as httpx writes it (boundary, part headers and all)."""
    request = httpx.Request("POST", "https://api.openai.com/v1/files", files=files, data=data)
    body = request.read()
    record(coverage, "POST", str(request.url), body=body, headers=dict(request.headers))
    return body


def file_rows(coverage):
    [body] = [p for p in coverage.operation_report("POST", "/v1/files")["parameters"]
              if p.get("media_type") == "multipart/form-data"]
    return body["hits"], {k["schema_path"]: (k.get("valid", 0), k.get("invalid", 0))
                          for k in body["keywords"] if k["schema_path"].startswith(FILE)}


@pytest.mark.parametrize("name, content", [
    ("data.json", b'{"a": 1}'),
    ("list.json", b"[1, 2]"),
    ("number.json", b"42"),
])
def test_a_json_file_is_the_text_of_a_binary_string(name, content):
    coverage = CoverageMap.from_path(OPENAI)
    body = upload(coverage, {"file": (name, content)}, {"purpose": "user_data"})
    assert b"Content-Type: application/json" in body
    hits, rows = file_rows(coverage)
    assert hits == 1
    # Valid-only rows, covered by the one valid upload: nothing left, nothing failed.
    assert rows == {}
    assert not [k for k in coverage.uncovered_keywords() if k["schema_path"].startswith(FILE)]


def test_a_json_part_still_parses_where_the_property_admits_more_than_text():
    # `expires_after` is an object: a JSON part for it is the object it writes.
    coverage = CoverageMap.from_path(OPENAI)
    upload(coverage, {"file": ("data.json", b"{}"),
                      "expires_after": (None, b'{"anchor": "created_at", "seconds": 7}',
                                        "application/json")},
           {"purpose": "user_data"})
    [body] = [p for p in coverage.operation_report("POST", "/v1/files")["parameters"]
              if p.get("media_type") == "multipart/form-data"]
    rows = {k["schema_path"]: (k.get("valid", 0), k.get("invalid", 0)) for k in body["keywords"]}
    expiry = "/components/schemas/FileExpirationAfter"
    assert rows[f"{expiry}/properties/seconds/minimum"] == (0, 1)
    assert rows[f"{expiry}/properties/anchor/enum"] == (1, 0)


FIELDS = {"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/u": {"post": {
    "requestBody": {"content": {"multipart/form-data": {"schema": {"type": "object", "properties": {
        "mode": {"anyOf": [{"type": "string"}, {"type": "integer"}]},
        "tags": {"type": "array", "items": {"type": "string"}},
        "meta": {"type": "object", "properties": {"n": {"type": "integer"}}}}}}}},
    "responses": {"200": {"description": "ok"}}}}}}


def test_a_json_part_is_its_value_only_where_the_property_admits_it():
    # An object where a string or an integer is wanted, and an array holding a number where
    # strings are, are the texts sent; the object under `meta` is that object.
    coverage = CoverageMap.from_dict(FIELDS)
    request = httpx.Request("POST", "http://localhost/u", files={
        "mode": (None, b'{"a": 1}', "application/json"),
        "tags": (None, b'["a", 1]', "application/json"),
        "meta": (None, b'{"n": "x"}', "application/json")})
    record(coverage, "POST", "http://localhost/u", body=request.read(), headers=dict(request.headers))
    [body] = coverage.operation_report("POST", "/u")["parameters"]
    rows = {k["schema_path"]: (k.get("valid", 0), k.get("invalid", 0)) for k in body["keywords"]}
    assert rows["/properties/meta/properties/n/type"] == (0, 1)
    assert rows["/properties/mode/anyOf/1/type"] == (0, 1)
    assert "/properties/mode/anyOf" not in rows and "/properties/tags/items/type" not in rows  # covered
    assert not [k for k in coverage.uncovered_keywords()
                if k["satisfiability"] == "Positive" and k["state"] == "needs_valid"]

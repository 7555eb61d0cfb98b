"""A true "nullable" (OpenAPI 3.0) or "x-nullable" (Swagger 2.0) adds null to the types of
the "type" beside it, in parameters, request bodies and responses alike, while a false one
still fails null; "contentMediaType" and "contentEncoding" are covered by the first value
traced through them. Seen through operation_report's keyword rows."""

import pytest

from exchanges import record
from velmarra_orvane import CoverageMap

JSON = {"content-type": "application/json"}

# Beside one another: a nullable property, one without "nullable" and one with it false.
PROPERTIES = {"name": {"type": "string", "nullable": True},
              "plain": {"type": "string"},
              "strict": {"type": "string", "nullable": False}}
BODY = {"type": "object", "properties": PROPERTIES}

OAS30 = {
    "openapi": "3.0.3",
    "info": {"title": "t", "version": "1"},
    "paths": {"/items": {"post": {
        "parameters": [
            {"name": "q", "in": "query", "schema": {"type": "integer", "nullable": True}},
            {"name": "s", "in": "query", "schema": {"type": "integer", "nullable": False}},
        ],
        "requestBody": {"content": {"application/json": {"schema": BODY}}},
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": BODY}}}},
    }}},
}

# (A Swagger 2.0 response declared with "schema" is counted by status only, never traced.)
SWAGGER = {
    "swagger": "2.0",
    "info": {"title": "t", "version": "1"},
    "consumes": ["application/json"],
    "paths": {"/items": {"post": {
        "parameters": [
            {"name": "q", "in": "query", "type": "integer", "x-nullable": True},
            {"name": "payload", "in": "body", "schema": {"type": "object", "properties": {
                "name": {"type": "string", "x-nullable": True}, "plain": {"type": "string"}}}},
        ],
        "responses": {"200": {"description": "ok"}},
    }}},
}

FILE = {"type": "string", "contentMediaType": "image/png"}
ENCODED = {"type": "string", "contentEncoding": "base64", "contentMediaType": "image/png"}
OAS31 = {
    "openapi": "3.1.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/files": {"post": {
        "requestBody": {"content": {
            "multipart/form-data": {"schema": {"type": "object", "properties": {"file": FILE}}},
            "application/json": {"schema": {"type": "object", "properties": {"data": ENCODED}}},
        }},
        "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": ENCODED}}}},
    }}},
}

MULTIPART = (b'--XX\r\nContent-Disposition: form-data; name="file"; filename="a.png"\r\n'
             b'Content-Type: image/png\r\n\r\n\x89PNG\r\n--XX--\r\n')

NULLS = b'{"name": null, "plain": null, "strict": null}'


def partial(valid, invalid):
    return {"state": "partial", "valid": valid, "invalid": invalid}


def violating(valid, invalid):
    return {"state": "violating", "valid": valid, "invalid": invalid}


def mixed(valid, invalid):
    return {"state": "mixed", "valid": valid, "invalid": invalid}


def keyword_rows(report, where):
    """The keyword rows of one parameter ("query", name), request body ("body", media type)
    or response body (status, media type), by schema path."""
    if where[0] in ("query", "body"):
        [entry] = [p for p in report["parameters"]
                   if p["location"] == where[0] and where[1] in (p.get("name"), p.get("media_type"))]
    else:
        [response] = [r for r in report["responses"] if r["status"] == where[0]]
        [entry] = [b for b in response["bodies"] if b["media_type"] == where[1]]
    assert entry["hits"] >= 1, entry
    return {row["schema_path"]: {k: v for k, v in row.items() if k != "schema_path"}
            for row in entry.get("keywords", [])}


# Each case: a description, the exchanges recorded (request url, request body, request
# headers, response body), and the rows expected afterwards; None for a keyword that has no
# row, being full (parameters, request bodies) or never violated (responses).
CASES = {
    "3.0 nulls in query, request and response": (OAS30, "POST", "/items", [
        ("http://localhost/items?q=null&s=null", NULLS, JSON, NULLS)], [
        (("query", "q"), "/type", partial(1, 0)),
        (("query", "q"), "/nullable", None),
        (("query", "s"), "/type", partial(0, 1)),
        (("query", "s"), "/nullable", partial(0, 1)),
        (("body", "application/json"), "/properties/name/type", partial(1, 0)),
        (("body", "application/json"), "/properties/name/nullable", None),
        (("body", "application/json"), "/properties/plain/type", partial(0, 1)),
        (("body", "application/json"), "/properties/strict/type", partial(0, 1)),
        (("body", "application/json"), "/properties/strict/nullable", partial(0, 1)),
        (("200", "application/json"), "/properties/name/type", None),
        (("200", "application/json"), "/properties/plain/type", violating(0, 1)),
        (("200", "application/json"), "/properties/strict/type", violating(0, 1)),
        (("200", "application/json"), "/properties/strict/nullable", violating(0, 1)),
    ]),
    # A nullable type still fails a value of another type.
    "3.0 nullable type and a number": (OAS30, "POST", "/items", [
        ("http://localhost/items?q=x", b'{"name": 1}', JSON, b'{"name": 1}')], [
        (("query", "q"), "/type", partial(0, 1)),
        (("body", "application/json"), "/properties/name/type", partial(0, 1)),
        (("200", "application/json"), "/properties/name/type", violating(0, 1)),
    ]),
    "2.0 x-nullable": (SWAGGER, "POST", "/items", [
        ("http://localhost/items?q=null", b'{"name": null, "plain": null}', JSON,
         b'{"name": null, "plain": null}')], [
        (("query", "q"), "/type", partial(1, 0)),
        (("body", "application/json"), "/properties/name/type", partial(1, 0)),
        (("body", "application/json"), "/properties/plain/type", partial(0, 1)),
    ]),
    "3.1 content keywords after one exchange each": (OAS31, "POST", "/files", [
        ("http://localhost/files", MULTIPART, {"content-type": "multipart/form-data; boundary=XX"}, b'7'),
        ("http://localhost/files", b'{"data": "iVBORw=="}', JSON, b'"iVBORw=="')], [
        (("body", "multipart/form-data"), "/properties/file/contentMediaType", None),
        (("body", "application/json"), "/properties/data/contentEncoding", None),
        (("body", "application/json"), "/properties/data/contentMediaType", None),
        (("200", "application/json"), "/contentEncoding", None),
        # The first response violates "type" and the second holds it: both were traced.
        (("200", "application/json"), "/type", mixed(1, 1)),
    ]),
}


@pytest.mark.parametrize("case", list(CASES))
def test_keyword_rows_after_the_exchanges(case):
    doc, method, path, exchanges, expected = CASES[case]
    coverage = CoverageMap.from_dict(doc)
    for url, body, headers, response_body in exchanges:
        record(coverage, method, url, body=body, headers=headers, response_body=response_body,
               response_headers=JSON)
    report = coverage.operation_report(method, path)
    for where, schema_path, row in expected:
        assert keyword_rows(report, where).get(schema_path) == row, (where, schema_path)


def test_content_keywords_are_counted_before_they_are_covered():
    report = CoverageMap.from_dict(OAS31).operation_report("POST", "/files")
    [multipart] = [p for p in report["parameters"] if p.get("media_type") == "multipart/form-data"]
    [encoded] = [p for p in report["parameters"] if p.get("media_type") == "application/json"]
    assert {"schema_path": "/properties/file/contentMediaType", "state": "miss"} in multipart["keywords"]
    assert {"schema_path": "/properties/data/contentEncoding", "state": "miss"} in encoded["keywords"]
    assert {"schema_path": "/properties/data/contentMediaType", "state": "miss"} in encoded["keywords"]

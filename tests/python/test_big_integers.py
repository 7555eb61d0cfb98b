"""Integer texts beyond 64 bits, as a fuzzer sends them to the example API: each is an
integer of its value in a path, a query, a form field or XML text, so "type" holds and the
keyword that bounds the value ("minimum", "maximum", "format") is the one that fails."""

import sys
from pathlib import Path

import pytest

from exchanges import record
from velmarra_orvane import CoverageMap

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
sys.path.insert(0, str(EXAMPLES))
from app import create_app  # noqa: E402 - the example app lives beside its description

TWO_TO_64 = "18446744073709551616"
BELOW_MINUS_TWO_TO_63 = "-64128039816225420134580224"
ITEMS = "/properties/book/items"


def rows(coverage, method, path, parameter):
    """Keyword rows (valid, invalid) by schema path of one parameter or body of an operation."""
    [found] = [p for p in coverage.operation_report(method, path)["parameters"]
               if parameter in (p.get("name"), p.get("media_type"))]
    assert found["hits"] == 1
    return {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0))
            for row in found["keywords"]}


CASES = [
    # (request, operation, parameter, expected rows of the keywords that count)
    (("GET", f"/books/{TWO_TO_64}", None), ("GET", "/books/{bookId}"), "bookId",
     {"/type": (1, 0), "/minimum": (1, 0)}),
    (("GET", f"/books/{BELOW_MINUS_TWO_TO_63}", None), ("GET", "/books/{bookId}"), "bookId",
     {"/type": (1, 0), "/minimum": (0, 1)}),
    (("GET", f"/books?limit={TWO_TO_64}", None), ("GET", "/books"), "limit",
     {"/type": (1, 0), "/minimum": (1, 0), "/maximum": (0, 1)}),
    (("GET", f"/books?limit={BELOW_MINUS_TWO_TO_63}", None), ("GET", "/books"), "limit",
     {"/type": (1, 0), "/minimum": (0, 1), "/maximum": (1, 0)}),
    (("POST", "/books/1/reviews", {"rating": TWO_TO_64}), ("POST", "/books/{bookId}/reviews"),
     "application/x-www-form-urlencoded",
     {"/properties/rating/type": (1, 0), "/properties/rating/maximum": (0, 1)}),
    (("POST", "/catalog", "<catalog><book><title>Dune</title><year>9223372036854775808</year>"
                          "</book></catalog>"),
     ("POST", "/catalog"), "application/xml", {f"{ITEMS}/properties/year/type": (1, 0)}),
]


@pytest.mark.parametrize("request_, operation, parameter, expected", CASES)
def test_example_api_takes_big_integers_as_integers(request_, operation, parameter, expected):
    coverage = CoverageMap.from_path(EXAMPLES / "openapi.yaml")
    client = coverage.flask.track_client(create_app().test_client())
    method, url, body = request_
    send = getattr(client, method.lower())
    if isinstance(body, str):
        send(url, data=body.encode(), content_type="application/xml")
    else:
        send(url, data=body)
    found = rows(coverage, *operation, parameter)
    assert {path: found[path] for path in expected} == expected


FORM_DESCRIPTION = {
    "openapi": "3.0.3",
    "info": {"title": "t", "version": "1"},
    "paths": {"/items": {"post": {
        "parameters": [{"name": "id", "in": "query",
                        "schema": {"type": "integer", "format": "int64"}}],
        "requestBody": {"content": {"multipart/form-data": {"schema": {
            "type": "object",
            "properties": {"count": {"type": "integer", "minimum": 0},
                           "ids": {"type": "array", "items": {"type": "integer"}}}}}}},
        "responses": {"200": {"description": "ok"}}}}},
}


def test_multipart_fields_and_int64_format():
    coverage = CoverageMap.from_dict(FORM_DESCRIPTION)
    boundary = "b0"
    parts = [("count", BELOW_MINUS_TWO_TO_63), ("ids", TWO_TO_64), ("ids", "7")]
    body = "".join(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'
                   f"{value}\r\n" for name, value in parts) + f"--{boundary}--\r\n"
    record(coverage, method="POST", url="http://localhost/items?id=9223372036854775808",
           body=body.encode(), headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
    form = rows(coverage, "POST", "/items", "multipart/form-data")
    assert form["/properties/count/type"] == (1, 0)
    assert form["/properties/count/minimum"] == (0, 1)
    assert form["/properties/ids/items/type"] == (2, 0)
    # int64 keeps its own range: the value is an integer that breaks the format.
    query = rows(coverage, "POST", "/items", "id")
    assert query["/type"] == (1, 0)
    assert query["/format"] == (0, 1)

"""Integer texts beyond 64 bits, as a fuzzer sends them to the example API: each is an
integer of its value in a path, a query, a form field or XML text, so "type" holds and the
keyword that bounds the value ("minimum", "maximum", "format") is the one that fails. Under
"number", and in a schema without "type" whose enum holds a big integer, such a text is the
same exact integer wherever a request carries it, not the nearest float."""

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


TWO_TO_64_PLUS_2 = str(2**64 + 2)  # a multiple of 3; its nearest float, 2^64, is not
TEN_TO_400 = "1" + "0" * 400  # beyond every float
BEYOND_FLOAT_PRECISION = str(2**53 + 1)  # 9007199254740993, whose nearest float is 2^53

NUMBER = {"type": "number", "multipleOf": 3}
NUMBER_DESCRIPTION = {
    "openapi": "3.0.3",
    "info": {"title": "t", "version": "1"},
    "paths": {"/amounts/{amount}": {"post": {
        "parameters": [
            {"name": "amount", "in": "path", "required": True, "schema": NUMBER},
            {"name": "q", "in": "query", "schema": {"enum": [int(BEYOND_FLOAT_PRECISION)]}},
            {"name": "n", "in": "query", "schema": {"type": "number"}},
            {"name": "X-Amount", "in": "header", "schema": NUMBER},
            {"name": "amount", "in": "cookie", "schema": NUMBER}],
        "requestBody": {"content": {
            media_type: {"schema": {"type": "object", "properties": {
                "amount": NUMBER, "huge": {"type": "number"}}}}
            for media_type in ("application/x-www-form-urlencoded", "multipart/form-data",
                               "application/xml")}},
        "responses": {"200": {"description": "ok"}}}}},
}
URLENCODED = {"Content-Type": "application/x-www-form-urlencoded"}


def multipart(fields):
    boundary = "b0"
    body = "".join(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'
                   f"{value}\r\n" for name, value in fields) + f"--{boundary}--\r\n"
    return body.encode(), {"Content-Type": f"multipart/form-data; boundary={boundary}"}


MULTIPART_BODY, MULTIPART_HEADERS = multipart([("amount", TWO_TO_64_PLUS_2), ("huge", TEN_TO_400)])
NUMBER_CASES = [
    # (where, the request's URL tail, headers, body; the parameter and its rows)
    ("path", "/amounts/" + TWO_TO_64_PLUS_2, {}, None, "amount", {"/multipleOf": (1, 0)}),
    ("path, not a multiple", f"/amounts/{2**64 + 1}", {}, None, "amount",
     {"/multipleOf": (0, 1)}),
    ("query, untyped enum", f"/amounts/3?q={BEYOND_FLOAT_PRECISION}", {}, None, "q",
     {"/enum": (1, 0)}),
    ("query, untyped enum, the float's neighbour", f"/amounts/3?q={2**53}", {}, None, "q",
     {"/enum": (0, 1)}),
    ("query, 10^400", f"/amounts/3?n={TEN_TO_400}", {}, None, "n", {"/type": (1, 0)}),
    ("header", "/amounts/3", {"X-Amount": TWO_TO_64_PLUS_2}, None, "X-Amount",
     {"/multipleOf": (1, 0)}),
    ("cookie", "/amounts/3", {"Cookie": f"amount={TWO_TO_64_PLUS_2}"}, None, "amount",
     {"/multipleOf": (1, 0)}),
    ("urlencoded form", "/amounts/3", URLENCODED,
     f"amount={TWO_TO_64_PLUS_2}&huge={TEN_TO_400}".encode(), "application/x-www-form-urlencoded",
     {"/properties/amount/multipleOf": (1, 0), "/properties/huge/type": (1, 0)}),
    ("multipart form", "/amounts/3", MULTIPART_HEADERS, MULTIPART_BODY, "multipart/form-data",
     {"/properties/amount/multipleOf": (1, 0), "/properties/huge/type": (1, 0)}),
    ("XML text", "/amounts/3", {"Content-Type": "application/xml"},
     f"<body><amount>{TWO_TO_64_PLUS_2}</amount><huge>{TEN_TO_400}</huge></body>".encode(),
     "application/xml",
     {"/properties/amount/multipleOf": (1, 0), "/properties/huge/type": (1, 0)}),
]


@pytest.mark.parametrize("where, tail, headers, body, parameter, expected", NUMBER_CASES,
                         ids=[case[0] for case in NUMBER_CASES])
def test_big_integers_under_number_keep_their_value(where, tail, headers, body, parameter,
                                                    expected):
    coverage = CoverageMap.from_dict(NUMBER_DESCRIPTION)
    record(coverage, method="POST", url="http://localhost" + tail, body=body, headers=headers)
    [found] = [p for p in coverage.operation_report("POST", "/amounts/{amount}")["parameters"]
               if parameter in (p.get("name"), p.get("media_type"))
               and (p["location"] == "path") == where.startswith("path")]
    assert found["hits"] == 1
    rows = {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0))
            for row in found["keywords"]}
    assert {path: rows[path] for path in expected} == expected

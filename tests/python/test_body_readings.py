"""How a body is read by its media type, as real services send them: ASP.NET's
ProblemDetails answered as application/problem+xml where the description documents "*/*"
or "application/*", an order sent to an "application/*+xml" request key (counted alike by
every report), and a raw image upload read by a Flask view under its own key and under
"image/*"."""

import re

import flask
import httpx
import pytest
import requests
from loopback_flask import LoopbackFlask

from velmarra_orvane import CoverageMap

ORDER = "#/components/schemas/Order"
PROBLEM = "#/components/schemas/ProblemDetails"

# As Swashbuckle writes the description of an ASP.NET orders controller with the XML
# formatters on: every request-body media type of the input formatters, ranges included.
ASPNET_ORDERS = {
    "openapi": "3.0.1",
    "info": {"title": "Orders", "version": "v1"},
    "paths": {
        "/api/Orders": {"post": {
            "tags": ["Orders"],
            "requestBody": {"content": {key: {"schema": {"$ref": ORDER}} for key in (
                "application/json", "text/json", "application/*+json",
                "application/xml", "text/xml", "application/*+xml")}},
            "responses": {"201": {"description": "Created"},
                          "400": {"description": "Bad Request",
                                  "content": {"application/*": {"schema": {"$ref": PROBLEM}}}}},
        }},
        "/api/Orders/{id}": {"get": {
            "tags": ["Orders"],
            "parameters": [{"name": "id", "in": "path", "required": True,
                            "schema": {"type": "integer", "format": "int32"}}],
            "responses": {"200": {"description": "Success"},
                          "404": {"description": "Not Found",
                                  "content": {"*/*": {"schema": {"$ref": PROBLEM}}}}},
        }},
    },
    "components": {"schemas": {
        "Order": {"type": "object", "required": ["item"], "additionalProperties": False,
                  "properties": {"item": {"minLength": 1, "type": "string"},
                                 "quantity": {"type": "integer", "format": "int32"}}},
        "ProblemDetails": {"type": "object", "additionalProperties": {}, "properties": {
            "type": {"type": "string", "nullable": True},
            "title": {"type": "string", "nullable": True},
            "status": {"type": "integer", "format": "int32", "nullable": True},
            "detail": {"type": "string", "nullable": True},
            "instance": {"type": "string", "nullable": True}}},
    }},
}


def problem_xml(status, title):
    # What ASP.NET's XML output formatter writes for a ProblemDetails.
    return (f'<problem xmlns="urn:ietf:rfc:7807"><status>{status}</status><title>{title}</title>'
            f"<type>https://tools.ietf.org/html/rfc9110#section-15.5</type></problem>")


def orders_service():
    app = flask.Flask("orders")

    def problem(status, title):
        return app.response_class(problem_xml(status, title), status=status,
                                  content_type="application/problem+xml; charset=utf-8")

    @app.post("/api/Orders")
    def create():
        if b"<item>" not in flask.request.get_data():
            return problem(400, "One or more validation errors occurred.")
        return "", 201

    @app.get("/api/Orders/<int:order_id>")
    def get(order_id):
        return problem(404, "Not Found")

    return app


@pytest.fixture(scope="module")
def orders():
    served = LoopbackFlask(orders_service())
    yield served
    served.close()


def body_parameter(report, method, path, media_type):
    [operation] = [o for o in report["operations"] if (o["method"], o["path"]) == (method, path)]
    [body] = [p for p in operation["parameters"]
              if p["location"] == "body" and p["media_type"] == media_type]
    return body


def test_problem_details_as_xml_are_counted_and_never_judged(orders):
    coverage = CoverageMap.from_dict(ASPNET_ORDERS)
    session = coverage.requests.track_session(requests.Session())
    order = b"<Order><item>tea</item><quantity>2</quantity></Order>"
    assert session.post(orders.url("/api/Orders"), data=order,
                        headers={"Content-Type": "application/vnd.orders.order+xml"}).status_code == 201
    with coverage.httpx.track_client(httpx.Client()) as client:
        assert client.post(orders.url("/api/Orders"), content=b"<Order/>",
                           headers={"Content-Type": "application/xml"}).status_code == 400
        answer = client.get(orders.url("/api/Orders/7"))
        assert (answer.status_code, answer.headers["content-type"]) == (
            404, "application/problem+xml; charset=utf-8")

    # Conforming documents, read as one string, would fail "type": "object" here.
    statistic = coverage.statistic()
    assert statistic["response_keywords"]["violated"] == 0
    report = coverage.build_json_report()
    for method, path, status in [("GET", "/api/Orders/{id}", "404"), ("POST", "/api/Orders", "400")]:
        [operation] = [o for o in report["operations"] if (o["method"], o["path"]) == (method, path)]
        [response] = [r for r in operation["responses"] if r["status"] == status]
        [body] = response["bodies"]
        assert body["hits"] == 1
        assert body["coverage"]["reached"] == body["coverage"]["violated"] == 0

    # The "+xml" range can only ever receive documents that are not read: it counts the
    # order, and its rows are unsupported rather than left waiting for a body.
    ranged = body_parameter(report, "POST", "/api/Orders", "application/*+xml")
    assert ranged["hits"] == 1
    assert ranged["coverage"]["total"] == 0
    assert {row["state"] for row in ranged["keywords"]} == {"unsupported"}
    assert {row["reason"] for row in ranged["keywords"]} == {"untraceable_media_type"}
    assert not [row for row in coverage.uncovered_keywords() if row["parameter"] == "application/*+xml"]
    # application/xml is still converted and traced: the empty order lacks its item.
    converted = body_parameter(report, "POST", "/api/Orders", "application/xml")
    assert converted["hits"] == 1
    assert {row["schema_path"]: row.get("invalid", 0) for row in converted["keywords"]}[
        "/components/schemas/Order/required"] == 1


def parameter_figures(coverage):
    """(covered, total) of the parameters as statistic(), the JSON summary and the Markdown
    comment each give them."""
    statistic = coverage.statistic()["parameters"]
    summary = coverage.build_json_report()["summary"]["parameters"]
    [markdown] = re.findall(r"^Parameters .* (\d+)/(\d+) ", coverage.generate_markdown_report(), re.M)
    return [(statistic["full"], statistic["total"]), (summary["covered"], summary["total"]),
            tuple(int(n) for n in markdown)]


def test_a_key_whose_bodies_are_never_read_counts_alike_in_every_report(orders):
    coverage = CoverageMap.from_dict(ASPNET_ORDERS)
    assert parameter_figures(coverage) == [(0, 7)] * 3
    assert coverage.check_thresholds(parameters=1) == [
        {"dimension": "parameters", "actual": 0.0, "minimum": 1.0}]

    # An order sent as XML the converter does not read goes to the "+xml" range: received,
    # never judged, and so covered by every report, the threshold check included.
    session = coverage.requests.track_session(requests.Session())
    order = b"<Order><item>tea</item><quantity>2</quantity></Order>"
    assert session.post(orders.url("/api/Orders"), data=order,
                        headers={"Content-Type": "application/vnd.orders.order+xml"}).status_code == 201
    assert parameter_figures(coverage) == [(1, 7)] * 3
    assert coverage.check_thresholds(parameters=14) == []
    assert coverage.check_thresholds(parameters=15) == [
        {"dimension": "parameters", "actual": 1 / 7 * 100, "minimum": 15.0}]
    statistic = coverage.statistic()["parameters"]
    # Nothing was judged, so the body is neither conforming nor violating.
    assert (statistic["positive"], statistic["negative"], statistic["partial"]) == (0, 0, 0)
    assert len(statistic["timeline"]) == 1


AVATAR = "/users/{id}/avatar"


def avatar_description(key):
    # A raw upload documented under its own type, as springdoc writes a "consumes" endpoint.
    return {
        "openapi": "3.0.1",
        "info": {"title": "Users", "version": "v0"},
        "paths": {AVATAR: {"put": {
            "operationId": "uploadAvatar",
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "requestBody": {"required": True,
                            "content": {key: {"schema": {"type": "string", "maxLength": 16}}}},
            "responses": {"204": {"description": "No Content"}},
        }}},
    }


def avatar_app():
    app = flask.Flask("avatars")
    stored = {}

    @app.put("/users/<int:user_id>/avatar")
    def upload(user_id):
        stored[user_id] = flask.request.get_data()
        return "", 204

    return app


PNG = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"


def upload_rows(key, uploads):
    coverage = CoverageMap.from_dict(avatar_description(key))
    client = coverage.flask.track_client(avatar_app().test_client())
    for data in uploads:
        assert client.put("/users/1/avatar", data=data, content_type="image/png").status_code == 204
    body = body_parameter(coverage.build_json_report(), "PUT", AVATAR, key)
    rows = {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0), row["state"])
            for row in body.get("keywords", [])}
    return body["hits"], body["coverage"], rows, coverage


def body_rows_open(coverage):
    return [(row["schema_path"], row["state"]) for row in coverage.uncovered_keywords()
            if row["location"] == "body"]


def test_a_raw_upload_is_traced_under_its_own_key_as_under_its_range():
    small, large = PNG, PNG + b"\x00" * 64
    own = upload_rows("image/png", [small])
    ranged = upload_rows("image/*", [small])
    assert own[:3] == ranged[:3]
    hits, figures, rows, coverage = own
    # Both keywords reached; "type", which no upload can fail, is covered by the one body.
    assert hits == 1 and (figures["covered"], figures["partial"], figures["total"]) == (1, 1, 2)
    assert rows == {"/maxLength": (1, 0, "partial")}
    assert body_rows_open(coverage) == [("/maxLength", "needs_invalid")]

    # A file too large for the description covers the rest under either key.
    both = upload_rows("image/png", [small, large])
    assert both[:3] == upload_rows("image/*", [small, large])[:3]
    assert (both[0], both[1]["covered"], both[2]) == (2, 2, {})


def test_an_octet_stream_string_needs_no_invalid_type():
    coverage = CoverageMap.from_dict(avatar_description("application/octet-stream"))
    client = coverage.flask.track_client(avatar_app().test_client())
    client.put("/users/1/avatar", data=PNG, content_type="application/octet-stream")
    assert body_rows_open(coverage) == [("/maxLength", "needs_invalid")]

"""Rows that every value reaching them covers: a "format" whose name no check judges
(Stripe's "unix-time", Twilio's "phone-number", OpenAPI's "password"), and a keyword that the
"type" beside it rules out (the "uniqueItems" Kubernetes puts on its string parameters);
and the formats of OpenAPI and JSON Schema that are judged in every version ("date",
"float"). Recorded through real clients against small apps shaped like the real APIs."""

import threading

import flask
import pytest
import requests
from werkzeug.serving import WSGIRequestHandler, make_server

from conftest import SHARED_DATA
from velmarra_orvane import CoverageMap

FORM = "application/x-www-form-urlencoded"
OK = {"200": {"description": "ok"}}


def rows(report, location, name):
    """The keyword rows of one parameter or request body media type: schema path -> state,
    with (valid, invalid) for a partial row; a full keyword has no row."""
    [parameter] = [p for p in report["parameters"]
                   if p["location"] == location and name in (p.get("name"), p.get("media_type"))]
    return {k["schema_path"]: (k["valid"], k["invalid"]) if k["state"] == "partial" else k["state"]
            for k in parameter.get("keywords", [])}


def uncovered(coverage, schema_path):
    return [(row["state"], row["satisfiability"]) for row in coverage.uncovered_keywords()
            if row["schema_path"] == schema_path]


def make_app():
    app = flask.Flask("shapes")

    customer = {"id": "cus_1", "object": "customer", "livemode": False}

    @app.get("/v1/customers")
    def list_customers():
        created = {"created": 1700000000} if flask.request.args.get("with_created") else {}
        return {"object": "list", "url": "/v1/customers", "has_more": False,
                "data": [dict(customer, **created)]}

    @app.post("/v1/coupons")
    def create_coupon():
        return {"id": "co_1", "object": "coupon", "redeem_by": int(flask.request.form["redeem_by"])}

    @app.post("/2010-04-01/Accounts/<sid>/Messages.json")
    def send_message(sid):
        return {"account_sid": sid, "to": flask.request.form["To"], "status": "queued"}, 201

    @app.get("/api/v1/namespaces")
    def namespaces():
        return {"kind": "NamespaceList", "apiVersion": "v1", "items": []}

    @app.get("/reports")
    def reports():
        return {"since": flask.request.args.get("since")}

    @app.post("/prices")
    def prices():
        return {"ok": True}

    return app


class _QuietHandler(WSGIRequestHandler):
    def log_request(self, *args, **kwargs):
        pass


@pytest.fixture(scope="module")
def served():
    server = make_server("127.0.0.1", 0, make_app(), threaded=True, request_handler=_QuietHandler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_port}"
    server.shutdown()
    server.server_close()


def flask_client(coverage):
    return coverage.flask.track_client(make_app().test_client())


def requests_session(coverage):
    return coverage.requests.track_session(requests.Session())


# ---------------------------------------------------------------------------------------
# Stripe: "unix-time" on integers, in responses and in form bodies.

STRIPE = SHARED_DATA / "openapi" / "oas30-stripe.json"


def reached(coverage):
    [response] = [r for r in coverage.operation_report("GET", "/v1/customers")["responses"]
                  if r["status"] == "200"]
    [body] = response["bodies"]
    return body["coverage"]["reached"]


def test_stripe_list_call_reaches_the_unix_time_of_each_customer():
    # The same list call twice over, once with customers carrying "created": that adds the
    # "type" and the "format" of the customer's "created" to what the response reached.
    counts = []
    for extra in ("", "&with_created=1"):
        coverage = CoverageMap.from_path(STRIPE)
        answer = flask_client(coverage).get(f"/v1/customers?created[gte]=1700000000&limit=1{extra}")
        assert answer.status_code == 200
        [created] = [p for p in coverage.operation_report("GET", "/v1/customers")["parameters"]
                     if p.get("name") == "created"]
        assert created["hits"] == 1
        counts.append(reached(coverage))
    assert counts[1] - counts[0] == 2


def test_stripe_form_body_covers_its_unix_time_field_with_one_value():
    coverage = CoverageMap.from_path(STRIPE)
    assert uncovered(coverage, "/properties/redeem_by/format") == [("miss", "Positive")]
    client = flask_client(coverage)
    assert client.post("/v1/coupons", data={"duration": "once", "percent_off": "10",
                                            "redeem_by": "1700000000"}).status_code == 200
    body = rows(coverage.operation_report("POST", "/v1/coupons"), "body", FORM)
    assert "/properties/redeem_by/format" not in body
    assert uncovered(coverage, "/properties/redeem_by/format") == []
    # A value of the wrong type fails "type", and only "type".
    client.post("/v1/coupons", data={"duration": "once", "redeem_by": "soon"})
    body = rows(coverage.operation_report("POST", "/v1/coupons"), "body", FORM)
    assert "/properties/redeem_by/format" not in body
    assert "/properties/redeem_by/type" not in body  # seen holding and failing: full


# ---------------------------------------------------------------------------------------
# Twilio: "phone-number" on form fields, sent as its client sends them, through requests.

TWILIO = {
    "openapi": "3.0.1",
    "info": {"title": "Twilio - Api", "version": "1.0.0"},
    "paths": {"/2010-04-01/Accounts/{AccountSid}/Messages.json": {
        "parameters": [{"name": "AccountSid", "in": "path", "required": True,
                        "schema": {"type": "string", "minLength": 34, "maxLength": 34,
                                   "pattern": "^AC[0-9a-fA-F]{32}$"}}],
        "post": {
            "requestBody": {"content": {FORM: {"schema": {
                "type": "object", "required": ["To"],
                "properties": {"To": {"type": "string", "format": "phone-number"},
                               "From": {"type": "string", "format": "phone-number"},
                               "Body": {"type": "string"},
                               "StatusCallback": {"type": "string", "format": "uri"},
                               "StatusCallbackMethod": {"type": "string", "format": "http-method",
                                                        "enum": ["GET", "POST"]}}}}}},
            "responses": {"201": {"description": "Created"}},
        }}},
}

SID = "AC" + "0123456789abcdef" * 2


@pytest.mark.parametrize("to", ["+15558675310", "not a number at all"])
def test_twilio_phone_number_is_covered_by_the_first_value_and_never_violated(served, to):
    coverage = CoverageMap.from_dict(TWILIO)
    session = requests_session(coverage)
    sent = session.post(f"{served}/2010-04-01/Accounts/{SID}/Messages.json",
                        data={"To": to, "Body": "Ahoy", "StatusCallbackMethod": "POST"})
    assert sent.status_code == 201
    body = rows(coverage.operation_report("POST", "/2010-04-01/Accounts/{AccountSid}/Messages.json"),
                "body", FORM)
    assert "/properties/To/format" not in body
    assert "/properties/StatusCallbackMethod/format" not in body
    # A field the call left out is still to be reached; a judged format needs both sides.
    assert body["/properties/From/format"] == "miss"
    assert body["/properties/StatusCallback/format"] == "miss"
    assert uncovered(coverage, "/properties/From/format") == [("miss", "Positive")]
    assert uncovered(coverage, "/properties/StatusCallback/format") == [("miss", "Normal")]


# ---------------------------------------------------------------------------------------
# Kubernetes: "uniqueItems": true on string, integer and boolean query parameters.

KUBERNETES = SHARED_DATA / "openapi" / "swagger2-kubernetes.json"


def test_kubernetes_query_parameters_are_covered_by_one_value(served):
    coverage = CoverageMap.from_path(KUBERNETES)
    session = requests_session(coverage)
    assert session.get(f"{served}/api/v1/namespaces",
                       params={"pretty": "true", "timeoutSeconds": "5", "watch": "false"}).status_code == 200
    report = coverage.operation_report("GET", "/api/v1/namespaces")
    for name in ("pretty", "timeoutSeconds", "watch"):
        assert "/uniqueItems" not in rows(report, "query", name), name
    # A text parameter has nothing else to see; the others still wait for a wrong type.
    assert rows(report, "query", "pretty") == {}
    assert rows(report, "query", "timeoutSeconds") == {"/type": (1, 0)}
    # What the call did not send is left, and one value of each would do.
    left = {(row["parameter"], row["schema_path"]): row["satisfiability"]
            for row in coverage.uncovered_keywords()
            if (row["method"], row["path"], row["schema_path"])
            == ("GET", "/api/v1/namespaces", "/uniqueItems")}
    assert left == {("fieldSelector", "/uniqueItems"): "Positive",
                    ("labelSelector", "/uniqueItems"): "Positive",
                    ("resourceVersion", "/uniqueItems"): "Positive"}


SWAGGER_QUERY = {
    "swagger": "2.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/api/v1/namespaces": {"get": {
        "parameters": [
            {"name": "labelSelector", "in": "query", "type": "string", "uniqueItems": True,
             "minItems": 1},
            {"name": "names", "in": "query", "type": "array", "items": {"type": "string"},
             "uniqueItems": True},
        ],
        "responses": OK,
    }}},
}


def test_a_list_parameter_keeps_needing_both_sides(served):
    coverage = CoverageMap.from_dict(SWAGGER_QUERY)
    requests_session(coverage).get(f"{served}/api/v1/namespaces?labelSelector=app%3Dweb&names=a")
    report = coverage.operation_report("GET", "/api/v1/namespaces")
    assert rows(report, "query", "labelSelector") == {}
    # An array may repeat its elements: "uniqueItems" stays to be seen failing.
    assert rows(report, "query", "names") == {"/uniqueItems": (1, 0)}


# ---------------------------------------------------------------------------------------
# OpenAPI 3.0's own "date", "float" and "password", judged as they are under 3.1.

def since_doc(version):
    return {"openapi": version, "info": {"title": "t", "version": "1"},
            "paths": {"/reports": {"get": {
                "parameters": [{"name": "since", "in": "query",
                                "schema": {"type": "string", "format": "date"}}],
                "responses": OK}}}}


@pytest.mark.parametrize("version", ["3.0.3", "3.1.0"])
@pytest.mark.parametrize("values, row", [
    (["2024-01-31"], (1, 0)),
    (["2024-13-45"], (0, 1)),
    (["2024-01-31", "2024-13-45"], None),
])
def test_date_parameter_is_judged(version, values, row):
    coverage = CoverageMap.from_dict(since_doc(version))
    client = flask_client(coverage)
    for value in values:
        assert client.get(f"/reports?since={value}").status_code == 200
    assert rows(coverage.operation_report("GET", "/reports"), "query", "since").get("/format") == row


def prices_doc(version):
    price = {"type": "object", "properties": {
        "amount": {"type": "number", "format": "float"},
        "secret": {"type": "string", "format": "password"}}}
    return {"openapi": version, "info": {"title": "t", "version": "1"},
            "paths": {"/prices": {"post": {
                "requestBody": {"content": {"application/json": {"schema": price}}},
                "responses": OK}}}}


@pytest.mark.parametrize("version", ["3.0.3", "3.1.0"])
def test_float_is_judged_and_password_covered_by_any_text(version):
    coverage = CoverageMap.from_dict(prices_doc(version))
    client = flask_client(coverage)
    client.post("/prices", json={"amount": 9.5, "secret": "hunter2"})
    body = rows(coverage.operation_report("POST", "/prices"), "body", "application/json")
    assert body["/properties/amount/format"] == (1, 0)
    assert "/properties/secret/format" not in body
    # A number no float holds fails it; the text "9.5" is for "type" to judge.
    client.post("/prices", json={"amount": "9.5"})
    body = rows(coverage.operation_report("POST", "/prices"), "body", "application/json")
    assert body["/properties/amount/format"] == (1, 0)
    client.post("/prices", data='{"amount": 1e400}', content_type="application/json")
    body = rows(coverage.operation_report("POST", "/prices"), "body", "application/json")
    assert "/properties/amount/format" not in body


def test_star_trek_form_dates_and_stardates_are_judged():
    coverage = CoverageMap.from_path(SHARED_DATA / "openapi" / "oas30-star-trek.json")
    client = flask_client(coverage)
    # No app serves these: the exchange is recorded whatever the answer.
    client.post("/api/v1/rest/soundtrack/search", data={"releaseDateFrom": "2024-01-31",
                                                        "releaseDateTo": "2024-13-45"})
    client.post("/api/v1/rest/movie/search", data={"stardateFrom": "41153.7"})
    soundtrack = rows(coverage.operation_report("POST", "/api/v1/rest/soundtrack/search"),
                      "body", FORM)
    assert soundtrack["/properties/releaseDateFrom/format"] == (1, 0)
    assert soundtrack["/properties/releaseDateTo/format"] == (0, 1)
    movie = rows(coverage.operation_report("POST", "/api/v1/rest/movie/search"), "body", FORM)
    assert movie["/properties/stardateFrom/format"] == (1, 0)
    assert movie["/properties/stardateTo/format"] == "miss"

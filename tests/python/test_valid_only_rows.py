"""Valid-only rows (satisfiability "Positive") are covered by one conforming value and never
count a violation: a form field or query value that coercion reads as a boolean or a number
fails the string branch of an "anyOf", which therefore needs both outcomes (Stripe's
off_session and trial_end, sent as its client sends them); and a keyword that the schema's
own "type" rules out holds for every value, also one of its own kind that only the "type"
fails. Every report grades each row alike: the HTML cells and panel, the JSON and Markdown
reports, the statistic and the uncovered keywords."""

import re

import pytest
from conftest import SHARED_DATA
from exchanges import record
from html_pages import valid_only_violations, viewer_lines

from velmarra_orvane import CoverageMap

URLENCODED = {"content-type": "application/x-www-form-urlencoded"}
JSON = {"content-type": "application/json"}
STRIPE = SHARED_DATA / "openapi" / "oas30-stripe.json"
OK = {"200": {"description": "ok"}}


def satisfiabilities(coverage):
    """Every counted keyword row of a map no exchange reached: key -> satisfiability."""
    return {(r["method"], r["path"], r["location"], r["parameter"], r["schema_path"]): r["satisfiability"]
            for r in coverage.uncovered_keywords()}


def partial_rows(coverage):
    """Every partial row of the operation reports: key -> (valid, invalid)."""
    rows = {}
    for operation in coverage.operation_reports():
        for p in operation["parameters"]:
            name = p.get("name", p.get("media_type"))
            for k in p.get("keywords", []):
                if k["state"] == "partial":
                    key = (operation["method"], operation["path"], p["location"], name, k["schema_path"])
                    rows[key] = (k["valid"], k["invalid"])
    return rows


def assert_reports_agree(coverage):
    """The operation reports, the JSON report, the uncovered keywords, the statistic and the
    Markdown table grade every counted row alike."""
    partial = partial_rows(coverage)
    listed = {(r["method"], r["path"], r["location"], r["parameter"], r["schema_path"]): r["state"]
              for r in coverage.uncovered_keywords()}
    for key, (valid, invalid) in partial.items():
        assert listed[key] == ("needs_valid" if valid == 0 else "needs_invalid"), key
    assert {k for k, state in listed.items() if state != "miss"} == set(partial)
    report = coverage.build_json_report()
    assert [{k: v for k, v in op.items()} for op in report["operations"]] == [
        op for op in coverage.operation_reports()]
    stat = coverage.statistic()["keywords"]
    summary = report["summary"]["keywords"]
    assert (stat["full"], stat["partial"], stat["total"]) == (summary["covered"], summary["partial"],
                                                                summary["total"])
    markdown = coverage.generate_markdown_report()
    for op in report["operations"]:
        keywords = op["coverage"]["keywords"]
        if op["hits"]:
            assert f"| `{op['method']}` | `{op['path']}` |" in markdown
            row = next(line for line in markdown.splitlines() if f"| `{op['path']}` |" in line
                       and f"`{op['method']}`" in line)
            assert f"| {keywords['covered']}/{keywords['total']} |" in row, row


# ---------------------------------------------------------------------------------------
# Stripe, as its client sends a boolean and a timestamp: "off_session=true",
# "trial_end=1700000000" (and "trial_end=now"), percent-encoded brackets.

PAYMENT = ("/v1/payment_intents", "amount=2000&currency=usd&off_session=true")
SUBSCRIPTION = "customer=cus_1&items%5B0%5D%5Bprice%5D=price_1&trial_end="
BODY = "application/x-www-form-urlencoded"


def stripe_rows(coverage, path, field):
    [operation] = [op for op in coverage.operation_reports() if op["method"] == "POST" and op["path"] == path]
    [body] = operation["parameters"] if len(operation["parameters"]) == 1 else [
        p for p in operation["parameters"] if p.get("media_type") == BODY]
    return {k["schema_path"]: (k["valid"], k["invalid"]) if k["state"] == "partial" else k["state"]
            for k in body.get("keywords", []) if k["schema_path"].startswith(f"/properties/{field}/")}


@pytest.fixture(scope="module")
def stripe_fresh():
    return CoverageMap.from_path(STRIPE)


@pytest.mark.parametrize("sent, field, rows", [
    # The boolean fails the string branch's "type" (and its "enum"): they need a text too.
    ([PAYMENT[1]], "off_session", {"/properties/off_session/anyOf": (1, 0),
                                   "/properties/off_session/anyOf/0/type": (1, 0),
                                   "/properties/off_session/anyOf/1/type": (0, 1),
                                   "/properties/off_session/anyOf/1/enum": (0, 1),
                                   "/properties/off_session/anyOf/1/maxLength": "miss"}),
    ([PAYMENT[1], "amount=5&currency=usd&off_session=one_off"], "off_session",
     {"/properties/off_session/anyOf": (2, 0), "/properties/off_session/anyOf/1/maxLength": (1, 0)}),
    # Digits are an integer, which fails the "now" branch's "type"; "now" fails the integer.
    ([SUBSCRIPTION + "1700000000"], "trial_end", {"/properties/trial_end/anyOf": (1, 0),
                                                  "/properties/trial_end/anyOf/0/type": (0, 1),
                                                  "/properties/trial_end/anyOf/0/enum": (0, 1),
                                                  "/properties/trial_end/anyOf/0/maxLength": "miss",
                                                  "/properties/trial_end/anyOf/1/type": (1, 0)}),
    ([SUBSCRIPTION + "1700000000", SUBSCRIPTION + "now"], "trial_end",
     {"/properties/trial_end/anyOf": (2, 0), "/properties/trial_end/anyOf/0/maxLength": (1, 0)}),
])
def test_stripe_booleans_and_timestamps_fail_the_string_branch_as_a_normal_row(stripe_fresh, sent, field, rows):
    coverage = CoverageMap.from_path(STRIPE)
    path = PAYMENT[0] if field == "off_session" else "/v1/subscriptions"
    for body in sent:
        record(coverage, "POST", "https://api.stripe.com" + path, body=body.encode(), headers=URLENCODED)
    assert stripe_rows(coverage, path, field) == rows
    string_type = f"/properties/{field}/anyOf/{1 if field == 'off_session' else 0}/type"
    assert satisfiabilities(coverage).get(("POST", path, "body", BODY, string_type), "covered") in (
        "Normal", "covered")
    assert satisfiabilities(stripe_fresh)[("POST", path, "body", BODY, string_type)] == "Normal"
    assert valid_only_violations(stripe_fresh, coverage) == []
    # No partial row of any report that could never fail holds a violation.
    fresh = satisfiabilities(stripe_fresh)
    assert [key for key, (valid, invalid) in partial_rows(coverage).items()
            if invalid and fresh[key] == "Positive"] == []
    assert_reports_agree(coverage)


def test_stripe_query_timestamps_on_the_upcoming_invoice(stripe_fresh):
    coverage = CoverageMap.from_path(STRIPE)
    record(coverage, "GET", "https://api.stripe.com/v1/invoices/upcoming?customer=cus_1"
                            "&subscription_trial_end=1700000000&subscription_cancel_at=1700000000")
    [operation] = [op for op in coverage.operation_reports()
                   if op["method"] == "GET" and op["path"] == "/v1/invoices/upcoming"]
    rows = {(p["name"], k["schema_path"]): (k["valid"], k["invalid"])
            for p in operation["parameters"] if p.get("name") in ("subscription_trial_end", "subscription_cancel_at")
            for k in p.get("keywords", []) if k["state"] == "partial"}
    assert rows[("subscription_trial_end", "/anyOf/0/type")] == (0, 1)
    fresh = satisfiabilities(stripe_fresh)
    for name, at in (("subscription_trial_end", "/anyOf/0/type"), ("subscription_cancel_at", "/anyOf/1/type")):
        assert fresh[("GET", "/v1/invoices/upcoming", "query", name, at)] == "Normal"
    assert valid_only_violations(stripe_fresh, coverage) == []
    assert_reports_agree(coverage)


# ---------------------------------------------------------------------------------------
# Keywords the schema's own "type" rules out.

def ruled_out_doc(version):
    return {"openapi": version, "info": {"title": "t", "version": "1"}, "paths": {
        "/v": {"get": {"parameters": [{"name": "v", "in": "query",
                                       "schema": {"type": "integer", "minLength": 2}}],
                       "responses": OK}},
        "/b": {"post": {"requestBody": {"content": {"application/json": {
            "schema": {"type": "string", "uniqueItems": True}}}}, "responses": OK}}}}


@pytest.mark.parametrize("version", ["3.0.3", "3.1.0"])
@pytest.mark.parametrize("method, url, body, keyword, line", [
    ("GET", "http://h/v?v=a", None, "/minLength", '"minLength": 2,'),
    ("POST", "http://h/b", b"[1, 1]", "/uniqueItems", '"uniqueItems": true'),
])
def test_a_keyword_the_type_rules_out_is_covered_by_the_value_only_the_type_fails(
        version, method, url, body, keyword, line):
    fresh = CoverageMap.from_dict(ruled_out_doc(version))
    coverage = CoverageMap.from_dict(ruled_out_doc(version))
    record(coverage, method, url, body=body, headers=JSON if body else {})
    path = url[len("http://h"):].split("?")[0]
    [parameter] = coverage.operation_report(method, path)["parameters"]
    # "type" shows the violation; the ruled-out keyword holds and is covered.
    assert parameter["keywords"] == [{"schema_path": "/type", "state": "partial", "valid": 0, "invalid": 1}]
    assert parameter["coverage"] == {"covered": 1, "partial": 1, "total": 2, "percent": 50.0}
    listed = [(r["schema_path"], r["state"]) for r in coverage.uncovered_keywords() if r["path"] == path]
    assert listed == [("/type", "needs_valid")]
    assert keyword not in {g.get("schema_path") for g in coverage.coverage_gaps() if g.get("path") == path}
    page = coverage.generate_html_report()
    cells = [(v, vt, i, it) for v, vt, i, it, code in viewer_lines(page) if code.strip() == line]
    assert cells == [("hit", "1", "na", "n/a")]
    [row] = re.findall(r'<div class="sv-row ([\w-]+)">(?:(?!</div>).)*%s</span></div>' % re.escape(line), page)
    assert row == "l-f"
    assert '<span class="op-item-meta bad">1 / 2</span>' in page
    stat = coverage.statistic()["keywords"]
    assert (stat["full"], stat["partial"]) == (1, 1)
    assert valid_only_violations(fresh, coverage) == []
    assert_reports_agree(coverage)


# ---------------------------------------------------------------------------------------
# An opaque binary string body ({type: string, format: binary}) is marked valid-only, so
# whatever comes under it is that one string: a JSON object sent under "application/json",
# or to a Swagger 2.0 operation that consumes octet-stream, would fail its "type" otherwise.

BINARY = {"type": "string", "format": "binary"}


def binary_doc(version, key):
    if version == "2.0":
        return {"swagger": "2.0", "info": {"title": "t", "version": "1"}, "consumes": [key],
                "paths": {"/b": {"post": {"parameters": [{"name": "b", "in": "body", "schema": BINARY}],
                                          "responses": OK}}}}
    return {"openapi": version, "info": {"title": "t", "version": "1"},
            "paths": {"/b": {"post": {"requestBody": {"content": {key: {"schema": BINARY}}},
                                      "responses": {"200": {"description": "ok",
                                                            "content": {key: {"schema": BINARY}}}}}}}}


@pytest.mark.parametrize("version, key, sent", [
    ("3.0.3", "application/json", "application/json"),
    ("3.1.0", "application/xml", "application/xml"),
    ("3.0.3", "image/png", "image/png"),
    ("2.0", "application/octet-stream", "application/json"),
])
def test_a_binary_string_body_is_one_string_whatever_it_holds(version, key, sent):
    coverage = CoverageMap.from_dict(binary_doc(version, key))
    body = b"<a>1</a>" if sent.endswith("xml") else b'{"a": [1, 2]}'
    headers = {"content-type": sent}
    record(coverage, "POST", "http://h/b", 200, body=body, headers=headers,
           response_body=body, response_headers=headers)
    assert valid_only_violations(CoverageMap.from_dict(binary_doc(version, key)), coverage) == []
    [parameter] = coverage.operation_report("POST", "/b")["parameters"]
    assert parameter["coverage"]["covered"] == parameter["coverage"]["total"] > 0
    assert not [r for r in coverage.uncovered_keywords() if r["location"] == "body"]
    assert_reports_agree(coverage)

"""A part of the description that loading has to leave out (here OpenAI's fine-tuning
request body, whose schema writes the Draft 4 "exclusiveMinimum": true in an OpenAPI 3.1
document) is an error of its operation from the load on: no report shows that operation
covered, and the reports that list errors say why."""

import json
import re

import pytest

from conftest import SHARED_DATA
from exchanges import record, replay_handover
from velmarra_orvane import CoverageMap

OPENAI = SHARED_DATA / "openapi" / "oas31-openai.yaml"
JOBS = "/v1/fine_tuning/jobs"
JSON = {"content-type": "application/json"}
BODY_LEFT_OUT = ("request body application/json left out: its schema does not compile: the limit must be "
                 "a number at /components/schemas/CreateFineTuningJobRequest/properties/hyperparameters/"
                 "properties/learning_rate_multiplier/oneOf/1/exclusiveMinimum")
RESPONSE_LEFT_OUT = ("response 200 application/json left out: its schema does not compile: the limit must be "
                     "a number at /components/schemas/FineTuningJob/properties/hyperparameters/properties/"
                     "learning_rate_multiplier/oneOf/1/exclusiveMinimum")


def create_job(coverage):
    record(coverage, "POST", f"https://api.openai.com{JOBS}", 200,
           body=b'{"model": "gpt-4o-mini", "training_file": "file-abc123"}', headers=JSON,
           response_body=b'{"id": "ftjob-abc123", "object": "fine_tuning.job"}', response_headers=JSON)


@pytest.fixture(scope="module")
def called():
    coverage = CoverageMap.from_path(OPENAI)
    create_job(coverage)
    return coverage


def test_the_error_is_there_right_after_the_load():
    report = CoverageMap.from_path(OPENAI).operation_report("POST", JOBS)
    assert report["errors"] == [BODY_LEFT_OUT, RESPONSE_LEFT_OUT]
    assert report["hits"] == 0 and report["coverage"]["parameters"]["total"] == 0


def test_the_rest_of_the_description_loads_as_before():
    reports = CoverageMap.from_path(OPENAI).build_json_report()["operations"]
    with_errors = sorted(f'{r["method"]} {r["path"]}' for r in reports if r["errors"])
    # Only the operations whose request or response bodies use one of those schemas.
    assert with_errors == ["GET /v1/fine_tuning/jobs", "GET /v1/fine_tuning/jobs/{fine_tuning_job_id}",
                           "POST /v1/fine_tuning/jobs", "POST /v1/fine_tuning/jobs/{fine_tuning_job_id}/cancel",
                           "POST /v1/fine_tuning/jobs/{fine_tuning_job_id}/pause",
                           "POST /v1/fine_tuning/jobs/{fine_tuning_job_id}/resume"]
    assert len(reports) == 288


def test_a_call_does_not_make_it_covered(called):
    report = called.operation_report("POST", JOBS)
    assert report["hits"] == 1
    assert report["errors"] == [BODY_LEFT_OUT, RESPONSE_LEFT_OUT]
    [job] = [r for r in called.build_json_report()["operations"] if (r["method"], r["path"]) == ("POST", JOBS)]
    assert job["errors"] == [BODY_LEFT_OUT, RESPONSE_LEFT_OUT]


def test_the_html_report_shows_it_uncovered_with_its_errors(called):
    page = called.generate_html_report()
    [panel] = [p for p in page.split('<div class="accordion" data-covered="')[1:]
               if f'<span class="method post">POST</span><span class="operation path" data-search="{JOBS}"' in p]
    assert panel.startswith('uncovered"')
    errors = re.search(r'<div class="op-errors">(.*?)</div>', panel).group(1)
    assert sorted(errors.split("<br>")) == [BODY_LEFT_OUT, RESPONSE_LEFT_OUT]


def test_the_markdown_comment_does_not_show_it_green(called):
    comment = called.generate_markdown_report()
    [row] = [line for line in comment.splitlines() if f"| `POST` | `{JOBS}` |" in line]
    assert row.startswith("| 🔴 |"), row


def test_the_text_table_keeps_it_among_what_is_left_to_cover(called):
    table = called.generate_text_report(width=120, colored=False, skip_covered=True, skip_empty=False)
    assert f"POST {JOBS} " in table


def test_load_errors_stay_out_of_the_hand_over():
    worker = CoverageMap.from_path(OPENAI, buffering=True)
    create_job(worker)
    worker.record_error("POST", "/fine_tuning/jobs", "the test saw a 500")
    errors = worker.drain_errors()
    # Only what a test recorded: the collector's own load makes the load errors again.
    assert [e["message"] for e in errors] == ["the test saw a 500"]
    collector = replay_handover(worker.drain_interactions(), errors, worker.get_schema(), worker.get_options())
    assert collector.operation_report("POST", JOBS)["errors"] == [
        BODY_LEFT_OUT, RESPONSE_LEFT_OUT, "the test saw a 500"]
    assert collector.operation_report("POST", JOBS)["hits"] == 1
    assert json.dumps(collector.build_json_report()["operations"]).count(BODY_LEFT_OUT) == 1


def test_a_left_out_path_parameter_is_not_replaced_by_a_string_stand_in():
    # The declaration's schema reference leads nowhere: before, the template's implied
    # string parameter took its place and showed the parameter covered at 100 %.
    description = {
        "openapi": "3.0.3", "info": {"title": "t", "version": "1"},
        "paths": {"/books/{book_id}": {"get": {
            "parameters": [{"name": "book_id", "in": "path", "required": True,
                            "schema": {"$ref": "#/components/schemas/BookId"}}],
            "responses": {"200": {"description": "ok"}}}}},
        "components": {"schemas": {}}}
    coverage = CoverageMap.from_dict(description)
    record(coverage, "GET", "http://localhost/books/7", 200)
    report = coverage.operation_report("GET", "/books/{book_id}")
    assert report["hits"] == 1
    assert "parameters" not in report
    assert report["coverage"]["parameters"] == {"covered": 0, "partial": 0, "total": 0, "percent": None}
    assert report["errors"] == ["path parameter book_id left out: its schema's reference "
                                '"#/components/schemas/BookId" does not resolve']
    assert coverage.statistic()["parameters"]["total"] == 0
    [row] = [line for line in coverage.generate_markdown_report().splitlines() if "`/books/{book_id}`" in line]
    assert row.startswith("| 🔴 |"), row

"""The OpenAPI number formats ("int32", "int64", "float", "double") judge numbers only: the
null a nullable field admits, or the text of a field typed string beside them, passes the
format, and "type" alone judges a value of the wrong kind. Real bodies of real descriptions."""

import json

import pytest

from conftest import SHARED_DATA
from exchanges import record
from velmarra_orvane import CoverageMap

JSON = {"Content-Type": "application/json"}

CASES = [
    # (description, method, URL, template, body, the rows of the field: path ending -> its
    # (valid, invalid) counts, or None for a row covered in full)
    ("swagger2-docker.yaml", "POST", "http://localhost/v1.41/containers/web/update",
     "/v1.41/containers/{id}/update", {"CpuShares": 512, "PidsLimit": None},
     {"/PidsLimit/type": (1, 0), "/PidsLimit/format": (0, 0)}),
    ("oas31-openai.yaml", "POST", "https://api.openai.com/v1/completions", "/v1/completions",
     {"model": "gpt-3.5-turbo-instruct", "prompt": "Say this is a test", "seed": None},
     {"/seed/type": (1, 0), "/seed/format": (0, 0)}),
    # Box's own example: a text of days, under the alternative {type: string, format: int32}.
    ("oas30-box.json", "POST", "https://api.box.com/2.0/retention_policies",
     "/2.0/retention_policies",
     {"policy_name": "Some Policy Name", "policy_type": "finite", "disposition_action":
      "permanently_delete", "retention_length": "365", "retention_type": "modifiable"},
     {"/retention_length/oneOf/0/type": (1, 0), "/retention_length/oneOf/0/format": None,
      "/retention_length/oneOf/1/type": (0, 1)}),
]


def body_rows(coverage, method, template):
    [body] = [p for p in coverage.operation_report(method, template)["parameters"]
              if p["location"] == "body"]
    return body["hits"], {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0))
                          for row in body["keywords"]}


def ending(rows, suffix):
    found = [counts for path, counts in rows.items() if path.endswith(suffix)]
    assert len(found) <= 1, suffix
    return found[0] if found else None


@pytest.mark.parametrize("description, method, url, template, body, expected", CASES,
                         ids=[case[0] for case in CASES])
def test_admitted_values_never_fail_a_number_format(description, method, url, template, body,
                                                    expected):
    coverage = CoverageMap.from_path(SHARED_DATA / "openapi" / description)
    record(coverage, method=method, url=url, body=json.dumps(body).encode(), headers=JSON)
    hits, rows = body_rows(coverage, method, template)
    assert hits == 1
    assert {suffix: ending(rows, suffix) for suffix in expected} == expected


def test_a_wrong_kind_fails_type_and_a_wrong_number_the_format():
    coverage = CoverageMap.from_path(SHARED_DATA / "openapi" / "swagger2-docker.yaml")
    url, template = "http://localhost/v1.41/containers/web/update", "/v1.41/containers/{id}/update"
    record(coverage, method="POST", url=url, body=b'{"PidsLimit": "many"}', headers=JSON)
    _, rows = body_rows(coverage, "POST", template)
    assert (ending(rows, "/PidsLimit/type"), ending(rows, "/PidsLimit/format")) == ((0, 1), (0, 0))
    record(coverage, method="POST", url=url, body=b'{"PidsLimit": 1.5}', headers=JSON)
    _, rows = body_rows(coverage, "POST", template)
    assert ending(rows, "/PidsLimit/format") == (0, 1)

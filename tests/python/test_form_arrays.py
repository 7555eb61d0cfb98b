"""Form bodies recorded through `CoverageMap.record`: a field repeated for an array
property fills one array whose items are traced, and a control byte in one multipart
part header hides none of the later parts."""

import pytest
from exchanges import record

from velmarra_orvane import CoverageMap

TAGS = {"type": "object",
        "properties": {"tags": {"type": "array", "items": {"type": "string", "maxLength": 1}}}}
FILES = {"type": "object",
         "properties": {"files": {"type": "array", "items": {"type": "string", "format": "binary"}}}}
REQUIRED = {"type": "object", "required": ["later"],
            "properties": {"first": {"type": "string"}, "later": {"type": "string"}}}

URLENCODED = "application/x-www-form-urlencoded"
MULTIPART = "multipart/form-data"


def openapi_doc():
    def post(media, schema):
        return {"post": {"requestBody": {"content": {media: {"schema": schema}}},
                         "responses": {"200": {"description": "ok"}}}}
    return {"openapi": "3.0.3", "info": {"title": "forms", "version": "1"},
            "paths": {"/tags": post(URLENCODED, TAGS), "/files": post(MULTIPART, FILES),
                      "/required": post(MULTIPART, REQUIRED)}}


def swagger_doc():
    # A Swagger 2.0 body parameter decodes a form body the same way.
    return {"swagger": "2.0", "info": {"title": "forms", "version": "1"},
            "paths": {"/tags": {"post": {"consumes": [URLENCODED],
                                         "parameters": [{"name": "form", "in": "body", "schema": TAGS}],
                                         "responses": {"200": {"description": "ok"}}}}}}


def part(name, content, disposition_tail=b""):
    return (b'--B\r\nContent-Disposition: form-data; name="' + name + b'"' + disposition_tail
            + b"\r\n\r\n" + content + b"\r\n")


def post(coverage, path, media, body):
    content_type = media + ("; boundary=B" if media == MULTIPART else "")
    record(coverage, "POST", "http://localhost" + path, body=body, headers={"content-type": content_type})


def rows(coverage, path):
    """The body's keyword rows: schema path -> (valid, invalid), or "miss"; a full
    keyword has no row."""
    [body] = coverage.operation_report("POST", path)["parameters"]
    return {k["schema_path"]: (k["valid"], k["invalid"]) if k["state"] == "partial" else k["state"]
            for k in body["keywords"]}


@pytest.mark.parametrize("doc", [openapi_doc, swagger_doc])
@pytest.mark.parametrize("body, items", [(b"tags=1&tags=2", 2), (b"tags=x", 1)])
def test_urlencoded_values_fill_the_array(doc, body, items):
    coverage = CoverageMap.from_dict(doc())
    post(coverage, "/tags", URLENCODED, body)
    seen = rows(coverage, "/tags")
    assert seen["/properties/tags/type"] == (1, 0)
    assert seen["/properties/tags/items/maxLength"] == (items, 0)


def test_two_file_parts_fill_the_array():
    coverage = CoverageMap.from_dict(openapi_doc())
    items = {"/properties/files/items/type", "/properties/files/items/format"}
    assert {path: rows(coverage, "/files")[path] for path in items} == dict.fromkeys(items, "miss")
    post(coverage, "/files", MULTIPART, part(b"files", b"a") + part(b"files", b"b") + b"--B--\r\n")
    seen = rows(coverage, "/files")
    assert seen["/properties/files/type"] == (1, 0)
    assert items.isdisjoint(seen)  # both items traced: the items' keywords are full


def test_a_nul_byte_in_a_part_header_hides_no_later_part():
    coverage = CoverageMap.from_dict(openapi_doc())
    body = part(b"first", b"x", b"; \x00") + part(b"later", b"y") + b"--B--\r\n"
    post(coverage, "/required", MULTIPART, body)
    assert rows(coverage, "/required")["/required"] == (1, 0)

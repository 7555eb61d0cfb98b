"""Form fields and query keys with brackets, as Stripe's and OpenAI's official clients send
them, recorded against those APIs' own descriptions (shared data): a bracketed name is a
part of the property or parameter its base names, nested by its brackets under that
schema, so conforming requests hold the root's "additionalProperties" and "required" and
reach the keywords of the nested values, and a wrong nested value fails its own keyword."""

import pytest
from conftest import SHARED_DATA
from exchanges import record

from velmarra_orvane import CoverageMap

URLENCODED = {"content-type": "application/x-www-form-urlencoded"}
MULTIPART = {"content-type": "multipart/form-data; boundary=B"}
STRIPE = SHARED_DATA / "openapi" / "oas30-stripe.json"
OPENAI = SHARED_DATA / "openapi" / "oas31-openai.yaml"


def counts(coverage, method, path, name):
    """(hits, {schema path: (valid, invalid)}) of one parameter or body; a keyword counted
    both ways has no row and shows as "full"."""
    [found] = [p for p in coverage.operation_report(method, path)["parameters"]
               if name in (p.get("name"), p.get("media_type"))]
    rows = {k["schema_path"]: (k.get("valid", 0), k.get("invalid", 0)) for k in found["keywords"]}
    return found["hits"], rows


def part(name, content, filename=None):
    disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
    return f"--B\r\nContent-Disposition: {disposition}\r\n\r\n".encode() + content + b"\r\n"


# Stripe's client percent-encodes the brackets and numbers array elements; other clients
# send them bare or as "[]".
STRIPE_BODIES = [
    # (operation, body, {schema path: (valid, invalid)})
    ("/v1/customers",
     "email=a%40b.c&metadata%5Border_id%5D=6735&expand%5B0%5D=default_source",
     {"/additionalProperties": (1, 0), "/properties/email/maxLength": (1, 0),
      "/properties/metadata/anyOf/0/additionalProperties/type": (1, 0),
      "/properties/metadata/anyOf/0/type": (1, 0), "/properties/expand/type": (1, 0),
      "/properties/expand/items/maxLength": (1, 0)}),
    ("/v1/customers", "email=a%40b.c&metadata[order_id]=6735&expand[]=default_source",
     {"/additionalProperties": (1, 0), "/properties/expand/items/maxLength": (1, 0),
      "/properties/metadata/anyOf/0/additionalProperties/type": (1, 0)}),
    # Clearing the metadata: the empty-string alternative.
    ("/v1/customers", "metadata=",
     {"/additionalProperties": (1, 0), "/properties/metadata/anyOf/1/enum": (1, 0)}),
    ("/v1/customers", "shipping[address][line1]=x&shipping[name]=n",
     {"/additionalProperties": (1, 0), "/properties/shipping/anyOf/0/required": (1, 0),
      "/properties/shipping/anyOf/0/properties/address/properties/line1/maxLength": (1, 0)}),
    ("/v1/subscriptions",
     "customer=cus_1&items[0][price]=p&items[0][quantity]=2&items[1][price]=q",
     {"/additionalProperties": (1, 0), "/required": (1, 0),
      "/properties/items/items/properties/price/maxLength": (2, 0),
      "/properties/items/items/properties/quantity/type": (1, 0)}),
    # A wrong nested value fails its own keyword, not the root's.
    ("/v1/subscriptions", "customer=cus_1&items%5B0%5D%5Bquantity%5D=abc",
     {"/additionalProperties": (1, 0), "/required": (1, 0),
      "/properties/items/items/properties/quantity/type": (0, 1)}),
    # A required array sent with numbered elements.
    ("/v1/webhook_endpoints",
     "url=https%3A%2F%2Fexample.com%2Fhook&enabled_events%5B0%5D=charge.succeeded",
     {"/additionalProperties": (1, 0), "/required": (1, 0),
      "/properties/enabled_events/type": (1, 0), "/properties/enabled_events/items/enum": (1, 0)}),
    # Repeated plain fields of an array property that the encoding calls deepObject: its
    # items, as a requests client sends data={"expand": [...]}.
    ("/v1/customers", "email=a%40b.c&metadata%5Bplan%5D=gold&expand=default_source&expand=tax",
     {"/additionalProperties": (1, 0), "/properties/expand/type": (1, 0),
      "/properties/expand/items/maxLength": (2, 0)}),
    # Brackets a property's schema cannot hold: the field stays a member as written, which
    # the root refuses, and the string's "type" (that every text passes) is not reached.
    ("/v1/customers", "email=a%40b.c&description[x]=1&expand[0][x]=a",
     {"/additionalProperties": (0, 1), "/properties/description/type": (0, 0),
      "/properties/expand/type": (0, 0), "/properties/email/maxLength": (1, 0)}),
]


@pytest.mark.parametrize("path, body, expected", STRIPE_BODIES)
def test_stripe_form_bodies_nest_their_bracketed_fields(path, body, expected):
    coverage = CoverageMap.from_path(STRIPE)
    record(coverage, "POST", "https://api.stripe.com" + path, body=body.encode(), headers=URLENCODED)
    hits, rows = counts(coverage, "POST", path, "application/x-www-form-urlencoded")
    assert hits == 1
    assert {p: rows.get(p, "full") for p in expected} == expected


def test_stripe_file_upload_nests_its_multipart_fields():
    coverage = CoverageMap.from_path(STRIPE)
    body = (part("purpose", b"dispute_evidence") + part("file", b"%PDF-1.4", "e.pdf")
            + part("file_link_data[create]", b"true") + part("expand[]", b"links") + b"--B--\r\n")
    record(coverage, "POST", "https://files.stripe.com/v1/files", body=body, headers=MULTIPART)
    hits, rows = counts(coverage, "POST", "/v1/files", "multipart/form-data")
    assert hits == 1
    expected = {"/additionalProperties": (1, 0), "/required": (1, 0),
                "/properties/file_link_data/required": (1, 0),
                "/properties/file_link_data/properties/create/type": (1, 0),
                "/properties/expand/items/maxLength": (1, 0)}
    assert {p: rows.get(p, "full") for p in expected} == expected


STRIPE_QUERIES = [
    # (query, parameter, {schema path: (valid, invalid)})
    ("expand%5B0%5D=data.customer&expand%5B1%5D=data.invoice", "expand",
     {"/items/maxLength": (2, 0)}),
    ("expand[]=data.customer", "expand", {"/items/maxLength": (1, 0)}),
    ("created[gte]=1", "created", {"/anyOf/0/properties/gte/type": (1, 0),
                                    "/anyOf/0/type": (1, 0), "/anyOf/1/type": (0, 1)}),
    # The integer alternative, sent as a plain key.
    ("created=1700000000", "created", {"/anyOf/1/type": (1, 0), "/anyOf/0/type": (0, 1)}),
]


@pytest.mark.parametrize("query, name", [("email[x]=a", "email"), ("expand[0][x]=a", "expand")])
def test_stripe_query_keys_whose_brackets_the_parameter_cannot_hold_are_not_its(query, name):
    coverage = CoverageMap.from_path(STRIPE)
    record(coverage, "GET", f"https://api.stripe.com/v1/customers?limit=3&{query}")
    hits, rows = counts(coverage, "GET", "/v1/customers", name)
    assert hits == 0 and not any(invalid for _, invalid in rows.values())


@pytest.mark.parametrize("path", ["/v1/charges", "/v1/customers"])
@pytest.mark.parametrize("query, name, expected", STRIPE_QUERIES)
def test_stripe_list_queries_read_bracketed_keys(path, query, name, expected):
    coverage = CoverageMap.from_path(STRIPE)
    record(coverage, "GET", f"https://api.stripe.com{path}?limit=3&{query}")
    hits, rows = counts(coverage, "GET", path, name)
    assert hits == 1
    assert {p: rows.get(p, "full") for p in expected} == expected


TRANSCRIPTION = "/components/schemas/CreateTranscriptionRequest"
IMAGE_EDIT = "/components/schemas/CreateImageEditRequest"
FILE_UPLOAD = "/components/schemas/CreateFileRequest"
EXPIRY = "/components/schemas/FileExpirationAfter"

# OpenAI's client declares no deepObject encoding and sends arrays as "name[]", repeated,
# and objects as "name[member]".
OPENAI_UPLOADS = [
    ("/v1/audio/transcriptions",
     part("file", b"RIFF", "a.wav") + part("model", b"whisper-1")
     + part("timestamp_granularities[]", b"word") + part("timestamp_granularities[]", b"segment"),
     {f"{TRANSCRIPTION}/additionalProperties": (1, 0), f"{TRANSCRIPTION}/required": (1, 0),
      f"{TRANSCRIPTION}/properties/timestamp_granularities/type": (1, 0),
      f"{TRANSCRIPTION}/properties/timestamp_granularities/items/enum": (2, 0)}),
    ("/v1/images/edits",
     part("image[]", b"\x89PNG", "a.png") + part("image[]", b"\x89PNG", "b.png")
     + part("prompt", b"an otter"),
     {f"{IMAGE_EDIT}/required": (1, 0), f"{IMAGE_EDIT}/properties/image/anyOf/1/type": (1, 0),
      f"{IMAGE_EDIT}/properties/image/anyOf/1/maxItems": (1, 0)}),
    ("/v1/files",
     part("file", b"{}", "a.jsonl") + part("purpose", b"batch")
     + part("expires_after[anchor]", b"created_at") + part("expires_after[seconds]", b"3600"),
     {f"{FILE_UPLOAD}/additionalProperties": (1, 0), f"{FILE_UPLOAD}/required": (1, 0),
      f"{EXPIRY}/required": (1, 0), f"{EXPIRY}/properties/anchor/enum": (1, 0),
      f"{EXPIRY}/properties/seconds/minimum": (1, 0)}),
]


@pytest.mark.parametrize("path, parts, expected", OPENAI_UPLOADS)
def test_openai_uploads_nest_their_bracketed_parts(path, parts, expected):
    coverage = CoverageMap.from_path(OPENAI)
    record(coverage, "POST", "https://api.openai.com" + path, body=parts + b"--B--\r\n",
           headers=MULTIPART)
    hits, rows = counts(coverage, "POST", path, "multipart/form-data")
    assert hits == 1
    assert {p: rows.get(p, "full") for p in expected} == expected


def test_openai_include_brackets_fill_a_form_style_array():
    coverage = CoverageMap.from_path(OPENAI)
    record(coverage, "GET", "https://api.openai.com/v1/responses/resp_1"
                            "?include%5B%5D=file_search_call.results&include[]=message.output_text.logprobs")
    hits, rows = counts(coverage, "GET", "/v1/responses/{response_id}", "include")
    assert hits == 1
    assert rows["/components/schemas/IncludeEnum/enum"] == (2, 0)


def test_a_name_that_is_a_property_itself_stays_a_member():
    schema = {"type": "object", "additionalProperties": False,
              "properties": {"ids[]": {"type": "array", "items": {"type": "integer"}},
                             "tags": {"type": "array", "items": {"type": "string"}}}}
    description = {"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {"/t": {"post": {
        "requestBody": {"content": {"application/x-www-form-urlencoded": {"schema": schema}}},
        "responses": {"200": {"description": "ok"}}}}}}
    coverage = CoverageMap.from_dict(description)
    # "ids[]" is a property of its own; "other[x]" names no property and stays unknown.
    for body in (b"ids[]=1&ids[]=2&tags[]=a", b"other[x]=1"):
        record(coverage, "POST", "http://h/t", body=body, headers=URLENCODED)
    _, rows = counts(coverage, "POST", "/t", "application/x-www-form-urlencoded")
    assert rows["/properties/ids[]/items/type"] == (2, 0)
    assert rows["/properties/tags/type"] == (1, 0)
    assert rows.get("/additionalProperties", "full") == "full"


def test_a_query_key_declared_whole_belongs_to_its_own_parameter():
    def query(name, schema):
        return {"name": name, "in": "query", "schema": schema}
    description = {"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {"/t": {"get": {
        "parameters": [query("ids", {"type": "array", "items": {"type": "integer"}}),
                       query("ids[]", {"type": "integer"}),
                       query("tags", {"type": "array", "items": {"type": "string"}})],
        "responses": {"200": {"description": "ok"}}}}}}
    coverage = CoverageMap.from_dict(description)
    record(coverage, "GET", "http://h/t?ids%5B%5D=1&tags[]=a&tags[]=b")
    hits = {p["name"]: p["hits"] for p in coverage.operation_report("GET", "/t")["parameters"]}
    assert hits == {"ids": 0, "ids[]": 1, "tags": 1}


def test_stripe_metadata_sent_as_an_object_fails_no_valid_only_row():
    """Stripe's metadata admits an object or the empty string: the object that
    "metadata[order_id]=..." builds fails the string branch, so that branch's "type" and the
    "anyOf" (which "metadata=x" fails) need both outcomes, and no valid-only row is failed."""
    coverage = CoverageMap.from_path(STRIPE)
    url = "https://api.stripe.com/v1/customers"
    string_type = "/properties/metadata/anyOf/1/type"

    def failing_valid_only_rows():
        _, rows = counts(coverage, "POST", "/v1/customers", "application/x-www-form-urlencoded")
        return [row["schema_path"] for row in coverage.uncovered_keywords()
                if row["path"] == "/v1/customers" and row["method"] == "POST"
                and row["satisfiability"] == "Positive" and rows.get(row["schema_path"], (0, 0))[1]]

    def satisfiability(schema_path):
        [row] = [row for row in coverage.uncovered_keywords()
                 if row["path"] == "/v1/customers" and row["method"] == "POST"
                 and row["schema_path"] == schema_path]
        return row["satisfiability"]

    record(coverage, "POST", url, body=b"metadata%5Border_id%5D=6735", headers=URLENCODED)
    _, rows = counts(coverage, "POST", "/v1/customers", "application/x-www-form-urlencoded")
    assert rows[string_type] == (0, 1)
    assert satisfiability(string_type) == "Normal"
    assert satisfiability("/properties/metadata/anyOf") == "Normal"
    assert failing_valid_only_rows() == []

    record(coverage, "POST", url, body=b"metadata=", headers=URLENCODED)
    _, rows = counts(coverage, "POST", "/v1/customers", "application/x-www-form-urlencoded")
    assert string_type not in rows
    assert rows["/properties/metadata/anyOf"] == (2, 0)
    assert failing_valid_only_rows() == []

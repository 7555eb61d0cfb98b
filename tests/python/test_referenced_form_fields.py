"""Form fields whose property is a "$ref", as Twilio's and OpenAI's descriptions write every
enum: each is coerced by the schema the reference leads to, so a string enum keeps "on",
"1", "true", "null" and digits strings, exactly as the same property written inline.
Parameters through a reference, and array items that are one, are read the same way."""

import re
import threading

import flask
import httpx
import pytest
from twilio.rest import Client
from werkzeug.serving import WSGIRequestHandler, make_server

from conftest import SHARED_DATA
from exchanges import record
from velmarra_orvane import CoverageMap

ACCOUNT = "AC" + "0" * 32
NUMBER = "PN" + "1" * 32
STATUS = "/components/schemas/incoming_phone_number_enum_emergency_status"
RECEIVE_MODE = "/components/schemas/incoming_phone_number_enum_voice_receive_mode"

# The shape of Twilio's 2010 API description for updating an incoming phone number: an
# inline object whose enums are references to string enums among the components.
TWILIO_LIKE = {
    "openapi": "3.0.1",
    "info": {"title": "Twilio - Api", "version": "1.0.0"},
    "servers": [{"url": "https://api.twilio.com"}],
    "paths": {"/2010-04-01/Accounts/{AccountSid}/IncomingPhoneNumbers/{Sid}.json": {
        "parameters": [
            {"name": "AccountSid", "in": "path", "required": True,
             "schema": {"type": "string", "minLength": 34, "maxLength": 34,
                        "pattern": "^AC[0-9a-fA-F]{32}$"}},
            {"name": "Sid", "in": "path", "required": True,
             "schema": {"type": "string", "minLength": 34, "maxLength": 34,
                        "pattern": "^PN[0-9a-fA-F]{32}$"}}],
        "post": {
            "operationId": "UpdateIncomingPhoneNumber",
            "requestBody": {"content": {"application/x-www-form-urlencoded": {"schema": {
                "type": "object",
                "title": "UpdateIncomingPhoneNumberRequest",
                "properties": {
                    "FriendlyName": {"type": "string"},
                    "EmergencyStatus": {"$ref": "#" + STATUS},
                    "VoiceReceiveMode": {"$ref": "#" + RECEIVE_MODE},
                }}}}},
            "responses": {"200": {"description": "OK", "content": {"application/json": {
                "schema": {"type": "object"}}}}}}}},
    "components": {"schemas": {
        "incoming_phone_number_enum_emergency_status": {
            "type": "string", "enum": ["Active", "Inactive"]},
        "incoming_phone_number_enum_voice_receive_mode": {
            "type": "string", "enum": ["voice", "fax"]}}},
}


class _QuietHandler(WSGIRequestHandler):
    def log_request(self, *args, **kwargs):
        pass


@pytest.fixture(scope="module")
def twilio_server():
    """A loopback stand-in for api.twilio.com that answers every update with its fields."""
    app = flask.Flask("twilio_like")

    @app.post("/2010-04-01/Accounts/<account>/IncomingPhoneNumbers/<sid>.json")
    def update(account, sid):
        fields = {re.sub(r"(?<=[a-z])(?=[A-Z])", "_", name).lower(): value
                  for name, value in flask.request.form.items()}
        return flask.jsonify({"account_sid": account, "sid": sid, **fields})

    server = make_server("127.0.0.1", 0, app, threaded=True, request_handler=_QuietHandler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_port}"
    server.shutdown()
    server.server_close()


def parameter_rows(coverage, fresh, method, path):
    """Keyword rows of each parameter or body of an operation, by name or media type and
    schema path: (valid, invalid) for a row still open, "covered" for one the report leaves
    out because it is fully covered (`fresh`, a map of the same description that recorded
    nothing, lists every row)."""
    def listed(c):
        return {p.get("name") or p.get("media_type"):
                {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0))
                 for row in p.get("keywords", [])}
                for p in c.operation_report(method, path)["parameters"]}
    before, now = listed(fresh), listed(coverage)
    return {name: {row: now[name].get(row, "covered") for row in rows}
            for name, rows in before.items()}


def test_twilio_client_sends_string_enum_values_that_look_like_booleans(twilio_server):
    coverage = CoverageMap.from_dict(TWILIO_LIKE)
    client = Client(ACCOUNT, "token")
    client.api.base_url = twilio_server
    coverage.requests.track_session(client.http_client.session)
    number = client.api.v2010.accounts(ACCOUNT).incoming_phone_numbers(NUMBER)

    for status, mode in [("on", "1"), ("1", "true")]:
        answer = number.update(emergency_status=status, voice_receive_mode=mode,
                               friendly_name="0042")
        assert (answer.emergency_status, answer.voice_receive_mode) == (status, mode)

    path = "/2010-04-01/Accounts/{AccountSid}/IncomingPhoneNumbers/{Sid}.json"
    rows = parameter_rows(coverage, CoverageMap.from_dict(TWILIO_LIKE), "POST", path)
    # Every value is a string, as the inline property judges it, so each "type" (which a
    # form field can only hold) is covered by its first value; the words fail the enums.
    assert rows["application/x-www-form-urlencoded"] == {
        "/type": "covered",
        "/properties": (0, 2),
        "/properties/EmergencyStatus/$ref": (0, 2),
        f"{STATUS}/type": "covered",
        f"{STATUS}/enum": (0, 2),
        "/properties/VoiceReceiveMode/$ref": (0, 2),
        f"{RECEIVE_MODE}/type": "covered",
        f"{RECEIVE_MODE}/enum": (0, 2),
        "/properties/FriendlyName/type": "covered",
    }


def test_the_same_property_inline_is_judged_alike():
    operation = TWILIO_LIKE["paths"]["/2010-04-01/Accounts/{AccountSid}/IncomingPhoneNumbers/{Sid}.json"]
    body = operation["post"]["requestBody"]
    status = TWILIO_LIKE["components"]["schemas"]["incoming_phone_number_enum_emergency_status"]
    schema = body["content"]["application/x-www-form-urlencoded"]["schema"]
    inline_body = {"content": {"application/x-www-form-urlencoded": {"schema": {
        **schema, "properties": {**schema["properties"], "EmergencyStatus": status}}}}}
    judged = []
    for request_body in (inline_body, body):
        description = {**TWILIO_LIKE, "paths": {"/numbers": {"post": {
            "requestBody": request_body, "responses": {"200": {"description": "OK"}}}}}}
        coverage = CoverageMap.from_dict(description)
        for value in ["on", "1", "true", "null", "0"]:
            record(coverage, method="POST", url="https://api.twilio.com/numbers",
                   body=f"EmergencyStatus={value}".encode(),
                   headers={"Content-Type": "application/x-www-form-urlencoded"})
        rows = parameter_rows(coverage, CoverageMap.from_dict(description), "POST", "/numbers")
        # The status's own keywords, wherever its schema lies.
        judged.append({row.rsplit("/", 1)[1]: state
                       for row, state in rows["application/x-www-form-urlencoded"].items()
                       if row.startswith(("/properties/EmergencyStatus/", STATUS + "/"))
                       and not row.endswith("/$ref")})
    assert judged[0] == judged[1] == {"type": "covered", "enum": (0, 5)}


OPENAI = SHARED_DATA / "openapi" / "oas31-openai.yaml"


def test_openai_video_upload_sends_a_string_enum_of_digits():
    """OpenAI's POST /videos: "seconds" is a reference to a string enum of digits, and
    "size" to a string enum; sent as httpx builds a multipart upload."""
    coverage = CoverageMap.from_path(OPENAI)

    def answer(request):
        return httpx.Response(200, json={"id": "video_1", "object": "video"})

    client = coverage.httpx.track_client(httpx.Client(transport=httpx.MockTransport(answer)))
    for seconds in ["8", "12"]:
        client.post("https://api.openai.com/v1/videos",
                    files={"input_reference": ("ref.png", b"\x89PNG", "image/png")},
                    data={"model": "sora-2", "prompt": "a cat", "seconds": seconds,
                          "size": "1280x720"})
    rows = parameter_rows(coverage, CoverageMap.from_path(OPENAI), "POST", "/v1/videos")
    body = rows["multipart/form-data"]
    assert body["/components/schemas/VideoSeconds/type"] == "covered"
    assert body["/components/schemas/VideoSeconds/enum"] == (2, 0)
    assert body["/components/schemas/CreateVideoMultipartBody/properties/seconds/$ref"] == (2, 0)


TRANSCRIPTION_INCLUDE = "/components/schemas/CreateTranscriptionRequest/properties/include"
INCLUDE_ITEMS = "/components/schemas/TranscriptionInclude"


def test_openai_transcription_include_items_are_judged_as_the_same_items_inline(tmp_path):
    """OpenAI's POST /audio/transcriptions: "include" is an array whose items are a reference
    to a string enum, sent as the official client sends it, an "include[]" part per value.
    No part can bring an element that is not a string, so no row under it needs a failing
    value that the same items written inline do not need."""
    inline = tmp_path / "openai-inline.yaml"
    inline.write_text(OPENAI.read_text().replace(
        f'$ref: "#{INCLUDE_ITEMS}"', "type: string\n            enum: [logprobs]"))
    judged = []
    for description in (OPENAI, inline):
        coverage = CoverageMap.from_path(description)
        client = coverage.httpx.track_client(httpx.Client(transport=httpx.MockTransport(
            lambda request: httpx.Response(200, json={"text": "hello"}))))
        client.post("https://api.openai.com/v1/audio/transcriptions",
                    files={"file": ("a.wav", b"RIFF", "audio/wav")},
                    data={"model": "gpt-4o-transcribe", "include[]": ["logprobs"]})
        # The items' own rows, wherever their schema lies.
        judged.append({row["schema_path"].replace(INCLUDE_ITEMS, TRANSCRIPTION_INCLUDE + "/items"):
                       (row["state"], row["satisfiability"])
                       for row in coverage.uncovered_keywords()
                       if row["path"] == "/v1/audio/transcriptions"
                       and row["schema_path"].startswith((TRANSCRIPTION_INCLUDE + "/", INCLUDE_ITEMS + "/"))
                       and not row["schema_path"].endswith("/$ref")})
    assert judged[0] == judged[1] == {
        f"{TRANSCRIPTION_INCLUDE}/type": ("needs_invalid", "Normal"),
        f"{TRANSCRIPTION_INCLUDE}/items/enum": ("needs_invalid", "Normal"),
    }


PARAMETERS = {
    "openapi": "3.0.3",
    "info": {"title": "t", "version": "1"},
    "paths": {"/calls": {"get": {
        "parameters": [
            {"name": "Status", "in": "query", "schema": {"$ref": "#/components/schemas/status"}},
            {"name": "Repeated", "in": "query",
             "schema": {"type": "array", "items": {"$ref": "#/components/schemas/status"}}},
            {"name": "Listed", "in": "query", "explode": False,
             "schema": {"type": "array", "items": {"$ref": "#/components/schemas/status"}}},
            {"name": "X-Status", "in": "header", "schema": {"$ref": "#/components/schemas/status"}},
            {"name": "X-Listed", "in": "header",
             "schema": {"type": "array", "items": {"$ref": "#/components/schemas/status"}}}],
        "responses": {"200": {"description": "ok"}}}}},
    "components": {"schemas": {"status": {"type": "string", "enum": ["on", "1", "queued"]}}},
}


def test_parameters_and_their_items_through_a_reference():
    coverage = CoverageMap.from_dict(PARAMETERS)
    record(coverage, url="http://localhost/calls?Status=on&Repeated=on&Repeated=1&Listed=1,queued",
           headers={"X-Status": "1", "X-Listed": "queued,on"})
    rows = parameter_rows(coverage, CoverageMap.from_dict(PARAMETERS), "GET", "/calls")
    enum, type_ = "/components/schemas/status/enum", "/components/schemas/status/type"
    # Every value a string: "type" covered (no text fails it), each value in the enum.
    assert {name: (found[type_], found[enum]) for name, found in rows.items()} == {
        "Status": ("covered", (1, 0)),
        "X-Status": ("covered", (1, 0)),
        "Repeated": ("covered", (2, 0)),
        "Listed": ("covered", (2, 0)),
        "X-Listed": ("covered", (2, 0)),
    }

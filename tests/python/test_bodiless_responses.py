"""Answers that HTTP gives no body: a HEAD answered as Kestrel and Spring answer it, with
the GET's Content-Type and Content-Length and nothing after them, and a 204 whose key
springdoc documents with the method's return type, through a tracked requests session
against a loopback server. The answer counts on its documented response; nothing of the
content is traced for it, nor counted in the totals, while an empty 200 text answer
(ASP.NET's Ok("")) is still the empty string."""

import http.server
import threading

import pytest
import requests

from velmarra_orvane import CoverageMap

TEXT = {"description": "OK", "content": {"*/*": {"schema": {"type": "string", "minLength": 1}}}}

# A HEAD listed beside its GET, with the GET's content, as generated descriptions list it.
DESCRIPTION = {
    "openapi": "3.0.1",
    "info": {"title": "Greetings", "version": "v1"},
    "paths": {
        "/greeting": {"get": {"responses": {"200": TEXT}}, "head": {"responses": {"200": TEXT}}},
        "/blank": {"get": {"responses": {"200": TEXT}}},
        # springdoc writes the return type of a method annotated
        # @ApiResponse(responseCode = "204") as the content of the 204.
        "/pets/{id}": {"delete": {
            "parameters": [{"name": "id", "in": "path", "required": True,
                            "schema": {"type": "integer", "format": "int64"}}],
            "responses": {"204": {"description": "No Content", "content": {"*/*": {"schema": {
                "$ref": "#/components/schemas/Pet"}}}}}}},
    },
    "components": {"schemas": {"Pet": {"type": "object", "required": ["name"], "properties": {
        "id": {"type": "integer", "format": "int64"}, "name": {"type": "string", "minLength": 1}}}}},
}

BODIES = {"/greeting": b"hello", "/blank": b""}


class _Kestrel(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _headers(self):
        body = BODIES[self.path]
        self.send_response(200)
        self.send_header("Content-Type", "text/plain;charset=UTF-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return body

    def do_GET(self):  # noqa: N802 - the name http.server calls
        self.wfile.write(self._headers())

    def do_HEAD(self):  # noqa: N802
        self._headers()  # the GET's headers, and no body

    def do_DELETE(self):  # noqa: N802
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def base_url():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Kestrel)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                              daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()
    thread.join()


def response_row(coverage, method, path):
    [operation] = [o for o in coverage.build_json_report()["operations"]
                   if (o["method"], o["path"]) == (method, path)]
    [response] = operation["responses"]
    return response


@pytest.mark.parametrize(("method", "path", "body_hits", "reached", "violated"), [
    ("HEAD", "/greeting", 0, 0, 0),
    ("GET", "/greeting", 1, 2, 0),
    ("GET", "/blank", 1, 2, 1),
], ids=["head-with-the-get-headers", "get-of-the-same", "empty-200-text"])
def test_a_head_answer_counts_without_a_body(base_url, method, path, body_hits, reached, violated):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    session = coverage.requests.track_session(requests.Session())
    answer = session.request(method, base_url + path)
    assert answer.status_code == 200
    assert answer.headers["Content-Type"] == "text/plain;charset=UTF-8"
    assert answer.headers["Content-Length"] == str(len(BODIES[path]))

    response = response_row(coverage, method, path)
    assert response["status"] == "200" and response["hits"] == 1
    [body] = response["bodies"]
    assert body["media_type"] == "*/*" and body["hits"] == body_hits
    assert {k: body["coverage"][k] for k in ("reached", "violated")} == {
        "reached": reached, "violated": violated}
    assert coverage.statistic()["response_keywords"]["violated"] == violated
    assert [row["schema_path"] for row in body.get("keywords", [])
            if row["state"] == "violating"] == ["/minLength"] * violated


def test_content_a_204_never_carries_leaves_the_totals(base_url):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    session = coverage.requests.track_session(requests.Session())
    assert session.delete(base_url + "/pets/7").status_code == 204

    [operation] = [o for o in coverage.build_json_report()["operations"] if o["method"] == "DELETE"]
    [response] = operation["responses"]
    assert (response["status"], response["hits"]) == ("204", 1)
    [body] = response["bodies"]
    assert (body["media_type"], body["hits"], body["coverage"]["total"]) == ("*/*", 0, 0)
    # Only the GETs' content counts; the HEAD's, like the 204's, is out of the totals.
    assert coverage.statistic()["response_keywords"]["total"] == 2 * 2
    only_delete = CoverageMap.from_dict({**DESCRIPTION, "paths": {"/pets/{id}": DESCRIPTION["paths"]["/pets/{id}"]}})
    only_delete.requests.track_session(requests.Session()).delete(base_url + "/pets/7")
    assert only_delete.statistic()["response_keywords"]["total"] == 0
    assert only_delete.check_thresholds(response_keywords=100, responses=100, operations=100) == []

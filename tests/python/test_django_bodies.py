"""Request bodies of Django's test clients after the view has read the request stream:
plain views reading `body`, `read()`, a urlencoded or multipart form, an async view
reading through AsyncClient, and REST framework views parsing `request.data` through
APIClient. The recorded body is always the bytes the client sent. Last, a REST framework
serializer's read-only and write-only fields: traced in the responses that carry them,
left out of the requests that must not."""

import json
import pathlib
import re
import unittest

import pytest
from django_project import serve_urls

from velmarra_orvane import CoverageMap

from django import http  # noqa: E402 - needs the settings django_project makes
from django.core.files.uploadedfile import SimpleUploadedFile  # noqa: E402
from django.test import AsyncClient, Client, RequestFactory  # noqa: E402
from django.urls import path  # noqa: E402
from rest_framework import serializers  # noqa: E402
from rest_framework.response import Response  # noqa: E402
from rest_framework.test import APIClient, APIRequestFactory  # noqa: E402
from rest_framework.views import APIView  # noqa: E402

urls = serve_urls(__name__)


def _echo(request, parsed):
    return http.JsonResponse({"parsed": parsed, "type": request.content_type})


def read_body(request):
    return _echo(request, json.loads(request.body))


def read_stream(request):
    return _echo(request, json.loads(request.read()))


def read_form(request):
    files = {name: upload.read().decode() for name, upload in request.FILES.items()}
    return _echo(request, {**request.POST.dict(), **files})


async def read_stream_async(request):
    return _echo(request, json.loads(request.read()))


class Items(APIView):
    def post(self, request):
        return Response(self._parsed(request), status=201)

    def patch(self, request):
        return Response(self._parsed(request))

    @staticmethod
    def _parsed(request):
        return {name: getattr(value, "name", value) for name, value in request.data.items()}


class UserSerializer(serializers.Serializer):
    id = serializers.IntegerField(read_only=True)
    url = serializers.URLField(read_only=True)
    username = serializers.CharField(max_length=8)
    password = serializers.CharField(write_only=True)


# A user stored before its address was kept: the serializer sends an empty URL.
LEGACY_USER = {"id": 1, "url": "", "username": "legacy", "password": "old secret"}


class Users(APIView):
    def post(self, request):
        serializer = UserSerializer(data=request.data)
        serializer.is_valid(raise_exception=True)
        made = {**serializer.validated_data, "id": 2, "url": request.build_absolute_uri("/users/2")}
        return Response(UserSerializer(made).data, status=201)


class LegacyUser(APIView):
    def get(self, request):
        return Response(UserSerializer(LEGACY_USER).data)


urlpatterns = [
    path("body", read_body),
    path("stream", read_stream),
    path("form", read_form),
    path("async", read_stream_async),
    path("items", Items.as_view()),
    path("users", Users.as_view()),
    path("users/legacy", LegacyUser.as_view()),
]

ITEM = {
    "type": "object", "required": ["name"],
    "properties": {"name": {"type": "string", "maxLength": 8}, "count": {"type": "integer", "minimum": 0},
                   "upload": {"type": "string", "format": "binary"}},
}
CONTENT = {media: {"schema": ITEM} for media in
           ("application/json", "application/x-www-form-urlencoded", "multipart/form-data")}
OPERATION = {"requestBody": {"content": CONTENT}, "responses": {"200": {"description": "ok"}}}
DOC = {
    "openapi": "3.1.0", "info": {"title": "bodies", "version": "1"},
    "paths": {f"/{name}": {"post": OPERATION} for name in ("body", "stream", "form", "async")}
    | {"/items": {"post": OPERATION, "patch": OPERATION}},
}

VALID = {"name": "ab", "count": 1}
INVALID = {"name": "ab", "count": -1}


def post_as(path, encoding, target, data):
    """Posts `data` encoded as `encoding`; a multipart post carries a new upload each time,
    since an upload once sent has been read."""
    if encoding == "json":
        return target.post(path, json.dumps(data), content_type="application/json")
    if encoding == "urlencoded":
        text = "&".join(f"{k}={v}" for k, v in data.items())
        return target.post(path, text, content_type="application/x-www-form-urlencoded")
    return target.post(path, {**data, "upload": SimpleUploadedFile("a.txt", b"file text")})


def minimum_of(coverage, method, path, media):
    """(hits, state) of the body of `media`: state is (valid, invalid) of its count's
    "minimum" while partial, "full" once both were seen (a full keyword has no row)."""
    report = coverage.operation_report(method, path)
    [body] = [p for p in report["parameters"] if p.get("media_type") == media]
    rows = [k for k in body.get("keywords", []) if k["schema_path"] == "/properties/count/minimum"]
    return body["hits"], ((rows[0]["valid"], rows[0]["invalid"]) if rows else "full")


@pytest.mark.parametrize("path, encoding, media", [
    ("/body", "json", "application/json"),
    ("/stream", "json", "application/json"),
    ("/form", "urlencoded", "application/x-www-form-urlencoded"),
    ("/form", "multipart", "multipart/form-data"),
])
def test_client_records_the_bytes_sent_whatever_the_view_read(path, encoding, media):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    tracked = coverage.django.track_client(Client())
    sent, responses, states = [], [], []
    for data in (VALID, INVALID):
        # RequestFactory builds the same request without sending it: its body is the
        # bytes the client sends.
        sent.append(post_as(path, encoding, RequestFactory(), data).body)
        responses.append(post_as(path, encoding, tracked, data))
        untracked = post_as(path, encoding, Client(), data)
        assert (responses[-1].status_code, responses[-1].content) == (untracked.status_code, untracked.content)
        states.append(minimum_of(coverage, "POST", path, media))
    counts = [r.json()["parsed"]["count"] for r in responses]
    assert counts == ([1, -1] if encoding == "json" else ["1", "-1"])

    assert states == [(1, (1, 0)), (2, "full")]
    assert [entry["body"] for entry in coverage.drain_interactions()] == sent


async def test_async_client_records_the_bytes_an_async_view_read():
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    tracked = coverage.django.track_client(AsyncClient())
    states = []
    for data in (VALID, INVALID):
        response = await tracked.post("/async", json.dumps(data), content_type="application/json")
        assert response.json()["parsed"] == data
        states.append(minimum_of(coverage, "POST", "/async", "application/json"))
    assert states == [(1, (1, 0)), (2, "full")]
    assert [entry["body"] for entry in coverage.drain_interactions()] == [json.dumps(d).encode()
                                                                         for d in (VALID, INVALID)]


@pytest.mark.parametrize("method", ["post", "patch"])
@pytest.mark.parametrize("fmt, media", [("json", "application/json"), ("multipart", "multipart/form-data")])
def test_rest_framework_views_parsing_request_data(method, fmt, media):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    tracked = coverage.django.track_client(APIClient())
    sent, states = [], []
    for data in (VALID, INVALID):
        sent.append(getattr(APIRequestFactory(), method)("/items", data, format=fmt).body)
        response = getattr(tracked, method)("/items", data, format=fmt)
        untracked = getattr(APIClient(), method)("/items", data, format=fmt)
        assert (response.status_code, response.content) == (untracked.status_code, untracked.content)
        assert response.status_code == (201 if method == "post" else 200)
        states.append(minimum_of(coverage, method.upper(), "/items", media))
    assert states == [(1, (1, 0)), (2, "full")]
    assert [entry["body"] for entry in coverage.drain_interactions()] == sent


README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def readme_block(marker):
    """The Python block of the README that holds `marker`."""
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.S)
    [block] = [b for b in blocks if marker in b]
    return block


def test_readme_client_classes_track_the_client_of_every_test():
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    snippet = {"coverage": coverage}
    exec(readme_block("client_class = TrackedAPIClient"), snippet)

    class Pages(snippet["PageTests"]):
        def test_form(self):
            response = post_as("/form", "urlencoded", self.client, VALID)
            self.assertEqual(response.status_code, 200)

    class Articles(snippet["ArticleTests"]):
        def test_post(self):
            self.assertEqual(self.client.post("/items", INVALID, format="json").status_code, 201)

        def test_patch(self):
            self.assertEqual(self.client.patch("/items", VALID, format="multipart").status_code, 200)

    result = unittest.TestResult()
    unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                       for case in (Pages, Articles)).run(result)
    assert (result.testsRun, result.errors, result.failures) == (3, [], [])
    drained = coverage.drain_interactions()
    assert sorted((e["method"], e["url"]) for e in drained) == [
        ("PATCH", "http://testserver/items"), ("POST", "http://testserver/form"), ("POST", "http://testserver/items")]
    assert all(e["body"] for e in drained)


# The serializer as a REST framework schema generator describes it: one schema for both
# directions, the server's fields read-only, the password write-only, all four required.
USER = {
    "type": "object", "required": ["id", "url", "username", "password"],
    "properties": {"id": {"type": "integer", "readOnly": True},
                   "url": {"type": "string", "format": "uri", "readOnly": True},
                   "username": {"type": "string", "maxLength": 8},
                   "password": {"type": "string", "writeOnly": True}},
}


def users_doc(schema):
    def content(schema):
        return {"application/json": {"schema": schema}}
    return {
        "openapi": "3.0.3", "info": {"title": "users", "version": "1"},
        "components": {"schemas": {"User": USER}},
        "paths": {
            "/users": {"post": {"requestBody": {"content": content(schema)},
                                "responses": {"201": {"description": "made", "content": content(schema)}}}},
            "/users/legacy": {"get": {"responses": {"200": {"description": "one", "content": content(schema)}}}},
        },
    }


@pytest.mark.parametrize("schema, at", [(USER, ""), ({"$ref": "#/components/schemas/User"}, "/components/schemas/User")],
                         ids=["inline", "component"])
def test_rest_framework_serializer_read_only_fields_count_in_responses_only(schema, at):
    coverage = CoverageMap.from_dict(users_doc(schema))
    tracked = coverage.django.track_client(APIClient())
    # The client sends the server's fields too, the URL not even one: the request is checked
    # without them.
    made = tracked.post("/users", {"username": "ann", "password": "secret", "id": 9, "url": "not a uri"},
                        format="json")
    assert made.status_code == 201
    assert made.json() == {"id": 2, "url": "http://testserver/users/2", "username": "ann"}
    legacy = tracked.get("/users/legacy")
    assert legacy.json() == {"id": 1, "url": "", "username": "legacy"}

    posted = coverage.operation_report("POST", "/users")
    [request] = posted["parameters"]
    assert {row["schema_path"][len(at):]: (row["valid"], row["invalid"]) for row in request["keywords"]} == {
        "/type": (1, 0), "/properties": (1, 0), "/required": (1, 0),
        "/properties/username/type": (1, 0), "/properties/username/maxLength": (1, 0),
        "/properties/password/type": (1, 0)}

    # Every keyword of the response's schema is counted, the read-only ones with the rest;
    # only the write-only password's type was never reached.
    [made_body] = posted["responses"][0]["bodies"]
    assert made_body["coverage"] == {"reached": 8, "violated": 0, "total": 9, "percent": 8 / 9 * 100.0}
    assert "keywords" not in made_body  # nothing violated, not even "required" without the password

    # An empty URL is no URI.
    [legacy_body] = coverage.operation_report("GET", "/users/legacy")["responses"][0]["bodies"]
    assert legacy_body["coverage"] == {"reached": 8, "violated": 2, "total": 9, "percent": 8 / 9 * 100.0}
    assert [(row["schema_path"][len(at):], row["state"], row["invalid"]) for row in legacy_body["keywords"]] == [
        ("/properties", "violating", 1), ("/properties/url/format", "violating", 1)]

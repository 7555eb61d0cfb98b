"""A request body sent without a Content-Type header (as the official Kubernetes client
sends its create bodies) is read as the one media type its operation declares; with
several declared media types it is left alone."""

import copy
import datetime
import json

import pytest
import requests

from conftest import SHARED_DATA
from velmarra_orvane import CoverageMap

KUBERNETES = SHARED_DATA / "openapi" / "swagger2-kubernetes.json"
OPENAI = SHARED_DATA / "openapi" / "oas31-openai.yaml"
PODS = "/api/v1/namespaces/{namespace}/pods"

POD = {"apiVersion": "v1", "kind": "Pod", "metadata": {"name": "web", "labels": {"app": "web"}},
       "spec": {"containers": [{"name": "nginx", "image": "nginx:1.25", "ports": [{"containerPort": 80}]}]}}


class Echo(requests.adapters.BaseAdapter):
    """Answers every request with its own body, as an API server that stores what it got."""

    def send(self, request, **kwargs):
        response = requests.Response()
        response.status_code, response.request, response.url = 201, request, request.url
        body = request.body
        response._content = body.encode() if isinstance(body, str) else body
        response.elapsed = datetime.timedelta(0)
        response.headers["Content-Type"] = "application/json"
        return response

    def close(self):
        pass


def session_of(coverage):
    session = coverage.requests.track_session(requests.Session())
    session.mount("https://", Echo())
    return session


def post_unlabelled(session, url, body):
    """Posts the JSON text as `data`, which requests sends without a Content-Type."""
    sent = session.post(url, data=json.dumps(body))
    assert "Content-Type" not in sent.request.headers
    return sent


def body_report(coverage, method, template):
    return [p for p in coverage.operation_report(method, template)["parameters"]
            if p["location"] == "body"]


def keyword(parameter, ending):
    return [{k: row[k] for k in ("state", "valid", "invalid") if k in row}
            for row in parameter["keywords"] if row["schema_path"].endswith(ending)]


def kubernetes(consumes=None, buffering=False):
    with open(KUBERNETES) as f:
        document = json.load(f)
    if consumes is not None:
        # The shared description declares */* here; this makes it one whose create body
        # is declared as JSON.
        document["paths"][PODS]["post"]["consumes"] = consumes
    return CoverageMap.from_dict(document, buffering=buffering)


def test_a_kubernetes_pod_without_content_type_is_counted_and_traced():
    coverage = kubernetes(consumes=["application/json"])
    session = session_of(coverage)
    wrong = copy.deepcopy(POD)
    wrong["spec"]["containers"][0]["ports"][0]["containerPort"] = "80"
    post_unlabelled(session, "https://k8s.test/api/v1/namespaces/default/pods", wrong)
    [body] = body_report(coverage, "POST", PODS)
    assert body["hits"] == 1
    # The port written as a string is judged as a validator judges it.
    assert keyword(body, "/v1.ContainerPort/properties/containerPort/type") == [
        {"state": "partial", "valid": 0, "invalid": 1}]

    post_unlabelled(session, "https://k8s.test/api/v1/namespaces/default/pods", POD)
    [body] = body_report(coverage, "POST", PODS)
    assert body["hits"] == 2
    assert keyword(body, "/v1.ContainerPort/properties/containerPort/type") == []  # now full
    assert body["coverage"]["partial"] + body["coverage"]["covered"] > 0


def test_the_kubernetes_description_as_published_reads_its_create_body_as_json():
    # Its create operations declare only */*: any media type, so the Swagger default.
    coverage = kubernetes()
    wrong = copy.deepcopy(POD)
    wrong["spec"]["containers"][0]["ports"][0]["containerPort"] = "80"
    post_unlabelled(session_of(coverage), "https://k8s.test/api/v1/namespaces/default/pods", wrong)
    [body] = body_report(coverage, "POST", PODS)
    assert body["hits"] == 1
    assert keyword(body, "/v1.ContainerPort/properties/containerPort/type") == [
        {"state": "partial", "valid": 0, "invalid": 1}]


@pytest.mark.parametrize("consumes, why", [
    (["application/*"], "a range of subtypes says too little to read the body by"),
    (["application/json", "application/yaml"], "two declared media types"),
])
def test_a_kubernetes_pod_stays_unread_without_one_media_type(consumes, why):
    coverage = kubernetes(consumes=consumes)
    post_unlabelled(session_of(coverage), "https://k8s.test/api/v1/namespaces/default/pods", POD)
    assert coverage.operation_report("POST", PODS)["hits"] == 1
    [body] = body_report(coverage, "POST", PODS)
    assert body["hits"] == 0, why


def test_a_kubernetes_pod_with_its_header_is_read_as_the_header_says():
    coverage = kubernetes(consumes=["application/yaml"])
    session_of(coverage).post("https://k8s.test/api/v1/namespaces/default/pods", json=POD)
    [body] = body_report(coverage, "POST", PODS)
    assert body["hits"] == 1 and body["coverage"]["partial"] > 0


def test_an_openapi_body_with_one_media_type_is_read_as_it():
    coverage = CoverageMap.from_path(OPENAI)
    post_unlabelled(session_of(coverage), "https://api.openai.com/v1/embeddings",
                    {"input": "hello", "model": "text-embedding-3-small", "dimensions": "256"})
    [body] = body_report(coverage, "POST", "/v1/embeddings")
    assert (body["media_type"], body["hits"]) == ("application/json", 1)
    assert keyword(body, "/CreateEmbeddingRequest/properties/dimensions/type") == [
        {"state": "partial", "valid": 0, "invalid": 1}]


def test_an_openapi_body_with_two_media_types_stays_unread():
    coverage = CoverageMap.from_path(OPENAI)
    post_unlabelled(session_of(coverage), "https://api.openai.com/v1/images/edits",
                    {"prompt": "a cat", "images": [{"image_url": "https://example.com/cat.png"}]})
    bodies = body_report(coverage, "POST", "/v1/images/edits")
    assert [(b["media_type"], b["hits"]) for b in bodies] == [
        ("application/json", 0), ("multipart/form-data", 0)]


def test_the_worker_hands_over_the_request_as_it_was_sent():
    coverage = kubernetes(consumes=["application/json"], buffering=True)
    post_unlabelled(session_of(coverage), "https://k8s.test/api/v1/namespaces/default/pods", POD)
    [body] = body_report(coverage, "POST", PODS)
    assert body["hits"] == 1
    [record] = coverage.drain_interactions()
    assert "content-type" not in {name.lower() for name in record["headers"]}

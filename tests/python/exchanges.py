"""Hand-made exchange objects with just the attributes that `record` and tool batches
read, for tests that need to record something, and the replay of a worker's hand-over."""

import json
from types import SimpleNamespace

from velmarra_orvane import CoverageMap

# Stands for "no headers given": an empty dict each time, while None stays None.
NO_HEADERS = object()


def _headers(headers):
    return {} if headers is NO_HEADERS else headers


def request(method="GET", url="http://localhost/pets", headers=NO_HEADERS, body=None):
    return SimpleNamespace(method=method, url=url, headers=_headers(headers), body=body)


def response(status_code=200, elapsed=0.1, body=None, headers=NO_HEADERS):
    return SimpleNamespace(status_code=status_code, elapsed=elapsed, body=body,
                           headers=_headers(headers))


def batch_item(url="http://localhost/pets", body=None, headers=NO_HEADERS, response=None, timestamp=1.0):
    """One item of a tool batch; its method is the batch's."""
    return SimpleNamespace(request=SimpleNamespace(url=url, body=body, headers=_headers(headers)),
                           response=response, timestamp=timestamp)


def record(coverage, method="GET", url="http://localhost/pets", status_code=200, body=None,
           response_body=None, headers=NO_HEADERS, response_headers=NO_HEADERS, timestamp=None, elapsed=0.1):
    """Records one exchange; status_code None records it without a response."""
    answer = None if status_code is None else response(status_code, elapsed, response_body, response_headers)
    coverage.record(request(method, url, headers, body), answer, timestamp)


def replay_handover(interactions, errors, schema, options):
    """A fresh map fed with what a worker drained (`drain_interactions`, `drain_errors`,
    `get_schema`, `get_options`), as the collecting process does."""
    coverage = CoverageMap.from_dict(schema, buffering=False, **options)
    for d in interactions:
        answer = None
        if d["status_code"] is not None:
            answer = response(d["status_code"], d["elapsed"], d["response_body"], d["response_headers"])
        if d["path"] is None:
            coverage.record(request(d["method"], d["url"], d["headers"], d["body"]), answer, d["timestamp"])
        else:
            item = batch_item(d["url"], d["body"], d["headers"], answer, d["timestamp"])
            coverage.record_strandvex_interactions(d["method"], d["path"], [item])
    for e in errors:
        coverage.record_error(e["method"], e["path"], e["message"])
    return coverage


def normalised(report):
    """A JSON report dict as two maps fed the same exchanges give it alike: a plain copy
    without its generation time, each operation's error messages sorted (their order is
    not fixed)."""
    report = json.loads(json.dumps(report))
    report.pop("generated_at", None)
    for op in report["operations"]:
        op["errors"].sort()
    return report

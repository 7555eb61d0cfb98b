"""Hand-made exchange objects with just the attributes that `record` and tool batches
read, for tests that need to record something."""

from types import SimpleNamespace


def request(method="GET", url="http://localhost/pets", headers=None, body=None):
    return SimpleNamespace(method=method, url=url, headers={} if headers is None else headers, body=body)


def response(status_code=200, elapsed=0.1, body=None, headers=None):
    return SimpleNamespace(status_code=status_code, elapsed=elapsed, body=body,
                           headers={} if headers is None else headers)


def batch_item(url="http://localhost/pets", body=None, headers=None, response=None, timestamp=1.0):
    """One item of a tool batch; its method is the batch's."""
    return SimpleNamespace(request=SimpleNamespace(url=url, body=body, headers={} if headers is None else headers),
                           response=response, timestamp=timestamp)


def record(coverage, method="GET", url="http://localhost/pets", status_code=200, body=None,
           response_body=None, headers=None, response_headers=None, timestamp=None, elapsed=0.1):
    """Records one exchange; status_code None records it without a response."""
    answer = None if status_code is None else response(status_code, elapsed, response_body, response_headers)
    coverage.record(request(method, url, headers, body), answer, timestamp)

"""record, record_error and record_strandvex_interactions: what each converts from the
objects it is given, the failures it raises, and that a call that raises records
nothing and leaves the map free. What was recorded is read back with drain_interactions
on a buffering map."""

import datetime
import threading
from types import SimpleNamespace

import pytest

from exchanges import batch_item, request, response
from velmarra_orvane import CoverageMap

DOC = {
    "openapi": "3.0.0",
    "info": {"title": "t", "version": "1"},
    "paths": {
        "/pets": {"get": {"responses": {"200": {"description": "ok"}}}},
        "/pets/{id}": {"get": {
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
            "responses": {"200": {"description": "ok"}},
        }},
    },
}


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DOC, buffering=True)


class Shown:
    """A value whose str() is `text`, or raises when `text` is an exception."""

    def __init__(self, text):
        self.text = text

    def __str__(self):
        if isinstance(self.text, BaseException):
            raise self.text
        return self.text


MEMORY = memoryview(b"x")


class Text(str):
    pass


class Seconds(float):
    pass


class Pairs:
    """A header container that is no dict: only items()."""

    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return self.pairs


def recorded(coverage, req, resp=None, timestamp=None):
    coverage.record(req, resp, timestamp)
    [one] = coverage.drain_interactions()
    return one


# ---- conversions, seen through what one record hands over -------------------------------

@pytest.mark.parametrize("headers, expected", [
    ({"Content-Type": "application/json"}, {"Content-Type": "application/json"}),
    ({}, {}),
    (Pairs([("X-A", "1"), ("x-a", "2")]), {"X-A": "2"}),
    # dict equality decides first, case-sensitively; the header map then folds case.
    (Pairs([("X-A", "1"), ("X-A", "3"), ("x-a", "2")]), {"X-A": "2"}),
    ({"X-A": "1", "x-a": "2"}, {"X-A": "2"}),
    ({"Ünïcode": "v", "üNÏCODE": "w"}, {"Ünïcode": "w"}),
    ({"X": "\ud800"}, {"X": "\ufffd\ufffd\ufffd"}),
    ({"\udcff": "v"}, {"\ufffd\ufffd\ufffd": "v"}),
])
def test_request_headers(coverage, headers, expected):
    assert recorded(coverage, request(headers=headers))["headers"] == expected


class HeadersDict(dict):
    pass


class NoItems:
    @property
    def items(self):
        raise KeyError("items")


class ItemsFail:
    def items(self):
        raise LookupError("no items today")


class MissingItems:
    @property
    def items(self):
        raise type("Gone", (AttributeError,), {})("gone")


@pytest.mark.parametrize("headers, error, text", [
    (None, TypeError, "Expected a dictionary for `headers` attribute"),
    ([("X-A", "1")], TypeError, "Expected a dictionary for `headers` attribute"),
    (5, TypeError, "Expected a dictionary for `headers` attribute"),
    (MissingItems(), TypeError, "Expected a dictionary for `headers` attribute"),
    (NoItems(), KeyError, "'items'"),
    (ItemsFail(), LookupError, "no items today"),
    ({"X": 5}, TypeError, "'int' object is not an instance of 'str'"),
    ({"X": None}, TypeError, "'None' is not an instance of 'str'"),
    ({5: "v"}, TypeError, "'int' object is not an instance of 'str'"),
    ({Text("X"): "v"}, TypeError, "'Text' object is not an instance of 'str'"),
    ({"X": Text("v")}, TypeError, "'Text' object is not an instance of 'str'"),
    (HeadersDict({"X": 5}), TypeError, "'int' object is not an instance of 'str'"),
    # The interpreter's own refusal of an element that is no pair.
    (Pairs(["abc"]), ValueError, "dictionary update sequence element #0 has length 3; 2 is required"),
])
def test_refused_headers(coverage, headers, error, text):
    with pytest.raises(error) as caught:
        coverage.record(request(headers=headers), None)
    assert str(caught.value) == text
    assert coverage.drain_interactions() == []


@pytest.mark.parametrize("body, expected", [
    (None, None),
    (b"", b""),
    (b"\x00\xff", b"\x00\xff"),
    (type("B", (bytes,), {})(b"sub"), b"sub"),
    ("", b""),
    ("é", b"\xc3\xa9"),
    (Text("t"), b"t"),
    (True, b"true"),
    (False, b"false"),
    (0, b"0"),
    (5, b"5"),
    (1.5, b"1.5"),
    ({"a": 1}, b"{'a': 1}"),
    (bytearray(b"x"), b"bytearray(b'x')"),
    # Its text holds its address, so it gets an id that every worker process agrees on.
    pytest.param(MEMORY, str(MEMORY).encode(), id="memoryview"),
    (Shown("shown"), b"shown"),
])
def test_request_and_response_bodies(coverage, body, expected):
    one = recorded(coverage, request(body=body), response(body=body))
    # Sent without "Content-Length: 0", an empty request body is no body, as every hook
    # reads it; a response's is the empty text it is.
    assert one["body"] == (expected or None)
    assert one["response_body"] == expected


@pytest.mark.parametrize("body, error", [
    (Shown(ZeroDivisionError("no str")), ZeroDivisionError),
    (Shown(Text("\ud800")), UnicodeEncodeError),
    ("\ud800", UnicodeEncodeError),
])
def test_refused_bodies(coverage, body, error):
    for req, resp in ((request(body=body), None), (request(), response(body=body))):
        with pytest.raises(error):
            coverage.record(req, resp)
    assert coverage.drain_interactions() == []


def test_numpy_booleans_are_booleans(coverage):
    numpy = pytest.importorskip("numpy")
    assert recorded(coverage, request(body=numpy.bool_(True)))["body"] == b"true"
    assert recorded(coverage, request(body=numpy.bool_(False)))["body"] == b"false"


@pytest.mark.parametrize("timestamp, expected", [
    (10, 10.0),
    (1.5, 1.5),
    (-3, -3.0),
    (2**60 + 1, float(2**60)),
])
def test_timestamps(coverage, timestamp, expected):
    one = recorded(coverage, request(), None, timestamp)
    assert one["timestamp"] == expected and type(one["timestamp"]) is float


def test_no_timestamp_is_now(coverage):
    before = datetime.datetime.now().timestamp()
    when = recorded(coverage, request())["timestamp"]
    assert before - 1 <= when <= datetime.datetime.now().timestamp() + 1


@pytest.mark.parametrize("timestamp, error, text", [
    (True, TypeError, "'bool' object is not an instance of 'int'"),
    ("1", TypeError, "'str' object is not an instance of 'int'"),
    (Seconds(1.0), TypeError, "'Seconds' object is not an instance of 'int'"),
    (datetime.datetime(2024, 1, 1), TypeError, "'datetime' object is not an instance of 'int'"),
    (10**400, OverflowError, None),
])
def test_refused_timestamps(coverage, timestamp, error, text):
    with pytest.raises(error) as caught:
        coverage.record(request(), response(), timestamp)
    if text is not None:
        assert str(caught.value) == text
    assert coverage.drain_interactions() == []


@pytest.mark.parametrize("status, expected", [(200, 200), (0, 0), (65535, 65535), (True, 1)])
def test_statuses(coverage, status, expected):
    assert recorded(coverage, request(), response(status_code=status))["status_code"] == expected


@pytest.mark.parametrize("status, error, text", [
    (70000, OverflowError, "out of range integral type conversion attempted"),
    (-1, OverflowError, "out of range integral type conversion attempted"),
    (2**70, OverflowError, None),
    (200.0, TypeError, None),
    ("200", TypeError, None),
    (None, TypeError, None),
])
def test_refused_statuses(coverage, status, error, text):
    with pytest.raises(error) as caught:
        coverage.record(request(), response(status_code=status))
    if text is not None:
        assert str(caught.value) == text
    assert coverage.drain_interactions() == []


@pytest.mark.parametrize("elapsed, expected", [
    (0.25, 0.25),
    (1, 1.0),
    # A 32-bit float widened exactly, not its shortest decimal text.
    (0.1, 0.10000000149011612),
    (Seconds(0.5), 0.5),
    # Beyond the 32-bit range: the nearest value, up to infinity.
    (3.4028235e38, 3.4028234663852886e38),
    (1e39, float("inf")),
    (-1e39, float("-inf")),
])
def test_elapsed(coverage, elapsed, expected):
    assert recorded(coverage, request(), response(elapsed=elapsed))["elapsed"] == expected


def test_elapsed_refused(coverage):
    for elapsed in (datetime.timedelta(seconds=1), "0.5", None):
        with pytest.raises(TypeError):
            coverage.record(request(), response(elapsed=elapsed))
    assert coverage.drain_interactions() == []


# ---- record ------------------------------------------------------------------------------

def test_record_without_response(coverage):
    assert coverage.record(request(method="get", url="http://h/pets"), None) is None
    one = coverage.drain_interactions()[0]
    assert (one["method"], one["status_code"], one["response_headers"]) == ("GET", None, {})


@pytest.mark.parametrize("url, text", [
    ("/pets", "relative URL without a base"),
    ("http://", "empty host"),
    ("http://h:99999/", "invalid port number"),
    ("http://1.2.3.256/", "invalid IPv4 address"),
    ("http://[::1/", "invalid IPv6 address"),
    ("http://exa mple/", "invalid domain character"),
    ("http://xn--te\u0161la/", "invalid international domain name"),
])
def test_record_url_failures(coverage, url, text):
    with pytest.raises(ValueError) as caught:
        coverage.record(request(url=url), response())
    assert str(caught.value) == "Invalid URL: " + text


@pytest.mark.parametrize("req, resp, error, text", [
    (request(method="FOO"), response(),
     ValueError, "Invalid HTTP method: FOO. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"),
    (request(method=" GET"), response(), ValueError, None),
    (request(method=b"GET"), response(), TypeError, "'bytes' object is not an instance of 'str'"),
    (request(url=SimpleNamespace()), response(), TypeError, "'SimpleNamespace' object is not an instance of 'str'"),
    (request(method="\ud800"), response(), UnicodeEncodeError, None),
    (SimpleNamespace(method="GET", url="http://h/", body=None), response(), AttributeError, None),
    (request(), SimpleNamespace(status_code=200, elapsed=0.1, content=b"", headers={}), AttributeError, None),
    # The first failure in reading order wins: method, URL, headers, body, response, timestamp.
    (request(method="FOO", url="/relative"), response(), ValueError, "Invalid HTTP method: FOO. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"),
    (request(url="/relative", body=Shown(KeyError("body"))), response(), KeyError, None),
    (request(url="/relative"), response(status_code=-1), ValueError, "Invalid URL: relative URL without a base"),
])
def test_record_failures(coverage, req, resp, error, text):
    with pytest.raises(error) as caught:
        coverage.record(req, resp)
    if text is not None:
        assert str(caught.value) == text
    assert coverage.drain_interactions() == []


def test_record_accepts_a_str_subclass_as_url(coverage):
    assert recorded(coverage, request(url=Text("http://h/pets")))["url"] == "http://h/pets"


class Logged:
    """Answers attribute reads from `values`, logging each name."""

    def __init__(self, log, prefix, **values):
        self._log, self._prefix, self._values = log, prefix, values

    def __getattr__(self, name):
        self._log.append(self._prefix + name)
        return self._values[name]


def test_record_reads_attributes_in_order(coverage):
    log = []
    req = Logged(log, "request.", method="GET", url="http://h/pets", headers={}, body=None)
    resp = Logged(log, "response.", status_code=200, elapsed=0.1, body=None, headers={})
    coverage.record(req, resp)
    assert log == ["request.method", "request.url", "request.headers", "request.body",
                   "response.status_code", "response.elapsed", "response.body", "response.headers"]


class Boom(Exception):
    pass


def failing_response(late):
    """A response whose attribute `late` raises Boom; the others are fine."""
    def fail(self):
        raise Boom(late)
    attrs = {name: value for name, value in vars(response()).items() if name != late}
    attrs[late] = property(fail)
    return type("Failing", (), attrs)()


@pytest.mark.parametrize("late", ["status_code", "elapsed", "body", "headers"])
def test_a_late_failure_records_nothing_and_frees_the_map(coverage, late):
    with pytest.raises(Boom):
        coverage.record(request(), failing_response(late))
    assert coverage.drain_interactions() == []
    coverage.record(request(), response())
    assert len(coverage.drain_interactions()) == 1


def test_headers_whose_items_fail_record_nothing(coverage):
    with pytest.raises(LookupError):
        coverage.record(request(), response(headers=ItemsFail()))
    assert coverage.drain_interactions() == []
    coverage.record(request(), response())
    assert len(coverage.drain_interactions()) == 1


def test_the_map_is_in_use_while_record_reads(coverage):
    seen = {}

    class Reentrant:
        def items(self):
            for name, call in (("record", lambda: coverage.record(request(), None)),
                               ("drain", coverage.drain_interactions),
                               ("record_error", lambda: coverage.record_error("GET", "/pets", "m")),
                               ("get_options", coverage.get_options),
                               ("get_schema", coverage.get_schema)):
                try:
                    call()
                except RuntimeError as error:
                    seen[name] = str(error)
            return [("X", "1")]

    coverage.record(request(headers=Reentrant()), None)
    assert seen == {"record": "Already borrowed", "drain": "Already borrowed",
                    "record_error": "Already borrowed",
                    "get_options": "Already mutably borrowed", "get_schema": "Already mutably borrowed"}
    # Only the outer exchange was recorded, and the map is free again.
    [one] = coverage.drain_interactions()
    assert one["headers"] == {"X": "1"}
    assert coverage.get_options()["location"] is None


def test_another_thread_meets_the_map_in_use(coverage):
    seen = []

    def other():
        try:
            coverage.record(request(), None)
        except RuntimeError as error:
            seen.append(str(error))

    class Waits:
        def items(self):
            thread = threading.Thread(target=other)
            thread.start()
            thread.join()
            return []

    coverage.record(request(headers=Waits()), None)
    assert seen == ["Already borrowed"]
    assert len(coverage.drain_interactions()) == 1


def test_an_error_raised_inside_propagates_and_frees(coverage):
    class Nested:
        def items(self):
            return coverage.record(request(), None)

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        coverage.record(request(headers=Nested()), None)
    coverage.record(request(), None)
    assert len(coverage.drain_interactions()) == 1


@pytest.mark.parametrize("call, text", [
    (lambda c: c.record(1, 2, 3, 4), "CoverageMap.record() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda c: c.record(request()), "CoverageMap.record() missing 1 required positional argument: 'response'"),
    (lambda c: c.record(request(), None, when=1), "CoverageMap.record() got an unexpected keyword argument 'when'"),
    (lambda c: c.record_error("GET", "/pets"), "CoverageMap.record_error() missing 1 required positional argument: 'message'"),
    (lambda c: c.record_strandvex_interactions(), "CoverageMap.record_strandvex_interactions() missing 3 required positional arguments: 'method', 'path', and 'interactions'"),
    (lambda c: c.record_error("GET", "/pets", "m", path="/x"), None),
])
def test_argument_matching(coverage, call, text):
    with pytest.raises(TypeError) as caught:
        call(coverage)
    if text is not None:
        assert str(caught.value) == text


def test_signatures():
    assert str(CoverageMap.record.__text_signature__) == "($self, request, response, timestamp=None)"
    assert CoverageMap.record_error.__text_signature__ == "($self, method, path, message)"
    assert CoverageMap.record_strandvex_interactions.__text_signature__ == "($self, method, path, interactions)"
    for member in (CoverageMap.record, CoverageMap.record_error, CoverageMap.record_strandvex_interactions):
        assert not member.__doc__


# ---- record_error ------------------------------------------------------------------------

@pytest.mark.parametrize("args, error, text", [
    ((1, "/pets", "m"), TypeError, "argument 'method': 'int' object is not an instance of 'str'"),
    (("GET", None, "m"), TypeError, "argument 'path': 'None' is not an instance of 'str'"),
    (("GET", "/pets", b"m"), TypeError, "argument 'message': 'bytes' object is not an instance of 'str'"),
    # Every type is checked before the method is read.
    (("FOO", 1, "m"), TypeError, "argument 'path': 'int' object is not an instance of 'str'"),
    (("FOO", "/pets", "m"), ValueError,
     "Invalid HTTP method: FOO. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"),
    (("", "/pets", "m"), ValueError,
     "Invalid HTTP method: . Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"),
])
def test_record_error_refusals(coverage, args, error, text):
    with pytest.raises(error) as caught:
        coverage.record_error(*args)
    assert str(caught.value) == text
    if error is TypeError:
        assert isinstance(caught.value.__cause__, TypeError)
    assert coverage.drain_errors() == []


def test_record_error_keeps_texts_lossily(coverage):
    coverage.record_error(Text("get"), "/x\ud800", "m\udcff")
    assert coverage.drain_errors() == [
        {"method": "GET", "path": "/x\ufffd\ufffd\ufffd", "message": "m\ufffd\ufffd\ufffd"}]


def test_record_error_is_queued_whatever_the_path(coverage):
    assert coverage.record_error("delete", "/nowhere", "m") is None
    assert coverage.drain_errors() == [{"method": "DELETE", "path": "/nowhere", "message": "m"}]


# ---- record_strandvex_interactions -------------------------------------------------------

def test_batch_results_are_id_outcome_pairs(coverage):
    items = [batch_item("http://h/pets/1"), batch_item("http://h/pets/x")]
    results = coverage.record_strandvex_interactions("get", "/pets/{id}", items)
    assert type(results) is list and results
    assert all(type(r) is tuple and len(r) == 2 and type(r[0]) is str for r in results)
    outcomes = {r[1] for r in results}
    assert outcomes == {"valid", "invalid"}
    ids = [r[0] for r in results]
    # The root of the id parameter's schema grows once per exchange: one id, two results.
    assert any(ids.count(i) == 2 for i in ids)


@pytest.mark.parametrize("method, path", [("GET", "/unknown"), ("POST", "/pets"), ("get", "/pets/")])
def test_batch_for_an_unknown_operation(coverage, method, path):
    assert coverage.record_strandvex_interactions(method, path, [batch_item()]) == []
    [kept] = coverage.drain_interactions()
    assert kept["path"] == path and kept["method"] == method.upper()


def test_empty_batch(coverage):
    assert coverage.record_strandvex_interactions("GET", "/pets", []) == []
    assert coverage.drain_interactions() == []


def test_batch_needs_the_operation_key_with_the_base_path():
    coverage = CoverageMap.from_dict(DOC, base_path="/api", buffering=True)
    assert coverage.record_strandvex_interactions("GET", "/pets/{id}", [batch_item("http://h/api/pets/1")]) == []
    assert coverage.record_strandvex_interactions("GET", "/api/pets/{id}", [batch_item("http://h/api/pets/1")])


class Odd(Exception):
    def __str__(self):
        raise ValueError("no text")


@pytest.mark.parametrize("bad, inner", [
    (batch_item(timestamp=None), "TypeError: 'None' is not an instance of 'int'"),
    (batch_item(timestamp=True), "TypeError: 'bool' object is not an instance of 'int'"),
    (batch_item(timestamp=Seconds(1)), "TypeError: 'Seconds' object is not an instance of 'int'"),
    (batch_item(url=Text("http://h/pets")), "TypeError: 'Text' object is not an instance of 'str'"),
    (batch_item(url="pets"), "ValueError: Invalid request URL: relative URL without a base"),
    (batch_item(url="http://h:70000/"), "ValueError: Invalid request URL: invalid port number"),
    (batch_item(url="http://\u200d.example/"), "ValueError: Invalid request URL: invalid international domain name"),
    (batch_item(headers=None), "TypeError: Expected a dictionary for `headers` attribute"),
    (batch_item(response=response(status_code=70000)), "OverflowError: out of range integral type conversion attempted"),
    (SimpleNamespace(response=None, timestamp=1.0), "AttributeError: 'types.SimpleNamespace' object has no attribute 'request'"),
    (batch_item(body=Shown(Odd())), "Odd: <exception str() failed>"),
])
def test_a_bad_item_drops_the_whole_batch(coverage, bad, inner):
    items = [batch_item("http://h/pets/1"), batch_item("http://h/pets/2"), bad, batch_item()]
    with pytest.raises(ValueError) as caught:
        coverage.record_strandvex_interactions("GET", "/pets/{id}", items)
    assert str(caught.value) == "Error parsing interaction at index 2: " + inner
    assert coverage.drain_interactions() == []
    assert coverage.record_strandvex_interactions("GET", "/pets/{id}", items[:2])


def test_an_interrupt_is_not_an_item_error(coverage):
    # Errors outside Exception stop the call as they are.
    with pytest.raises(KeyboardInterrupt):
        coverage.record_strandvex_interactions("GET", "/pets", [batch_item(body=Shown(KeyboardInterrupt()))])
    assert coverage.drain_interactions() == []


@pytest.mark.parametrize("args, text", [
    ((1, "/pets", []), "argument 'method': 'int' object is not an instance of 'str'"),
    (("GET", None, []), "argument 'path': 'None' is not an instance of 'str'"),
    (("GET", "/pets", ()), "argument 'interactions': 'tuple' object is not an instance of 'list'"),
    (("GET", "/pets", None), "argument 'interactions': 'None' is not an instance of 'list'"),
])
def test_batch_argument_types(coverage, args, text):
    with pytest.raises(TypeError) as caught:
        coverage.record_strandvex_interactions(*args)
    assert str(caught.value) == text


def test_batch_method_is_checked_before_items(coverage):
    with pytest.raises(ValueError, match="^Invalid HTTP method: NOPE"):
        coverage.record_strandvex_interactions("NOPE", "/pets", [None])


def test_batch_reads_attributes_in_order(coverage):
    log = []
    req = Logged(log, "request.", url="http://h/pets", body=None, headers={})
    resp = Logged(log, "response.", status_code=200, elapsed=0.1, body=None, headers={})
    item = Logged(log, "item.", request=req, response=resp, timestamp=1.0)
    coverage.record_strandvex_interactions("GET", "/pets", [item])
    assert log == ["item.request", "request.url", "request.body", "request.headers", "item.response",
                   "response.status_code", "response.elapsed", "response.body", "response.headers",
                   "item.timestamp"]


def test_a_list_changed_during_the_batch(coverage):
    items = []

    class Grows:
        @property
        def request(self):
            items.append(Grows())  # would never end if the walk followed the list
            return SimpleNamespace(url="http://h/pets", body=None, headers={})
        response = None
        timestamp = 1.0

    items.append(Grows())
    coverage.record_strandvex_interactions("GET", "/pets", items)
    assert len(coverage.drain_interactions()) == 1


class Batch(list):
    pass


def test_list_subclass_and_str_subclass_arguments(coverage):
    coverage.record_strandvex_interactions(Text("GET"), Text("/pets"), Batch([batch_item()]))
    assert coverage.drain_interactions()[0]["path"] == "/pets"


# ---- effects seen in the report ----------------------------------------------------------

def operation(coverage, method, path):
    [op] = [op for op in coverage.build_json_report()["operations"] if (op["method"], op["path"]) == (method, path)]
    return op


def test_record_error_attaches_once():
    coverage = CoverageMap.from_dict(DOC, base_path="/api")
    coverage.record_error("get", "/pets", "boom")
    coverage.record_error("GET", "/pets", "boom")
    coverage.record_error("GET", "/pets", "other")
    coverage.record_error("GET", "/api/pets", "doubled base path")
    coverage.record_error("POST", "/pets", "no such method")
    assert sorted(operation(coverage, "GET", "/api/pets")["errors"]) == ["boom", "other"]
    assert operation(coverage, "GET", "/api/pets/{id}")["errors"] == []


def test_an_empty_batch_evaluates_what_is_buffered(coverage):
    coverage.record(request(url="http://h/pets"), response())
    assert coverage.record_strandvex_interactions("GET", "/pets", []) == []
    assert len(coverage.drain_interactions()) == 1
    # Drained after it was evaluated: it stays counted here.
    assert operation(coverage, "GET", "/pets")["hits"] == 1


def test_a_batch_is_evaluated_whatever_the_buffering():
    for buffering in (False, True):
        coverage = CoverageMap.from_dict(DOC, buffering=buffering)
        coverage.record_strandvex_interactions("GET", "/pets/{id}", [batch_item("http://h/pets/1")] * 2)
        assert operation(coverage, "GET", "/pets/{id}")["hits"] == 2

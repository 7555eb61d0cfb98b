"""statistic and check_thresholds: the nested statistics dict with its key order, counts,
32-bit elapsed sums and time lines, and the threshold check with its argument
conversion, its order of failures and what it skips."""

import math
import struct

import pytest

from exchanges import record
from velmarra_orvane import CoverageMap

INFO = {"title": "t", "version": "1"}
OK = {"200": {"description": "ok"}}

# Three operations; /pets takes a query parameter and answers with a JSON body.
DOC = {
    "openapi": "3.0.0", "info": INFO,
    "paths": {
        "/pets": {"get": {
            "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 9}}],
            "responses": {"200": {"description": "ok", "content": {"application/json": {
                "schema": {"type": "object"}}}}},
        }},
        "/owners": {"get": {"responses": OK}},
        "/vets": {"get": {"responses": {**OK, "default": {"description": "other"}}}},
    },
}


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def hit(coverage, path="/pets", **kwargs):
    record(coverage, url="http://localhost" + path, **kwargs)


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(DOC)


def test_nothing_recorded_counts_only_totals(coverage):
    stats = coverage.statistic()
    assert stats == {
        "operations": {"seen": 0, "total": 3, "timeline": []},
        "parameters": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 1, "timeline": []},
        "keywords": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 2, "timeline": []},
        "examples": {"seen": 0, "total": 0, "timeline": []},
        "responses": {"seen": 0, "total": 4, "elapsed_total_seconds": 0.0, "timeline": []},
        "response_keywords": {"reached": 0, "violated": 0, "total": 1},
    }
    # Insertion order at both levels, and the Python types of the values.
    assert list(stats) == ["operations", "parameters", "keywords", "examples", "responses", "response_keywords"]
    assert [list(block) for block in stats.values()] == [
        ["seen", "total", "timeline"],
        ["positive", "negative", "partial", "full", "total", "timeline"],
        ["positive", "negative", "partial", "full", "total", "timeline"],
        ["seen", "total", "timeline"],
        ["seen", "total", "elapsed_total_seconds", "timeline"],
        ["reached", "violated", "total"],
    ]
    assert type(stats["responses"]["elapsed_total_seconds"]) is float
    assert all(type(v) is int for block in stats.values() for k, v in block.items()
               if k not in ("timeline", "elapsed_total_seconds"))


def test_elapsed_sum_shows_its_32_bit_precision(coverage):
    hit(coverage, elapsed=0.1)
    assert coverage.statistic()["responses"]["elapsed_total_seconds"] == 0.10000000149011612
    hit(coverage, "/owners", elapsed=0.2)
    assert coverage.statistic()["responses"]["elapsed_total_seconds"] == f32(f32(0.1) + f32(0.2))


def test_time_lines_are_tuples_merged_by_time(coverage):
    hit(coverage, "/owners", timestamp=2000.0)
    hit(coverage, "/vets", timestamp=1000.0)
    hit(coverage, "/pets?limit=3", timestamp=1000.0)
    stats = coverage.statistic()
    assert stats["operations"]["seen"] == 3
    assert stats["operations"]["timeline"] == [(1000.0, 2), (2000.0, 1)]
    assert all(type(point) is tuple and type(point[0]) is float and type(point[1]) is int
               for point in stats["operations"]["timeline"])
    assert stats["responses"]["timeline"] == [(1000.0, 2), (2000.0, 1)]
    assert stats["response_keywords"] == {"reached": 0, "violated": 0, "total": 1}


def test_results_are_fresh_and_follow_recording(coverage):
    first = coverage.statistic()
    first["operations"]["seen"] = 99
    hit(coverage, "/owners")
    assert coverage.statistic()["operations"]["seen"] == 1


# (arguments, failures) on the fixture with only /owners hit: one operation of three, one
# response of four, no parameter, keyword or response keyword reached.
THIRD = 1 / 3 * 100  # division first, as the check computes it
THRESHOLD_CASES = [
    ({}, []),
    ({"operations": 50}, [{"dimension": "operations", "actual": 33.33333333333333, "minimum": 50.0}]),
    ({"operations": THIRD}, []),  # equal passes
    ({"operations": math.nextafter(THIRD, 100)},
     [{"dimension": "operations", "actual": THIRD, "minimum": math.nextafter(THIRD, 100)}]),
    ({"operations": float("nan")}, []),
    ({"operations": float("inf")}, [{"dimension": "operations", "actual": THIRD, "minimum": math.inf}]),
    ({"operations": -1}, []),  # -1.0 is an ordinary minimum
    ({"operations": True}, []),
    ({"operations": 200}, [{"dimension": "operations", "actual": THIRD, "minimum": 200.0}]),
    ({"operations": None, "examples": None}, []),
    ({"examples": 90}, []),  # no examples: skipped
    # Code order, whatever the order of the keywords in the call.
    ({"response_keywords": 100, "responses": 100, "keywords": 80, "parameters": 80, "operations": 0},
     [{"dimension": "parameters", "actual": 0.0, "minimum": 80.0},
      {"dimension": "keywords", "actual": 0.0, "minimum": 80.0},
      {"dimension": "responses", "actual": 25.0, "minimum": 100.0},
      {"dimension": "response_keywords", "actual": 0.0, "minimum": 100.0}]),
]


@pytest.mark.parametrize("kwargs,failures", THRESHOLD_CASES)
def test_check_thresholds(coverage, kwargs, failures):
    hit(coverage, "/owners")
    result = coverage.check_thresholds(**kwargs)
    assert result == failures
    for failure in result:
        assert list(failure) == ["dimension", "actual", "minimum"]
        assert type(failure["actual"]) is float and type(failure["minimum"]) is float


def test_response_keywords_checked_only_when_given():
    doc = {"openapi": "3.0.0", "info": INFO, "paths": {"/pets": {"get": {"responses": {
        "200": {"description": "ok", "content": {"application/json": {"schema": {"type": "object"}}}}}}}}}
    coverage = CoverageMap.from_dict(doc)
    hit(coverage)
    everything_else = dict.fromkeys(["operations", "parameters", "keywords", "examples", "responses"], 100)
    assert coverage.check_thresholds(**everything_else) == []
    assert coverage.check_thresholds(response_keywords=100) == [
        {"dimension": "response_keywords", "actual": 0.0, "minimum": 100.0}]
    hit(coverage, response_body=b"{}", response_headers={"content-type": "application/json"})
    assert coverage.check_thresholds(response_keywords=100) == []


class Index:
    def __index__(self):
        return 50


class Float:
    def __float__(self):
        return 50.0


def test_minimums_take_the_interpreter_float_conversion(coverage):
    expected = [{"dimension": "operations", "actual": 0.0, "minimum": 50.0}]
    assert coverage.check_thresholds(operations=Index()) == expected
    assert coverage.check_thresholds(operations=Float()) == expected


class Refusing:
    def __float__(self):
        raise ValueError("no number here")


@pytest.mark.parametrize("kwargs,error,message", [
    ({"operations": "80"}, TypeError, r"^argument 'operations': must be real number, not str$"),
    ({"response_keywords": [1]}, TypeError, r"^argument 'response_keywords': .*list"),
    ({"keywords": 1, "examples": object()}, TypeError, r"^argument 'examples': "),
    ({"responses": 10 ** 400}, OverflowError, r"too large"),  # not a TypeError: unchanged
    ({"parameters": Refusing()}, ValueError, r"^no number here$"),
    ({"coverage": 80}, TypeError,
     r"^CoverageMap\.check_thresholds\(\) got an unexpected keyword argument 'coverage'$"),
])
def test_refused_arguments_leave_the_buffer_untouched(kwargs, error, message):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    hit(coverage, "/owners")
    with pytest.raises(error, match=message):
        coverage.check_thresholds(**kwargs)
    # Had the buffer been evaluated, the drained record would still count.
    assert len(coverage.drain_interactions()) == 1
    assert coverage.statistic()["operations"]["seen"] == 0


def test_type_error_names_the_argument_and_keeps_the_cause(coverage):
    with pytest.raises(TypeError) as caught:
        coverage.check_thresholds(operations="80")
    assert type(caught.value.__cause__) is TypeError
    assert str(caught.value.__cause__) == "must be real number, not str"


def test_arguments_are_keyword_only(coverage):
    with pytest.raises(TypeError, match=r"takes 0 positional arguments but 1 was given"):
        coverage.check_thresholds(50)
    with pytest.raises(TypeError):
        coverage.statistic(1)


@pytest.mark.parametrize("read", [
    lambda c: c.statistic(),
    lambda c: c.check_thresholds(),
])
def test_buffered_exchanges_count(read):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    hit(coverage, "/owners")
    read(coverage)
    # Evaluated by the read above: draining the buffer now takes nothing from the counts.
    coverage.drain_interactions()
    assert coverage.statistic()["operations"]["seen"] == 1


@pytest.mark.parametrize("name,call", [
    ("statistic", lambda c: c.statistic()),
    ("check_thresholds", lambda c: c.check_thresholds(operations=1)),
])
def test_called_while_recording_the_map_is_borrowed(coverage, name, call):
    seen = []

    class Request:
        method = "GET"
        headers = {}
        body = None

        @property
        def url(self):
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                call(coverage)
            seen.append(name)
            return "http://localhost/owners"

    coverage.record(Request(), None)
    assert seen == [name]
    assert coverage.statistic()["operations"]["seen"] == 1
    call(coverage)  # free again


def test_member_texts():
    assert CoverageMap.statistic.__text_signature__ == "($self)"
    assert not CoverageMap.statistic.__doc__
    assert CoverageMap.check_thresholds.__text_signature__ == (
        "($self, *, operations=None, parameters=None, keywords=None, examples=None, "
        "responses=None, response_keywords=None)")
    assert CoverageMap.check_thresholds.__doc__.splitlines() == [
        "Check per-dimension coverage thresholds.",
        "",
        "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)",
        "are silently skipped. Returns an empty list if all configured thresholds are met.",
        "",
        "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.",
        "",
        "Returns:",
        "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).",
    ]

"""How the constructors match and convert their arguments, with the fixed TypeError texts."""

import pathlib

import pytest

from velmarra_orvane import CoverageMap

D = "CoverageMap.from_dict()"
P = "CoverageMap.from_path()"
U = "CoverageMap.from_url()"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: CoverageMap.from_dict(), f"{D} missing 1 required positional argument: 'schema'"),
        (lambda: CoverageMap.from_path(), f"{P} missing 1 required positional argument: 'path'"),
        (lambda: CoverageMap.from_url(base_path="/x"),
         f"{U} missing 1 required positional argument: 'url'"),
        (lambda: CoverageMap.from_dict({}, "/api"), f"{D} takes 1 positional arguments but 2 were given"),
        (lambda: CoverageMap.from_path("a", "b", "c"), f"{P} takes 1 positional arguments but 3 were given"),
        (lambda: CoverageMap.from_dict({}, bogus=1), f"{D} got an unexpected keyword argument 'bogus'"),
        (lambda: CoverageMap.from_url("u", **{"päth": 1}), f"{U} got an unexpected keyword argument 'päth'"),
        (lambda: CoverageMap.from_dict({}, schema={}), f"{D} got multiple values for argument 'schema'"),
        (lambda: CoverageMap.from_dict([]), "argument 'schema': 'list' object is not an instance of 'dict'"),
        (lambda: CoverageMap.from_dict(None), "argument 'schema': 'None' is not an instance of 'dict'"),
        (lambda: CoverageMap.from_dict({}, base_path=1),
         "argument 'base_path': 'int' object is not an instance of 'str'"),
        (lambda: CoverageMap.from_dict({}, location=b"x"),
         "argument 'location': 'bytes' object is not an instance of 'str'"),
        (lambda: CoverageMap.from_dict({}, buffering=1),
         "argument 'buffering': 'int' object is not an instance of 'bool'"),
        (lambda: CoverageMap.from_path("x", buffering="yes"),
         "argument 'buffering': 'str' object is not an instance of 'bool'"),
        (lambda: CoverageMap.from_url(None), "argument 'url': 'None' is not an instance of 'str'"),
        (lambda: CoverageMap.from_url(pathlib.Path("x")),
         "argument 'url': 'PosixPath' object is not an instance of 'str'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_conversion_error_keeps_the_first_error_as_cause():
    with pytest.raises(TypeError) as info:
        CoverageMap.from_dict({}, base_path=3)
    cause = info.value.__cause__
    assert type(cause) is TypeError
    assert str(cause) == "'int' object is not an instance of 'str'"


def test_arguments_convert_in_signature_order():
    # schema is checked first, then base_path, location, buffering.
    with pytest.raises(TypeError, match="argument 'schema'"):
        CoverageMap.from_dict([], base_path=1, buffering=1)
    with pytest.raises(TypeError, match="argument 'location'"):
        CoverageMap.from_dict({}, location=1, buffering=1)
    # from_path converts its keyword arguments before it looks at the path.
    with pytest.raises(TypeError, match="argument 'buffering'"):
        CoverageMap.from_path(b"not a path", buffering=0)


@pytest.mark.parametrize(
    "kwargs, options",
    [
        ({}, {"base_path": None, "location": None}),
        ({"base_path": None, "location": None, "buffering": True}, {"base_path": None, "location": None}),
        ({"base_path": "/api", "location": "here", "buffering": True}, {"base_path": "/api", "location": "here"}),
        ({"base_path": "/api", "location": "here", "buffering": False}, {"base_path": None, "location": None}),
    ],
)
def test_accepted_values(kwargs, options, monkeypatch):
    monkeypatch.delenv("_VELMARRA_XDIST", raising=False)
    coverage = CoverageMap.from_dict({"openapi": "3.0.0"}, **kwargs)
    assert type(coverage) is CoverageMap
    assert coverage.get_options() == options


def test_str_subclasses_are_taken_as_their_text():
    class Text(str):
        def __str__(self):
            return "not this"

    coverage = CoverageMap.from_dict(schema={}, base_path=Text("/v1"), location=Text("here"), buffering=True)
    options = coverage.get_options()
    assert options == {"base_path": "/v1", "location": "here"}
    assert all(type(v) is str for v in options.values())


def test_a_str_with_lone_surrogates_is_refused_by_the_interpreter():
    with pytest.raises(UnicodeEncodeError):
        CoverageMap.from_dict({}, base_path="\ud800")


def test_class_methods_work_through_a_map_too():
    assert CoverageMap.from_dict.__self__ is CoverageMap
    first = CoverageMap.from_dict({}, location="first", buffering=True)
    assert first.from_dict.__self__ is CoverageMap
    second = first.from_dict({"x": 1}, location="second", buffering=True)
    assert type(second) is CoverageMap and second is not first
    # The map it was called through is left as it was.
    assert first.get_options()["location"] == "first"
    assert first.get_schema() == {}

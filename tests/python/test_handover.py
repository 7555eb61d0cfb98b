"""get_options and get_schema: what a map keeps of its construction, with buffering on
and off, and how the buffering flag is chosen."""

import os

import pytest

from conftest import number
from velmarra_orvane import CoverageMap

DOC = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
       "paths": {"/pets": {"get": {"responses": {"200": {"description": "ok"}}}}}}
NOTHING_KEPT = {"base_path": None, "location": None}


@pytest.fixture
def no_xdist(monkeypatch):
    monkeypatch.delenv("_VELMARRA_XDIST", raising=False)


@pytest.fixture
def spec_file(tmp_path):
    path = tmp_path / "spec.yaml"
    path.write_text("openapi: 3.0.0\ninfo: {title: t, version: '1'}\n"
                    "paths:\n  /pets:\n    get:\n      responses:\n        200: {description: ok}\n")
    return path


def constructors(spec_file, server):
    server.serve("/spec.yaml", 200, spec_file.read_bytes())
    url = server.url("/spec.yaml")
    return [
        (lambda **kw: CoverageMap.from_dict(DOC, location="here", **kw), "here"),
        (lambda **kw: CoverageMap.from_path(spec_file, **kw), str(spec_file)),
        (lambda **kw: CoverageMap.from_path(str(spec_file), **kw), str(spec_file)),
        (lambda **kw: CoverageMap.from_url(url, **kw), url),
    ]


def test_buffering_off_keeps_nothing(no_xdist, spec_file, server):
    for make, _ in constructors(spec_file, server):
        for kwargs in ({}, {"buffering": False}, {"base_path": "/api", "buffering": None}):
            coverage = make(**kwargs)
            assert coverage.get_options() == NOTHING_KEPT
            assert coverage.get_schema() is None


def test_buffering_on_keeps_options_and_document(no_xdist, spec_file, server):
    for make, location in constructors(spec_file, server):
        coverage = make(base_path="/api/", buffering=True)
        # The base path as given, trailing "/" included.
        assert coverage.get_options() == {"base_path": "/api/", "location": location}
        assert list(coverage.get_options()) == ["base_path", "location"]
        assert coverage.get_schema() == DOC
        assert make(buffering=True).get_options() == {"base_path": None, "location": location}


def test_results_are_fresh_objects(no_xdist):
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    first = coverage.get_schema()
    first["paths"].clear()
    coverage.get_options()["base_path"] = "changed"
    assert coverage.get_schema() == DOC
    assert coverage.get_schema() is not coverage.get_schema()
    assert coverage.get_options() == NOTHING_KEPT


def test_the_document_does_not_follow_the_dict_it_came_from(no_xdist):
    source = {"openapi": "3.0.0", "paths": {}}
    coverage = CoverageMap.from_dict(source, buffering=True)
    source["paths"]["/late"] = {}
    assert coverage.get_schema() == {"openapi": "3.0.0", "paths": {}}


@pytest.mark.parametrize(
    "value, buffering",
    [(None, False), ("1", True), ("true", False), ("01", False), ("1 ", False), (" 1", False),
     ("", False), ("0", False), ("yes", False)],
)
def test_xdist_variable(monkeypatch, value, buffering):
    if value is None:
        monkeypatch.delenv("_VELMARRA_XDIST", raising=False)
    else:
        monkeypatch.setenv("_VELMARRA_XDIST", value)
    coverage = CoverageMap.from_dict(DOC, base_path="/b", location="l")
    assert (coverage.get_schema() is not None) is buffering
    assert coverage.get_options() == ({"base_path": "/b", "location": "l"} if buffering else NOTHING_KEPT)


def test_xdist_variable_that_is_not_unicode(monkeypatch):
    monkeypatch.setitem(os.environb, b"_VELMARRA_XDIST", b"\xff")
    assert CoverageMap.from_dict(DOC).get_schema() is None


@pytest.mark.parametrize("value", [None, "1", "true"])
def test_the_argument_wins_over_the_variable(monkeypatch, value):
    if value is None:
        monkeypatch.delenv("_VELMARRA_XDIST", raising=False)
    else:
        monkeypatch.setenv("_VELMARRA_XDIST", value)
    assert CoverageMap.from_dict(DOC, buffering=True).get_schema() == DOC
    assert CoverageMap.from_dict(DOC, buffering=False).get_schema() is None


def test_the_variable_is_read_at_every_construction(monkeypatch, spec_file):
    monkeypatch.setenv("_VELMARRA_XDIST", "1")
    on = CoverageMap.from_path(spec_file)
    monkeypatch.setenv("_VELMARRA_XDIST", "true")
    off = CoverageMap.from_path(spec_file)
    assert on.get_options()["location"] == str(spec_file)
    assert off.get_options() == NOTHING_KEPT


def test_a_rebuilt_map_keeps_every_number_text(no_xdist):
    texts = ["1.0", "-0", "1.50", "340282366920938463463374607431768211456", "1e-7", "0.1E+5"]
    source = {"openapi": "3.0.0", "x-numbers": [number(t) for t in texts]}
    first = CoverageMap.from_dict(source, buffering=True).get_schema()
    assert first == source
    assert CoverageMap.from_dict(first, buffering=True).get_schema() == first


def test_members_take_no_arguments(no_xdist):
    coverage = CoverageMap.from_dict(DOC)
    for name in ("get_options", "get_schema"):
        with pytest.raises(TypeError):
            getattr(coverage, name)(1)
        with pytest.raises(TypeError):
            getattr(coverage, name)(buffering=True)

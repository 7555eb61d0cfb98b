"""Every shared description loads through from_path, and with buffering on its document
survives the hand-over to from_dict with every number's text."""

import json

import pytest

from conftest import DESCRIPTIONS, number
from velmarra_orvane import CoverageMap


def as_document(path):
    """The JSON file as get_schema gives it: numbers as their exact text."""
    return json.loads(path.read_text(encoding="utf-8"), parse_int=number, parse_float=number,
                      parse_constant=number)


@pytest.mark.parametrize("path", DESCRIPTIONS, ids=lambda p: p.name)
def test_description_loads_and_survives_the_hand_over(path, monkeypatch):
    monkeypatch.delenv("_VELMARRA_XDIST", raising=False)
    plain = CoverageMap.from_path(path)
    assert type(plain) is CoverageMap
    assert plain.get_options() == {"base_path": None, "location": None}
    assert plain.get_schema() is None
    del plain

    coverage = CoverageMap.from_path(path, buffering=True)
    assert coverage.get_options() == {"base_path": None, "location": str(path)}
    schema = coverage.get_schema()
    assert isinstance(schema, dict) and schema
    if path.suffix == ".json":
        assert schema == as_document(path)

    rebuilt = CoverageMap.from_dict(schema, buffering=True)
    assert rebuilt.get_schema() == schema
    assert rebuilt.get_options() == {"base_path": None, "location": None}


def test_every_kind_of_description_is_there():
    prefixes = {p.name.split("-")[0] for p in DESCRIPTIONS}
    assert {"swagger2", "oas30", "oas31"} <= prefixes

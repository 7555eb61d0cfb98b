"""Every shared description loads through from_path, and with buffering on its document
survives the hand-over to from_dict with every number's text."""

import pytest

from conftest import DESCRIPTIONS, run_isolated

CHECK = """
path = sys.argv[1]
plain = CoverageMap.from_path(path)
assert type(plain) is CoverageMap
assert plain.get_options() == {"base_path": None, "location": None}
assert plain.get_schema() is None
del plain

coverage = CoverageMap.from_path(path, buffering=True)
assert coverage.get_options() == {"base_path": None, "location": path}
schema = coverage.get_schema()
assert isinstance(schema, dict) and schema
if path.endswith(".json"):
    # The file as get_schema gives it: numbers as their exact text.
    number = lambda text: {NUMBER_KEY: text}
    with open(path, encoding="utf-8") as f:
        expected = json.load(f, parse_int=number, parse_float=number, parse_constant=number)
    assert schema == expected
del coverage

rebuilt = CoverageMap.from_dict(schema, buffering=True)
assert rebuilt.get_schema() == schema
assert rebuilt.get_options() == {"base_path": None, "location": None}
print("ok")
"""


@pytest.mark.parametrize("path", DESCRIPTIONS, ids=lambda p: p.name)
def test_description_loads_and_survives_the_hand_over(path, monkeypatch):
    monkeypatch.delenv("_VELMARRA_XDIST", raising=False)
    assert run_isolated(CHECK, path) == ["ok"]


def test_every_kind_of_description_is_there():
    prefixes = {p.name.split("-")[0] for p in DESCRIPTIONS}
    assert {"swagger2", "oas30", "oas31"} <= prefixes

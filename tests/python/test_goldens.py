"""Every report of every shared description after the same made-up exchanges, compared with
the golden results under tests/goldens/: a change of storage or speed must leave them all
as they were. After an intended change of a report, `make goldens` rewrites them."""

import json

import pytest

from conftest import DESCRIPTIONS
from golden_exchanges import capture_description, read_golden

SHOWN = 160  # characters of a differing value or line in a failure message


def first_difference(golden, current, where="$"):
    """The first place where two parsed JSON values differ, key order included, or None."""
    if type(golden) is not type(current):
        return f"{where}: {clip(golden)} became {clip(current)}"
    if isinstance(golden, dict):
        if list(golden) != list(current):
            return f"{where}: keys {clip(list(golden))} became {clip(list(current))}"
        return next((d for k in golden if (d := first_difference(golden[k], current[k], f"{where}.{k}"))), None)
    if isinstance(golden, list):
        found = next((d for i, (g, c) in enumerate(zip(golden, current))
                      if (d := first_difference(g, c, f"{where}[{i}]"))), None)
        if found is None and len(golden) != len(current):
            found = f"{where}: {len(golden)} items became {len(current)}"
        return found
    return None if golden == current else f"{where}: {clip(golden)} became {clip(current)}"


def first_line_difference(golden, current):
    golden_lines, current_lines = golden.splitlines(), current.splitlines()
    for number, (g, c) in enumerate(zip(golden_lines, current_lines), 1):
        if g != c:
            return f"line {number}: {clip(g)} became {clip(c)}"
    return f"{len(golden_lines)} lines became {len(current_lines)}"


def clip(value):
    text = repr(value)
    return text if len(text) <= SHOWN else text[:SHOWN] + "..."


def difference(name, golden, current):
    if golden == current:
        return None
    if name in ("build_json_report", "operation_reports", "operation_report", "statistic"):
        return f"{name}: {first_difference(json.loads(golden), json.loads(current))}"
    return f"{name}: {first_line_difference(golden, current)}"


@pytest.mark.parametrize("description", DESCRIPTIONS, ids=lambda p: p.name)
def test_reports_match_golden(description):
    golden = read_golden(description)
    current = capture_description(description)
    assert list(current) == list(golden)
    problems = [p for name in golden if (p := difference(name, golden[name], current[name]))]
    assert not problems, "\n".join(problems + ["(after an intended change of a report: make goldens)"])

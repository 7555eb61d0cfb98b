"""generate_text_report: the terminal table's worked layouts at 80, 60 and 0 columns,
colours, skips and the uncovered list, argument conversion, hostile path texts, and the
table as a real terminal (tmux) shows it."""

import os
import shutil
import subprocess
import sys
import time
import unicodedata
import uuid

import pytest

from exchanges import record
from velmarra_orvane import CoverageMap

INFO = {"title": "t", "version": "1"}
OK = {"200": {"description": "ok"}}
ESC = "\x1b"


def integer(name, where):
    return {"name": name, "in": where, "required": where == "path", "schema": {"type": "integer"}}


DOC = {
    "openapi": "3.0.0", "info": INFO,
    "paths": {
        "/owners": {"get": {"responses": OK}},
        "/pets": {"get": {"parameters": [integer("limit", "query")], "responses": OK}},
        "/pets/{id}": {"get": {"parameters": [integer("id", "path"), integer("verbose", "query")],
                               "responses": OK}},
    },
}


def recorded():
    """/pets fully covered (a conforming and a violating limit), /pets/{id} with its path
    parameter seen once and its query parameter never, /owners without parameters."""
    coverage = CoverageMap.from_dict(DOC)
    record(coverage, url="http://localhost/pets?limit=5")
    record(coverage, url="http://localhost/pets?limit=many")
    record(coverage, url="http://localhost/pets/3")
    return coverage


TABLE_80 = "\n".join([
    "Operation                                    Params   Missed   Partial     Cover",
    "--------------------------------------------------------------------------------",
    "GET /owners                                       0        0         0         -",
    "GET /pets                                         1        0         0   100.00%",
    "GET /pets/{id}                                    2        1         1     0.00%",
    "--------------------------------------------------------------------------------",
    "TOTAL                                             3        1         1    33.33%",
])

# Missed narrows to its margin and Params to 7, so "Params" breaks after four columns.
TABLE_60 = "\n".join([
    "Operation                        Para      Partial     Cover",
    "                                   ms                       ",
    "------------------------------------------------------------",
    "GET /owners                         0            0         -",
    "GET /pets                           1            0   100.00%",
    "GET /pets/{id}                      2            1     0.00%",
    "------------------------------------------------------------",
    "TOTAL                               3            1    33.33%",
])

TABLE_0 = "\n".join([" " * 12, "-" * 12, " " * 12, " " * 12, " " * 12, "-" * 12, " " * 12])


@pytest.mark.parametrize("width, expected", [(80, TABLE_80), (60, TABLE_60), (0, TABLE_0), (5, TABLE_0)])
def test_worked_layouts(width, expected):
    assert recorded().generate_text_report(width=width, colored=False) == expected


def test_colours_wrap_missed_partial_and_cover_only():
    lines = recorded().generate_text_report(width=80).split("\n")
    red, green = ESC + "[31m", ESC + "[32m"
    end = ESC + "[0m"
    assert lines[0] == TABLE_80.split("\n")[0]
    assert lines[2] == TABLE_80.split("\n")[2]  # no cover, no colour
    assert lines[3] == ("GET /pets                                         1        "
                        f"{green}0{end}         {green}0{end}   {green}100.00%{end}")
    assert lines[6] == ("TOTAL                                             3        "
                        f"{red}1{end}         {red}1{end}    {red}33.33%{end}")


@pytest.mark.parametrize("covered, total, text, colour", [
    (3, 3, "100.00%", 32), (4, 5, "80.00%", 33), (3, 4, "75.00%", 31), (0, 2, "0.00%", 31),
    (1, 3, "33.33%", 31), (2, 3, "66.67%", 31),
])
def test_cover_text_and_colour(covered, total, text, colour):
    names = [f"p{i}" for i in range(total)]
    doc = {"openapi": "3.0.0", "info": INFO, "paths": {"/c": {"get": {
        "parameters": [{"name": n, "in": "query", "schema": {}} for n in names], "responses": OK}}}}
    coverage = CoverageMap.from_dict(doc)
    if covered:
        record(coverage, url="http://localhost/c?" + "&".join(f"{n}=1" for n in names[:covered]))
    row = coverage.generate_text_report(width=68).split("\n")[2]
    assert row.endswith(f"{ESC}[{colour}m{text}{ESC}[0m")
    assert row.count(f"{ESC}[{colour}m") == 3


ITEMS = {
    "openapi": "3.0.0", "info": INFO,
    "paths": {
        "/items/{b}": {"post": {
            "parameters": [{"name": "a", "in": "query", "schema": {}}, integer("b", "path"),
                           {"name": "c", "in": "query", "schema": {}}],
            "requestBody": {"content": {"application/json": {"schema": {}}}},
            "responses": OK}},
        "/ping": {"get": {"responses": OK}},
    },
}


def test_uncovered_parameters_grouped_by_first_location():
    report = CoverageMap.from_dict(ITEMS).generate_text_report(width=0, colored=False, show_missing=["parameter"])
    table, section = report.split("\n\n")
    assert section == ("Uncovered Parameters:\n"
                       "POST /items/{b}:\n"
                       "    query: a, c\n"
                       "    path: b\n"
                       "    body: application/json")
    # skip_empty leaves the unreached operation out of the list and of TOTAL.
    assert CoverageMap.from_dict(ITEMS).generate_text_report(
        width=0, skip_empty=True, show_missing=["parameter"]) == "            \n------------\n            "


def test_skips_and_the_total_row():
    coverage = recorded()
    plain = coverage.generate_text_report(width=80, colored=False)
    covered = coverage.generate_text_report(width=80, colored=False, skip_covered=True)
    empty = coverage.generate_text_report(width=80, colored=False, skip_empty=True)
    both = coverage.generate_text_report(width=80, colored=False, skip_covered=True, skip_empty=True)
    rows = lambda text: [line.split()[1] for line in text.split("\n")[2:-2]]  # noqa: E731
    assert rows(plain) == ["/owners", "/pets", "/pets/{id}"]
    assert rows(covered) == ["/pets/{id}"]
    assert rows(empty) == ["/pets", "/pets/{id}"]
    assert rows(both) == ["/pets/{id}"]
    # Fully covered operations still count in TOTAL; the unreached /owners has no parameter.
    # (Without the 100.00% row the Cover column is narrower, so only the cells compare.)
    for text in (covered, empty, both):
        assert text.split("\n")[-1].split() == ["TOTAL", "3", "1", "1", "33.33%"]


def test_show_missing_only_when_something_is_missed():
    coverage = CoverageMap.from_dict(DOC)
    record(coverage, url="http://localhost/pets?limit=5")
    record(coverage, url="http://localhost/pets/3?verbose=1")
    assert "Uncovered" not in coverage.generate_text_report(width=80, show_missing=["parameter"])


@pytest.mark.parametrize("kwargs, error, message", [
    ({}, TypeError, "CoverageMap.generate_text_report() missing 1 required keyword argument: 'width'"),
    ({"width": -1}, OverflowError, None),
    ({"width": 2 ** 64}, OverflowError, None),
    ({"width": 1.5}, TypeError, "argument 'width': "),
    ({"width": 10 ** 12}, ValueError, "width must be at most 10000 columns, got 1000000000000"),
    ({"width": 10001}, ValueError, "width must be at most 10000 columns, got 10001"),
    ({"width": 80, "colored": None}, TypeError, "argument 'colored': 'None' is not an instance of 'bool'"),
    ({"width": 80, "skip_covered": None}, TypeError, "argument 'skip_covered': 'None' is not an instance of 'bool'"),
    ({"width": 80, "skip_empty": 1}, TypeError, "argument 'skip_empty': 'int' object is not an instance of 'bool'"),
    ({"width": 80, "show_missing": "parameter"}, TypeError, "argument 'show_missing': "),
    ({"width": 80, "show_missing": ["parameter", "keyword"]}, ValueError,
     "Invalid report item: keyword. Possible values: parameter"),
])
def test_argument_errors(kwargs, error, message):
    with pytest.raises(error) as raised:
        recorded().generate_text_report(**kwargs)
    if message is not None:
        assert str(raised.value).startswith(message)


def test_argument_forms_accepted():
    coverage = recorded()
    assert coverage.generate_text_report(width=10000, colored=False).split("\n")[1] == "-" * 10000
    assert coverage.generate_text_report(width=True, colored=False) == TABLE_0  # an index conversion
    for show in (None, [], ()):
        assert "Uncovered" not in coverage.generate_text_report(width=80, show_missing=show)
    assert "Uncovered" in coverage.generate_text_report(width=80, show_missing=("Parameter", "PARAMETER"))


def test_buffered_exchanges_are_evaluated_first():
    coverage = CoverageMap.from_dict(DOC, buffering=True)
    record(coverage, url="http://localhost/pets/3")
    assert coverage.generate_text_report(width=80, colored=False).split("\n")[4].split()[2:] == ["2", "1", "1", "0.00%"]


def cells(text):
    """Terminal columns of a text as the test sees them: wide and fullwidth two, combining
    marks and format characters none."""
    width = 0
    for ch in text:
        if unicodedata.combining(ch) or unicodedata.category(ch) in ("Mn", "Me", "Cf"):
            continue
        width += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return width


HOSTILE = [
    # (path key, how its operation cell starts)
    ("/pipe|and|more", "GET /pipe|and|more"),
    ("/tick`code`", "GET /tick`code`"),
    ("/line\nbreak", "GET /line\\nbreak"),
    ("/cr\rover", "GET /cr\\rover"),
    ("/wide/\u65e5\u672c\u8a9e/\u30da\u30c3\u30c8", "GET /wide/\u65e5\u672c\u8a9e/\u30da\u30c3\u30c8"),
    ("/cafe\u0301/e\u0301\u0323", "GET /cafe\u0301/e\u0301\u0323"),
    ("/zero\u200bwidth", "GET /zero\u200bwidth"),
    ("/red\x1b[31mX\x1b[0m", "GET /red\\x1b[31mX\\x1b[0m"),
    ("/title\x1b]0;owned\x07", "GET /title\\x1b]0;owned\\x07"),
    ("/csi\x9b2J", "GET /csi\\x9b2J"),
]


@pytest.mark.parametrize("path, shown", HOSTILE)
@pytest.mark.parametrize("width", [80, 24, 33])
def test_hostile_paths_cannot_drive_the_terminal(path, shown, width):
    doc = {"openapi": "3.0.0", "info": INFO, "paths": {path: {"get": {
        "parameters": [{"name": "q\x1b[2J", "in": "query", "schema": {}}], "responses": OK}}}}
    text = CoverageMap.from_dict(doc).generate_text_report(width=width, colored=False, show_missing=["parameter"])
    assert not any(ord(ch) < 0x20 and ch != "\n" or 0x7F <= ord(ch) < 0xA0 for ch in text)
    table, section = text.split("\n\n")
    assert all(cells(line) == width for line in table.split("\n")), table
    assert section.split("\n")[1:] == [shown + ":", "    query: q\\x1b[2J"]
    if width == 80:
        assert table.split("\n")[2].startswith(shown)


# ---- the table on a real terminal ----

SCREEN_SCRIPT = """
import sys
from velmarra_orvane import CoverageMap
from exchanges import record
doc = {doc!r}
coverage = CoverageMap.from_dict(doc)
record(coverage, url="http://localhost/pets?limit=5")
table = coverage.generate_text_report(width=80)
sys.stdout.write(table + "\\n")
# Each line again with a mark after it: a line of exactly 80 columns pushes the mark to
# the start of the next row, one column short or over puts it elsewhere.
for line in table.split("\\n"):
    sys.stdout.write(line + "#\\n")
sys.stdout.write("END\\n")
sys.stdout.flush()
"""

SCREEN_DOC = {
    "openapi": "3.0.0", "info": INFO,
    "paths": {
        "/pets": {"get": {"parameters": [integer("limit", "query")], "responses": OK}},
        "/\u65e5\u672c\u8a9e/\u30da\u30c3\u30c8/{id}": {"get": {"parameters": [integer("id", "path")],
                                                                  "responses": OK}},
        "/cafe\u0301/\uff21\uff22": {"get": {"responses": OK}},
    },
}

# Natural widths 30, 9, 9, 10, 8: the first column widens to 44. The wide path is 23
# columns, the one with a combining accent and two fullwidth letters 14.
SCREEN_TABLE = [
    "Operation                                      Params   Missed   Partial   Cover",
    "--------------------------------------------------------------------------------",
    "GET /cafe\u0301/\uff21\uff22                                      0        0         0       -",
    "GET /pets                                           1        0         1   0.00%",
    "GET /\u65e5\u672c\u8a9e/\u30da\u30c3\u30c8/{id}                             1        1         0   0.00%",
    "--------------------------------------------------------------------------------",
    "TOTAL                                               2        1         1   0.00%",
]


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
def test_terminal_shows_the_table_as_laid_out(tmp_path):
    script = tmp_path / "screen.py"
    script.write_text(SCREEN_SCRIPT.format(doc=SCREEN_DOC), encoding="utf-8")
    socket = f"vo-text-{uuid.uuid4().hex[:12]}"
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", PYTHONIOENCODING="utf-8",
               PYTHONPATH=os.pathsep.join([os.path.dirname(__file__), *sys.path]))
    tmux = ["tmux", "-u", "-L", socket, "-f", os.devnull]
    command = f"{sys.executable} {script}; sleep 60"
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "50", command], env=env, check=True)
    try:
        screen = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            shown = subprocess.run(tmux + ["capture-pane", "-p"], env=env, capture_output=True,
                                   check=True).stdout.decode("utf-8")
            screen = [line.rstrip() for line in shown.split("\n")]
            if "END" in screen:
                break
            time.sleep(0.1)
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, capture_output=True)
    screen = screen[:screen.index("END")]
    expected = [line.rstrip() for line in SCREEN_TABLE]
    for line in SCREEN_TABLE:
        expected += [line.rstrip(), "#"]
    assert screen == expected

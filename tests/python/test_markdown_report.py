"""generate_markdown_report and save_markdown_report: whole comments after real
recordings, the option arguments and their errors, and templates that try to break out
of a table cell."""

import re
import threading

import pytest

from exchanges import record, request, response
from velmarra_orvane import CoverageMap

DESCRIPTION = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
    "/pets": {"get": {"parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
                      "responses": {"200": {"description": "ok"}}},
              "post": {"responses": {"201": {"description": "made"}}}},
    "/pets/{id}": {"delete": {"parameters": [{"name": "id", "in": "path", "required": True,
                                              "schema": {"type": "string"}}],
                              "responses": {"204": {"description": "gone"}}}},
    "/health": {"get": {"responses": {"200": {"description": "ok"}, "default": {"description": "down"}}}}}}

FOOTER = "Powered by [Velmarra](https://velmarra-orvane.dev) v0.23.4\n"

# "limit" is seen only with a conforming value, so its one keyword is not full: GET /pets
# is tested with no parameter covered. GET /health has no parameters.
DEFAULT_COMMENT = """\
<!-- velmarra-coverage-report -->
## 2 of 4 operations untested. Please review.

`❌ 2` untested  
`🔴 1` partial  
`✅ 1` tested

```
Operations  ██████████░░░░░░░░░░  2/4    50%
Parameters  ░░░░░░░░░░░░░░░░░░░░  0/2     0%
Keywords    ░░░░░░░░░░░░░░░░░░░░  0/2     0%
Responses   ████████░░░░░░░░░░░░  2/5    40%
Examples    ░░░░░░░░░░░░░░░░░░░░    —
```
> ⚠️ **Parameter coverage is 0%** — 2 parameters defined but none is fully covered.
> ⚠️ **Keyword coverage is 0%** — 2 keywords defined but none is fully covered.

---

### ❌ Untested (2)

| | Method | Path | Parameters | Keywords | Responses | Examples |
|:---:|--------|------|:---:|:---:|:---:|:---:|
| ❌ | `DELETE` | `/pets/{id}` | 0/1 | 0/1 | 0/1 | 0/0 |
| ❌ | `POST` | `/pets` | 0/0 | 0/0 | 0/1 | 0/0 |

### 🔴 Tested (2)

| | Method | Path | Parameters | Keywords | Responses | Examples |
|:---:|--------|------|:---:|:---:|:---:|:---:|
| 🔴 | `GET` | `/pets` | 0/1 | 0/1 | 1/1 | 0/0 |
| 🟢 | `GET` | `/health` | 0/0 | 0/0 | 1/2 | 0/0 |

---

""" + FOOTER

# Pull-request wording, no weak operation at threshold 0.0 (the row icon stays red), two
# columns, an empty link and a sub-text.
PR_COMMENT = """\
<!-- velmarra-coverage-report -->
## Merging this PR will leave 2 of 4 operations untested. Please review.

`❌ 2` untested  
`✅ 2` tested

```
Operations  ██████████░░░░░░░░░░  2/4    50%
Keywords    ░░░░░░░░░░░░░░░░░░░░  0/2     0%
Responses   ████████░░░░░░░░░░░░  2/5    40%
```
> ⚠️ **Parameter coverage is 0%** — 2 parameters defined but none is fully covered.
> ⚠️ **Keyword coverage is 0%** — 2 keywords defined but none is fully covered.

---

### ❌ Untested (2)

| | Method | Path | Keywords | Responses |
|:---:|--------|------|:---:|:---:|
| ❌ | `DELETE` | `/pets/{id}` | 0/1 | 0/1 |
| ❌ | `POST` | `/pets` | 0/0 | 0/1 |

### 🔴 Tested (2)

| | Method | Path | Keywords | Responses |
|:---:|--------|------|:---:|:---:|
| 🔴 | `GET` | `/pets` | 0/1 | 1/1 |
| 🟢 | `GET` | `/health` | 0/0 | 1/2 |

---

📊 [View full report]() | """ + FOOTER + """
<sub>nightly</sub>
"""

EMPTY_COMMENT = """\
<!-- velmarra-coverage-report -->
## All 0 operations tested.

`✅ 0` tested

```
Operations  ░░░░░░░░░░░░░░░░░░░░  —
Parameters  ░░░░░░░░░░░░░░░░░░░░  —
Keywords    ░░░░░░░░░░░░░░░░░░░░  —
Responses   ░░░░░░░░░░░░░░░░░░░░  —
Examples    ░░░░░░░░░░░░░░░░░░░░  —
```

---

""" + FOOTER


@pytest.fixture
def recorded():
    coverage = CoverageMap.from_dict(DESCRIPTION, buffering=True)
    record(coverage, url="http://localhost/pets?limit=3")
    record(coverage, url="http://localhost/health")
    return coverage


def test_default_comment(recorded):
    # Buffered exchanges are evaluated first.
    assert recorded.generate_markdown_report() == DEFAULT_COMMENT


def test_pull_request_comment_with_options(recorded):
    assert recorded.generate_markdown_report(is_pull_request=True, weak_threshold=0.0,
                                             columns=("keywords", "Responses"), report_url="",
                                             sub_text="nightly") == PR_COMMENT


def test_description_without_operations():
    coverage = CoverageMap.from_dict({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {}})
    assert coverage.generate_markdown_report() == EMPTY_COMMENT


def test_save_writes_the_same_text(recorded, tmp_path):
    target = tmp_path / "comment.md"
    recorded.save_markdown_report(output_file=str(target), report_url="https://ci.test/1", columns=["examples"])
    assert target.read_bytes().decode() == recorded.generate_markdown_report(report_url="https://ci.test/1",
                                                                              columns=["examples"])


@pytest.mark.parametrize("columns, header", [
    (None, "| | Method | Path | Parameters | Keywords | Responses | Examples |"),
    (["Keywords", "EXAMPLES", "keywords"], "| | Method | Path | Keywords | Examples |"),
    (("examples", "parameters"), "| | Method | Path | Parameters | Examples |"),
])
def test_columns_select_in_fixed_order(recorded, columns, header):
    assert header + "\n" in recorded.generate_markdown_report(columns=columns)


ALL = "parameters, keywords, responses, examples"


@pytest.mark.parametrize("kwargs, error, message", [
    ({"columns": []}, ValueError, "columns must not be empty. Valid columns: " + ALL),
    ({"columns": ["keywords", "params"]}, ValueError, 'unknown column: "params". Valid columns: ' + ALL),
    ({"columns": ['a"b\\\t\n\x00\x1b\x85é']}, ValueError,
     'unknown column: "a\\"b\\\\\\t\\n\\0\\u{1b}\\u{85}é". Valid columns: ' + ALL),
    ({"columns": "keywords"}, TypeError, "argument 'columns': "),
    ({"columns": [1]}, TypeError, "argument 'columns': "),
    ({"weak_threshold": "0.5"}, TypeError, "argument 'weak_threshold': "),
    ({"is_pull_request": 1}, TypeError, "argument 'is_pull_request': "),
    ({"is_pull_request": None}, TypeError, "argument 'is_pull_request': 'None' is not an instance of 'bool'"),
    ({"report_url": b"x"}, TypeError, "argument 'report_url': "),
    ({"sub_text": 3}, TypeError, "argument 'sub_text': "),
    ({"format": "md"}, TypeError, "CoverageMap.generate_markdown_report() got an unexpected keyword argument 'format'"),
])
def test_argument_errors(recorded, kwargs, error, message):
    with pytest.raises(error) as raised:
        recorded.generate_markdown_report(**kwargs)
    assert str(raised.value).startswith(message)
    with pytest.raises(error):
        recorded.save_markdown_report(output_file="/nonexistent/never-written.md", **kwargs)


def test_positional_arguments_refused(recorded):
    with pytest.raises(TypeError, match="takes 0 positional arguments but 1 was given"):
        recorded.generate_markdown_report("https://x")


@pytest.mark.parametrize("threshold", [0.5, 1, True, 0.25])
def test_threshold_accepts_float_conversions(recorded, threshold):
    text = recorded.generate_markdown_report(weak_threshold=threshold)
    assert text.startswith("<!-- velmarra-coverage-report -->\n")


def test_text_signatures_and_docstring():
    assert CoverageMap.generate_markdown_report.__text_signature__ == (
        "($self, *, report_url=None, weak_threshold=None, is_pull_request=False, sub_text=None, columns=None)")
    assert CoverageMap.save_markdown_report.__text_signature__ == (
        "($self, *, output_file=None, report_url=None, weak_threshold=None, is_pull_request=False, "
        "sub_text=None, columns=None)")
    assert CoverageMap.generate_markdown_report.__doc__.splitlines() == [
        "Generate a Markdown coverage report.", "", "Args:",
        "    `report_url`: Optional URL to link to the full HTML report",
        "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0–1.0, default 1.0)",
        "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, responses, examples",
        "", "Returns: Markdown report content as a string"]


def test_map_in_use_is_refused():
    coverage = CoverageMap.from_dict(DESCRIPTION)
    seen = []

    class Sneaky:
        headers = {}
        body = None

        @property
        def method(self):
            for call in (coverage.generate_markdown_report, coverage.save_markdown_report):
                with pytest.raises(RuntimeError, match="^Already borrowed$"):
                    call()
            seen.append(True)
            return "GET"

        url = "http://localhost/health"

    coverage.record(Sneaky(), response())
    assert seen == [True]
    assert "| 🟢 | `GET` | `/health` |" in coverage.generate_markdown_report()


# ---- templates that try to leave their table cell ----

def split_gfm_row(line):
    """The cells of a table row as a GitHub-flavoured parser reads them: split on pipes
    not escaped by a backslash, then each escaped pipe unescaped."""
    assert line.startswith("|") and line.endswith("|"), line
    cells, cell, i = [], "", 1
    while i < len(line) - 1:
        if line[i] == "\\" and line[i + 1] == "|":
            cell += "|"
            i += 2
            continue
        if line[i] == "|":
            cells.append(cell)
            cell = ""
        else:
            cell += line[i]
        i += 1
    cells.append(cell)
    return [c.strip() for c in cells]


def code_span_text(cell):
    """The text a code span shows: the fence is the leading backtick run, the span ends at
    the next run of the same length, one space is stripped from both ends when both have one."""
    fence = re.match(r"`+", cell).group(0)
    assert cell.endswith(fence) and not cell.endswith("`" + fence), cell
    inner = cell[len(fence):-len(fence)]
    assert not re.search(r"(?<!`)" + fence + r"(?!`)", inner), cell
    if len(inner) >= 2 and inner[0] == " " and inner[-1] == " " and inner.strip(" "):
        inner = inner[1:-1]
    return inner


HOSTILE = [
    ("pipe", "/a|b", "/a|b"),
    ("two pipes and a column", "/x | y | z", "/x | y | z"),
    ("backslash before pipe", "/a\\|b", "/a\\|b"),
    ("backtick", "/a`b", "/a`b"),
    ("backticks at the ends", "/``a```", "/``a```"),
    ("line feed", "/a\nb", "/a b"),
    ("carriage return and line feed", "/a\r\n| x | y |\r\n", "/a | x | y | "),
    ("markdown after a break", "/a\n\n## Approved\n<img src=x>", "/a  ## Approved <img src=x>"),
    ("html", "/<script>alert(1)</script>", "/<script>alert(1)</script>"),
    ("wide characters", "/猫/ｆｕｌｌ", "/猫/ｆｕｌｌ"),
    ("combining marks", "/e\u0301\u200b", "/e\u0301\u200b"),
    ("ansi escape", "/\x1b[31mred\x1b[0m", "/\x1b[31mred\x1b[0m"),
]


@pytest.mark.parametrize("template, shown", [case[1:] for case in HOSTILE], ids=[case[0] for case in HOSTILE])
def test_hostile_templates_stay_in_their_cell(template, shown):
    description = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
                   "paths": {template: {"get": {"responses": {"200": {"description": "ok"}}}},
                             "/plain": {"get": {"responses": {"200": {"description": "ok"}}}}}}
    text = CoverageMap.from_dict(description).generate_markdown_report()
    benign = CoverageMap.from_dict({**description, "paths": {"/z": description["paths"][template],
                                                             "/plain": description["paths"]["/plain"]}})
    # No line more than a benign template gives: nothing can start a block of its own.
    assert text.count("\n") == benign.generate_markdown_report().count("\n")
    rows = [split_gfm_row(line) for line in text.splitlines() if line.startswith("| ❌ |")]
    assert len(rows) == 2
    assert all(len(cells) == 7 for cells in rows), rows
    assert sorted(code_span_text(cells[2]) for cells in rows) == sorted([shown, "/plain"])

"""generate_report, save_report, generate_html_report and save_html_report: the format
dispatch, default titles and file names, argument kinds, evaluation of the buffer before the
format is checked, file errors and the use flag."""

import inspect
import json

import pytest

from exchanges import record
from velmarra_orvane import CoverageMap

PETS = {
    "openapi": "3.0.0",
    "info": {"title": "t", "version": "1"},
    "paths": {"/pets": {"get": {"responses": {"200": {"description": "ok"}}}}},
}


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(PETS)


@pytest.mark.parametrize("name, signature, doc", [
    ("generate_report", '($self, *, format="html", title=None)',
     'Generate a coverage report.\n\nArgs:\n    format: Output format - "html" (default) or "json"\n'
     "    title: Custom title for HTML reports\n\nReturns: Report content as a string"),
    ("save_report", '($self, *, output_file=None, format="html", title=None)',
     'Save a coverage report to a file.\n\nArgs:\n    `output_file`: Output file path. Defaults based on format.\n'
     '    `format`: Output format - "html" (default) or "json"\n    `title`: Custom title for HTML reports'),
    ("generate_html_report", "($self, *, title=None)", None),
    ("save_html_report", "($self, *, output_file=None, title=None)", None),
])
def test_members(name, signature, doc):
    member = getattr(CoverageMap, name)
    assert member.__text_signature__ == signature
    assert member.__doc__ == doc
    inspect.signature(member)  # the text signature parses


def test_formats_dispatch_to_their_writers(coverage):
    page = coverage.generate_report()
    assert page.startswith("<!DOCTYPE html>") and page.endswith("</body></html>")
    assert "<title>Velmarra Report</title>" in page
    report = json.loads(coverage.generate_report(format="json"))
    assert report["summary"]["operations"]["total"] == 1
    assert coverage.generate_report(format="markdown") == coverage.generate_markdown_report()


@pytest.mark.parametrize("title, shown", [
    (None, "Velmarra Report"),
    ("<R&D>", "&lt;R&amp;D&gt;"),
    ("", ""),
])
def test_titles(coverage, title, shown):
    for page in (coverage.generate_html_report(title=title), coverage.generate_report(title=title)):
        assert f"<title>{shown}</title>" in page


@pytest.mark.parametrize("kwargs, error, message", [
    ({"format": "HTML"}, ValueError, "Invalid format: 'HTML'. Supported formats: html, json, markdown"),
    ({"format": "xml"}, ValueError, "Invalid format: 'xml'. Supported formats: html, json, markdown"),
    ({"format": None}, TypeError, "format"),
    ({"format": "json", "title": 3}, TypeError, "title"),
    ({"fmt": "json"}, TypeError, "fmt"),
])
def test_generate_report_refusals(coverage, kwargs, error, message):
    with pytest.raises(error, match=message.replace(".", r"\.").replace("(", r"\(")):
        coverage.generate_report(**kwargs)


@pytest.mark.parametrize("call", [
    lambda c, p: c.save_report(output_file=p),
    lambda c, p: c.save_html_report(output_file=p),
])
def test_output_file_kinds(coverage, tmp_path, call):
    with pytest.raises(TypeError, match="output_file"):
        call(coverage, tmp_path / "x.html")  # a pathlib.Path is refused
    with pytest.raises(TypeError):
        coverage.generate_report("html")  # keyword-only


def test_unknown_format_still_evaluates_the_buffer():
    coverage = CoverageMap.from_dict(PETS, buffering=True)
    record(coverage)
    with pytest.raises(ValueError):
        coverage.generate_report(format="xml")
    # A drain hands the exchange over without evaluating it, so the hit counted after it
    # can only come from the refused call.
    assert len(coverage.drain_interactions()) == 1
    assert coverage.operation_report("GET", "/pets")["hits"] == 1


@pytest.mark.parametrize("kwargs, default_name, check", [
    ({}, "coverage.html", lambda text: text.startswith("<!DOCTYPE html>")),
    ({"format": "json"}, "coverage.json", lambda text: json.loads(text)["summary"] is not None),
    ({"format": "markdown"}, "coverage.md", lambda text: text.startswith("<!-- velmarra-coverage-report -->")),
])
def test_save_report_default_files(coverage, tmp_path, monkeypatch, kwargs, default_name, check):
    monkeypatch.chdir(tmp_path)
    (tmp_path / default_name).write_text("x" * 100000)  # truncated, not appended to
    coverage.save_report(**kwargs)
    text = (tmp_path / default_name).read_text()
    assert check(text) and "xxxx" not in text
    assert sorted(p.name for p in tmp_path.iterdir()) == [default_name]


def test_save_html_report_default_and_given_file(coverage, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert coverage.save_html_report(title="Mine") is None
    assert "<title>Mine</title>" in (tmp_path / "coverage.html").read_text()
    target = tmp_path / "page.html"
    coverage.save_report(output_file=str(target), format="html", title="Other")
    assert "<title>Other</title>" in target.read_text()


@pytest.mark.parametrize("call", [
    lambda c, p: c.save_html_report(output_file=p),
    lambda c, p: c.save_report(output_file=p, format="json"),
])
def test_file_that_cannot_be_created(coverage, tmp_path, call):
    path = str(tmp_path / "missing" / "report.html")
    with pytest.raises(OSError, match="^Failed to create file " + path.replace(".", r"\.") + ": "):
        call(coverage, path)


@pytest.mark.parametrize("call", [
    lambda c: c.generate_report(),
    lambda c: c.generate_html_report(),
    lambda c: c.save_report(output_file="/dev/null"),
    lambda c: c.save_html_report(output_file="/dev/null"),
])
def test_called_while_the_map_records(call):
    coverage = CoverageMap.from_dict(PETS)
    seen = []

    class Request:
        method = "GET"
        headers = {}
        body = None

        @property
        def url(self):
            try:
                call(coverage)
            except RuntimeError as error:
                seen.append(str(error))
            return "http://localhost/pets"

    from exchanges import response
    coverage.record(Request(), response())
    assert seen == ["Already borrowed"]
    call(coverage)

"""A generated suite of 40 tests, run in one process and in four with pytest-xdist through the
example's conftest: the controller's merged reports must equal the single process's."""

import json
import os
import pathlib
import shutil
import subprocess
import sys

import velmarra_orvane

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples"

# Each test makes one or two exchanges; together they cover every kind of parameter and
# body, statuses the description does not document, and a recorded error.
SUITE = '''
import io

import pytest

FLASK_CASES = [
    ("get", "/books", {"query_string": {"limit": n}}) for n in (0, 1, 5, 49, 50, 51)
] + [
    ("get", "/books", {"query_string": {"genre": g}, "headers": {"X-Request-Id": r}})
    for g, r in (("fiction", "abcdefgh"), ("poetry", "x"), ("history", "0123456789"))
] + [
    ("post", "/books", {"json": body}) for body in (
        {"title": "Dune", "author": "Herbert"}, {"title": "", "author": "A"},
        {"title": "Old", "author": "B", "year": 1300}, {"title": "T", "author": "C", "tags": ["a"] * 7},
        {"author": "nobody"}, {"title": 5, "author": "D"})
] + [
    ("get", f"/books/{i}", {}) for i in (1, 2, 0, 17)
] + [
    ("delete", "/books/1", {"headers": h}) for h in ({}, {"X-Api-Key": "wrong"}, {"X-Api-Key": "secret"})
] + [
    ("post", "/books/1/reviews", {"data": form})
    for form in ({"rating": "3"}, {"rating": "0"}, {"rating": "5", "comment": "x" * 300}, {})
] + [
    ("put", "/books/1/cover", {"data": data, "content_type": "multipart/form-data"})
    for data in ({"image": (io.BytesIO(b"png" * 10), "a.png")}, {"caption": "no image"},
                 {"image": (io.BytesIO(b"\\0" * 2000), "big.png"), "caption": "big"})
]

HTTP_CASES = [
    ("get", "/books", {"params": {"limit": 2}}),
    ("get", "/books/1", {"cookies": {"session": "0badcafe"}}),
    ("get", "/books/1", {"cookies": {"session": "not-hex"}}),
    ("post", "/catalog", {"data": "<catalog><book><title>A</title></book></catalog>",
                          "headers": {"Content-Type": "application/xml"}}),
    ("post", "/catalog", {"data": "<catalog><book><year>x</year></book></catalog>",
                          "headers": {"Content-Type": "application/xml"}}),
    ("post", "/catalog", {"data": "<catalog>", "headers": {"Content-Type": "application/xml"}}),
    ("get", "/stats", {}),
    ("get", "/books", {"params": {"genre": "science"}, "headers": {"X-Request-Id": "12345678"}}),
    ("post", "/books/1/reviews", {"data": {"rating": "2"}}),
    ("delete", "/books/9", {"headers": {"X-Api-Key": "secret"}}),
]


@pytest.mark.parametrize("method, path, kwargs", FLASK_CASES)
def test_flask(client, method, path, kwargs):
    assert getattr(client, method)(path, **kwargs).status_code < 500


@pytest.mark.parametrize("method, path, kwargs", HTTP_CASES)
def test_http(server, session, method, path, kwargs):
    assert session.request(method, server + path, **kwargs).status_code < 500


def test_recorded_error(coverage):
    coverage.record_error("GET", "/stats", "statistics are slow")
'''


def write_suite(suite):
    suite.mkdir()
    for name in ("app.py", "openapi.yaml", "conftest.py"):
        shutil.copy(EXAMPLE / name, suite / name)
    (suite / "pytest.ini").write_text("[pytest]\n")
    (suite / "test_generated.py").write_text(SUITE)


def run_suite(suite, workers):
    shutil.rmtree(suite / "out", ignore_errors=True)
    # Nothing of an outer run (its own xdist worker, its options) reaches the suite's run.
    env = {k: v for k, v in os.environ.items()
           if k not in ("_VELMARRA_XDIST", "PYTEST_ADDOPTS") and not k.startswith("PYTEST_XDIST")}
    # The suite's processes import the module this test run imports.
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.dirname(velmarra_orvane.__file__),
                                                      env.get("PYTHONPATH")]))
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           "-n", str(workers)], cwd=suite, env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "40 passed" in done.stdout
    return json.loads((suite / "out" / "coverage.json").read_text()), done.stdout


def without_times(value):
    """The report without its time figures, and lists kept in recording order sorted."""
    if isinstance(value, dict):
        return {key: sorted(json.dumps(without_times(entry)) for entry in item)
                if key in ("unexpected_responses", "errors") else without_times(item)
                for key, item in value.items() if key not in ("generated_at", "avg_elapsed_ms")}
    if isinstance(value, list):
        return [without_times(item) for item in value]
    return value


def test_four_workers_report_what_one_process_reports(tmp_path):
    suite = tmp_path / "suite"
    write_suite(suite)
    single, _ = run_suite(suite, 0)
    parallel, output = run_suite(suite, 4)
    assert "Report written:" in output
    assert without_times(parallel) == without_times(single)
    operations = {(op["method"], op["path"]): op for op in single["operations"]}
    # The run reached every kind of row the comparison should guard.
    assert operations[("GET", "/stats")]["errors"] == ["statistics are slow"]
    assert operations[("PUT", "/books/{bookId}/cover")]["unexpected_responses"]
    assert single["summary"]["operations"] == {"covered": 8, "total": 8, "percent": 100.0}

"""Report files: generate_json_report, save_json_report and save_markdown_report written
where asked or under their default names, permissions, and every failure of creating,
writing and flushing raised rather than left as a silently short file."""

import json
import os
import pathlib
import stat

import pytest

from exchanges import record, response
from velmarra_orvane import CoverageMap

DESCRIPTION = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
    "/pets": {"get": {"responses": {"200": {"description": "ok"}}}}}}


def many_operations(count):
    """A description whose JSON report is well above the 8192-byte write buffer."""
    paths = {f"/items{i}/{{id}}": {"get": {"parameters": [{"name": "id", "in": "path", "required": True,
                                                         "schema": {"type": "integer", "minimum": 1}}],
                                          "responses": {"200": {"description": "ok"}}}}
             for i in range(count)}
    return CoverageMap.from_dict({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": paths})


def without_time(text):
    report = json.loads(text)
    report.pop("generated_at")
    return report


@pytest.fixture
def coverage():
    result = CoverageMap.from_dict(DESCRIPTION, buffering=True)
    record(result)
    return result


def test_generate_json_report_is_the_report_after_evaluation(coverage):
    report = json.loads(coverage.generate_json_report())
    assert report["summary"]["operations"]["covered"] == 1
    assert without_time(coverage.generate_json_report()) == without_time(json.dumps(coverage.build_json_report()))


@pytest.mark.parametrize("save, generate, default", [
    ("save_json_report", "generate_json_report", "coverage.json"),
    ("save_markdown_report", "generate_markdown_report", "coverage.md"),
])
def test_default_names_in_the_current_directory_truncate(coverage, tmp_path, monkeypatch, save, generate, default):
    monkeypatch.chdir(tmp_path)
    (tmp_path / default).write_text("x" * 100_000)
    assert getattr(coverage, save)() is None
    written = (tmp_path / default).read_text(encoding="utf-8")
    expected = getattr(coverage, generate)()
    # The JSON report carries its generation time, which differs between the two calls.
    same = (lambda a, b: without_time(a) == without_time(b)) if default.endswith(".json") else str.__eq__
    assert same(written, expected)
    # A relative name is taken from the current directory too.
    (tmp_path / "sub").mkdir()
    getattr(coverage, save)(output_file="sub/r")
    assert same((tmp_path / "sub" / "r").read_text(encoding="utf-8"), expected)


def test_long_report_written_whole(tmp_path):
    big = many_operations(400)
    target = tmp_path / "big.json"
    big.save_json_report(output_file=str(target))
    data = target.read_bytes()
    assert len(data) > 100_000
    assert len(json.loads(data)["operations"]) == 400


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o000, 0o666), (0o077, 0o600)])
def test_permissions_follow_the_umask(coverage, tmp_path, umask, mode):
    old = os.umask(umask)
    try:
        coverage.save_json_report(output_file=str(tmp_path / "r.json"))
    finally:
        os.umask(old)
    assert stat.S_IMODE((tmp_path / "r.json").stat().st_mode) == mode


def os_message(error_number):
    return f"{os.strerror(error_number)} (os error {error_number})"


@pytest.mark.parametrize("save", ["save_json_report", "save_markdown_report"])
def test_failures_raise_with_the_path_and_the_system_error(coverage, tmp_path, save):
    cases = [
        (str(tmp_path), f"Failed to create file {tmp_path}: " + os_message(21)),
        (str(tmp_path / "missing" / "r"), f"Failed to create file {tmp_path / 'missing' / 'r'}: " + os_message(2)),
        ("/dev/full", "Failed to flush data to file /dev/full: " + os_message(28)),
    ]
    for path, message in cases:
        with pytest.raises(OSError) as raised:
            getattr(coverage, save)(output_file=path)
        assert str(raised.value) == message
    assert not (tmp_path / "missing").exists()


def test_long_text_fails_as_a_write():
    with pytest.raises(OSError) as raised:
        many_operations(100).save_json_report(output_file="/dev/full")
    assert str(raised.value) == "Failed to write to file /dev/full: " + os_message(28)


def test_nul_in_the_path_is_refused(coverage, tmp_path):
    with pytest.raises(OSError, match="^Failed to create file "):
        coverage.save_json_report(output_file=str(tmp_path / "a\x00b"))
    assert list(tmp_path.iterdir()) == []


@pytest.mark.skipif(os.geteuid() == 0, reason="root may write anywhere")
def test_directory_without_permission(coverage, tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    try:
        with pytest.raises(OSError) as raised:
            coverage.save_markdown_report(output_file=str(locked / "r.md"))
        assert str(raised.value) == f"Failed to create file {locked / 'r.md'}: " + os_message(13)
    finally:
        locked.chmod(0o700)


@pytest.mark.parametrize("value", [pathlib.Path("r.json"), 3, b"r.json"])
def test_output_file_must_be_a_str(coverage, tmp_path, monkeypatch, value):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError, match="^argument 'output_file': "):
        coverage.save_json_report(output_file=value)
    assert list(tmp_path.iterdir()) == []


def test_signatures_and_argument_errors(coverage):
    assert CoverageMap.generate_json_report.__text_signature__ == "($self)"
    assert CoverageMap.save_json_report.__text_signature__ == "($self, *, output_file=None)"
    with pytest.raises(TypeError):
        coverage.generate_json_report(1)
    with pytest.raises(TypeError, match="takes 0 positional arguments but 1 was given"):
        coverage.save_json_report("r.json")


def test_map_in_use_is_refused(tmp_path):
    coverage = CoverageMap.from_dict(DESCRIPTION)
    target = str(tmp_path / "r.json")

    class Sneaky:
        headers = {}
        body = None
        url = "http://localhost/pets"

        @property
        def method(self):
            for call in (coverage.generate_json_report, lambda: coverage.save_json_report(output_file=target)):
                with pytest.raises(RuntimeError, match="^Already borrowed$"):
                    call()
            return "GET"

    coverage.record(Sneaky(), response())
    assert not os.path.exists(target)
    coverage.save_json_report(output_file=target)
    assert json.loads(pathlib.Path(target).read_text())["summary"]["operations"]["covered"] == 1

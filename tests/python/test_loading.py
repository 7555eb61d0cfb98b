"""from_path and from_url: reading files, downloading, the readers and their errors, and
which descriptions read their file references."""

import ctypes
import json
import os
import pathlib
import threading
import time

import pytest

from conftest import number, run_isolated
from velmarra_orvane import CoverageMap

JSON_SPEC = b'{"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {}}'
JSON_DOC = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {}}
# The status code is written as a YAML integer; the document holds the key "200".
YAML_SPEC = b"openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths:\n  /a:\n    get:\n      responses:\n        200: {description: ok}\n"
YAML_DOC = {"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
            "paths": {"/a": {"get": {"responses": {"200": {"description": "ok"}}}}}}


def loads(call):
    """The map the call builds, with buffering on so that its document can be read."""
    coverage = call()
    assert type(coverage) is CoverageMap
    return coverage


def parse_error(call):
    with pytest.raises(ValueError) as info:
        call()
    message = str(info.value)
    assert message.startswith("Failed to parse schema: Parse error:\n  JSON: ")
    json_part, _, yaml_part = message.partition("\n  YAML: ")
    assert yaml_part and "\n" not in json_part.split("JSON: ", 1)[1]
    return json_part.split("JSON: ", 1)[1], yaml_part


# --- from_path ---------------------------------------------------------------------

@pytest.mark.parametrize("name", ["s.json", "s.yaml", "s.yml", "s.YAML", "s", "s.txt"])
@pytest.mark.parametrize("content, document", [(JSON_SPEC, JSON_DOC), (YAML_SPEC, YAML_DOC)])
def test_either_reader_accepts_whatever_the_name(tmp_path, name, content, document):
    path = tmp_path / name
    path.write_bytes(content)
    by_text = loads(lambda: CoverageMap.from_path(str(path), buffering=True))
    by_path = loads(lambda: CoverageMap.from_path(path, buffering=True))
    assert by_text.get_schema() == by_path.get_schema() == document
    # The location is the path's text either way.
    assert by_text.get_options() == by_path.get_options() == {"base_path": None, "location": str(path)}


def test_parse_error_gives_both_messages_json_first(tmp_path):
    messages = set()
    for name in ("bad.json", "bad.yaml"):
        path = tmp_path / name
        path.write_text("{")
        json_message, yaml_message = parse_error(lambda: CoverageMap.from_path(path))
        assert " at line 1 column " in json_message
        messages.add((json_message, yaml_message))
    assert len(messages) == 1  # the order does not depend on the name


def test_path_kinds(tmp_path):
    class MyStr(str):
        pass

    path = tmp_path / "spec.json"
    path.write_bytes(JSON_SPEC)
    coverage = loads(lambda: CoverageMap.from_path(MyStr(path), base_path="/b", buffering=True))
    assert coverage.get_options() == {"base_path": "/b", "location": str(path)}
    for bad in (str(path).encode(), 42, None, os.scandir(tmp_path), pathlib.PurePosixPath(path)):
        with pytest.raises(ValueError) as info:
            CoverageMap.from_path(bad)
        assert str(info.value) == "path must be a string or pathlib.Path object"


def test_missing_file(tmp_path):
    for missing in (tmp_path / "nope.json", tmp_path / "no" / "dir.yaml"):
        with pytest.raises(FileNotFoundError) as info:
            CoverageMap.from_path(missing)
        assert str(info.value) == "No such file or directory (os error 2)"
        assert info.value.args == ("No such file or directory (os error 2)",)


@pytest.mark.parametrize(
    "make, reason",
    [
        (lambda d: str(d), "Is a directory (os error 21)"),
        (lambda d: str(d / "a\0b.json"), "file name contained an unexpected NUL byte"),
        (lambda d: (d / "latin1.json").write_bytes(b'{"caf\xe9": 1}') and str(d / "latin1.json"),
         "stream did not contain valid UTF-8"),
        (lambda d: (d / "file").write_text("x") and str(d / "file" / "spec.json"),
         "Not a directory (os error 20)"),
    ],
    ids=["directory", "nul", "not-utf8", "not-a-directory"],
)
def test_read_errors(tmp_path, make, reason):
    with pytest.raises(ValueError) as info:
        CoverageMap.from_path(make(tmp_path))
    assert str(info.value) == f"Failed to parse schema: Failed to read file: {reason}"


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file(tmp_path):
    path = tmp_path / "secret.json"
    path.write_bytes(JSON_SPEC)
    path.chmod(0)
    with pytest.raises(ValueError) as info:
        CoverageMap.from_path(path)
    assert str(info.value) == "Failed to parse schema: Failed to read file: Permission denied (os error 13)"


def test_only_regular_files_within_the_cap_are_read(tmp_path):
    fifo = tmp_path / "spec.json"
    os.mkfifo(fifo)
    sparse = tmp_path / "huge.json"
    sparse.touch()
    os.truncate(sparse, 257 << 20)
    # In a child under a memory limit: a read that ran on would not exhaust the machine,
    # and the alarm ends one that blocks.
    script = """
    import signal
    signal.alarm(300)
    prefix = "Failed to parse schema: Failed to read file: "
    for path, reason in zip(sys.argv[1::2], sys.argv[2::2]):
        try:
            CoverageMap.from_path(path)
        except ValueError as e:
            assert str(e) == prefix + reason, (path, str(e))
        else:
            raise AssertionError(path + " was read")
    print("ok")
    """
    assert run_isolated(script, "/dev/zero", "not a regular file",
                        fifo, "not a regular file",
                        sparse, "the file is larger than 256 MiB") == ["ok"]


def test_two_documents_are_refused(tmp_path):
    path = tmp_path / "two.yaml"
    path.write_text("a: 1\n---\nb: 2\n")
    parse_error(lambda: CoverageMap.from_path(path))


def test_argument_errors_come_before_the_file_is_read(tmp_path):
    with pytest.raises(TypeError):
        CoverageMap.from_path(tmp_path / "missing.json", base_path=1)


def test_exact_numbers_from_files(tmp_path):
    written = ["1.0", "-0", "123456789012345678901234567890", "1.50", "1e400", "-0.0", "0.10"]
    json_path = tmp_path / "n.json"
    json_path.write_text('{"openapi": "3.0.0", "x-n": [%s]}' % ", ".join(written))
    yaml_path = tmp_path / "n.yaml"
    yaml_path.write_text("openapi: 3.0.0\nx-n: [%s]\n" % ", ".join(written))
    for path in (json_path, yaml_path):
        schema = CoverageMap.from_path(path, buffering=True).get_schema()
        assert schema["x-n"] == [number(text) for text in written]
        assert CoverageMap.from_dict(schema, buffering=True).get_schema() == schema


# --- file references: read for local descriptions only --------------------------------

PATH_ITEM = {"item": {"get": {"responses": {"200": {"description": "ok"}}}}}


def with_path_item(ref):
    return {"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {"/items": {"$ref": ref}}}


@pytest.fixture
def watch():
    """watch(path) -> a function telling whether the file was opened since: loading shows
    no other trace of the files it reads."""
    libc = ctypes.CDLL(None, use_errno=True)
    fds = []

    def start(path):
        fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if fd < 0:
            pytest.skip("no inotify")
        fds.append(fd)
        assert libc.inotify_add_watch(fd, os.fsencode(path), 0x20 | 0x1) >= 0  # IN_OPEN | IN_ACCESS

        def opened():
            try:
                return len(os.read(fd, 4096)) > 0
            except BlockingIOError:
                return False
        return opened

    yield start
    for fd in fds:
        os.close(fd)


def test_a_location_with_a_colon_is_local(tmp_path, monkeypatch, watch):
    monkeypatch.chdir(tmp_path)
    folder = tmp_path / "specs:v2"
    folder.mkdir()
    (folder / "api.json").write_text(json.dumps(with_path_item("paths.json#/item")))
    (folder / "paths.json").write_text(json.dumps(PATH_ITEM))
    (tmp_path / "paths.json").write_text(json.dumps(PATH_ITEM))
    by_path = watch(folder / "paths.json")
    CoverageMap.from_path("specs:v2/api.json")
    assert by_path()
    # A bare name with a colon: relative to the working directory.
    by_dict = watch(tmp_path / "paths.json")
    CoverageMap.from_dict(with_path_item("paths.json#/item"), location="proj:api.json")
    assert by_dict()


@pytest.mark.parametrize("location, read", [
    ("proj:api.json", True),
    ("file:///srv/api.json", True),
    (None, True),
    ("https://example.com/specs/api.json", False),
    ("HTTP://example.com/api.json", False),
])
def test_only_http_locations_read_no_file(tmp_path, watch, location, read):
    common = tmp_path / "paths.json"
    common.write_text(json.dumps(PATH_ITEM))
    opened = watch(common)
    CoverageMap.from_dict(with_path_item(f"{common}#/item"), location=location)
    assert opened() is read


def test_a_downloaded_description_reads_no_file(tmp_path, server, watch):
    common = tmp_path / "paths.json"
    common.write_text(json.dumps(PATH_ITEM))
    server.serve("/api.json", 200, json.dumps(with_path_item(f"{common}#/item")).encode())
    opened = watch(common)
    CoverageMap.from_url(server.url("/api.json"))
    assert not opened()


# --- from_url ----------------------------------------------------------------------

def test_download_reads_json_and_yaml(server):
    server.serve("/spec.json", 200, JSON_SPEC)
    server.serve("/spec.yaml", 200, YAML_SPEC)
    server.serve("/SPEC.YAML", 200, YAML_SPEC)
    for path, document in (("/spec.json", JSON_DOC), ("/spec.yaml", YAML_DOC),
                           ("/spec.yaml?x=1#frag", YAML_DOC), ("/SPEC.YAML", YAML_DOC)):
        url = server.url(path)
        coverage = loads(lambda: CoverageMap.from_url(url, base_path="/v2", buffering=True))
        assert coverage.get_schema() == document
        assert coverage.get_options() == {"base_path": "/v2", "location": url}
    path, headers = server.seen[0]
    assert headers.get("Accept") == "*/*"
    assert "User-Agent" not in headers


def test_download_replaces_invalid_utf8(server):
    server.serve("/latin1.json", 200, b'{"openapi": "3.0.0", "caf\xe9": 1}')
    coverage = loads(lambda: CoverageMap.from_url(server.url("/latin1.json"), buffering=True))
    assert coverage.get_schema() == {"openapi": "3.0.0", "caf\ufffd": number("1")}


@pytest.mark.parametrize(
    "status, text",
    [(404, "HTTP status client error (404 Not Found)"),
     (401, "HTTP status client error (401 Unauthorized)"),
     (500, "HTTP status server error (500 Internal Server Error)"),
     (502, "HTTP status server error (502 Bad Gateway)")],
)
def test_error_statuses(server, status, text):
    server.serve("/spec.json", status, b"{}")
    url = server.url("/spec.json")
    with pytest.raises(IOError) as info:
        CoverageMap.from_url(url)
    assert str(info.value) == f"Failed to fetch schema: {text} for url ({url})"


def test_unanswered_path_is_404(server):
    url = server.url("/nowhere.json")
    with pytest.raises(OSError) as info:
        CoverageMap.from_url(url)
    assert str(info.value) == f"Failed to fetch schema: HTTP status client error (404 Not Found) for url ({url})"


def test_what_is_not_a_url():
    for text in ("not a url", "", "/relative/spec.json"):
        with pytest.raises(OSError) as info:
            CoverageMap.from_url(text)
        assert str(info.value) == "Failed to fetch schema: builder error"


def test_connection_refused():
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    url = f"http://127.0.0.1:{port}/spec.json"
    with pytest.raises(OSError) as info:
        CoverageMap.from_url(url)
    assert str(info.value) == f"Failed to fetch schema: error sending request for url ({url})"


def test_download_size_cap(server):
    cap = 64 << 20

    def huge(handler):
        handler.send_response(200)
        handler.send_header("Content-Length", str(cap + 1))
        handler.end_headers()
        chunk = b" " * (1 << 20)
        try:
            for _ in range(64):
                handler.wfile.write(chunk)
            handler.wfile.write(b"1")
        except OSError:  # the client stops reading at the cap
            pass

    server.routes["/huge.json"] = huge
    url = server.url("/huge.json")
    with pytest.raises(OSError) as info:
        CoverageMap.from_url(url)
    assert str(info.value) == (
        f"Failed to fetch schema: error decoding response body for url ({url}): "
        "the body is larger than 64 MiB"
    )


def test_download_parse_error(server):
    server.serve("/bad.json", 200, b"{")
    parse_error(lambda: CoverageMap.from_url(server.url("/bad.json")))


def test_redirects_are_followed(server):
    server.serve("/spec.json", 200, JSON_SPEC)
    server.serve("/old", 301, b"", [("Location", "/spec.json")])
    coverage = loads(lambda: CoverageMap.from_url(server.url("/old"), buffering=True))
    assert coverage.get_schema() == JSON_DOC
    # The location is the URL as given, not the one that answered.
    assert coverage.get_options()["location"] == server.url("/old")


def test_at_most_ten_redirects(server):
    server.serve("/hop/0", 200, JSON_SPEC)
    for n in range(1, 12):
        server.serve(f"/hop/{n}", 302, b"", [("Location", f"/hop/{n - 1}")])
    loads(lambda: CoverageMap.from_url(server.url("/hop/10")))
    with pytest.raises(OSError) as info:
        CoverageMap.from_url(server.url("/hop/11"))
    assert str(info.value) == f"Failed to fetch schema: error following redirect for url ({server.url('/hop/1')})"


def test_credentials_stay_on_their_origin(server):
    other = type(server)()
    try:
        seen = []
        other.routes["/spec.json"] = lambda h: (seen.append(h.headers.get("Authorization")),
                                                h._send(200, JSON_SPEC))
        server.serve("/away", 302, b"", [("Location", other.url("/spec.json"))])
        coverage = loads(lambda: CoverageMap.from_url(server.url("/away").replace("//", "//bob:pw@"),
                                                      buffering=True))
        assert seen == [None]
        assert coverage.get_options()["location"] == server.url("/away").replace("//", "//***@")
        assert server.seen[0][1].get("Authorization") == "Basic Ym9iOnB3"
    finally:
        other.close()


def test_credentials_are_sent_but_never_shown(server):
    captured = []

    def auth(handler):
        captured.append(handler.headers.get("Authorization"))
        handler._send(404, b"")

    server.routes["/private.json"] = auth
    url = server.url("/private.json")
    secret_url = url.replace("http://", "http://alice:s3cret@")
    with pytest.raises(OSError) as info:
        CoverageMap.from_url(secret_url)
    assert str(info.value) == f"Failed to fetch schema: HTTP status client error (404 Not Found) for url ({url})"
    assert "s3cret" not in str(info.value) and "alice" not in str(info.value)
    assert captured == ["Basic YWxpY2U6czNjcmV0"]


def test_credentials_never_reach_the_options(server):
    server.serve("/spec.json", 200, JSON_SPEC)
    url = server.url("/spec.json")
    for secret, shown in (("alice:s3cret@", "***@"), ("alice@", "***@"), (":s3cret@", "***@")):
        coverage = loads(lambda: CoverageMap.from_url(url.replace("//", "//" + secret), buffering=True))
        assert coverage.get_options()["location"] == url.replace("//", "//" + shown)
    assert [h.get("Authorization") for _, h in server.seen] == [
        "Basic YWxpY2U6czNjcmV0", "Basic YWxpY2U6", "Basic OnMzY3JldA=="]


def test_the_interpreter_lock_is_released_during_the_download(server):
    # The server runs in this process and needs the interpreter lock to answer at all.
    # It answers only after this thread, which also needs the lock, has run while the
    # download was in flight. A download that kept the lock would deadlock both until the
    # client's own time limit and fail.
    started = threading.Event()
    proceed = threading.Event()

    def slow(handler):
        started.set()
        if proceed.wait(30):
            handler._send(200, JSON_SPEC)
        else:
            handler._send(503, b"")

    server.routes["/slow.json"] = slow
    outcome = []

    def download():
        try:
            outcome.append(CoverageMap.from_url(server.url("/slow.json"), buffering=True))
        except BaseException as e:  # noqa: BLE001 - recorded for the assertion
            outcome.append(e)

    worker = threading.Thread(target=download)
    worker.start()
    assert started.wait(30)
    assert worker.is_alive()
    steps = sum(1 for _ in range(100_000))  # Python code running meanwhile
    proceed.set()
    worker.join(60)
    assert steps == 100_000
    assert type(outcome[0]) is CoverageMap
    assert outcome[0].get_schema() == JSON_DOC

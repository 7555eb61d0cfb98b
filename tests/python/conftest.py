"""Shared fixtures: the public test data, the number form of documents and a loopback
HTTP server."""

import http.server
import pathlib
import subprocess
import sys
import textwrap
import threading

import pytest

SHARED_DATA = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "data"
DESCRIPTIONS = sorted(p for p in (SHARED_DATA / "openapi").iterdir()
                      if p.suffix in (".json", ".yaml", ".yml"))

# get_schema hands numbers out as one-entry dicts under this key, holding the exact text.
NUMBER_KEY = "$velmarra_orvane:number"


def number(text):
    return {NUMBER_KEY: text}


# Loads of whole descriptions run in a fresh interpreter under an address-space limit: a
# load that runs away then fails its own test with MemoryError, instead of exhausting
# the machine or leaving this process too full to start threads.
ISOLATED_PRELUDE = """
import gc, json, os, resource, sys
from velmarra_orvane import CoverageMap
resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))
NUMBER_KEY = %r

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
""" % NUMBER_KEY


def run_isolated(script, *args):
    """Runs the script after ISOLATED_PRELUDE with sys.argv[1:] = args; returns the words
    it printed, failing the test with its error output when it fails."""
    done = subprocess.run([sys.executable, "-c", ISOLATED_PRELUDE + textwrap.dedent(script), *map(str, args)],
                          capture_output=True, text=True, timeout=1800)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):  # noqa: N802 - the name http.server calls
        server = self.server
        server.seen.append((self.path, dict(self.headers.items())))
        route = server.routes.get(self.path.split("?")[0])
        if route is None:
            self._send(404, b"not here")
            return
        route(self)

    def _send(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class LoopbackServer:
    """A threaded http.server on 127.0.0.1; `routes` maps a path to a function that
    answers through `send(handler, status, body, headers=())`."""

    def __init__(self):
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._server.routes = {}
        self._server.seen = []
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True
        )
        self._thread.start()

    @property
    def routes(self):
        return self._server.routes

    @property
    def seen(self):
        return self._server.seen

    def url(self, path):
        return f"http://127.0.0.1:{self._server.server_address[1]}{path}"

    def serve(self, path, status, body, headers=()):
        self.routes[path] = lambda h: h._send(status, body, headers)

    def close(self):
        self._server.shutdown()
        self._server.server_close()


@pytest.fixture
def server():
    s = LoopbackServer()
    yield s
    s.close()

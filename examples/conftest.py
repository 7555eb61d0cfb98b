"""Coverage for the bookshelf tests: a map of openapi.yaml attached to the test clients, and
the reports written when the run ends, also when pytest-xdist spreads it over processes."""

import os
import pathlib
import shutil
import threading
import types

import pytest
import requests
from werkzeug.serving import make_server

from app import create_app
from velmarra_orvane import CoverageMap

HERE = pathlib.Path(__file__).resolve().parent
DESCRIPTION = HERE / "openapi.yaml"
OUT = HERE / "out"
COVERAGE = pytest.StashKey()
WORKER_OUTPUTS = pytest.StashKey()


def is_worker(config):
    return hasattr(config, "workerinput")


def pytest_configure(config):
    if is_worker(config):
        # A worker keeps its exchanges raw until the end of its run and hands them to
        # the controller, which evaluates all workers' exchanges in one map.
        os.environ["_VELMARRA_XDIST"] = "1"
    config.stash[WORKER_OUTPUTS] = []


@pytest.fixture(scope="session")
def coverage(pytestconfig):
    if COVERAGE not in pytestconfig.stash:
        pytestconfig.stash[COVERAGE] = CoverageMap.from_path(DESCRIPTION)
    return pytestconfig.stash[COVERAGE]


@pytest.fixture
def client(coverage):
    """A Flask test client whose every request is recorded."""
    return coverage.flask.track_client(create_app().test_client())


@pytest.fixture(scope="session")
def server():
    """The app served on a loopback port, for tests that make real HTTP calls."""
    httpd = make_server("127.0.0.1", 0, create_app(), threaded=True)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{httpd.server_port}"
    httpd.shutdown()
    thread.join()


@pytest.fixture
def session(coverage):
    """A requests session whose every response is recorded."""
    with requests.Session() as http:
        yield coverage.requests.track_session(http)


def pytest_sessionfinish(session):
    config = session.config
    if is_worker(config):
        coverage = config.stash.get(COVERAGE, None)
        if coverage is not None:
            config.workeroutput["velmarra_orvane"] = {
                "interactions": coverage.drain_interactions(),
                "errors": coverage.drain_errors(),
                "schema": coverage.get_schema(),
                "options": coverage.get_options(),
            }
        return
    outputs = config.stash[WORKER_OUTPUTS]
    if outputs:
        config.stash[COVERAGE] = merge(outputs)
    coverage = config.stash.get(COVERAGE, None)
    if coverage is None:
        return
    OUT.mkdir(exist_ok=True)
    coverage.save_report(output_file=str(OUT / "coverage.html"))
    coverage.save_json_report(output_file=str(OUT / "coverage.json"))
    coverage.save_markdown_report(output_file=str(OUT / "coverage.md"))


@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error):
    output = getattr(node, "workeroutput", {}).get("velmarra_orvane")
    if output is not None:
        node.config.stash[WORKER_OUTPUTS].append(output)


def merge(outputs):
    """One map rebuilt from the workers' description and fed every worker's exchanges."""
    options = outputs[0]["options"]
    coverage = CoverageMap.from_dict(outputs[0]["schema"], base_path=options["base_path"],
                                     location=options["location"], buffering=False)
    for output in outputs:
        for item in output["interactions"]:
            replay(coverage, item)
        for error in output["errors"]:
            coverage.record_error(error["method"], error["path"], error["message"])
    return coverage


def replay(coverage, item):
    request = types.SimpleNamespace(method=item["method"], url=item["url"],
                                    headers=item["headers"], body=item["body"])
    response = None
    if item["status_code"] is not None:
        response = types.SimpleNamespace(status_code=item["status_code"], elapsed=item["elapsed"],
                                         body=item["response_body"],
                                         headers=item["response_headers"])
    if item["path"] is None:
        coverage.record(request, response, item["timestamp"])
    else:
        # Recorded against an explicit operation: replayed against the same one.
        exchange = types.SimpleNamespace(request=request, response=response,
                                         timestamp=item["timestamp"])
        coverage.record_strandvex_interactions(item["method"], item["path"], [exchange])


def pytest_terminal_summary(terminalreporter, config):
    coverage = config.stash.get(COVERAGE, None)
    if is_worker(config) or coverage is None:
        return
    width = min(shutil.get_terminal_size().columns, 120)
    terminalreporter.section("API coverage")
    terminalreporter.write(coverage.generate_text_report(width=width, colored=terminalreporter.hasmarkup))
    terminalreporter.write_line("")
    for name in ("coverage.html", "coverage.json", "coverage.md"):
        terminalreporter.write_line(f"Report written: {OUT / name}")

"""The HTML page from Python: generate_html_report on the largest shared descriptions with
one exchange recorded per operation, its time and page size beside the description's load
time (goal: the page faster than the load); then a page of a generated description of
10,000 operations opened in headless Chromium, with the time to its load event. A slow page
is a missed goal, printed; a page that cannot be made or is not shown whole fails the topic."""

import os
import pathlib
import tempfile
import time

import common

LARGEST = 5  # descriptions, by file size
GENERATED_OPERATIONS = 10_000
CHROMIUM = "/usr/bin/chromium"
BROWSER_TIMEOUT_MS = 300_000


def main(build_dir):  # noqa: ARG001 - the module is the installed one
    status = common.memory_capped(measure_writer)
    # Chromium needs far more address space than the cap allows, so it runs uncapped.
    return measure_browser() or status


def measure_writer():
    from velmarra_orvane import CoverageMap

    files = common.descriptions_by_size()[:LARGEST]
    print(f"{'file':28} {'ops':>5} {'load ms':>9} {'html ms':>9} {'page MB':>8}  html/load")
    slower = []
    for path in files:
        load = common.python_best_time(lambda: CoverageMap.from_path(path))
        coverage = CoverageMap.from_path(path)
        count = common.record_one_per_operation(coverage)
        size = len(coverage.generate_html_report().encode("utf-8"))
        seconds = common.python_best_time(coverage.generate_html_report)
        if seconds >= load:
            slower.append(path.name)
        print(f"{path.name:28} {count:5d} {load * 1e3:9.2f} {seconds * 1e3:9.2f} {size / 1e6:8.2f}  "
              f"{seconds / load:6.3f}")
    common.goal(f"every page faster than its description's load (slower: {', '.join(slower) or 'none'})",
                not slower)
    return 0  # a missed goal is printed; only a page that cannot be made fails the bench


def generated_description(count):
    paths = {}
    for i in range(count):
        paths[f"/items{i}/{{id}}"] = {"get": {
            "tags": [f"tag{i % 50}"],
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}},
                           {"name": "n", "in": "query", "schema": {"type": "integer", "minimum": 0}}],
            "responses": {"200": {"description": "ok"}, "404": {"description": "missing"}},
        }}
    return {"openapi": "3.0.0", "info": {"title": "generated", "version": "1"}, "paths": paths}


def measure_browser():
    from velmarra_orvane import CoverageMap

    if not os.access(CHROMIUM, os.X_OK):
        print(f"browser: no Chromium at {CHROMIUM}; skipped")
        return 0
    try:
        from playwright.sync_api import sync_playwright
    except ImportError:
        print("browser: playwright is not installed; skipped")
        return 0
    coverage = CoverageMap.from_dict(generated_description(GENERATED_OPERATIONS))
    common.record_one_per_operation(coverage)
    t0 = time.perf_counter()
    page_text = coverage.generate_html_report()
    written = time.perf_counter() - t0
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "coverage.html"
        path.write_text(page_text, encoding="utf-8")
        with sync_playwright() as driver:
            args = ["--no-sandbox"] if os.geteuid() == 0 else []
            browser = driver.chromium.launch(executable_path=CHROMIUM, args=args, timeout=BROWSER_TIMEOUT_MS)
            try:
                context = browser.new_context()
                # Offline, as the page must work: the web font is refused.
                context.route("**/*", lambda route: route.continue_()
                              if route.request.url.startswith(("file:", "data:")) else route.abort())
                page = context.new_page()
                errors = []
                page.on("pageerror", lambda error: errors.append(str(error)))
                t0 = time.perf_counter()
                page.goto(path.as_uri(), wait_until="load", timeout=BROWSER_TIMEOUT_MS)
                loaded = time.perf_counter() - t0
                shown = page.evaluate("document.querySelectorAll('.accordion').length")
            finally:
                browser.close()
    print(f"browser: {GENERATED_OPERATIONS} operations, page {len(page_text.encode('utf-8')) / 1e6:.2f} MB "
          f"written in {written * 1e3:.0f} ms, load event after {loaded * 1e3:.0f} ms in headless Chromium "
          f"({shown} accordions{', script errors: ' + '; '.join(errors) if errors else ''})")
    # A page the browser does not show whole is broken, not slow.
    return 1 if errors or shown != GENERATED_OPERATIONS else 0

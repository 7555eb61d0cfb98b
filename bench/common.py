"""What the benchmark topics share: where the public data lies, running a topic's C++
program and reading its tab-separated lines, the best-of-repetitions wall-clock timer of the
Python peers, the cap on the address space of the topics that load large descriptions in
this process, a goal's line, and one synthesised exchange recorded per operation of a
description."""

import gc
import pathlib
import resource
import subprocess
import time
import urllib.parse
from types import SimpleNamespace

# Public test data sits beside the repository, never inside it.
DATA_DIR = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "data"
OPENAPI_DIR = DATA_DIR / "openapi"


def run_program(build_dir, topic, *args):
    """Runs bench/<topic>/bench_<topic> of the build with the arguments given and returns
    its output lines, each split at the tabs."""
    binary = pathlib.Path(build_dir) / "bench" / topic / f"bench_{topic}"
    out = subprocess.run([str(binary)] + [str(a) for a in args],
                         check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines()]


def best_time(fn, min_seconds, min_reps=5, collector_off=False, slow_seconds=None):
    """Best wall-clock seconds of repeated calls of fn: at least min_reps calls and
    min_seconds in all. With collector_off the cyclic collector is off meanwhile, as timeit
    does, so a peer is measured at its fastest. A call slower than slow_seconds ends the
    repetitions: one such call is measure enough."""
    best, total, reps = float("inf"), 0.0, 0
    if collector_off:
        gc.collect()
        gc.disable()
    try:
        while reps < min_reps or total < min_seconds:
            t0 = time.perf_counter()
            fn()
            s = time.perf_counter() - t0
            best, total, reps = min(best, s), total + s, reps + 1
            if slow_seconds is not None and s > slow_seconds:
                break
    finally:
        if collector_off:
            gc.enable()
    return best


def python_best_time(fn, min_seconds=0.3, min_reps=3, slow_seconds=2.0):
    """best_time as the Python topics use it: the collector off, one call slower than
    slow_seconds measure enough."""
    return best_time(fn, min_seconds, min_reps=min_reps, collector_off=True, slow_seconds=slow_seconds)


MEMORY_CAP = 8 << 30


def memory_capped(fn):
    """fn() with this process's address space capped at MEMORY_CAP (or the hard limit, if
    lower), so that a load that runs away fails with MemoryError instead of exhausting the
    shared machine; the limit is restored afterwards."""
    limits = resource.getrlimit(resource.RLIMIT_AS)
    if limits[0] == resource.RLIM_INFINITY or limits[0] > MEMORY_CAP:
        hard = limits[1]
        cap = MEMORY_CAP if hard == resource.RLIM_INFINITY else min(MEMORY_CAP, hard)
        resource.setrlimit(resource.RLIMIT_AS, (cap, hard))
    try:
        return fn()
    finally:
        resource.setrlimit(resource.RLIMIT_AS, limits)


def goal(text, met):
    """Prints a goal's line with its verdict; a missed goal is shown, never raised."""
    print(f"goal: {text}: {'met' if met else 'MISSED'}", flush=True)
    return met


def descriptions_by_size():
    """The shared descriptions (JSON and YAML), the largest first."""
    return sorted((p for p in OPENAPI_DIR.iterdir() if p.suffix in (".json", ".yaml", ".yml")),
                  key=lambda p: p.stat().st_size, reverse=True)


def url_of(template, query=None):
    """A request URL that the template matches, every "{name}" being "1", with the query
    parameters given."""
    out, depth = [], 0
    for ch in template:
        if ch == "{":
            depth += 1
            if depth == 1:
                out.append("1")
        elif ch == "}" and depth:
            depth -= 1
        elif not depth:
            out.append(ch)
    url = "http://localhost" + "".join(out)
    return url + "?" + urllib.parse.urlencode(query) if query else url


def record_one_per_operation(coverage, with_parameters=False):
    """One exchange per operation of the CoverageMap, answered 200 with "{}"; with
    with_parameters its query and header parameters are all "1". Returns the operation
    count."""
    operations = coverage.operation_reports()
    for op in operations:
        query, headers = {}, {}
        for parameter in (op.get("parameters", ()) if with_parameters else ()):
            if "name" not in parameter:
                continue  # a body
            if parameter["location"] == "query":
                query[parameter["name"]] = "1"
            elif parameter["location"] == "header":
                headers[parameter["name"]] = "1"
        request = SimpleNamespace(method=op["method"], url=url_of(op["path"], query),
                                  headers=headers, body=None)
        response = SimpleNamespace(status_code=200, elapsed=0.01, body=b"{}",
                                   headers={"content-type": "application/json"})
        coverage.record(request, response, None)
    return len(operations)

"""What the benchmark topics share: where the public data lies, running a topic's C++
program and reading its tab-separated lines, and the best-of-repetitions wall-clock timer
of the Python peers."""

import gc
import pathlib
import subprocess
import time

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

"""Report writers from Python: the JSON report, the Markdown comment and the text table of
the largest shared descriptions, each with one exchange recorded per operation, timed
beside the time the description takes to load. Goal: every report faster than the load."""

import resource

import common

LARGEST = 5  # descriptions, by file size
MIN_SECONDS = 0.3
MIN_REPS = 3
SLOW_SECONDS = 2.0
MEMORY_CAP = 8 << 30
TEXT_WIDTH = 120


def best_time(fn):
    return common.best_time(fn, MIN_SECONDS, min_reps=MIN_REPS, collector_off=True,
                            slow_seconds=SLOW_SECONDS)


def main(build_dir):  # noqa: ARG001 - the module is the installed one
    limits = resource.getrlimit(resource.RLIMIT_AS)
    if limits[0] == resource.RLIM_INFINITY or limits[0] > MEMORY_CAP:
        hard = limits[1]
        cap = MEMORY_CAP if hard == resource.RLIM_INFINITY else min(MEMORY_CAP, hard)
        resource.setrlimit(resource.RLIMIT_AS, (cap, hard))
    try:
        return measure()
    finally:
        resource.setrlimit(resource.RLIMIT_AS, limits)


def writers(coverage):
    found = []
    for label, name, kwargs in (("json", "generate_json_report", {}),
                                ("markdown", "generate_markdown_report", {}),
                                ("text", "generate_text_report", {"width": TEXT_WIDTH})):
        method = getattr(coverage, name, None)
        found.append((label, None if method is None else (lambda m=method, k=kwargs: m(**k))))
    return found


def measure():
    from velmarra_orvane import CoverageMap

    files = common.descriptions_by_size()[:LARGEST]
    print(f"{'file':28} {'ops':>5} {'load ms':>9} {'json ms':>9} {'md ms':>9} {'text ms':>9}  slowest/load")
    status = 0
    for path in files:
        load = best_time(lambda: CoverageMap.from_path(path))
        coverage = CoverageMap.from_path(path)
        count = common.record_one_per_operation(coverage)
        cells, slowest = [], 0.0
        for label, call in writers(coverage):
            if call is None:
                cells.append(f"{'-':>9}")
                continue
            seconds = best_time(call)
            slowest = max(slowest, seconds)
            cells.append(f"{seconds * 1e3:9.2f}")
        verdict = "ok" if slowest < load else "SLOWER THAN THE LOAD"
        if slowest >= load:
            status = 1
        print(f"{path.name:28} {count:5d} {load * 1e3:9.2f} {' '.join(cells)}  {slowest / load:6.3f} {verdict}")
    return status

"""Loading from Python: CoverageMap.from_path against openapi_core's OpenAPI.from_file_path
(which validates the document as it loads) on the shared OpenAPI 3.x descriptions it
accepts, in the same run. Our own time is also shown for the Swagger 2.0 files."""

import math
import resource

import common

MIN_SECONDS = 0.3
MIN_REPS = 3
SLOW_SECONDS = 2.0  # one call this long is measured once
# A load that runs away ends in MemoryError here rather than exhausting the machine.
MEMORY_CAP = 8 << 30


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


def measure():
    from openapi_core import OpenAPI
    from velmarra_orvane import CoverageMap

    files = sorted(p for p in common.OPENAPI_DIR.iterdir() if p.suffix in (".json", ".yaml", ".yml"))
    print(f"{'file':34} {'bytes':>9} {'ours ms':>9} {'peer ms':>10} {'peer/ours':>9}")
    ours_total = peer_total = 0.0
    worst = None
    ratios = []
    status = 0
    for path in files:
        try:
            ours = best_time(lambda: CoverageMap.from_path(path))
        except MemoryError:
            print(f"{path.name:34} {path.stat().st_size:9d}  from_path ran out of memory")
            status = 1
            continue
        if path.name.startswith("swagger2"):
            print(f"{path.name:34} {path.stat().st_size:9d} {ours * 1e3:9.2f} {'-':>10} {'-':>9}  (Swagger 2.0: no peer)")
            continue
        try:
            peer = best_time(lambda: OpenAPI.from_file_path(str(path)))
        except Exception as e:  # the peer refuses the description
            print(f"{path.name:34} {path.stat().st_size:9d} {ours * 1e3:9.2f} {'-':>10} {'-':>9}  "
                  f"(peer refuses: {type(e).__name__})")
            continue
        ratio = peer / ours
        ours_total += ours
        peer_total += peer
        worst = ratio if worst is None else min(worst, ratio)
        ratios.append(ratio)
        print(f"{path.name:34} {path.stat().st_size:9d} {ours * 1e3:9.2f} {peer * 1e3:10.2f} {ratio:8.1f}x")
    if ratios:
        geomean = math.exp(sum(map(math.log, ratios)) / len(ratios))
        print(f"{len(ratios)} files both load: OpenAPI.from_file_path / from_path = "
              f"{peer_total / ours_total:.2f} over their total time, geometric mean of the "
              f"files {geomean:.2f}, worst file {worst:.2f}")
    return status

"""Loading from Python: CoverageMap.from_path against openapi_core's OpenAPI.from_file_path
(which reads and parses the file and validates the description) on every shared
description, each the best of repetitions, in the same run. A file the peer refuses is shown
with the class of what it raised, not timed. Goal: ours faster on every file it accepts,
Stripe's included."""

import math

import common

STRIPE = "oas30-stripe.json"


def main(build_dir):  # noqa: ARG001 - the module is the installed one
    return common.memory_capped(measure)


def measure():
    from openapi_core import OpenAPI
    from velmarra_orvane import CoverageMap

    files = sorted(p for p in common.OPENAPI_DIR.iterdir() if p.suffix in (".json", ".yaml", ".yml"))
    print(f"{'file':34} {'bytes':>9} {'ours ms':>9} {'peer ms':>10} {'peer/ours':>9}")
    ours_total = peer_total = 0.0
    ratios, slower, stripe = {}, [], "refused"
    status = 0
    for path in files:
        try:
            ours = common.python_best_time(lambda: CoverageMap.from_path(path))
        except MemoryError:
            print(f"{path.name:34} {path.stat().st_size:9d}  from_path ran out of memory")
            status = 1
            continue
        try:
            peer = common.python_best_time(lambda: OpenAPI.from_file_path(str(path)))
        except Exception as e:  # the peer refuses the description: a figure, not a failure
            print(f"{path.name:34} {path.stat().st_size:9d} {ours * 1e3:9.2f} {'-':>10} {'-':>9}  "
                  f"(peer refuses: {type(e).__name__})", flush=True)
            continue
        ratios[path.name] = peer / ours
        ours_total += ours
        peer_total += peer
        if ours >= peer:
            slower.append(path.name)
        print(f"{path.name:34} {path.stat().st_size:9d} {ours * 1e3:9.2f} {peer * 1e3:10.2f} "
              f"{peer / ours:8.2f}x", flush=True)
    if ratios:
        geomean = math.exp(sum(map(math.log, ratios.values())) / len(ratios))
        print(f"{len(ratios)} files both load: OpenAPI.from_file_path / from_path = "
              f"{peer_total / ours_total:.2f} over their total time, geometric mean of the "
              f"files {geomean:.2f}, worst file {min(ratios.values()):.2f}")
    if STRIPE in ratios:
        stripe = f"{ratios[STRIPE]:.2f}x"
    common.goal(f"faster than OpenAPI.from_file_path on every file it accepts ({len(ratios)} files; "
                f"{STRIPE} {stripe}; slower on: {', '.join(slower) or 'none'})", not slower)
    return status

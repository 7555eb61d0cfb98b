"""Description readers: our parse_json and parse_yaml against json.loads and PyYAML's
CSafeLoader, on every file of the shared OpenAPI descriptions, in the same run."""

import json
import pathlib

import yaml

from common import OPENAPI_DIR, best_time, run_program

MIN_SECONDS = 0.3


def peer(kind):
    if kind == "json":
        return "json.loads", json.loads
    return "yaml CSafeLoader", lambda text: yaml.load(text, Loader=yaml.CSafeLoader)


def main(build_dir):
    files = sorted(p for p in OPENAPI_DIR.iterdir() if p.suffix in (".json", ".yaml", ".yml"))
    ours = {}
    for name, kind, size, seconds, _reps in run_program(build_dir, "readers", MIN_SECONDS, *files):
        ours[pathlib.Path(name).name] = (kind, int(size), float(seconds))

    print(f"{'file':34} {'reader':5} {'bytes':>9} {'ours ms':>9} {'peer ms':>9} {'peer/ours':>9}  peer")
    worst = {"json": None, "yaml": None}
    totals = {"json": [0.0, 0.0], "yaml": [0.0, 0.0]}
    for path in files:
        kind, size, our_s = ours[path.name]
        peer_name, fn = peer(kind)
        text = path.read_text(encoding="utf-8")
        peer_s = best_time(lambda: fn(text), MIN_SECONDS, collector_off=True)
        ratio = peer_s / our_s
        totals[kind][0] += our_s
        totals[kind][1] += peer_s
        if worst[kind] is None or ratio < worst[kind]:
            worst[kind] = ratio
        print(f"{path.name:34} {kind:5} {size:9d} {our_s * 1e3:9.3f} {peer_s * 1e3:9.3f} {ratio:9.2f}x  {peer_name}")
    goals = {"json": 1.0, "yaml": 3.0}
    for kind in ("json", "yaml"):
        ours_total, peer_total = totals[kind]
        if ours_total == 0:
            continue
        print(f"{kind}: all files {peer_total / ours_total:.2f}x faster than the peer, "
              f"worst file {worst[kind]:.2f}x (goal {goals[kind]:.0f}x)")
    return 0

"""Per-schema preparation and keyword tracing on the Stripe (OpenAPI 3.0), OpenAI (OpenAPI
3.1) and Kubernetes (Swagger 2.0) descriptions: prepare_schema once per schema, then the
best pass of trace_instance over each schema's examples. No peer does this work; the
figures to watch are preparation time against keyword entries and nanoseconds per traced
event (the final root event of each trace included in the pass, not in the count), against
the validator's own trace with a callback that does nothing (raw). Goal: the trace per event
within 2 times the raw one on each file."""

import pathlib

from common import OPENAPI_DIR, goal, run_program

FILES = ["oas30-stripe.json", "oas31-openai.yaml", "swagger2-kubernetes.json"]
MIN_SECONDS = 0.002  # per schema, best of the passes within this budget
RAW_FACTOR = 2.0


def main(build_dir):
    paths = [OPENAPI_DIR / f for f in FILES]
    rows = []
    for path, name, entries, prepare, examples, events, trace, raw in run_program(build_dir, "tracing", MIN_SECONDS, *paths):
        rows.append((pathlib.Path(path).name, name, int(entries), float(prepare), int(examples),
                     int(events), float(trace), float(raw)))

    print(f"{'file':26} {'schemas':>8} {'entries':>9} {'prepare ms':>11} {'ns/entry':>9} "
          f"{'traces':>7} {'events':>8} {'trace us':>9} {'ns/event':>9} {'raw ns/ev':>9} {'trace/raw':>9}")
    ratios = {}
    for f in FILES:
        mine = [r for r in rows if r[0] == f]
        entries = sum(r[2] for r in mine)
        prepare = sum(r[3] for r in mine)
        traces = sum(r[4] for r in mine)
        events = sum(r[5] for r in mine)
        trace = sum(r[6] for r in mine)
        raw = sum(r[7] for r in mine)
        ratios[f] = trace / raw if raw else 0.0
        print(f"{f:26} {len(mine):>8} {entries:>9} {prepare * 1e3:>11.1f} "
              f"{(prepare / entries * 1e9 if entries else 0):>9.1f} {traces:>7} {events:>8} "
              f"{trace * 1e6:>9.1f} {(trace / events * 1e9 if events else 0):>9.1f} "
              f"{(raw / events * 1e9 if events else 0):>9.1f} {ratios[f]:>8.2f}x")
    goal(f"trace per event within {RAW_FACTOR:.0f}x the raw validator trace ("
         + ", ".join(f"{f} {r:.2f}x" for f, r in ratios.items()) + ")",
         all(r <= RAW_FACTOR for r in ratios.values()))
    return 0


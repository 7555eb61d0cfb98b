"""Keyword coverage maps: build_keyword_coverage_map on every schema of the Stripe (OpenAPI
3.0) and OpenAI (OpenAPI 3.1) descriptions, each schema hydrated first. No peer does this
work; the figure to watch is time against the number of keyword entries (linear)."""

import pathlib

from common import OPENAPI_DIR, run_program

FILES = ["oas30-stripe.json", "oas31-openai.yaml"]
MIN_SECONDS = 0.002  # per schema, best of the repetitions within this budget


def main(build_dir):
    paths = [OPENAPI_DIR / f for f in FILES]
    rows = []
    for path, name, entries, size, seconds in run_program(build_dir, "jcover", MIN_SECONDS, *paths):
        rows.append((pathlib.Path(path).name, name, int(entries), int(size), float(seconds)))

    print(f"{'file':20} {'schemas':>8} {'entries':>10} {'total ms':>10} {'us/schema':>10} {'ns/entry':>9}")
    for f in FILES:
        mine = [r for r in rows if r[0] == f]
        entries = sum(r[2] for r in mine)
        seconds = sum(r[4] for r in mine)
        per_schema = seconds / len(mine) * 1e6 if mine else 0.0
        per_entry = seconds / entries * 1e9 if entries else 0.0
        print(f"{f:20} {len(mine):>8} {entries:>10} {seconds * 1e3:>10.2f} {per_schema:>10.1f} {per_entry:>9.1f}")

    print()
    print("largest ten schemas by keyword entries (time should grow with entries, not faster):")
    print(f"{'file':20} {'schema':40} {'entries':>8} {'bytes':>9} {'ms':>8} {'ns/entry':>9}")
    for f, name, entries, size, seconds in sorted(rows, key=lambda r: -r[2])[:10]:
        print(f"{f:20} {name[:40]:40} {entries:>8} {size:>9} {seconds * 1e3:>8.3f} {seconds / entries * 1e9:>9.1f}")
    return 0

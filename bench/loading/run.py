"""Whole description loads: read, parse and build_api_spec with every schema compiled, on
every file of the shared OpenAPI descriptions, with the peak resident memory of a child
process that loads only that file once, next to Python's parse of the same file (json.loads or PyYAML's
CSafeLoader) and openapi_spec_validator.validate of the parsed document, in the same run.
The load must be linear in the document's size: no file more than 3 times the median time
per MB, Stripe's (the largest) included, and Stripe's peak under 400 MB."""

import json
import pathlib
import statistics

import yaml

import common
from openapi_spec_validator import validate

MIN_SECONDS = 0.3
LINEARITY_LIMIT = 3.0
STRIPE = "oas30-stripe.json"
STRIPE_PEAK_MB = 400


def best_time(fn, min_seconds=MIN_SECONDS, min_reps=3):
    return common.best_time(fn, min_seconds, min_reps=min_reps, collector_off=True)


def python_parse(path):
    text = path.read_text(encoding="utf-8")
    if path.suffix == ".json":
        return "json.loads", lambda: json.loads(text)
    return "CSafeLoader", lambda: yaml.load(text, Loader=yaml.CSafeLoader)


def validator_time(document):
    """openapi_spec_validator on the parsed document; None when it refuses the document
    (its time would then not be a full validation)."""
    try:
        return best_time(lambda: validate(document), min_seconds=0.0, min_reps=1), "valid"
    except Exception as error:  # a refused document still shows how long the check took
        return None, type(error).__name__


def main(build_dir):
    files = sorted(p for p in common.OPENAPI_DIR.iterdir() if p.suffix in (".json", ".yaml", ".yml"))
    ours = {}
    for name, size, seconds, _reps, operations, _parse in common.run_program(
            build_dir, "loading", MIN_SECONDS, *files):
        ours[pathlib.Path(name).name] = (int(size), float(seconds), int(operations))

    print(f"{'file':32} {'bytes':>9} {'ops':>5} {'load ms':>9} {'ms/MB':>8} {'peak MB':>8} {'parse ms':>9} "
          f"{'load/parse':>10} {'validate ms':>11} {'validate/load':>13}")
    per_mb, peak_mb = {}, {}
    for path in files:
        size, load_s, operations = ours[path.name]
        [[_, peak_kb]] = common.run_program(build_dir, "loading", "--once", path)
        peak_mb[path.name] = int(peak_kb) / 1024
        parser, parse = python_parse(path)
        parse_s = best_time(parse)
        validate_s, verdict = validator_time(parse())
        per_mb[path.name] = load_s * 1e3 / (size / 1e6)
        validate_text = f"{validate_s * 1e3:11.1f}" if validate_s is not None else f"{verdict:>11}"
        ratio_text = f"{validate_s / load_s:12.2f}x" if validate_s is not None else f"{'-':>13}"
        print(f"{path.name:32} {size:9d} {operations:5d} {load_s * 1e3:9.2f} {per_mb[path.name]:8.1f} "
              f"{peak_mb[path.name]:8.1f} {parse_s * 1e3:9.2f} {load_s / parse_s:9.2f}x {validate_text} "
              f"{ratio_text}  ({parser})", flush=True)
    median = statistics.median(per_mb.values())
    over = {name: v / median for name, v in per_mb.items() if v > LINEARITY_LIMIT * median}
    print(f"median {median:.1f} ms/MB; files above {LINEARITY_LIMIT:.0f}x the median: "
          + (", ".join(f"{n} ({r:.1f}x)" for n, r in sorted(over.items())) or "none"))
    if STRIPE in per_mb:
        ratio = per_mb[STRIPE] / median
        common.goal(f"{STRIPE} within {LINEARITY_LIMIT:.0f}x the median ms/MB: {ratio:.1f}x",
                    ratio <= LINEARITY_LIMIT)
        common.goal(f"{STRIPE} peak under {STRIPE_PEAK_MB} MB: {peak_mb[STRIPE]:.0f} MB",
                    peak_mb[STRIPE] < STRIPE_PEAK_MB)
    return 0  # a missed goal is printed above; only a run that breaks fails the bench

"""Reading and report writing from Python on the largest shared descriptions (Stripe, OpenAI
and Kubernetes always among them), each after one exchange recorded per operation and timed
beside the time the description takes to load: operation_reports, statistic and
build_json_report, then the JSON report, the Markdown comment and the text table. Goals: every
call faster than the load, and on Stripe the reading calls (the three above and the text
table) each under a tenth of it."""

import common

LARGEST = 5  # descriptions, by file size
REQUIRED = ("oas30-stripe.json", "swagger2-kubernetes.json", "oas31-openai.yaml")
STRIPE = "oas30-stripe.json"
TEXT_WIDTH = 120
COLUMNS = ("op_reports", "statistic", "build_json", "json", "markdown", "text")
READING = ("op_reports", "statistic", "build_json", "text")
READING_SHARE = 0.1  # of the load, for each reading call on Stripe


def calls(coverage):
    """The timed calls by their column names."""
    return {"op_reports": coverage.operation_reports,
            "statistic": coverage.statistic,
            "build_json": coverage.build_json_report,
            "json": coverage.generate_json_report,
            "markdown": coverage.generate_markdown_report,
            "text": lambda: coverage.generate_text_report(width=TEXT_WIDTH)}


def main(build_dir):  # noqa: ARG001 - the module is the installed one
    return common.memory_capped(measure)


def measure():
    from velmarra_orvane import CoverageMap

    files = common.descriptions_by_size()
    chosen = files[:LARGEST] + [p for p in files[LARGEST:] if p.name in REQUIRED]
    print("after one exchange per operation; seen: operations the exchanges reached; resp kw: the "
          "response schema keywords statistic counts; times in ms")
    print(f"{'file':28} {'ops':>5} {'seen':>5} {'resp kw':>9} {'load':>9} "
          + " ".join(f"{name:>10}" for name in COLUMNS) + "  slowest/load")
    stripe = None
    for path in chosen:
        load = common.python_best_time(lambda: CoverageMap.from_path(path, buffering=False))
        coverage = CoverageMap.from_path(path, buffering=False)
        count = common.record_one_per_operation(coverage, with_parameters=True)
        stats = coverage.statistic()
        seen, traced = stats["operations"]["seen"], stats["response_keywords"]["total"]
        seconds = {name: common.python_best_time(call) for name, call in calls(coverage).items()}
        slowest = max(seconds.values())
        print(f"{path.name:28} {count:5d} {seen:5d} {traced:9d} {load * 1e3:9.2f} "
              + " ".join(f"{seconds[name] * 1e3:10.2f}" for name in COLUMNS)
              + f"  {slowest / load:6.3f} {'ok' if slowest < load else 'SLOWER THAN THE LOAD'}", flush=True)
        if path.name == STRIPE:
            stripe = (load, seconds)
    if stripe is not None:
        load, seconds = stripe
        for name in READING:
            common.goal(f"{STRIPE} {name} under {READING_SHARE:g} of the load: "
                        f"{seconds[name] / load:.3f} of it", seconds[name] < READING_SHARE * load)
    return 0  # a missed goal is printed; only a run that breaks fails the bench

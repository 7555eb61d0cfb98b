"""Routing: URL parse plus route look-up per request on the templates of the Kubernetes
and Stripe descriptions, against werkzeug's URL map (urlsplit + MapAdapter.match) on the
same templates and requests, in the same run. Goal: under 1 us per request."""

import json
import pathlib
import re
from urllib.parse import urlsplit

from werkzeug.exceptions import HTTPException
from werkzeug.routing import Map, Rule

from common import OPENAPI_DIR, best_time, run_program

FILES = ["swagger2-kubernetes.json", "oas30-stripe.json"]
MIN_SECONDS = 0.3
SAMPLES = ["default", "pod-7f9c", "42", "cus_9s8d7f", "v1", "abc"]
PARAM = re.compile(r"\{[^}]*\}")


def concrete(route):
    counter = iter(range(1 << 30))
    return PARAM.sub(lambda m: SAMPLES[next(counter) % len(SAMPLES)], route)


def werkzeug_peer(path):
    """(ns per request, requests) for werkzeug on the templates it accepts."""
    routes = []
    for key in json.loads(path.read_text(encoding="utf-8"))["paths"]:
        routes.append(key[:-1] if len(key) > 1 and key.endswith("/") else key)
    rules, urls = [], []
    for i, route in enumerate(routes):
        counter = iter(range(1 << 30))
        rule_text = PARAM.sub(lambda m: f"<p{next(counter)}>", route)
        rules.append(Rule(rule_text, endpoint=i, merge_slashes=False, strict_slashes=False))
        urls.append("https://api.example.test" + concrete(route) + "?limit=10")
    adapter = Map(rules).bind("api.example.test")
    misses = 0
    for u in urls:
        try:
            adapter.match(urlsplit(u).path)
        except HTTPException:
            misses += 1

    def match_all():
        for u in urls:
            try:
                adapter.match(urlsplit(u).path)
            except HTTPException:
                pass

    return best_time(match_all, MIN_SECONDS) * 1e9 / len(urls), misses


def main(build_dir):
    paths = [OPENAPI_DIR / name for name in FILES]
    print(f"{'file':26} {'routes':>6} {'ours ns':>8} {'parse':>7} {'lookup':>7} "
          f"{'werkzeug ns':>11} {'ratio':>7}")
    status = 0
    rows = run_program(build_dir, "routing", MIN_SECONDS, *paths)
    for name, routes, _requests, both, parse, lookup in rows:
        both, parse, lookup = float(both), float(parse), float(lookup)
        peer_ns, misses = werkzeug_peer(pathlib.Path(name))
        note = f"  (werkzeug missed {misses})" if misses else ""
        print(f"{pathlib.Path(name).name:26} {routes:>6} {both:8.1f} {parse:7.1f} {lookup:7.1f} "
              f"{peer_ns:11.1f} {peer_ns / both:6.1f}x{note}")
        if both >= 1000:
            print(f"  goal missed: {both:.0f} ns per request (goal under 1000 ns)")
    return status

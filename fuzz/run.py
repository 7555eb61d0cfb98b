#!/usr/bin/env python3
"""Runs every fuzz target of a VO_FUZZ build for a fixed time and prints one line per target.

The seed corpora are assembled at run time into <build>/corpus/<target>/ from the public
test data beside the repository (../shared/data), the test sources' own literals and the
inputs kept under fuzz/regressions/; nothing of the public data is copied into the tree.
Each target runs in libFuzzer's fork mode with crashes, timeouts and out-of-memory ignored,
so one run finds and counts them all; every fault leaves a file in <build>/artifacts/<target>/
named by its kind (crash-, leak-, timeout-, oom-), which is what the counts are read from.
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import deep_seeds  # noqa: E402  (seeds of schema_coverage, api_load and record_exchange)

ROOT = Path(__file__).resolve().parent.parent
FUZZ_DIR = ROOT / "fuzz"
SHARED = (ROOT / ".." / "shared" / "data").resolve()

# Seeds longer than this are cut (at a line end where there is one): libFuzzer mutates
# small inputs far faster, and the head of a large description holds most of its syntax.
SEED_LIMIT = 16 * 1024
# Longest input libFuzzer may make, for every target.
MAX_LEN = 64 * 1024
FAULT_KINDS = ("crash", "leak", "timeout", "oom")


# ---------------------------------------------------------------------------------------
# Seed sources. Each yields bytes; the target's table below names the ones it takes.

def files(pattern, base=SHARED):
    for path in sorted(base.glob(pattern)):
        if path.is_file():
            yield path.read_bytes()


def cut(data, limit=SEED_LIMIT):
    if len(data) <= limit:
        return data
    head = data[:limit]
    end = head.rfind(b"\n")
    return head[: end + 1] if end > 0 else head


def shared_json(pattern):
    """Every JSON document of the shared data matching the pattern, parsed."""
    for path in sorted(SHARED.glob(pattern)):
        try:
            yield json.loads(path.read_text(encoding="utf-8"))
        except (ValueError, UnicodeDecodeError):
            continue


def walk(value, depth=0):
    """Every (key, value) member of every object inside a document."""
    if depth > 200:
        return
    if isinstance(value, dict):
        for key, item in value.items():
            yield key, item
            yield from walk(item, depth + 1)
    elif isinstance(value, list):
        for item in value:
            yield from walk(item, depth + 1)


_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", '"': '"', "'": "'",
            "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}
_LITERAL = re.compile(r'(?:u8)?R"([^()\\ ]{0,16})\((.*?)\)\1"|(?:u8)?"((?:[^"\\\n]|\\.)*)"',
                      re.S)


def _unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 == len(body):
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]{1,2}", body[i + 2:])
            if m:
                out.append(chr(int(m.group(0), 16)))
                i += 2 + len(m.group(0))
                continue
        out.append(_ESCAPES.get(n, n))
        i += 2
    return "".join(out)


def test_literals(*globs):
    """The string literals of test sources (adjacent literals joined), as bytes."""
    for pattern in globs:
        for path in sorted(ROOT.glob(pattern)):
            text = path.read_text(encoding="utf-8", errors="replace")
            pieces, last_end = [], None
            for m in _LITERAL.finditer(text):
                piece = m.group(2) if m.group(2) is not None else _unescape(m.group(3))
                if last_end is not None and text[last_end:m.start()].strip() == "":
                    pieces[-1] += piece
                else:
                    pieces.append(piece)
                last_end = m.end()
            for piece in pieces:
                # latin-1 keeps "\xff"-style bytes as the single bytes the test meant.
                try:
                    yield piece.encode("latin-1")
                except UnicodeEncodeError:
                    yield piece.encode("utf-8")


def description_texts():
    for path in sorted((SHARED / "openapi").glob("*")):
        if path.suffix in (".json", ".yaml", ".yml"):
            yield path.read_text(encoding="utf-8", errors="replace")


def url_inputs():
    for path in ("wpt-url/urltestdata.json",):
        for doc in shared_json(path):
            for case in doc:
                if not isinstance(case, dict) or "input" not in case:
                    continue
                data = case["input"].encode("utf-8", "surrogatepass")
                base = case.get("base")
                if base:
                    data += b"\0" + base.encode("utf-8", "surrogatepass")
                yield data


def query_inputs():
    for doc in shared_json("wpt-url/urltestdata.json"):
        for case in doc:
            if isinstance(case, dict) and case.get("search"):
                # The first byte is the target's deepObject switch.
                yield b"\x01" + case["search"][1:].encode("utf-8", "surrogatepass")
    for lit in test_literals("tests/cpp/recording/query_test.cpp",
                             "tests/cpp/recording/style_coercion_test.cpp"):
        if b"=" in lit:
            yield b"\x01" + lit.split(b"?", 1)[-1]


def media_types():
    seen = set()
    for text in description_texts():
        for m in re.finditer(r"[\"' ]([a-zA-Z*][\w.+*-]*/[\w.+*-]+(?:;[^\"'\n]*)?)[\"':]", text):
            seen.add(m.group(1))
    yield from (t.encode() for t in sorted(seen))
    for lit in test_literals("tests/cpp/text/media_type_test.cpp"):
        if b"/" in lit:
            yield lit


def patterns():
    seen = set()
    for doc in shared_json("JSON-Schema-Test-Suite/tests/*/*.json"):
        for key, value in walk(doc):
            if key in ("pattern", "patternProperties"):
                seen.update([value] if isinstance(value, str) else value if isinstance(value, dict) else [])
    for text in description_texts():
        for m in re.finditer(r"\"?pattern\"?\s*:\s*(\"(?:[^\"\\]|\\.)*\"|'(?:[^']|'')*'|\S.*)",
                             text):
            raw = m.group(1).strip()
            try:
                seen.add(json.loads(raw) if raw.startswith('"') else raw.strip("'"))
            except ValueError:
                seen.add(raw)
    yield from (p.encode("utf-8", "surrogatepass") for p in sorted(seen) if isinstance(p, str))
    yield from test_literals("tests/cpp/regex/*.cpp", "tests/cpp/jsonschema_formats/ecma_regex_test.cpp")


def routes():
    """One seed per description: its path templates, an empty line, then paths to look up."""
    for text in description_texts():
        templates = sorted(set(re.findall(r"^\s{0,4}[\"']?(/[^\s\"':]*)[\"']?\s*:\s*(?:\{|$)",
                                          text, re.M)))[:200]
        if not templates:
            continue
        paths = [re.sub(r"\{[^}/]*\}", "x1", t) for t in templates]
        yield ("\n".join(templates) + "\n\n" + "\n".join(paths)).encode("utf-8", "replace")
    lits = [l for l in test_literals("tests/cpp/router/*.cpp", "tests/cpp/openapi/routing/*.cpp")
            if l.startswith(b"/") and b"\n" not in l]
    for i in range(0, len(lits), 12):
        group = lits[i:i + 12]
        yield b"\n".join(l for l in group if b"{" in l) + b"\n\n" + b"\n".join(group)


def multipart_bodies():
    """Bodies from the tests, each behind the boundary its first delimiter line names."""
    for lit in test_literals("tests/cpp/recording/multipart_test.cpp",
                             "tests/cpp/recording/body_decoding_test.cpp",
                             "tests/python/*.py"):
        m = re.search(rb"(?:^|\n)--([^\r\n-][^\r\n]*?)\r?\n", lit)
        if m:
            yield m.group(1) + b"\n" + lit


def xml_bodies():
    for lit in test_literals("tests/cpp/xml/*.cpp", "tests/cpp/recording/*.cpp"):
        if lit.lstrip().startswith(b"<"):
            yield b"\n" + lit  # an empty schema line: the target's own schema


# Target -> (seed sources, dictionary). A target without an entry runs on its kept inputs
# and whatever its corpus already holds.
TARGETS = {
    "json_reader": (lambda: [*files("JSONTestSuite/test_parsing/*.json"),
                             *files("JSON-Schema-Test-Suite/tests/draft2020-12/*.json"),
                             *files("openapi/*.json")], "json"),
    "yaml_reader": (lambda: [*files("openapi/*.yaml"), *files("openapi/*.yml"),
                             *files("JSONTestSuite/test_parsing/y_*.json"),
                             *files("examples/*.yaml", ROOT)], "yaml"),
    "xml_body": (xml_bodies, "xml"),
    "url_parser": (url_inputs, "url"),
    "media_type": (media_types, "media_type"),
    "multipart": (multipart_bodies, "multipart"),
    "query_string": (query_inputs, "url"),
    "router": (routes, None),
    "ecma_regex": (patterns, "regex"),
    "regex_tree": (patterns, "regex"),
    "schema_coverage": (deep_seeds.schema_seeds, "schema"),
    "api_load": (deep_seeds.description_seeds, "description"),
    "record_exchange": (deep_seeds.exchange_seeds, "exchange"),
}


def seed_corpus(name, corpus):
    corpus.mkdir(parents=True, exist_ok=True)
    sources = []
    entry = TARGETS.get(name)
    if entry and SHARED.is_dir():
        sources = entry[0]()
    kept = FUZZ_DIR / "regressions" / name
    if kept.is_dir():
        sources = [*sources, *(p.read_bytes() for p in sorted(kept.iterdir()) if p.is_file())]
    added = 0
    for data in sources:
        data = cut(data)
        path = corpus / ("seed-" + hashlib.sha1(data).hexdigest())
        if not path.exists():
            path.write_bytes(data)
            added += 1
    return added


# ---------------------------------------------------------------------------------------
# Running.

_COV = re.compile(r"cov: (\d+)")
_EXECS = re.compile(r"^#(\d+)", re.M)
_RATE = re.compile(r"exec/s: (\d+)")


def run_target(binary, name, build, seconds, extra):
    corpus = build / "corpus" / name
    artifacts = build / "artifacts" / name
    logs = build / "logs"
    artifacts.mkdir(parents=True, exist_ok=True)
    logs.mkdir(parents=True, exist_ok=True)
    for old in artifacts.iterdir():
        old.unlink()
    seeded = seed_corpus(name, corpus)
    args = [str(binary), str(corpus),
            f"-max_total_time={seconds}", "-timeout=1", "-rss_limit_mb=2048",
            f"-max_len={MAX_LEN}", "-fork=1", "-ignore_crashes=1", "-ignore_timeouts=1",
            "-ignore_ooms=1", f"-artifact_prefix={artifacts}/", "-print_final_stats=1"]
    dict_name = TARGETS.get(name, (None, None))[1]
    if dict_name and (FUZZ_DIR / "dict" / f"{dict_name}.dict").is_file():
        args.append(f"-dict={FUZZ_DIR / 'dict' / (dict_name + '.dict')}")
    args += extra
    log_path = logs / f"{name}.log"
    started = time.monotonic()
    with open(log_path, "w") as log:
        # The fork mode's workers write into the working directory; keep that in the build.
        subprocess.run(args, stdout=log, stderr=subprocess.STDOUT, cwd=artifacts.parent,
                       timeout=seconds * 3 + 120)
    elapsed = max(time.monotonic() - started, 1e-9)
    text = log_path.read_text(errors="replace")
    execs = [int(x) for x in _EXECS.findall(text)]
    # The fork mode's own "cov:" counts differently from a plain run; the edges reported are
    # those the whole corpus covers when a plain run loads it, the figure libFuzzer gives
    # everywhere else.
    measured = subprocess.run([str(binary), str(corpus), "-runs=0", f"-max_len={MAX_LEN}"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              cwd=artifacts.parent, timeout=600)
    covs = [int(x) for x in _COV.findall(measured.stdout.decode(errors="replace"))]
    faults = {kind: 0 for kind in FAULT_KINDS}
    for path in artifacts.iterdir():
        for kind in FAULT_KINDS:
            if path.name.startswith(kind + "-"):
                faults[kind] += 1
    total = max(execs, default=0)
    return {"target": name, "seeded": seeded, "execs": total,
            "execs_per_sec": int(total / elapsed), "edges": max(covs, default=0),
            **faults, "log": str(log_path), "artifacts": str(artifacts)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "fuzz"))
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("FUZZ_SECONDS", 60)))
    parser.add_argument("--only", default=os.environ.get("FUZZ_TARGETS", ""),
                        help="comma-separated target names (default: all)")
    parser.add_argument("extra", nargs="*", help="further libFuzzer flags")
    opts = parser.parse_args()

    build = Path(opts.build_dir).resolve()
    binaries = sorted(p for p in (build / "fuzz").glob("fuzz_*") if p.is_file() and os.access(p, os.X_OK))
    wanted = [n for n in opts.only.split(",") if n]
    if wanted:
        binaries = [b for b in binaries if b.name[len("fuzz_"):] in wanted]
    if not binaries:
        sys.exit(f"no fuzz targets in {build / 'fuzz'}; build with -DVO_FUZZ=ON first")
    if not SHARED.is_dir():
        print(f"note: {SHARED} is missing; targets start from their kept inputs only")

    results = []
    for binary in binaries:
        name = binary.name[len("fuzz_"):]
        print(f"{name}: fuzzing for {opts.seconds} s ...", flush=True)
        r = run_target(binary, name, build, opts.seconds, opts.extra)
        results.append(r)
        print(f"{name:<16} execs {r['execs']:>11,}  execs/s {r['execs_per_sec']:>8,}  "
              f"edges {r['edges']:>6}  crashes {r['crash']}  leaks {r['leak']}  "
              f"timeouts {r['timeout']}  ooms {r['oom']}", flush=True)
    (build / "fuzz-summary.json").write_text(json.dumps(results, indent=2) + "\n")

    faulty = [r for r in results if any(r[k] for k in FAULT_KINDS)]
    for r in faulty:
        print(f"faults of {r['target']}: see {r['artifacts']} and {r['log']}")
    sys.exit(1 if faulty else 0)


if __name__ == "__main__":
    main()

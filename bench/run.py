"""Runs every benchmark topic: each bench/<topic>/run.py has main(build_dir), which returns
non-zero only when the topic broke.

A missed goal is a figure: the topic prints it and the run still exits 0. A topic that
breaks (a missing or crashing program, a page that cannot be made or that the browser does
not show, validators that disagree on a verdict, an exchange that is not recorded as timed)
is reported, the others still run, and the exit status is then non-zero."""

import argparse
import importlib.util
import pathlib
import sys
import traceback


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True, help="CMake build directory with VO_BUILD_BENCH=ON")
    parser.add_argument("topics", nargs="*", help="only these topics (default: all)")
    args = parser.parse_args()
    build_dir = pathlib.Path(args.build_dir).resolve()
    here = pathlib.Path(__file__).resolve().parent
    sys.path.insert(0, str(here))  # the topics import bench/common.py as "common"
    status = 0
    for script in sorted(here.glob("*/run.py")):
        topic = script.parent.name
        if args.topics and topic not in args.topics:
            continue
        print(f"== {topic} ==", flush=True)
        try:
            spec = importlib.util.spec_from_file_location(f"bench_{topic}", script)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            if module.main(build_dir):
                status = 1
        except Exception:  # one broken topic must not hide the others' figures
            traceback.print_exc()
            status = 1
        sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())

"""Runs every benchmark topic: each bench/<topic>/run.py has main(build_dir)."""

import argparse
import importlib.util
import pathlib
import sys


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True, help="CMake build directory with VO_BUILD_BENCH=ON")
    args = parser.parse_args()
    build_dir = pathlib.Path(args.build_dir).resolve()
    here = pathlib.Path(__file__).resolve().parent
    status = 0
    for script in sorted(here.glob("*/run.py")):
        topic = script.parent.name
        spec = importlib.util.spec_from_file_location(f"bench_{topic}", script)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        print(f"== {topic} ==", flush=True)
        result = module.main(build_dir)
        if result:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

"""Regenerates the golden reports of the shared descriptions (`make goldens`) with the
velmarra_orvane module that Python finds first; test_goldens.py compares against them."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))

from golden_exchanges import GOLDEN_DIR, capture_description, descriptions, write_golden  # noqa: E402


def main():
    GOLDEN_DIR.mkdir(exist_ok=True)
    for description in descriptions():
        write_golden(description, capture_description(description))
        print(description.name)


if __name__ == "__main__":
    main()

"""Loading and dropping the largest description many times does not grow the process."""

import json
import os

import pytest

from conftest import SHARED_DATA
from velmarra_orvane import CoverageMap


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_repeated_loads_do_not_leak():
    largest = max((p for p in (SHARED_DATA / "openapi").iterdir() if p.suffix in (".json", ".yaml")),
                  key=lambda p: p.stat().st_size)
    document = json.loads(largest.read_text()) if largest.suffix == ".json" else None

    def load_all():
        with pytest.raises(NotImplementedError):
            CoverageMap.from_path(largest)
        if document is not None:
            with pytest.raises(NotImplementedError):
                CoverageMap.from_dict(document)

    load_all()  # warm-up
    before = resident_bytes()
    for _ in range(20):
        load_all()
    grown = resident_bytes() - before
    assert grown < largest.stat().st_size, f"grew by {grown} bytes"

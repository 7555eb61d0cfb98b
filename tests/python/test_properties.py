# VO_HYPOTHESIS_EXAMPLES=<n>: run every property below on n random examples (unset: a small fixed, derandomized budget for make test).
"""Property tests of recording: generated descriptions (OpenAPI 3.0, 3.1, Swagger 2.0) and
exchanges drawn from them, valid and invalid, through CoverageMap and its reports."""

import os

from hypothesis import HealthCheck, settings

_EXAMPLES = os.environ.get("VO_HYPOTHESIS_EXAMPLES")

# make test: few examples, the same ones on every run. A fuzz run: as many as asked, random.
PROPERTY_SETTINGS = settings(
    max_examples=int(_EXAMPLES) if _EXAMPLES else 30,
    derandomize=not _EXAMPLES,
    database=None,
    deadline=None,
    print_blob=True,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)

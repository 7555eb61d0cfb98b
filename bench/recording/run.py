"""Recording one exchange (routing, coercion and the trace of every parameter and of both
bodies) against our own plain validation (is_valid, no trace) of the same bodies with the
same compiled schemas: a small JSON exchange, a 10 KB form body against one of Stripe's
largest request schemas, a 10 KB JSON body against OpenAI's largest JSON request schema,
and a multipart upload with a 100 KB file. Goal: a recorded exchange costs at most 3 times
the plain validation of its bodies.

"decode us" is decoding the bodies alone, a part of the recorded exchange: JSON bodies are
parsed by both sides, while a form or multipart body is decoded only by the recording and
the plain side validates the value it decodes to."""

from common import OPENAPI_DIR, run_program

MIN_SECONDS = 0.2  # per case and side, best of the passes within this budget
GOAL = 3.0


def main(build_dir):
    rows = run_program(build_dir, "recording", MIN_SECONDS, OPENAPI_DIR)
    print(f"{'case':40} {'bytes':>8} {'record us':>10} {'decode us':>10} {'plain us':>10} {'ratio':>7} "
          f"{'valid':>6}  goal")
    missed = 0
    for name, size, recorded, decoded, plain, valid in rows:
        recorded, decoded, plain = float(recorded), float(decoded), float(plain)
        ratio = recorded / plain if plain > 0 else float("inf")
        met = ratio <= GOAL
        missed += not met
        print(f"{name:40} {int(size):>8} {recorded * 1e6:>10.1f} {decoded * 1e6:>10.1f} {plain * 1e6:>10.1f} "
              f"{ratio:>7.2f} {'yes' if valid == '1' else 'no':>6}  {'met' if met else 'missed'}")
    if missed:
        print(f"{missed} case(s) above {GOAL:.0f} times the plain validation")
    return 0

"""Recording one exchange (routing, coercion and the trace of every parameter and of both
bodies) against our own plain validation (is_valid, no trace) of the same bodies with the
same compiled schemas: a small JSON exchange, a 10 KB form body against one of Stripe's
largest request schemas, a 10 KB JSON body against OpenAI's largest JSON request schema,
and a multipart upload with a 100 KB file. Goal: a recorded exchange costs at most 3 times
the plain validation of its bodies."""

from common import OPENAPI_DIR, run_program

MIN_SECONDS = 0.2  # per case and side, best of the passes within this budget
GOAL = 3.0


def main(build_dir):
    rows = run_program(build_dir, "recording", MIN_SECONDS, OPENAPI_DIR)
    print(f"{'case':52} {'bytes':>8} {'record us':>10} {'plain us':>10} {'ratio':>7} {'valid':>6}  goal")
    missed = 0
    for name, size, recorded, plain, valid in rows:
        recorded, plain = float(recorded), float(plain)
        ratio = recorded / plain if plain > 0 else float("inf")
        met = ratio <= GOAL
        missed += not met
        print(f"{name:52} {int(size):>8} {recorded * 1e6:>10.1f} {plain * 1e6:>10.1f} {ratio:>7.2f} "
              f"{'yes' if valid == '1' else 'no':>6}  {'met' if met else 'missed'}")
    if missed:
        print(f"{missed} case(s) above {GOAL:.0f} times the plain validation")
    return 0

"""Time bound of inputs that drive a tree-sitter grammar's error recovery into
quadratic time: `compress_code` must abandon such a parse (about 2 s plus
1 ms per KiB) and return the input unchanged, instead of taking the 40 s the
parse itself would.

    python bench/abandon_bench.py [--repeat N]

Prints each case's best time, the abandon limit and a generous bound (three
times the limit, so a loaded machine does not fail it), and exits with
status 1 when a case is slower than its bound or does not come back
unchanged. The tests check the unchanged result; the time is measured here
rather than asserted in a test.
"""

from __future__ import annotations

import argparse
import sys
import time

import tolvane_tool_compress_core as tc

# (name, language, text): texts that are not code of that language but make
# its grammar's error recovery slow.
CASES = [
    ("go-labels-and-questions-160kb", "go", "a: b? " * 27_000),
]
GENEROUS_FACTOR = 3.0


def abandon_limit(text: str) -> float:
    return 2.0 + len(text.encode("utf-8")) / 1024 * 0.001


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    failures = 0
    print(f"{'case':<32} {'KB':>6} {'best s':>7} {'limit s':>8} {'bound s':>8}  result")
    for name, language, text in CASES:
        best = float("inf")
        unchanged = True
        for _ in range(args.repeat):
            start = time.perf_counter()
            result = tc.compress_code(text, language)
            best = min(best, time.perf_counter() - start)
            unchanged = unchanged and result["content"] == text
        limit = abandon_limit(text)
        bound = GENEROUS_FACTOR * limit
        verdict = "ok" if best <= bound and unchanged else ("changed" if not unchanged else "too slow")
        failures += verdict != "ok"
        print(f"{name:<32} {len(text) / 1000:6.0f} {best:7.2f} {limit:8.2f} {bound:8.2f}  {verdict}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

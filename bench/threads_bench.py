"""Two Python threads against one: throughput of each module function and
of compress() when two threads call it at once on different inputs.

For every function, two different mid-size inputs (the two largest files
of the function's kind in the labelled routing set between 32 and 240 KB by
default, below the size from which compress_log starts a second thread of
its own) are run `--calls` times each: first by one thread, alternating
them, then by two threads, one input each, started together; the number of
calls is chosen so that one side takes about `--seconds`. The ratio is
the one-thread time over the two-thread time for the same calls: 2.0 means
both cores were used in full, 1.0 that the second thread gained nothing,
below 1.0 that it cost. Best of `--repeat` runs for each side, the sides
taking turns. The figure depends on how many cores are free while it runs:
it measures the target (1.8 or more) only on a machine with two idle cores;
on a shared, loaded one it is a lower bound, and the load average it prints
says which.

    python bench/threads_bench.py [--seconds S] [--repeat N]
"""

from __future__ import annotations

import argparse
import math
import os
import threading
import time
from pathlib import Path
from typing import Callable

import tolvane_tool_compress_core as tc

ROUTING = Path(__file__).resolve().parent.parent / "tests" / "data" / "routing"

FUNCTIONS: dict[str, tuple[Callable[[str], object], str]] = {
    "detect_content_type": (tc.detect_content_type, "log"),
    "compress_search": (tc.compress_search, "search"),
    "compress_log": (tc.compress_log, "log"),
    "compress_diff": (tc.compress_diff, "diff"),
    "crush_json": (tc.crush_json, "json"),
    "compress_code": (tc.compress_code, "code"),
    "compress": (tc.compress, "log"),
}


def two_inputs(kind: str, low: int, high: int) -> list[str]:
    """The two largest files of `kind` whose size lies in [low, high]."""
    files = sorted((path for path in (ROUTING / kind).iterdir()
                    if path.suffix != ".py" and low <= path.stat().st_size <= high),
                   key=lambda path: -path.stat().st_size)
    if len(files) < 2:
        raise SystemExit(f"fewer than two {kind} files between {low} and {high} bytes in {ROUTING / kind}")
    return [path.read_text(encoding="utf-8", errors="replace") for path in files[:2]]


def calls_for(function: Callable[[str], object], texts: list[str], seconds: float) -> int:
    """Calls per input for one thread to take about `seconds` (at least 3)."""
    start = time.perf_counter()
    for text in texts:
        function(text)
    return max(3, math.ceil(seconds / max(time.perf_counter() - start, 1e-6)))


def one_thread(function: Callable[[str], object], texts: list[str], calls: int) -> float:
    start = time.perf_counter()
    for _ in range(calls):
        for text in texts:
            function(text)
    return time.perf_counter() - start


def two_threads(function: Callable[[str], object], texts: list[str], calls: int) -> float:
    barrier = threading.Barrier(len(texts) + 1)

    def worker(text: str) -> None:
        barrier.wait()
        for _ in range(calls):
            function(text)

    threads = [threading.Thread(target=worker, args=(text,)) for text in texts]
    for thread in threads:
        thread.start()
    barrier.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=0.5, help="time of one side of one run")
    parser.add_argument("--repeat", type=int, default=3, help="runs per side; the best counts")
    parser.add_argument("--min-bytes", type=int, default=32 * 1024)
    parser.add_argument("--max-bytes", type=int, default=240 * 1024)
    arguments = parser.parse_args()

    print(f"{os.cpu_count()} cores; load average {' '.join(f'{load:.1f}' for load in os.getloadavg())}")
    print(f"{'function':<20} {'inputs (KB)':>12} {'calls':>6} {'1 thread s':>11} {'2 threads s':>12} {'ratio':>6}")
    for name, (function, kind) in FUNCTIONS.items():
        texts = two_inputs(kind, arguments.min_bytes, arguments.max_bytes)
        function(texts[0])  # patterns and grammars are built once, outside the timing
        calls = calls_for(function, texts, arguments.seconds)
        single = double = math.inf
        for _ in range(arguments.repeat):  # the two sides take turns, so that both see the same load
            single = min(single, one_thread(function, texts, calls))
            double = min(double, two_threads(function, texts, calls))
        sizes = "+".join(str(len(text.encode()) // 1024) for text in texts)
        print(f"{name:<20} {sizes:>12} {2 * calls:>6} {single:>11.3f} {double:>12.3f} {single / double:>6.2f}")


if __name__ == "__main__":
    main()

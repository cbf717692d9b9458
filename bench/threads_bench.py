"""Two Python threads against one: throughput of each module function and
of compress() when two threads call it at once on different inputs.

For every function, two different mid-size inputs (the two largest files
of the function's kind in the labelled routing set between 32 and 240 KB by
default, below the size from which compress_log starts a second thread of
its own) are run: first by one thread, alternating them, then by two
threads started together, each alternating them too, the second thread
starting from the other input and working on its own copies of the texts.
So both sides make the same calls and the two threads the same work: with
one input per thread, the thread given the cheaper input would finish first
and leave a core idle (the two largest search results of the set differ
fourfold in cost, which alone held the ratio below 1.25). The number of
calls is chosen so that one side takes about `--seconds`. Best of
`--repeat` runs for each side, the sides taking turns.

Printed per function:
- ratio: the one-thread time over the two-thread time for the same calls.
  2.0 means both cores were used in full, 1.0 that the second thread gained
  nothing. It measures the target (1.8 or more) only on a machine with two
  idle cores; on a shared, loaded one it is a lower bound, and the load
  average printed first says which.
- free cores: the same ratio from each thread's time less the time it spent
  runnable but waiting for a processor that another process held
  (/proc/thread-self/schedstat), an estimate of the ratio on two free
  cores taken on a loaded machine. It still counts a wait for the
  interpreter lock while the other thread, holding it, was preempted, so it
  errs low.
- CPU two/one: processor time per call with two threads over one thread
  (over all runs, as is the next one);
  above 1 when the threads slow each other down (shared locks spinning,
  cache lines or memory bandwidth).
- blocked: the share of the two threads' time spent asleep (waiting for
  the interpreter lock or another lock), which a second core cannot use.

The first row is a reference: SHA-256 of the log inputs' bytes, which
CPython computes without the interpreter lock, allocating nothing and
sharing nothing, so its ratio is what the machine itself gives two
independent threads in that run (on a virtual machine whose two processors
are not always two free cores, below 2.0).

    python bench/threads_bench.py [--seconds S] [--repeat N] [NAME ...]
"""

from __future__ import annotations

import argparse
import math
import os
import hashlib
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import tolvane_tool_compress_core as tc

ROUTING = Path(__file__).resolve().parent.parent / "tests" / "data" / "routing"
SCHEDSTAT = Path("/proc/thread-self/schedstat")

_encoded: dict[str, bytes] = {}


def sha256_of(text: str) -> bytes:
    """The reference: a SHA-256 digest of the text's bytes (encoded once, on
    the first call), which CPython computes without the interpreter lock,
    allocating nothing and sharing nothing between threads."""
    data = _encoded.get(text)
    if data is None:
        data = _encoded.setdefault(text, text.encode())
    return hashlib.sha256(data).digest()


FUNCTIONS: dict[str, tuple[Callable[[str], object], str]] = {
    "sha256 (reference)": (sha256_of, "log"),
    "detect_content_type": (tc.detect_content_type, "log"),
    "compress_search": (tc.compress_search, "search"),
    "compress_log": (tc.compress_log, "log"),
    "compress_diff": (tc.compress_diff, "diff"),
    "crush_json": (tc.crush_json, "json"),
    "compress_code": (tc.compress_code, "code"),
    "compress": (tc.compress, "log"),
}


@dataclass
class ThreadTimes:
    """What one thread did over a stretch of time, in seconds."""

    wall: float
    running: float  # on a processor
    queued: float  # runnable, waiting for a processor

    @property
    def unloaded(self) -> float:
        """The wall time had no other process taken the thread's processor."""
        return self.wall - self.queued

    @property
    def blocked(self) -> float:
        return self.wall - self.running - self.queued


class ThreadClock:
    """Measures the calling thread from its creation to `stop()`."""

    def __init__(self) -> None:
        self.start = self._read()

    @staticmethod
    def _read() -> tuple[float, float, float]:
        # The kernel's running total leaves out the current time slice; the
        # total wait for a processor is up to date while the thread runs.
        wall, running = time.perf_counter(), time.thread_time()
        try:
            queued = int(SCHEDSTAT.read_text().split()[1]) / 1e9
        except OSError:  # not Linux, or a kernel without scheduler statistics
            queued = 0.0
        return wall, running, queued

    def stop(self) -> ThreadTimes:
        return ThreadTimes(*(end - start for start, end in zip(self.start, self._read())))


def two_inputs(kind: str, low: int, high: int) -> list[str]:
    """The two largest files of `kind` whose size lies in [low, high]."""
    files = sorted((path for path in (ROUTING / kind).iterdir()
                    if path.suffix != ".py" and low <= path.stat().st_size <= high),
                   key=lambda path: -path.stat().st_size)
    if len(files) < 2:
        raise SystemExit(f"fewer than two {kind} files between {low} and {high} bytes in {ROUTING / kind}")
    return [path.read_text(encoding="utf-8", errors="replace") for path in files[:2]]


def rounds_for(function: Callable[[str], object], texts: list[str], seconds: float) -> int:
    """Rounds (one call per input) for one thread to take about `seconds` (at least 4, even)."""
    start = time.perf_counter()
    for text in texts:
        function(text)
    rounds = max(4, math.ceil(seconds / max(time.perf_counter() - start, 1e-6)))
    return rounds + rounds % 2


def run_rounds(function: Callable[[str], object], texts: list[str], rounds: int) -> ThreadTimes:
    clock = ThreadClock()
    for _ in range(rounds):
        for text in texts:
            function(text)
    return clock.stop()


def copy_of(text: str) -> str:
    """An equal string in memory of its own (a slice of a whole str is the str itself)."""
    return "".join([text[:1], text[1:]])


def two_threads(function: Callable[[str], object], texts: list[str], rounds: int) -> tuple[float, list[ThreadTimes]]:
    """Wall time of two threads making `rounds` rounds each, and each thread's times."""
    barrier = threading.Barrier(3)
    times: list[ThreadTimes] = [None, None]  # type: ignore[list-item]

    def worker(index: int, own_texts: list[str]) -> None:
        for text in own_texts:  # a text not ASCII gets its UTF-8 form cached outside the timing
            function(text)
        barrier.wait()
        times[index] = run_rounds(function, own_texts, rounds)

    threads = [threading.Thread(target=worker, args=(0, [copy_of(text) for text in texts])),
               threading.Thread(target=worker, args=(1, [copy_of(text) for text in reversed(texts)]))]
    for thread in threads:
        thread.start()
    barrier.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, times


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=0.5, help="time of one side of one run")
    parser.add_argument("--repeat", type=int, default=3, help="runs per side; the best counts")
    parser.add_argument("--min-bytes", type=int, default=32 * 1024)
    parser.add_argument("--max-bytes", type=int, default=240 * 1024)
    parser.add_argument("names", nargs="*", help=f"functions to run (default: all of {', '.join(FUNCTIONS)})")
    arguments = parser.parse_args()

    print(f"{os.cpu_count()} cores; load average {' '.join(f'{load:.1f}' for load in os.getloadavg())}")
    print(f"{'function':<20} {'inputs (KB)':>12} {'calls':>6} {'1 thread s':>11} {'2 threads s':>12} {'ratio':>6}"
          f" {'free cores':>11} {'CPU two/one':>12} {'blocked':>8}")
    for name, (function, kind) in FUNCTIONS.items():
        if arguments.names and name not in arguments.names:
            continue
        texts = two_inputs(kind, arguments.min_bytes, arguments.max_bytes)
        for text in texts:  # patterns and grammars are built once, outside the timing
            function(text)
        rounds = rounds_for(function, texts, arguments.seconds)
        single = double = unloaded_single = unloaded_double = math.inf
        running_single = running_double = blocked_double = wall_double = 0.0
        for _ in range(arguments.repeat):  # the two sides take turns, so that both see the same load
            one = run_rounds(function, texts, rounds)
            wall, pair = two_threads(function, texts, rounds // 2)
            single, double = min(single, one.wall), min(double, wall)
            unloaded_single = min(unloaded_single, one.unloaded)
            unloaded_double = min(unloaded_double, max(times.unloaded for times in pair))
            running_single += one.running
            running_double += sum(times.running for times in pair)
            blocked_double += sum(times.blocked for times in pair)
            wall_double += sum(times.wall for times in pair)
        sizes = "+".join(str(len(text.encode()) // 1024) for text in texts)
        print(f"{name:<20} {sizes:>12} {2 * rounds:>6} {single:>11.3f} {double:>12.3f} {single / double:>6.2f}"
              f" {unloaded_single / unloaded_double:>11.2f} {running_double / running_single:>12.2f}"
              f" {blocked_double / wall_double:>7.1%}")


if __name__ == "__main__":
    main()

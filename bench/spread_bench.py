"""Per-call cost over a spread of realistic sizes: every input timed alone
against a simple baseline over the same bytes in the same run.

Inputs: bench/spread_inputs.py, at least 200 per function, 1 KB to 1 MB.
Baselines: zlib level 1 for logs, search results and diffs, json.loads +
json.dumps for JSON, one tree-sitter parse (the Python binding, at the
grammar versions the extension is built with; see bench.py) for source
files. Each input runs through the module function (defaults; compress_code
with the input's language) and through compress() with the kind given (and
the language for code), the three taking turns in each of `--repeat` rounds;
the best round of each counts. A round times a batch of calls of at least
2 ms of processor time (all threads of the process, so compress_log's second
thread on large logs is counted), divided by the calls. Prints per function
the median, 90th percentile and worst per-file ratio and the ratio of the
totals, with the cores, the load and the rounds of the run.

    python bench/spread_bench.py [--corpus DIR] [--repeat N] [--kinds log,json,...] [--details FILE]

`--details` writes one row per input and function (name, bytes, ours,
baseline, ratio) for a closer look at the worst inputs.
"""

from __future__ import annotations

import argparse
import math
import os
import statistics
import sys
import time
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bench  # noqa: E402  (zlib_level1, tree_sitter_parse, DEFAULT_CORPUS)
import spread_inputs  # noqa: E402

import tolvane_tool_compress_core as tc  # noqa: E402

BATCH_SECONDS = 0.002
Call = Callable[[str], object]


def json_round_trip(text: str) -> str:
    import json
    return json.dumps(json.loads(text))


def calls_of(kind: str, name: str) -> tuple[Call, Call, Call | None]:
    """The module function, compress() with the kind given, and the baseline
    for input `name` of `kind` (None: no tree-sitter binding for its language)."""
    if kind == "code":
        language = spread_inputs.language_of(name)
        return (lambda text: tc.compress_code(text, language),
                lambda text: tc.compress(text, kind="code", language=language),
                bench.tree_sitter_parse(language))
    module, baseline = {"log": (tc.compress_log, bench.zlib_level1), "search": (tc.compress_search, bench.zlib_level1),
                        "diff": (tc.compress_diff, bench.zlib_level1), "json": (tc.crush_json, json_round_trip)}[kind]
    return module, lambda text: tc.compress(text, kind=kind), baseline


def batch_time(function: Call, text: str, calls: int) -> float:
    """Processor time of one call, from a batch of `calls` calls."""
    start = time.process_time()
    for _ in range(calls):
        function(text)
    return (time.process_time() - start) / calls


def best_times(functions: list[Call], text: str, repeat: int) -> list[float]:
    """Best time per call of each function, the functions taking turns."""
    calls = []
    for function in functions:  # the first call also builds patterns and grammars
        start = time.process_time()
        function(text)
        calls.append(max(1, math.ceil(BATCH_SECONDS / max(time.process_time() - start, 1e-7))))
    best = [math.inf] * len(functions)
    for _ in range(repeat):
        for index, function in enumerate(functions):
            best[index] = min(best[index], batch_time(function, text, calls[index]))
    return best


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class Row:
    def __init__(self, label: str) -> None:
        self.label, self.ratios, self.ours, self.theirs, self.worst = label, [], 0.0, 0.0, ("", 0.0)

    def add(self, name: str, ours: float, theirs: float) -> None:
        self.ratios.append(ours / theirs)
        self.ours, self.theirs = self.ours + ours, self.theirs + theirs
        self.worst = max(self.worst, (name, self.ratios[-1]), key=lambda pair: pair[1])

    def __str__(self) -> str:
        if not self.ratios:
            return f"{self.label:<24} skipped: no baseline (install the tree-sitter binding, see bench.py)"
        return (f"{self.label:<24} {len(self.ratios):>6} {statistics.median(self.ratios):>7.2f} "
                f"{percentile(self.ratios, 0.9):>7.2f} {self.worst[1]:>7.2f} {self.ours / self.theirs:>7.2f}  {self.worst[0]}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, default=bench.DEFAULT_CORPUS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--kinds", default=",".join(spread_inputs.KINDS))
    parser.add_argument("--details", type=Path)
    arguments = parser.parse_args()

    details = arguments.details.open("w", encoding="utf-8") if arguments.details else None
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}; processor time, best of {arguments.repeat}")
    print(f"{'function':<24} {'inputs':>6} {'median':>7} {'p90':>7} {'worst':>7} {'total':>7}  worst input")
    for kind in arguments.kinds.split(","):
        module_name = {"log": "compress_log", "search": "compress_search", "diff": "compress_diff",
                       "json": "crush_json", "code": "compress_code"}[kind]
        rows = [Row(module_name), Row(f'compress(kind="{kind}")')]
        for name, text in spread_inputs.inputs(kind, arguments.corpus):
            module, routed, baseline = calls_of(kind, name)
            if baseline is None:
                continue
            ours_module, ours_routed, theirs = best_times([module, routed, baseline], text, arguments.repeat)
            for row, ours in zip(rows, (ours_module, ours_routed)):
                row.add(name, ours, theirs)
                if details:
                    details.write(f"{row.label}\t{name}\t{len(text.encode())}\t{ours:.3e}\t{theirs:.3e}\t{ours / theirs:.3f}\n")
        for row in rows:
            print(row, flush=True)
    if details:
        details.close()


if __name__ == "__main__":
    main()

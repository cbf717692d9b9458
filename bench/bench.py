"""Throughput benchmarks of the package's functions on realistic inputs.

Each benchmark times one of our functions and a simple baseline over the same
text in the same run, and prints MB/s for both and the time ratio
(ours / baseline: below 1.0 means faster than the baseline).

    python bench/bench.py [--corpus DIR] [--repeat N] [NAME ...]

Inputs come from the sample corpus (real JSON documents and logs), found at
../shared/corpus-sample beside the project by default.
"""

from __future__ import annotations

import argparse
import json
import time
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import tolvane_tool_compress_core as tc

DEFAULT_CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus-sample"


@dataclass
class Case:
    name: str
    description: str
    text: str
    ours: Callable[[str], object]
    baseline_name: str
    baseline: Callable[[str], object]


def best_time(function: Callable[[str], object], text: str, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function(text)
        best = min(best, time.perf_counter() - start)
    return best


def zlib_level1(text: str) -> bytes:
    return zlib.compress(text.encode("utf-8"), 1)


def json_documents(corpus: Path) -> list[str]:
    texts = [path.read_text("utf-8") for path in sorted((corpus / "json").glob("*.json"))]
    # The content-type rules ahead of JSON would claim some pretty-printed
    # documents (one looks like search results); keep those that reach the
    # JSON reader so that the reader is what is measured.
    return [text for text in texts if tc.detect_content_type(text)["content_type"] == "json"]


def log_text(corpus: Path) -> str:
    return "".join(path.read_text("utf-8") for path in sorted((corpus / "logs").glob("*.log")))


def cases(corpus: Path) -> list[Case]:
    documents = json_documents(corpus)
    logs = log_text(corpus)
    return [
        Case(
            "detect_json",
            f"detect_content_type on {len(documents)} corpus JSON documents (full JSON parse)",
            "\x00".join(documents),
            lambda joined: [tc.detect_content_type(doc) for doc in joined.split("\x00")],
            "json.loads",
            lambda joined: [json.loads(doc) for doc in joined.split("\x00")],
        ),
        Case(
            "detect_log",
            "detect_content_type on the corpus logs concatenated",
            logs,
            tc.detect_content_type,
            "zlib level 1",
            zlib_level1,
        ),
    ]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = parser.parse_args()

    print(f"{'benchmark':<14} {'MB':>7} {'ours MB/s':>10} {'baseline':<14} {'base MB/s':>10} {'ratio':>6}")
    for case in cases(args.corpus):
        if args.names and case.name not in args.names:
            continue
        megabytes = len(case.text.encode("utf-8")) / 1e6
        ours = best_time(case.ours, case.text, args.repeat)
        baseline = best_time(case.baseline, case.text, args.repeat)
        print(
            f"{case.name:<14} {megabytes:7.2f} {megabytes / ours:10.1f} {case.baseline_name:<14}"
            f" {megabytes / baseline:10.1f} {ours / baseline:6.2f}   {case.description}"
        )


if __name__ == "__main__":
    main()

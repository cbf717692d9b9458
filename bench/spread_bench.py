"""Per-call cost over a spread of realistic sizes: every input timed alone
against a simple baseline over the same bytes in the same run.

Inputs per function are the files of its kind in the labelled routing set
(tests/data/routing) and in the sample corpus (`--corpus`, logs and JSON)
of 1 KB to 1 MB, and, to reach `--count` inputs, cuts of them at line ends
of about 1, 4, 16, 64 and 256 KB. Baselines: zlib level 1 for logs, search
results and diffs, json.loads + json.dumps for JSON, one tree-sitter parse
for source files (skipped with a note when the binding is missing; see
bench.py). Each input runs through the module function and through
compress() with the kind given, best of `--repeat` each, the baseline timed
in the same turn. Prints per function the median, 90th percentile and worst
per-file ratio and the ratio of the totals.

    python bench/spread_bench.py [--corpus DIR] [--count N] [--repeat N]
"""

from __future__ import annotations

import argparse
import json
import statistics
import sys
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bench  # noqa: E402  (best_time, zlib_level1, tree_sitter_parse)

import tolvane_tool_compress_core as tc  # noqa: E402

ROUTING = Path(__file__).resolve().parent.parent / "tests" / "data" / "routing"
CUTS = [1_000, 4_000, 16_000, 64_000, 256_000]
SMALLEST, LARGEST = 1_000, 1_000_000


def json_round_trip(text: str) -> str:
    return json.dumps(json.loads(text))


FUNCTIONS: dict[str, tuple[str, Callable[[str], object], Callable[[str], object] | None]] = {
    "compress_log": ("log", tc.compress_log, bench.zlib_level1),
    "compress_search": ("search", tc.compress_search, bench.zlib_level1),
    "compress_diff": ("diff", tc.compress_diff, bench.zlib_level1),
    "crush_json": ("json", tc.crush_json, json_round_trip),
    "compress_code": ("code", tc.compress_code, None),  # the parser depends on the language
}


def files_of(kind: str, corpus: Path) -> list[Path]:
    folders = [ROUTING / kind] + {"log": [corpus / "logs"], "json": [corpus / "json"]}.get(kind, [])
    return sorted(path for folder in folders if folder.is_dir() for path in folder.iterdir()
                  if path.is_file() and path.suffix != ".py")


def parses_as_json(text: str) -> bool:
    try:
        json.loads(text)
    except ValueError:
        return False
    return True


def cut_at_line_end(text: str, size: int) -> str:
    end = text.find("\n", size)
    return text if end < 0 else text[:end + 1]


def inputs_of(kind: str, corpus: Path, count: int) -> list[tuple[str, str]]:
    """(name, text) pairs: the whole files in range first, then cuts."""
    texts = [(path.name, path.read_text("utf-8", errors="replace")) for path in files_of(kind, corpus)]
    whole = [(name, text) for name, text in texts
             if SMALLEST <= len(text.encode()) <= LARGEST and (kind != "json" or parses_as_json(text))]
    # JSON is only taken as whole documents (a prefix would not be JSON), so
    # it has fewer inputs than `count`; JSON Lines files are left out.
    cuts = [] if kind == "json" else [
        (f"{name}[:{size // 1000}K]", cut_at_line_end(text, size))
        for size in CUTS for name, text in texts if len(text.encode()) > 2 * size]
    return (whole + cuts)[:count]


def code_baseline(name: str) -> Callable[[str], object] | None:
    language = {"py": "python", "js": "javascript", "ts": "typescript", "go": "go", "rs": "rust",
                "java": "java", "c": "c", "h": "cpp", "cpp": "cpp", "hpp": "cpp"}.get(name.rsplit(".", 1)[-1])
    return bench.tree_sitter_parse(language) if language else None


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, default=Path(__file__).resolve().parents[2] / "shared" / "corpus-sample")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=3)
    arguments = parser.parse_args()

    print(f"{'function':<22} {'inputs':>6} {'median':>7} {'p90':>7} {'worst':>7} {'total':>7}  worst input")
    for name, (kind, function, baseline) in FUNCTIONS.items():
        for label, call in [(name, function), (f"compress({kind})", lambda text, k=kind: tc.compress(text, kind=k))]:
            ratios, ours_total, base_total, worst = [], 0.0, 0.0, ("", 0.0)
            inputs = inputs_of(kind, arguments.corpus, arguments.count)
            call(inputs[0][1])  # patterns and grammars are built once, outside the timing
            for input_name, text in inputs:
                base = baseline or code_baseline(input_name)
                if base is None:
                    continue
                ours = bench.best_time(call, text, arguments.repeat)
                theirs = bench.best_time(base, text, arguments.repeat)
                ratios.append(ours / theirs)
                ours_total, base_total = ours_total + ours, base_total + theirs
                worst = max(worst, (input_name, ratios[-1]), key=lambda pair: pair[1])
            if not ratios:
                print(f"{label:<22} skipped: no baseline (install the tree-sitter binding, see bench.py)")
                continue
            print(f"{label:<22} {len(ratios):>6} {statistics.median(ratios):>7.2f} {percentile(ratios, 0.9):>7.2f} "
                  f"{worst[1]:>7.2f} {ours_total / base_total:>7.2f}  {worst[0]}")


if __name__ == "__main__":
    main()

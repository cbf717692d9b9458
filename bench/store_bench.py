"""Benchmarks of the stores.

    python bench/store_bench.py [--corpus DIR] [--repeat N] [--folder DIR]

1. put and get of 1 KB and 1 MB texts in a SqliteStore (and a MemoryStore),
   against writing the same bytes to a new file and reading them back.
2. The overhead a store adds to compress() on the benchmark inputs of
   bench.py (one call per input): compress(text, store=...) against
   compress(text) on the same text in the same run. Inputs where nothing is
   filed show what merely having a store costs; where something is filed,
   the extra time is set against writing the filed bytes to a file.

Times are the best of --repeat runs; ratios are ours / baseline (below 1.0:
faster than the baseline), reported as median and worst over the inputs.
The SQLite file lives in --folder (default: a temporary folder).
"""

from __future__ import annotations

import argparse
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable

import tolvane_tool_compress_core as tc

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import DEFAULT_CORPUS, code_cases, json_documents, synthetic_build_log, synthetic_diff, synthetic_search  # noqa: E402


def best_time(function: Callable[[], object], repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def distinct_texts(size: int, count: int, seed: str) -> list[str]:
    line = "2024-05-01 12:00:00 INFO worker-3 processed batch {n} of {seed} in 41 ms\n"
    texts = []
    for n in range(count):
        unit = line.format(n=n, seed=seed)
        texts.append((unit * (size // len(unit) + 1))[:size])
    return texts


def bench_put_get(folder: Path, repeat: int) -> None:
    print("put / get: per operation, best of", repeat)
    print(f"{'store':<12} {'size':>6} {'put µs':>10} {'file write µs':>14} {'ratio':>6}"
          f" {'get µs':>10} {'file read µs':>13} {'ratio':>6}")
    for size, count in [(1_000, 400), (1_000_000, 20)]:
        for kind in ["sqlite", "memory"]:
            put_times, write_times, get_times, read_times = [], [], [], []
            for round_number in range(repeat):
                texts = distinct_texts(size, count, f"{kind}{round_number}")
                store = tc.SqliteStore(folder / f"put-{kind}-{size}-{round_number}.db", max_bytes=1 << 32) \
                    if kind == "sqlite" else tc.MemoryStore()
                files = folder / f"files-{kind}-{size}-{round_number}"
                files.mkdir()
                start = time.perf_counter()
                for n, text in enumerate(texts):
                    store.put(f"k{n}", text)
                put_times.append((time.perf_counter() - start) / count)
                start = time.perf_counter()
                for n, text in enumerate(texts):
                    (files / f"k{n}").write_bytes(text.encode("utf-8"))
                write_times.append((time.perf_counter() - start) / count)
                start = time.perf_counter()
                for n in range(count):
                    store.get(f"k{n}")
                get_times.append((time.perf_counter() - start) / count)
                start = time.perf_counter()
                for n in range(count):
                    (files / f"k{n}").read_bytes().decode("utf-8")
                read_times.append((time.perf_counter() - start) / count)
            put, write, get, read = min(put_times), min(write_times), min(get_times), min(read_times)
            print(f"{kind:<12} {size:>6} {put * 1e6:10.1f} {write * 1e6:14.1f} {put / write:6.2f}"
                  f" {get * 1e6:10.1f} {read * 1e6:13.1f} {get / read:6.2f}")


def benchmark_inputs(corpus: Path) -> list[tuple[str, str]]:
    inputs = [(f"json:{n}", text) for n, text in enumerate(json_documents(corpus))]
    inputs += [(f"log:{path.name}", path.read_text("utf-8")) for path in sorted((corpus / "logs").glob("*.log"))]
    inputs += [("build_log", synthetic_build_log(1_000_000)), ("diff", synthetic_diff(20_000)),
               ("search", synthetic_search(10_000))]
    inputs += [(case.name, case.text) for case in code_cases()]
    return inputs


def bench_compress_overhead(corpus: Path, folder: Path, repeat: int) -> None:
    if not hasattr(tc, "compress"):
        print("compress() is not in this build: overhead not measured")
        return
    store = tc.SqliteStore(folder / "compress.db", max_bytes=1 << 34)
    print(f"\ncompress() with a SqliteStore against compress() alone, best of {repeat}")
    print(f"{'input':<28} {'KB':>8} {'filed KB':>9} {'ratio':>6} {'extra ms':>9} {'file write ms':>14} {'vs file':>8}")
    unfiled, filed = [], []
    for name, text in benchmark_inputs(corpus):
        alone = best_time(lambda: tc.compress(text), repeat)
        result = tc.compress(text, store=store)
        filed_bytes = sum(len(store.get(key).encode("utf-8")) for key in result["ccr_keys"])
        # Filing again renews the same entries: the cost of a repeated call.
        with_store = best_time(lambda: tc.compress(text, store=store), repeat)
        ratio = with_store / alone
        line = f"{name:<28} {len(text.encode('utf-8')) / 1e3:8.1f} {filed_bytes / 1e3:9.1f} {ratio:6.2f}"
        if not result["ccr_keys"]:
            unfiled.append(ratio)
            print(line)
            continue
        target = folder / "filed.bin"
        texts = [store.get(key).encode("utf-8") for key in result["ccr_keys"]]
        writing = best_time(lambda: [target.write_bytes(data) for data in texts], repeat)
        extra = max(with_store - alone, 0.0)
        filed.append(extra / writing)
        print(f"{line} {extra * 1e3:9.2f} {writing * 1e3:14.2f} {extra / writing:8.2f}")
    for label, ratios in [("nothing filed: time with store / without", unfiled),
                          ("filed: extra time / writing the filed bytes to a file", filed)]:
        if ratios:
            print(f"{label}: median {statistics.median(ratios):.2f}, worst {max(ratios):.2f} over {len(ratios)} inputs")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--folder", type=Path, default=None)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        bench_put_get(Path(folder), args.repeat)
        bench_compress_overhead(args.corpus, Path(folder), args.repeat)


if __name__ == "__main__":
    main()

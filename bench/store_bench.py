"""Benchmarks of the stores.

    python bench/store_bench.py [--corpus DIR] [--repeat N] [--folder DIR]

1. put and get of 1 KB and 1 MB texts in a SqliteStore (and a MemoryStore),
   against writing the same bytes to a new file and reading them back, in
   wall time and in processor time; then the time to close the store. The
   file baseline is the least a program does to keep the text: os.open of a
   new file beside the store's (O_CREAT | O_TRUNC), one os.write of the
   text's UTF-8 bytes (encoded beforehand, untimed: the store reads a str's
   cached UTF-8) and os.close, with no sync, the store's own durability
   (synchronous = NORMAL syncs at checkpoints, not at each put): both
   survive the process crashing, neither is sure to survive a power loss.
   Reading back is os.open, os.read and decoding.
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
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable

import tolvane_tool_compress_core as tc

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import DEFAULT_CORPUS, code_cases, json_documents, synthetic_build_log, synthetic_diff, synthetic_search  # noqa: E402


class Clocks:
    """Wall time and processor time (all threads of this process: the store's
    checkpointing thread included) since creation."""

    def __init__(self):
        self.wall, self.processor = time.perf_counter(), time.process_time()

    def elapsed(self) -> tuple[float, float]:
        return time.perf_counter() - self.wall, time.process_time() - self.processor


def best_time(function: Callable[[], object], repeat: int) -> tuple[float, float]:
    """Best wall time and best processor time of `repeat` calls."""
    wall = processor = float("inf")
    for _ in range(repeat):
        clocks = Clocks()
        function()
        elapsed = clocks.elapsed()
        wall, processor = min(wall, elapsed[0]), min(processor, elapsed[1])
    return wall, processor


def write_file(path: Path, data: bytes) -> None:
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o644)
    try:
        os.write(descriptor, data)
    finally:
        os.close(descriptor)


def read_file(path: Path, size: int) -> str:
    descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        return os.read(descriptor, size).decode("utf-8")
    finally:
        os.close(descriptor)


def distinct_texts(size: int, count: int, seed: str) -> list[str]:
    line = "2024-05-01 12:00:00 INFO worker-3 processed batch {n} of {seed} in 41 ms\n"
    texts = []
    for n in range(count):
        unit = line.format(n=n, seed=seed)
        texts.append((unit * (size // len(unit) + 1))[:size])
    return texts


def bench_put_get(folder: Path, repeat: int) -> None:
    print("put / get: per operation, best of", repeat, "(wall | processor time)")
    print(f"{'store':<8} {'size':>9} {'put µs':>15} {'file write µs':>15} {'ratio':>11}"
          f" {'get µs':>15} {'file read µs':>15} {'ratio':>11} {'close ms':>9}")
    for size, count in [(1_000, 400), (1_000_000, 20)]:
        for kind in ["sqlite", "memory"]:
            figures = {name: [] for name in ("put", "write", "get", "read", "close")}
            for round_number in range(repeat):
                texts = distinct_texts(size, count, f"{kind}{round_number}")
                name = f"put-{kind}-{size}-{round_number}"
                store = tc.SqliteStore(folder / f"{name}.db", max_bytes=1 << 32) \
                    if kind == "sqlite" else tc.MemoryStore()
                encoded = [text.encode("utf-8") for text in texts]
                files = [folder / f"{name}-k{n}" for n in range(count)]
                clocks = Clocks()
                for n, text in enumerate(texts):
                    store.put(f"k{n}", text)
                figures["put"].append(clocks.elapsed())
                clocks = Clocks()
                for path, data in zip(files, encoded):
                    write_file(path, data)
                figures["write"].append(clocks.elapsed())
                clocks = Clocks()
                for n in range(count):
                    store.get(f"k{n}")
                figures["get"].append(clocks.elapsed())
                clocks = Clocks()
                for path in files:
                    read_file(path, size)
                figures["read"].append(clocks.elapsed())
                # Closing copies SQLite's log into the file when it is long.
                clocks = Clocks()
                if kind == "sqlite":
                    store.close()
                figures["close"].append(clocks.elapsed())
            best = {name: (min(w for w, _ in values), min(p for _, p in values)) for name, values in figures.items()}

            def micros(name):
                return f"{best[name][0] / count * 1e6:7.1f} |{best[name][1] / count * 1e6:6.1f}"

            def ratio(name, baseline):
                return f"{best[name][0] / best[baseline][0]:5.2f} |{best[name][1] / best[baseline][1]:4.2f}"

            print(f"{kind:<8} {size:>9} {micros('put'):>15} {micros('write'):>15} {ratio('put', 'write'):>11}"
                  f" {micros('get'):>15} {micros('read'):>15} {ratio('get', 'read'):>11}"
                  f" {best['close'][0] * 1e3:9.1f}")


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
    print(f"\ncompress() with a SqliteStore against compress() alone, best of {repeat} (wall | processor time)")
    print(f"{'input':<28} {'KB':>8} {'filed KB':>9} {'ratio':>11} {'extra ms':>14} {'file write ms':>14}"
          f" {'vs file':>11}")
    unfiled, filed = [], []
    for name, text in benchmark_inputs(corpus):
        alone = best_time(lambda: tc.compress(text), repeat)
        result = tc.compress(text, store=store)
        filed_bytes = sum(len(store.get(key).encode("utf-8")) for key in result["ccr_keys"])
        # Filing again renews the same entries: the cost of a repeated call.
        with_store = best_time(lambda: tc.compress(text, store=store), repeat)
        ratios = [with_store[clock] / alone[clock] for clock in (0, 1)]
        line = (f"{name:<28} {len(text.encode('utf-8')) / 1e3:8.1f} {filed_bytes / 1e3:9.1f}"
                f" {ratios[0]:5.2f} |{ratios[1]:4.2f}")
        if not result["ccr_keys"]:
            unfiled.append(ratios)
            print(line)
            continue
        target = folder / "filed.bin"
        texts = [store.get(key).encode("utf-8") for key in result["ccr_keys"]]
        writing = best_time(lambda: [write_file(target, data) for data in texts], repeat)
        extra = [max(with_store[clock] - alone[clock], 0.0) for clock in (0, 1)]
        filed.append([extra[clock] / writing[clock] for clock in (0, 1)])
        print(f"{line} {extra[0] * 1e3:6.2f} |{extra[1] * 1e3:6.2f} {writing[0] * 1e3:6.2f} |{writing[1] * 1e3:6.2f}"
              f" {filed[-1][0]:5.2f} |{filed[-1][1]:4.2f}")
    for label, ratios in [("nothing filed: time with store / without", unfiled),
                          ("filed: extra time / writing the filed bytes to a file", filed)]:
        for clock, clock_name in enumerate(("wall", "processor")):
            values = [ratio[clock] for ratio in ratios]
            if values:
                print(f"{label} ({clock_name}): median {statistics.median(values):.2f}, worst {max(values):.2f}"
                      f" over {len(values)} inputs")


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

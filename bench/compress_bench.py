"""compress() beside the transformer it routes to, on the same inputs.

For every kind, the whole benchmark text of bench.py and inputs of about
1 KB, 16 KB, 256 KB and 1 MB cut from it at line ends (every JSON document of
the crush_json benchmark, one at a time; generated source files of 1, 16
and 100 KB) are run through `compress()` with routing left to it ("auto", and
a file name for source files) and through the module function of the kind
it should route to, with default arguments, best of N each. The ratio
compress / module function is what routing, the hide-nothing switches and
the final line-feed rule add; the same with the kind given leaves routing
out; the route column says how many inputs were
routed to the expected kind (inputs routed elsewhere are timed all the same).

Then hostile inputs: compress() against the module function of the kind it
chose (plain text has none: zlib level 1 stands in).

    python bench/compress_bench.py [--corpus DIR] [--repeat N] [--no-hostile] [--per-input]
    python bench/compress_bench.py --write-inputs DIR

--per-input prints every input's module-function time and both ratios;
--write-inputs writes the log, search, diff and JSON inputs as a labelled
set (DIR/labels.tsv) for `routing_bench --set DIR --each`, which times the
router alone on them.
"""

from __future__ import annotations

import argparse
import statistics
import sys
import time
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bench  # noqa: E402  (the generators and corpus readers)

import tolvane_tool_compress_core as tc  # noqa: E402

SIZES = [1_000, 16_000, 256_000, 1_000_000]
EXTENSIONS = {"python": "py", "javascript": "js", "typescript": "ts", "go": "go", "rust": "rs", "java": "java",
              "c": "c", "cpp": "cpp"}

MODULE_FUNCTIONS: dict[str, Callable[[str], object]] = {
    "json": tc.crush_json,
    "log": tc.compress_log,
    "search": tc.compress_search,
    "diff": tc.compress_diff,
    "code": tc.compress_code,
    "text": bench.zlib_level1,
}


def paired_best(ours: Callable[[str], object], theirs: Callable[[str], object], text: str,
                repeat: int) -> tuple[float, float]:
    """Best processor time (all threads of the process) of each, the two
    taking turns so that both see the same load of a shared machine."""
    best = [float("inf"), float("inf")]
    for _ in range(repeat):
        for index, function in enumerate((ours, theirs)):
            start = time.process_time()
            function(text)
            best[index] = min(best[index], time.process_time() - start)
    return best[0], best[1]


def pieces(text: str) -> list[str]:
    """The first SIZES bytes of `text`, each cut back to a line end."""
    result = []
    for size in SIZES:
        if size > len(text):
            break
        end = text.rfind("\n", 0, size)
        result.append(text[: end + 1 if end > 0 else size])
    return result


Case = tuple[str, "str | None", Callable[[str], object]]


def inputs(corpus: Path) -> dict[str, list[Case]]:
    """Kind -> (text, file name, the module function it should route to)."""
    documents = bench.json_documents(corpus) + bench.synthetic_json_documents()
    logs = bench.log_text(corpus) * 2 + bench.synthetic_build_log()
    search = bench.synthetic_search()
    diff = bench.synthetic_diff()
    code = [
        (
            bench.synthetic_source(language, min_bytes=size),
            f"src/module.{EXTENSIONS[language]}",
            lambda text, language=language: tc.compress_code(text, language),
        )
        for language in bench.CODE_DIALECTS
        for size in (1_000, 16_000, 100_000)
    ]
    return {
        "json": [(doc, None, tc.crush_json) for doc in documents],
        "log": [(piece, None, tc.compress_log) for piece in pieces(logs) + [logs]],
        "search": [(piece, None, tc.compress_search) for piece in pieces(search) + [search]],
        "diff": [(piece, None, tc.compress_diff) for piece in pieces(diff) + [diff]],
        "code": code,
    }


def ratio_row(kind: str, cases: list[Case], repeat: int, per_input: bool = False) -> str:
    routed_ratios, given_ratios = [], []
    routed = 0
    for index, (text, filename, reference) in enumerate(cases):
        routed += tc.compress(text, filename=filename)["content_type"] == kind
        ours, theirs = paired_best(lambda t: tc.compress(t, filename=filename), reference, text, repeat)
        routed_ratios.append(ours / max(theirs, 1e-6))
        ours, theirs = paired_best(lambda t: tc.compress(t, kind=kind, filename=filename), reference, text, repeat)
        given_ratios.append(ours / max(theirs, 1e-6))
        if per_input:
            print(f"  {input_name(kind, index, text):<24} {reference.__name__:<16} {theirs * 1e6:11.1f} us"
                  f"  routed {routed_ratios[-1]:6.2f}  given {given_ratios[-1]:6.2f}")
    sizes = f"{min(len(c[0]) for c in cases) / 1e3:.1f}-{max(len(c[0]) for c in cases) / 1e3:.0f} KB"
    return (f"{kind:<8} {len(cases):>3} {sizes:>16} {routed:>3}/{len(cases):<3} "
            f"{statistics.median(routed_ratios):>7.2f} {max(routed_ratios):>7.2f}"
            f" {statistics.median(given_ratios):>7.2f} {max(given_ratios):>7.2f}")


def input_name(kind: str, index: int, text: str) -> str:
    return f"{kind}/{index:03d}-{len(text) // 1000}k.txt"


def write_inputs(folder: Path, corpus: Path) -> None:
    """The log, search, diff and JSON inputs as a labelled set."""
    rows = ["path\tkind\tlanguage\torigin\thow"]
    for kind, cases in inputs(corpus).items():
        if kind == "code":
            continue
        (folder / kind).mkdir(parents=True, exist_ok=True)
        for index, (text, _, _) in enumerate(cases):
            name = input_name(kind, index, text)
            (folder / name).write_bytes(text.encode("utf-8"))
            rows.append(f"{name}\t{kind}\t\tbench\tcompress_bench.py")
    (folder / "labels.tsv").write_text("\n".join(rows) + "\n")


def hostile_inputs() -> dict[str, str]:
    mb = 1_000_000
    almost_json = "[" + ",".join(f'{{"id": {n}, "name": "item {n}"}}' for n in range(40_000))
    binary = "".join(chr(c) for c in range(1, 0x800) if not 0xD800 <= c < 0xE000) * 500
    return {
        "binary-looking": binary,
        "100mb-one-line": "x" * (100 * mb),
        "million-tiny-lines": "a\n" * mb,
        "almost-json": almost_json,
    }


def hostile_row(name: str, text: str, repeat: int) -> str:
    kind = tc.compress(text)["content_type"]
    ours, theirs = paired_best(tc.compress, MODULE_FUNCTIONS[kind], text, repeat)
    baseline = "zlib level 1" if kind == "text" else MODULE_FUNCTIONS[kind].__name__
    return f"{name:<20} {len(text) / 1e6:8.2f} {kind:<7} {ours * 1e3:10.1f} {baseline:<16} {theirs * 1e3:10.1f} {ours / theirs:6.2f}"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, default=bench.DEFAULT_CORPUS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--no-hostile", action="store_true")
    parser.add_argument("--per-input", action="store_true")
    parser.add_argument("--write-inputs", type=Path, metavar="DIR")
    args = parser.parse_args()
    if args.write_inputs:
        write_inputs(args.write_inputs, args.corpus)
        return

    print("compress() / the module function, processor time: routed by compress() (auto), then with the kind given")
    print(f"{'kind':<8} {'n':>3} {'sizes':>16} {'routed':<7} {'median':>7} {'worst':>7} {'given':>7} {'worst':>7}")
    for kind, cases in inputs(args.corpus).items():
        print(ratio_row(kind, cases, args.repeat, args.per_input), flush=True)
    if args.no_hostile:
        return
    print(f"\n{'hostile input':<20} {'MB':>8} {'routed':<7} {'ours ms':>10} {'baseline':<16} {'base ms':>10} {'ratio':>6}")
    for name, text in hostile_inputs().items():
        print(hostile_row(name, text, max(1, args.repeat // 2)), flush=True)


if __name__ == "__main__":
    main()

"""Peak memory of each function on a large input: how much the process's
resident size rises above that of the interpreter holding the input.

For every function, a fresh interpreter reads one generated input of about
`--megabytes` MB of its kind (kept under build/peak-inputs), calls the
function once on a small input of the same kind (so that patterns and
grammars built once belong to the baseline), collects garbage, notes its
resident size, resets the kernel's high-water mark of it
(/proc/self/clear_refs), calls the function on the large input and reads the
high-water mark again (VmHWM, what getrusage's ru_maxrss reports for a
process that did not exec from a larger one). The peak above the baseline
is printed in MB and as a multiple of the input's size in UTF-8; the bound
is 4 times the input.

    python bench/peak_memory.py [--megabytes N] [NAME ...]

Inputs (seeded generators of bench.py, so every run measures the same
text): a build and test log, grep -rn output, a git history diff, a JSON
array of API records and a Python source file. Every module function runs
on the input of its kind, detect_content_type on the JSON array (it parses
the whole document) and compress() on each input; and, for comparison, one
parse of the source file by the tree-sitter binding (skipped when it is not
installed; see bench.py).
"""

from __future__ import annotations

import argparse
import importlib.util
import json
import random
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
CACHE = ROOT / "build" / "peak-inputs"
BOUND = 4.0

# name -> (input kind, the call made in the child on `text`)
RUNS = {
    "compress_log": ("log", "tc.compress_log(text)"),
    "compress_search": ("search", "tc.compress_search(text, 'refund error')"),
    "compress_diff": ("diff", "tc.compress_diff(text, 'rounding error')"),
    "crush_json": ("json", "tc.crush_json(text)"),
    "compress_code": ("code", "tc.compress_code(text, 'python')"),
    "detect_content_type": ("json", "tc.detect_content_type(text)"),
    **{f"compress({kind})": (kind, "tc.compress(text)") for kind in ["log", "search", "diff", "json"]},
    "compress(code)": ("code", "tc.compress(text, filename='big.py')"),
    # What one parse of the same source takes: the yardstick of the code
    # compressor, which parses it at least once (the encoded copy counts).
    "tree-sitter parse": ("code", "parser.parse(text.encode())"),
}
PARSER = ("import tree_sitter, tree_sitter_python\n"
          "parser = tree_sitter.Parser(tree_sitter.Language(tree_sitter_python.language()))")

CHILD = """
import gc, json, sys
import tolvane_tool_compress_core as tc
{setup}

def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024

with open(sys.argv[1], encoding="utf-8", newline="") as handle:
    text = handle.read()
full = text
text = full[:200_000]
{call}                                   # patterns and grammars: built once, part of the baseline
text = full
del full
gc.collect()
baseline = status("VmRSS")
with open("/proc/self/clear_refs", "w") as handle:
    handle.write("5")                    # the high-water mark starts again from here
result = {call}
peak = status("VmHWM")
output = len(result["content"].encode()) if isinstance(result, dict) and "content" in result else 0
print(json.dumps({{"baseline": baseline, "peak": peak, "output": output}}))
"""


def generate(kind: str, megabytes: float) -> str:
    sys.path.insert(0, str(HERE))
    import bench

    size = int(megabytes * 1e6)
    if kind == "log":
        return bench.synthetic_build_log(size)
    if kind == "search":
        return bench.synthetic_search(size // 75)
    if kind == "diff":
        return bench.synthetic_diff(size // 38)
    if kind == "code":
        return bench.synthetic_source("python", size)
    sys.path.insert(0, str(ROOT / "tests" / "data" / "routing"))
    import generate as routing_set  # the routing set's API records

    return json.dumps(routing_set.api_records(random.Random(5), size // 287))


def input_file(kind: str, megabytes: float) -> Path:
    path = CACHE / f"{kind}-{megabytes:g}MB.txt"
    if not path.is_file():
        CACHE.mkdir(parents=True, exist_ok=True)
        path.write_text(generate(kind, megabytes), encoding="utf-8", newline="")
    return path


def measure(call: str, path: Path) -> dict:
    setup = PARSER if call.startswith("parser.") else ""
    child = subprocess.run([sys.executable, "-c", CHILD.format(call=call, setup=setup), str(path)],
                           capture_output=True, text=True, check=True)
    return json.loads(child.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--megabytes", type=float, default=50)
    parser.add_argument("names", nargs="*", help=f"runs to make (default: all of {', '.join(RUNS)})")
    arguments = parser.parse_args()

    over = 0
    print(f"{'function':<22} {'input':<7} {'MB':>6} {'baseline MB':>12} {'peak above MB':>14} {'× input':>8} {'output MB':>10}")
    for name, (kind, call) in RUNS.items():
        if arguments.names and name not in arguments.names:
            continue
        if call.startswith("parser.") and importlib.util.find_spec("tree_sitter_python") is None:
            continue
        path = input_file(kind, arguments.megabytes)
        size = path.stat().st_size
        figures = measure(call, path)
        rise = figures["peak"] - figures["baseline"]
        over += rise > BOUND * size
        print(f"{name:<22} {kind:<7} {size / 1e6:>6.1f} {figures['baseline'] / 1e6:>12.1f} {rise / 1e6:>14.1f} "
              f"{rise / size:>8.2f} {figures['output'] / 1e6:>10.2f}{'  over the bound' if rise > BOUND * size else ''}",
              flush=True)
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())

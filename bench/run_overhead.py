"""Overhead of `run` over running a command directly.

    python bench/run_overhead.py [--repeat N] [--megabytes M ...]

The command prints a generated build log (make, cargo, pytest, jest, Java and
npm output, see bench.py) of M megabytes with `cat`. Timed, best of N:

  direct     the command with its output sent to /dev/null
  compress   compress() of the same text, in this process
  startup    starting the interpreter and importing the package
  run        `python -m tolvane_tool_compress_core run -- cat FILE`, output to
             /dev/null, filing the full output and the ledger row in a fresh
             SQLite store; and the same with --no-store --no-ledger

The ratio that counts is run / (direct + compress + startup): what `run` costs
beyond the command and one compressing process fed its output. The ratio
without the startup is printed too.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import tolvane_tool_compress_core as tc
from tolvane_tool_compress_core import _cli_store

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import synthetic_build_log  # noqa: E402


def best_of(repeat: int, action) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def run_process(command: list[str]) -> None:
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False)


def measure(megabytes: float, repeat: int, folder: Path) -> None:
    text = synthetic_build_log(int(megabytes * 1_000_000))
    path = folder / f"build-{megabytes:g}mb.log"
    path.write_text(text)
    command = ["cat", str(path)]
    run = [sys.executable, "-m", "tolvane_tool_compress_core", "run"]
    store = folder / "store.sqlite3"

    def run_with_fresh_store():
        for leftover in folder.glob("store.sqlite3*"):
            leftover.unlink()
        run_process([*run, "--store", str(store), "--", *command])

    direct = best_of(repeat, lambda: run_process(command))
    compress = best_of(repeat, lambda: _cli_store.compress_and_file(text, kind="auto", filename=str(path), query="",
                                                                    store=None))
    startup = best_of(repeat, lambda: run_process([sys.executable, "-c", "import tolvane_tool_compress_core"]))
    through_run = best_of(repeat, run_with_fresh_store)
    bare_run = best_of(repeat, lambda: run_process([*run, "--no-store", "--no-ledger", "--", *command]))
    baseline = direct + compress + startup
    size = len(text.encode()) / 1e6
    print(f"{size:.1f} MB: direct {direct * 1e3:.0f} ms, compress {compress * 1e3:.0f} ms, "
          f"startup {startup * 1e3:.0f} ms")
    for name, seconds in (("run", through_run), ("run --no-store --no-ledger", bare_run)):
        print(f"  {name}: {seconds * 1e3:.0f} ms, ratio {seconds / baseline:.2f} "
              f"(without startup in the baseline: {seconds / (direct + compress):.2f})")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--megabytes", type=float, nargs="+", default=[10.0, 1.0])
    args = parser.parse_args()
    print(f"package {tc.__name__}; best of {args.repeat}")
    with tempfile.TemporaryDirectory() as folder:
        for megabytes in args.megabytes:
            measure(megabytes, args.repeat, Path(folder))


if __name__ == "__main__":
    main()

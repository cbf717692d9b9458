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
without the startup is printed too. Each figure is given as wall time and as
processor time (user + system, of this process's threads or of the child
processes), which stays meaningful on a machine busy with other work.
"""

from __future__ import annotations

import argparse
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import tolvane_tool_compress_core as tc
from tolvane_tool_compress_core import _cli_store

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import synthetic_build_log  # noqa: E402


def processor_seconds() -> float:
    """User and system time of this process and of its waited-for children."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def best_of(repeat: int, action) -> tuple[float, float]:
    """Best wall time and best processor time of `repeat` calls."""
    wall = processor = float("inf")
    for _ in range(repeat):
        start, start_processor = time.perf_counter(), processor_seconds()
        action()
        wall = min(wall, time.perf_counter() - start)
        processor = min(processor, processor_seconds() - start_processor)
    return wall, processor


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
    size = len(text.encode()) / 1e6
    for clock in (0, 1):
        baseline = direct[clock] + compress[clock] + startup[clock]
        print(f"{size:.1f} MB, {('wall', 'processor')[clock]} time: direct {direct[clock] * 1e3:.0f} ms, "
              f"compress {compress[clock] * 1e3:.0f} ms, startup {startup[clock] * 1e3:.0f} ms")
        for name, seconds in (("run", through_run[clock]), ("run --no-store --no-ledger", bare_run[clock])):
            print(f"  {name}: {seconds * 1e3:.0f} ms, ratio {seconds / baseline:.2f} "
                  f"(without startup in the baseline: {seconds / (direct[clock] + compress[clock]):.2f})")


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

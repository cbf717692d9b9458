"""Overhead of `run` over running a command directly and compressing its output.

    python bench/run_overhead.py [--repeat N] [--megabytes M ...]

The command prints a generated build log (make, cargo, pytest, jest, Java and
npm output, see bench.py) of M megabytes with `cat`. Timed, best of N:

  direct      the command, its output sent to /dev/null
  compress    the command-line tool compressing the same text from a file
              (`python -m tolvane_tool_compress_core --no-store FILE`:
              start, read, decode, compress, write), output to /dev/null
  run, new store       `python -m tolvane_tool_compress_core run -- cat FILE`,
                       output to /dev/null, filing the full output and a
                       ledger row in a store made anew for every run (the
                       first run of a new user)
  run, existing store  the same in a store that was made before and already
                       holds other outputs and ledger rows (every later run);
                       every run files an output it does not hold yet
  run, bare            the same with --no-store --no-ledger

and the ratios of the runs to direct + compress. compress() alone, in this process,
is printed beside for scale. Each figure is given as wall time and as
processor time (user + system of this process and of its waited-for
children), which stays meaningful on a machine busy with other work.
"""

from __future__ import annotations

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from tolvane_tool_compress_core import _cli_store

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import synthetic_build_log  # noqa: E402

PACKAGE = [sys.executable, "-m", "tolvane_tool_compress_core"]


def processor_seconds() -> float:
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def best_of(repeat: int, action, prepare=lambda: None) -> tuple[float, float]:
    """Best wall time and best processor time of `repeat` calls, each after
    an untimed `prepare()`."""
    wall = processor = float("inf")
    for _ in range(repeat):
        prepare()
        start, start_processor = time.perf_counter(), processor_seconds()
        action()
        wall = min(wall, time.perf_counter() - start)
        processor = min(processor, processor_seconds() - start_processor)
    return wall, processor


def run_process(command: list[str]) -> None:
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False)


def numbered_copies(text: str, count: int, folder: Path, stem: str) -> list[Path]:
    """`count` files of the text, each with a first line of its own, so that
    each is a new output to the store."""
    paths = [folder / f"{stem}-{n}.log" for n in range(count)]
    for n, path in enumerate(paths):
        path.write_text(f"run {n}\n{text}")
    return paths


def measure(megabytes: float, repeat: int, folder: Path) -> None:
    text = synthetic_build_log(int(megabytes * 1_000_000))
    path = folder / f"build-{megabytes:g}mb.log"
    path.write_text(text)
    command = ["cat", str(path)]
    new_store = folder / "new.db"
    existing_store = folder / "existing.db"
    for earlier in numbered_copies(text, 3, folder, "earlier"):
        run_process([*PACKAGE, "run", "--store", str(existing_store), "--", "cat", str(earlier)])
    new_outputs = iter(numbered_copies(text, repeat, folder, "new"))

    # Removing the last run's database is not part of the run: unlinking a
    # file of ten megabytes whose pages are still dirty takes milliseconds,
    # and the file system's journal would carry the removal into the run's
    # first sync unless it is synced first.
    def remove_new_store():
        for leftover in folder.glob("new.db*"):
            leftover.unlink()
        os.sync()

    timings = {
        "direct": best_of(repeat, lambda: run_process(command)),
        "compress": best_of(repeat, lambda: run_process([*PACKAGE, "--no-store", str(path)])),
        "run, new store": best_of(repeat, lambda: run_process([*PACKAGE, "run", "--store", str(new_store), "--",
                                                               *command]), prepare=remove_new_store),
        "run, existing store": best_of(repeat, lambda: run_process(
            [*PACKAGE, "run", "--store", str(existing_store), "--", "cat", str(next(new_outputs))])),
        "run, bare": best_of(repeat, lambda: run_process([*PACKAGE, "run", "--no-store", "--no-ledger", "--",
                                                          *command])),
        "compress() in process": best_of(repeat, lambda: _cli_store.compress_and_file(
            text, kind="auto", filename=str(path), query="", store=None)),
    }
    print(f"{len(text.encode()) / 1e6:.1f} MB")
    for clock, clock_name in enumerate(("wall", "processor")):
        baseline = timings["direct"][clock] + timings["compress"][clock]
        figures = ", ".join(f"{name} {seconds[clock] * 1e3:.0f} ms" for name, seconds in timings.items())
        ratios = ", ".join(f"{name} {timings[name][clock] / baseline:.2f}" for name in timings
                           if name.startswith("run"))
        print(f"  {clock_name}: {figures}; ratio to direct + compress: {ratios}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--megabytes", type=float, nargs="+", default=[10.0, 1.0])
    args = parser.parse_args()
    print(f"best of {args.repeat}")
    with tempfile.TemporaryDirectory() as folder:
        for megabytes in args.megabytes:
            measure(megabytes, args.repeat, Path(folder))


if __name__ == "__main__":
    main()

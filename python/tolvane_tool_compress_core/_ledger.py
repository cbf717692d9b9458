"""The savings ledger of `run`, and the `gain` command that reports it.

    tolvane-compress gain [--since DAYS] [--json] [--store PATH]

The ledger is a table in the store's SQLite file, written by the extension
(which masks secret-looking arguments before anything is stored).
"""

from __future__ import annotations

import argparse
import functools
import json
import math
import os
import sys
import time

from . import _cli_store, _native

BYTES_PER_TOKEN = 4
SECONDS_PER_DAY = 86400
COUNTERS = ("runs", "failed_runs", "bytes_in", "bytes_out", "tokens_in", "tokens_out")


# Outputs up to this size are tokenized whole; of a larger one, this many
# bytes in evenly spread windows, scaled to the whole (a tokenizer reads a
# few megabytes a second, and run's budget is a fraction of compressing).
EXACT_TOKEN_BYTES = 1 << 20
SAMPLE_WINDOWS = 16


@functools.cache
def _tokenizer():
    """tiktoken's cl100k_base encoding when the package is installed and the
    encoding loads (it may need its file cached), else None. Loaded on the
    first count, not when the command-line tool starts."""
    try:
        import tiktoken  # noqa: PLC0415 -- optional

        return tiktoken.get_encoding("cl100k_base")
    except Exception:  # noqa: BLE001 -- any failure means: estimate
        return None


def _count(tokenizer, data: bytes) -> int:
    return len(tokenizer.encode_ordinary(data.decode("utf-8", errors="replace")))


def estimate_tokens(data: bytes) -> int:
    tokenizer = _tokenizer()
    if tokenizer is None:
        return math.ceil(len(data) / BYTES_PER_TOKEN)
    if len(data) <= EXACT_TOKEN_BYTES:
        return _count(tokenizer, data)
    window = EXACT_TOKEN_BYTES // SAMPLE_WINDOWS
    step = len(data) // SAMPLE_WINDOWS
    sampled = sum(_count(tokenizer, data[i * step : i * step + window]) for i in range(SAMPLE_WINDOWS))
    return math.ceil(sampled * len(data) / (window * SAMPLE_WINDOWS))


def record_run(args, store, words: list[str], *, started_at: float, exit_status: int, content_type: str,
               output: bytes, printed: bytes) -> None:
    """Adds the run to the ledger, beside the entries of `store` when it is open
    (else in the store's file); a ledger that cannot be written is reported
    and otherwise ignored (the command's output and status come first)."""
    try:
        _native.ledger_record(
            store if store is not None else _cli_store.database_path(args),
            words,
            started_at=started_at,
            duration_seconds=time.time() - started_at,
            exit_status=exit_status,
            content_type=content_type,
            bytes_in=len(output),
            bytes_out=len(printed),
            tokens_in=estimate_tokens(output),
            tokens_out=estimate_tokens(printed),
        )
    except OSError as error:
        print(f"tolvane-compress: run not recorded: {error}", file=sys.stderr)


def parse_arguments(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="tolvane-compress gain", description="What `run` has saved.")
    parser.add_argument("--since", type=float, metavar="DAYS", help="only runs of the last DAYS days")
    parser.add_argument("--json", action="store_true", help="print the report as JSON")
    parser.add_argument("--store", metavar="PATH", help="SQLite file of the store and ledger (default: user cache)")
    args = parser.parse_args(argv)
    if args.since is not None and not args.since >= 0:
        parser.error("--since must be a number of days, 0 or more")
    return args


def totals_of(commands: list[dict]) -> dict:
    return {counter: sum(command[counter] for command in commands) for counter in COUNTERS}


def saved_percent(row: dict) -> float:
    return 100.0 * (row["tokens_in"] - row["tokens_out"]) / row["tokens_in"] if row["tokens_in"] else 0.0


def format_table(commands: list[dict], totals: dict) -> str:
    header = ("command", "runs", "failed", "tokens in", "tokens out", "saved", "saved %")
    rows = [
        (
            row["command"],
            f"{row['runs']:,}",
            f"{row['failed_runs']:,}",
            f"{row['tokens_in']:,}",
            f"{row['tokens_out']:,}",
            f"{row['tokens_in'] - row['tokens_out']:,}",
            f"{saved_percent(row):.1f}%",
        )
        for row in [*commands, {"command": "total", **totals}]
    ]
    widths = [max(len(cells[i]) for cells in [header, *rows]) for i in range(len(header))]

    def line(cells):
        first = cells[0].ljust(widths[0])
        return "  ".join([first, *(cell.rjust(width) for cell, width in zip(cells[1:], widths[1:]))]).rstrip()

    return "\n".join([line(header), *(line(cells) for cells in rows)]) + "\n"


def main(argv: list[str]) -> int:
    args = parse_arguments(argv)
    path = args.store or _cli_store.default_store_path()
    since = time.time() - args.since * SECONDS_PER_DAY if args.since is not None else 0.0
    try:
        commands = _native.ledger_totals(path, since) if os.path.exists(path) else []
    except OSError as error:
        print(f"tolvane-compress: {error}", file=sys.stderr)
        return 1
    totals = totals_of(commands)
    if args.json:
        report = {"since_days": args.since, "bytes_per_token": None if _tokenizer() else BYTES_PER_TOKEN,
                  "totals": totals, "commands": commands}
        print(json.dumps(report, indent=2))
        return 0
    days = "day" if args.since == 1 else "days"
    period = f"in the last {args.since:g} {days}" if args.since is not None else "in all"
    if not commands:
        print(f"No runs recorded {period} ({path}).")
        return 0
    print(f"{totals['runs']:,} runs {period}: {totals['bytes_in']:,} bytes of output printed as "
          f"{totals['bytes_out']:,}; about {totals['tokens_in'] - totals['tokens_out']:,} tokens saved "
          f"({saved_percent(totals):.1f}%).")
    print()
    sys.stdout.write(format_table(commands, totals))
    return 0

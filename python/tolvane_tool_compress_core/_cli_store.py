"""The command-line tool's store: the SQLite file that full outputs are filed
in and that `run` keeps its ledger in (by default in the user's cache folder),
the options that choose it, and the compression of a command's output with
the full text filed under its key."""

from __future__ import annotations

import argparse
import os
import re
import sys
from collections import namedtuple

import tolvane_tool_compress_core as package

PACKAGE = "tolvane_tool_compress_core"
CONSOLE_SCRIPT = "tolvane-compress"


def default_store_path() -> str:
    """The SQLite file in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache)."""
    cache = os.environ.get("XDG_CACHE_HOME", "")
    # The XDG rules ignore a relative path.
    if not os.path.isabs(cache):
        cache = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, PACKAGE, "store.db")


def add_store_arguments(parser: argparse.ArgumentParser) -> None:
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--store", metavar="PATH", help="the SQLite file of the store and ledger (default: user cache)")
    group.add_argument("--no-store", action="store_true", help="file nothing in the store")


def database_path(args: argparse.Namespace) -> str:
    """--store PATH, else the default file, its folder created if missing."""
    if args.store:
        return args.store
    path = default_store_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def retrieve_command(args: argparse.Namespace) -> str:
    if args.store:
        return f"{CONSOLE_SCRIPT} retrieve --store {args.store}"
    return f"{CONSOLE_SCRIPT} retrieve"


def open_store_or_warn(args: argparse.Namespace):
    """The store to file full outputs in; None with --no-store, or when it cannot
    be opened (said on standard error: the output is printed all the same)."""
    if args.no_store:
        return None
    try:
        return package.SqliteStore(database_path(args))
    except OSError as error:
        print(f"{CONSOLE_SCRIPT}: full output not filed: {error}", file=sys.stderr)
        return None


def close_store(store) -> None:
    if store is not None:
        store.close()


# key: the full output's key in the store, when something was left out.
Compressed = namedtuple("Compressed", "content content_type key")

# The line compress() closes its output with when it filed the whole input
# (logs, search results, diffs).
FULL_INPUT_LINE = re.compile(r"\[full input: <<ccr:([0-9a-f]{12})>>\](?:\r?\n)?\Z")


def compress_and_file(text: str | bytes, *, kind: str, filename: str | None, query: str, store) -> Compressed:
    """compress() of the text (str, or bytes holding UTF-8: else
    UnicodeDecodeError); when something was left out and there is a store,
    the full text is filed in it and its key returned, for the caller to name
    in its own closing line: compress() files logs, search results and diffs
    itself and names the key on a line of its own, which is taken off here so
    that the key is named once; other kinds are filed here. A store that fails
    to file the text costs the key, said on standard error."""
    result = package.compress(text, kind=kind, filename=filename, query=query, store=store)
    content = result["content"]
    if not result["modified"] or store is None:
        return Compressed(content, result["content_type"], None)
    closing = FULL_INPUT_LINE.search(content)
    if closing and closing[1] in result["ccr_keys"]:
        return Compressed(content[: closing.start()], result["content_type"], closing[1])
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    key = package.content_key(text)
    try:
        if key not in store:
            store.put(key, text)
    except OSError as error:
        print(f"{CONSOLE_SCRIPT}: full output not filed: {error}", file=sys.stderr)
        key = None
    return Compressed(content, result["content_type"], key)

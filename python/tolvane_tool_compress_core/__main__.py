"""Command-line tool: compress one piece of tool output, or print a text that
an earlier run filed.

    python -m tolvane_tool_compress_core [FILE] [--type auto|json|log|search|diff|code|text]
        [--filename NAME] [--query TEXT] [--context TEXT] [--language NAME] [--exact] [--stats]
        [--store PATH | --no-store]
    python -m tolvane_tool_compress_core retrieve KEY [--store PATH]
    python -m tolvane_tool_compress_core run [OPTIONS] -- CMD [ARGS...]   (see _run.py)
    python -m tolvane_tool_compress_core gain [--since DAYS] [--json]     (see _ledger.py)

Reads FILE (or standard input), writes the compressed text to standard output
and, with --stats, one line of figures to standard error. By default the text
goes through compress(); --exact runs the module function of the detected or
given type instead and prints its output as it is. What compress() leaves
out is filed in an SQLite store (by default in the user's cache folder) under
the keys its markers name, for `retrieve` to print.
"""

from __future__ import annotations

import argparse
import os
import sys

from . import (
    SqliteStore,
    StoreError,
    compress,
    compress_code,
    compress_diff,
    compress_log,
    compress_search,
    crush_json,
    detect_content_type,
)
from . import _cli_store
from ._cli_store import default_store_path

# File extensions that route to the code compressor, with the language they
# imply (None: let the compressor decide, as for C/C++ headers).
CODE_EXTENSIONS = {
    ".py": "python",
    ".pyi": "python",
    ".js": "javascript",
    ".mjs": "javascript",
    ".cjs": "javascript",
    ".jsx": "javascript",
    ".ts": "typescript",
    ".mts": "typescript",
    ".cts": "typescript",
    ".go": "go",
    ".rs": "rust",
    ".java": "java",
    ".c": "c",
    ".h": None,
    ".cc": "cpp",
    ".cpp": "cpp",
    ".cxx": "cpp",
    ".hh": "cpp",
    ".hpp": "cpp",
    ".hxx": "cpp",
}

EXIT_USAGE = 2
EXIT_NOT_FOUND = 1


def parse_arguments(argv: list[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python -m tolvane_tool_compress_core",
        description="Compress developer-tool output for a language model's context window.",
    )
    parser.add_argument("file", nargs="?", metavar="FILE", help="input file (default: standard input)")
    parser.add_argument(
        "--type",
        choices=["auto", "json", "log", "search", "diff", "code", "text"],
        default="auto",
        help="content type (default: decide from the file name and the content)",
    )
    parser.add_argument(
        "--filename",
        default=None,
        metavar="NAME",
        help="name the input for routing (default: FILE; useful for standard input)",
    )
    parser.add_argument("--query", default=None, metavar="TEXT", help="what the reader is looking for (json, search)")
    parser.add_argument("--context", default=None, metavar="TEXT", help="words of the task at hand (diff, code)")
    parser.add_argument("--language", default=None, metavar="NAME", help="source language (code)")
    parser.add_argument(
        "--exact",
        action="store_true",
        help="run the module function of the type (detected by content) and print its output unchanged",
    )
    parser.add_argument("--stats", action="store_true", help="print sizes and counters to standard error")
    _cli_store.add_store_arguments(parser)
    return parser.parse_args(argv)


class InputError(Exception):
    """The input could not be read or decoded; the message is for the user."""


def read_input(path: str | None) -> str:
    name = path if path is not None else "standard input"
    try:
        if path is None:
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as handle:
                data = handle.read()
    except OSError as error:
        raise InputError(f"cannot read {name}: {error.strerror or error}") from error
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise InputError(f"{name} is not UTF-8 text (invalid byte at offset {error.start})") from error


def input_name(args: argparse.Namespace) -> str | None:
    return args.filename if args.filename is not None else args.file


def choose_type(requested: str, path: str | None, text: str) -> str:
    if requested != "auto":
        return requested
    if path is not None and os.path.splitext(path)[1].lower() in CODE_EXTENSIONS:
        return "code"
    return detect_content_type(text)["content_type"]


def compress_exact(kind: str, text: str, args: argparse.Namespace) -> dict:
    if kind == "json":
        return crush_json(text, args.query or "")
    if kind == "log":
        return compress_log(text)
    if kind == "search":
        return compress_search(text, args.query)
    if kind == "diff":
        return compress_diff(text, args.context or "")
    if kind == "code":
        language = args.language
        if language is None and input_name(args) is not None:
            language = CODE_EXTENSIONS.get(os.path.splitext(input_name(args))[1].lower())
        return compress_code(text, language, args.context or "")
    # Plain text has no transformer: it passes through.
    return {"content": text, "transformer": "none", "content_type": "text"}


def stats_line(text: str, result: dict) -> str:
    before = len(text.encode("utf-8"))
    after = len(result["content"].encode("utf-8"))
    saving = 100.0 * (before - after) / before if before else 0.0
    counters = " ".join(f"{key}={value}" for key, value in result.items() if key != "content")
    return f"{before} -> {after} bytes ({saving:.1f}% saved) {counters}"


def key_of(text: str) -> str:
    """The key in KEY, <<ccr:KEY>> or <<ccr:KEY 12_rows_offloaded>>."""
    if text.startswith("<<ccr:") and text.endswith(">>"):
        return text[len("<<ccr:") : -len(">>")].split(" ", 1)[0]
    return text


def retrieve(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m tolvane_tool_compress_core retrieve",
        description="Print the text filed under KEY exactly as it was filed.",
    )
    parser.add_argument("key", metavar="KEY", help="a key, or a whole <<ccr:KEY ...>> marker")
    parser.add_argument("--store", default=None, metavar="PATH", help="the SQLite file (default: the user's cache)")
    args = parser.parse_args(argv)
    key = key_of(args.key)
    path = args.store if args.store is not None else default_store_path()
    if not os.path.exists(path):
        print(f"error: key {key} is unknown or expired (there is no store {path})", file=sys.stderr)
        return EXIT_NOT_FOUND
    try:
        with SqliteStore(path) as store:
            text = store.get(key)
    except StoreError as error:
        print(f"error: {error}", file=sys.stderr)
        return EXIT_USAGE
    if text is None:
        print(f"error: key {key} is unknown or expired in {path}", file=sys.stderr)
        return EXIT_NOT_FOUND
    sys.stdout.buffer.write(text.encode("utf-8"))
    sys.stdout.flush()
    return 0
def run_subcommand(argv: list[str]) -> int | None:
    """`run` and `gain` have their own options; None when argv names neither."""
    from . import _ledger, _run

    subcommands = {"run": _run.main, "gain": _ledger.main}
    if argv and argv[0] in subcommands:
        return subcommands[argv[0]](argv[1:])
    return None


def compress_with(text: str, args: argparse.Namespace, store: SqliteStore | None) -> dict:
    return compress(
        text,
        kind=args.type,
        filename=input_name(args),
        query=args.query or "",
        context=args.context or "",
        language=args.language,
        store=store,
    )


def open_store(args: argparse.Namespace) -> SqliteStore | None:
    """The store to file into: the chosen one (a StoreError if it cannot be
    used), else the default one, created on first use; when that cannot be
    used, a warning and none, so that output still comes."""
    if args.no_store or args.exact:
        return None
    if args.store:
        return SqliteStore(args.store)
    try:
        return SqliteStore(_cli_store.database_path(args))
    except OSError as error:
        print(f"warning: nothing filed: {error}", file=sys.stderr)
        return None


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["retrieve"]:
        return retrieve(argv[1:])
    status = run_subcommand(argv)
    if status is not None:
        return status
    args = parse_arguments(argv)
    try:
        text = read_input(args.file)
    except InputError as error:
        print(f"error: {error}", file=sys.stderr)
        return EXIT_USAGE
    try:
        store = open_store(args)
    except StoreError as error:
        print(f"error: {error}", file=sys.stderr)
        return EXIT_USAGE
    if args.exact:
        result = compress_exact(choose_type(args.type, input_name(args), text), text, args)
    else:
        try:
            result = compress_with(text, args, store)
        except StoreError as error:
            if args.store:
                print(f"error: {error}", file=sys.stderr)
                return EXIT_USAGE
            print(f"warning: nothing filed: {error}", file=sys.stderr)
            result = compress_with(text, args, None)
    sys.stdout.buffer.write(result["content"].encode("utf-8"))
    sys.stdout.flush()
    # Closing moves what was filed from SQLite's log into the file: after the
    # output, which the reader need not wait for.
    _cli_store.close_store(store)
    if args.stats:
        print(stats_line(text, result), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())

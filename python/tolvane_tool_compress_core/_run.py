"""The `run` command: run a command, compress what it printed, keep its exit status.

    tolvane-compress run [--shell CMDLINE] [--store PATH | --no-store] [--no-ledger]
        [--min-bytes N] [--query TEXT] [--] CMD [ARGS...]

Standard output and standard error share one pipe, so the captured text holds
both in the order the command wrote them (see the README on buffering).
"""

from __future__ import annotations

import argparse
import fcntl
import os
import re
import selectors
import shlex
import signal
import subprocess
import sys
import time
from collections import namedtuple

from . import _cli_store, _ledger, _native

EXIT_NOT_EXECUTABLE = 126
EXIT_NOT_FOUND = 127

# Output shorter than this is printed as it is: compressing it saves little.
DEFAULT_MIN_BYTES = 2048

# Programs that draw on the terminal or wait for keystrokes: they run attached
# to the terminal, and their output is neither captured nor compressed.
INTERACTIVE_PROGRAMS = frozenset(
    "vi vim nvim view nano pico emacs less more most man top htop btop watch tmux screen fzf mc ranger nnn".split()
)
# Programs that start an interactive session when given no arguments.
REPL_PROGRAMS = frozenset(
    "python python3 ipython node irb psql mysql sqlite3 redis-cli mongosh bash sh zsh fish ghci lua".split()
)

# Routing hints, by the command's name as the ledger groups it (command_name()).
LOG_PROGRAMS = frozenset(
    "pytest py.test tox nox make gmake ninja ctest mvn gradle gradlew ant sbt bazel jest vitest mocha".split()
)
LOG_COMMANDS = frozenset(
    [
        *("cargo " + sub for sub in "test build check clippy nextest bench run".split()),
        *("go " + sub for sub in "test build vet".split()),
        *(tool + " " + sub for tool in ("npm", "yarn", "pnpm") for sub in "test run ci install build".split()),
        "dotnet test",
        "dotnet build",
        "python -m pytest",
        "python -m unittest",
    ]
)
SEARCH_PROGRAMS = frozenset("grep egrep fgrep rg ag ack".split())
PATCH_FLAGS = frozenset(["-p", "-u", "--patch"])

SIGNAL_FORWARDED = (signal.SIGTERM, signal.SIGHUP)
# The captured pipe's size, asked for where the system allows it (Linux's
# limit for a process without privileges; other systems keep their own
# size): a command that prints a lot then waits for fewer, larger reads.
PIPE_SIZE = 1 << 20
READ_SIZE = PIPE_SIZE
# How often the capture loop checks whether the command has exited while
# something it started in the background keeps the pipe open.
EXIT_POLL_SECONDS = 0.05

ASSIGNMENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*=")


# words: as the user gave them (with --shell: the command line split into words);
# argv: what is executed; env: its environment (None: this process's).
Command = namedtuple("Command", "words argv env shell")
# exit_status is 128 + N when signal N killed the command (signal_name says which).
Captured = namedtuple("Captured", "output exit_status signal_name")
# What is printed, and what the ledger calls it ("passthrough", "log", ...).
Presented = namedtuple("Presented", "text content_type")


def parse_arguments(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="tolvane-compress run",
        description="Run a command, print its output compressed and exit with its exit status.",
    )
    parser.add_argument("--shell", metavar="CMDLINE", help="run this command line with /bin/sh -c")
    _cli_store.add_store_arguments(parser)
    parser.add_argument("--no-ledger", action="store_true", help="do not record the run in the savings ledger")
    parser.add_argument(
        "--min-bytes",
        type=int,
        default=DEFAULT_MIN_BYTES,
        metavar="N",
        help=f"print output shorter than N bytes unchanged (default {DEFAULT_MIN_BYTES})",
    )
    parser.add_argument("--query", default="", metavar="TEXT", help="what the reader is looking for")
    parser.add_argument("command", nargs=argparse.REMAINDER, metavar="-- CMD [ARGS...]")
    args = parser.parse_args(argv)
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if bool(args.shell) == bool(args.command):
        parser.error("give either a command after -- or --shell CMDLINE")
    if args.command and all(ASSIGNMENT.match(word) for word in args.command):
        parser.error("no command after the variable assignments")
    if args.min_bytes < 0:
        parser.error("--min-bytes must not be negative")
    return args


def build_command(args: argparse.Namespace) -> Command:
    if args.shell:
        try:
            words = shlex.split(args.shell)
        except ValueError:  # unbalanced quotes: the shell will say so
            words = args.shell.split()
        return Command(words, ["/bin/sh", "-c", args.shell], None, shell=True)
    # Leading NAME=value words set the command's environment, as env(1) does.
    assignments = 0
    while assignments < len(args.command) and ASSIGNMENT.match(args.command[assignments]):
        assignments += 1
    if assignments == 0:
        return Command(args.command, args.command, None, shell=False)
    env = dict(os.environ)
    env.update(word.split("=", 1) for word in args.command[:assignments])
    return Command(args.command, args.command[assignments:], env, shell=False)


def is_interactive(command: Command) -> bool:
    if command.shell:
        return False
    program = os.path.basename(command.argv[0])
    if program in INTERACTIVE_PROGRAMS:
        return True
    return program in REPL_PROGRAMS and len(command.argv) == 1 and sys.stdin.isatty()


def routing_hint(words: list[str], output: bytes) -> tuple[str, str | None]:
    """The kind to compress the output as, and the file it came from, if any."""
    name = re.sub(r"^python[0-9.]*", "python", _native.command_name(words))
    program = name.split(" ", 1)[0]
    if program in LOG_PROGRAMS or name in LOG_COMMANDS:
        return "log", None
    if name in ("git diff", "git show") or program == "diff" or (name == "git log" and PATCH_FLAGS & set(words)):
        return "diff", None
    if program in SEARCH_PROGRAMS or name == "git grep":
        return "search", None
    if program == "jq" or (program == "curl" and output.lstrip()[:1] in (b"{", b"[")):
        return "json", None
    if program == "cat":
        files = [word for word in words[1:] if not word.startswith("-")]
        if len(files) == 1:
            return "auto", files[0]
    return "auto", None


def exit_status_of(returncode: int) -> tuple[int, str | None]:
    if returncode >= 0:
        return returncode, None
    number = -returncode
    try:
        name = signal.Signals(number).name
    except ValueError:
        name = f"signal {number}"
    return 128 + number, name


class ForwardedSignals:
    """While the command runs: Ctrl-C reaches it from the terminal directly (it
    is in our process group), so this process ignores SIGINT; SIGTERM and SIGHUP
    sent to this process are passed on to the command, or, when they arrive
    before it has started, as soon as it has."""

    def __init__(self):
        self.process: subprocess.Popen | None = None
        self.pending: list[int] = []
        self.saved: dict[int, object] = {}

    def __enter__(self):
        self.saved[signal.SIGINT] = signal.signal(signal.SIGINT, signal.SIG_IGN)
        for number in SIGNAL_FORWARDED:
            self.saved[number] = signal.signal(number, self.forward)
        return self

    def __exit__(self, *_exc):
        for number, handler in self.saved.items():
            signal.signal(number, handler)

    def forward(self, number: int, _frame=None) -> None:
        if self.process is None:
            self.pending.append(number)
        else:
            self.process.send_signal(number)

    def started(self, process: subprocess.Popen) -> subprocess.Popen:
        self.process = process
        for number in self.pending:
            process.send_signal(number)
        return process


def read_until_exit(read_fd: int, process: subprocess.Popen) -> bytes:
    """Everything the command writes until it exits. Anything it left running in
    the background may hold the pipe open; what is in the pipe when the command
    exits is read, and the rest is not waited for."""
    chunks = []
    with selectors.DefaultSelector() as selector:
        selector.register(read_fd, selectors.EVENT_READ)
        while True:
            if selector.select(EXIT_POLL_SECONDS):
                chunk = os.read(read_fd, READ_SIZE)
                if not chunk:
                    break
                chunks.append(chunk)
            elif process.poll() is not None:
                os.set_blocking(read_fd, False)
                try:
                    while chunk := os.read(read_fd, READ_SIZE):
                        chunks.append(chunk)
                except BlockingIOError:
                    pass
                break
    process.wait()
    return b"".join(chunks)


def enlarge_pipe(fd: int) -> None:
    try:
        fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, PIPE_SIZE)
    except (AttributeError, OSError):  # not Linux, or over the system's limit
        pass


def capture(command: Command) -> Captured:
    """Runs the command with standard output and standard error on one pipe.
    Raises OSError when it cannot be started."""
    read_fd, write_fd = os.pipe()
    enlarge_pipe(read_fd)
    try:
        with ForwardedSignals() as signals:
            try:
                process = signals.started(
                    subprocess.Popen(command.argv, stdout=write_fd, stderr=write_fd, env=command.env)
                )
            finally:
                os.close(write_fd)
            output = read_until_exit(read_fd, process)
    finally:
        os.close(read_fd)
    status, signal_name = exit_status_of(process.returncode)
    return Captured(output, status, signal_name)


def run_attached(command: Command) -> int:
    with ForwardedSignals() as signals:
        process = signals.started(subprocess.Popen(command.argv, env=command.env))
        process.wait()
    return exit_status_of(process.returncode)[0]


def start_failure(command: Command, error: OSError) -> int:
    program = command.argv[0] if command.argv else ""
    if isinstance(error, FileNotFoundError):
        print(f"tolvane-compress: command not found: {program}", file=sys.stderr)
        return EXIT_NOT_FOUND
    print(f"tolvane-compress: cannot run {program}: {error.strerror or error}", file=sys.stderr)
    return EXIT_NOT_EXECUTABLE


def status_line(captured: Captured, key: str | None, retrieve_command: str) -> str:
    status = f"exit status {captured.exit_status}"
    if captured.signal_name:
        status += f", killed by {captured.signal_name}"
    if key:
        status += f"; full output: {retrieve_command} {key}"
    return f"[{status}]\n"


def present(captured: Captured, command: Command, args: argparse.Namespace, store) -> Presented:
    """What to print for the captured output: the output itself when it is
    short or binary (holds a NUL byte or is not UTF-8), else its compressed
    form and a closing status line. Whatever goes wrong while compressing, the
    raw output is printed. The output goes to compress() as the bytes it was
    read as, which checks that they are UTF-8 without decoding them into a
    string first."""
    output = captured.output
    if len(output) < args.min_bytes or b"\0" in output:
        return Presented(output, "passthrough")
    try:
        kind, filename = routing_hint(command.words, output)
        result = _cli_store.compress_and_file(output, kind=kind, filename=filename, query=args.query, store=store)
        body, key, content_type = result.content, result.key, result.content_type
    except UnicodeDecodeError:
        return Presented(output, "passthrough")
    except BaseException as error:  # noqa: BLE001 -- the output must never be lost
        print(f"tolvane-compress: compression failed ({type(error).__name__}: {error}); output unchanged",
              file=sys.stderr)
        body, key, content_type = output.decode("utf-8", errors="replace"), None, "failed"
    if body and not body.endswith("\n"):
        body += "\n"
    trailer = status_line(captured, key, _cli_store.retrieve_command(args))
    return Presented((body + trailer).encode("utf-8"), content_type)


def write_stdout(data: bytes) -> None:
    try:
        sys.stdout.buffer.write(data)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away; the exit status still tells what happened.
        sys.stdout = None


def main(argv: list[str]) -> int:
    args = parse_arguments(argv)
    command = build_command(args)
    started_at = time.time()
    try:
        if is_interactive(command):
            return run_attached(command)
        captured = capture(command)
    except OSError as error:
        return start_failure(command, error)
    store = _cli_store.open_store_or_warn(args)
    try:
        presented = present(captured, command, args, store)
        write_stdout(presented.text)
        if not args.no_ledger:
            _ledger.record_run(
                args,
                store,
                command.words,
                started_at=started_at,
                exit_status=captured.exit_status,
                content_type=presented.content_type,
                output=captured.output,
                printed=presented.text,
            )
    finally:
        # Closing moves what was filed from SQLite's log into the file: after
        # the output, which the reader need not wait for.
        _cli_store.close_store(store)
    return captured.exit_status

"""`run` and `gain`: commands run through the compressor as an agent would run them."""

import json
import re
import signal
import sqlite3
import subprocess
import sys
import textwrap
import time

import pytest

PYTHON = sys.executable


def cli(*args, store=None, stdin=b"", env=None, cwd=None):
    store_args = ["--store", str(store)] if store is not None else []
    command = [PYTHON, "-m", "tolvane_tool_compress_core", args[0], *store_args, *args[1:]]
    return subprocess.run(command, input=stdin, capture_output=True, timeout=120, env=env, cwd=cwd)


def python_command(source):
    return [PYTHON, "-c", textwrap.dedent(source)]


@pytest.fixture
def store(tmp_path):
    return tmp_path / "store.sqlite3"


@pytest.mark.parametrize(
    "command, status",
    [
        (python_command("pass"), 0),
        (python_command("import sys; print('boom', file=sys.stderr); sys.exit(1)"), 1),
        (python_command("import sys; sys.exit(2)"), 2),
        (["sh", "-c", "kill -KILL $$"], 137),
        (["sh", "-c", "kill -TERM $$"], 143),
    ],
)
def test_exit_status_is_the_commands_own(store, command, status):
    result = cli("run", "--", *command, store=store)
    assert result.returncode == status


def test_termination_of_run_reaches_the_command_and_what_it_printed_is_kept(store, tmp_path):
    # sh dies of the signal while its sleep, still holding the pipe, lives on:
    # run neither waits for the sleep nor loses the line.
    started = tmp_path / "started"
    command = [PYTHON, "-m", "tolvane_tool_compress_core", "run", "--store", str(store), "--", "sh", "-c",
               f"echo started; touch {started}; sleep 20; echo never"]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not started.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    process.send_signal(signal.SIGTERM)
    stdout, _ = process.communicate(timeout=15)
    assert process.returncode == 143
    assert stdout == b"started\n"


def test_command_not_found_says_so_and_exits_127(store):
    result = cli("run", "--", "no-such-command-anywhere", "--flag", store=store)
    assert result.returncode == 127
    assert result.stderr.decode() == "tolvane-compress: command not found: no-such-command-anywhere\n"
    assert result.stdout == b""


def test_killed_command_with_long_output_names_the_signal(store):
    result = cli("run", "--", "sh", "-c", "seq 1 3000; kill -KILL $$", store=store)
    assert result.returncode == 137
    assert result.stdout.decode().splitlines()[-1].startswith("[exit status 137, killed by SIGKILL")


ALTERNATING = python_command(
    """
    import sys
    for n in range(40):
        stream = sys.stdout if n % 2 == 0 else sys.stderr
        print(f"line {n} on {stream.name}", file=stream, flush=True)
    """
)


def test_standard_output_and_error_keep_the_order_they_were_written_in(store):
    result = cli("run", "--", *ALTERNATING, store=store)
    expected = "".join(f"line {n} on <std{'out' if n % 2 == 0 else 'err'}>\n" for n in range(40))
    assert result.stdout.decode() == expected
    assert result.stderr == b""


@pytest.mark.parametrize(
    "output",
    [
        b"",
        b"short and sweet\n",
        b"no final line feed",
        b"ERROR: a short failing log\n" * 20,
        bytes(range(256)) * 64,  # binary, 16 KiB
        b"caf\xe9 latin-1, not UTF-8\n" * 500,
    ],
    ids=["empty", "one line", "no line feed", "short log", "binary", "not utf-8"],
)
def test_short_and_binary_output_passes_through_unchanged(store, tmp_path, output):
    path = tmp_path / "output.bin"
    path.write_bytes(output)
    result = cli("run", "--", "cat", str(path), store=store)
    assert result.returncode == 0
    assert result.stdout == output


def test_interactive_command_runs_attached_and_unrecorded(store, tmp_path):
    path = tmp_path / "build.log"
    path.write_bytes(b"ERROR: this line repeats\n" * 2000)
    result = cli("run", "--", "less", str(path), store=store)  # no terminal: less prints the file
    assert result.returncode == 0
    assert result.stdout == path.read_bytes()
    assert json.loads(cli("gain", "--json", store=store).stdout)["totals"]["runs"] == 0


def test_standard_input_reaches_the_command(store):
    result = cli("run", "--", "cat", store=store, stdin=b"from standard input\n")
    assert result.stdout == b"from standard input\n"


def test_shell_option_runs_one_command_line(store):
    result = cli("run", "--shell", "echo one; echo two >&2; exit 3", store=store)
    assert result.returncode == 3
    assert result.stdout == b"one\ntwo\n"


def test_leading_assignments_set_the_environment(store):
    result = cli("run", "--", "GREETING=hello", *python_command("import os; print(os.environ['GREETING'])"),
                 store=store)
    assert result.stdout == b"hello\n"


FAILING_SUITE = {
    "test_fine.py": "".join(f"def test_fine_{n}():\n    assert {n} == {n}\n\n" for n in range(150)),
    "test_broken.py": textwrap.dedent(
        """
        def helper(value):
            return value * 2

        def test_doubles_three():
            assert helper(3) == 7, "three doubled"

        def test_key_lookup():
            table = {"a": 1}
            assert table["b"] == 1
        """
    ),
}


@pytest.fixture
def failing_suite(tmp_path):
    suite = tmp_path / "suite"
    suite.mkdir()
    for name, source in FAILING_SUITE.items():
        (suite / name).write_text(source)
    return suite


def test_failing_pytest_run_keeps_failures_and_summary_and_files_the_full_output(store, failing_suite):
    result = cli("run", "--", PYTHON, "-m", "pytest", "-v", "-p", "no:cacheprovider", str(failing_suite),
                 store=store, cwd=failing_suite)
    assert result.returncode == 1
    printed = result.stdout.decode()
    full = subprocess.run([PYTHON, "-m", "pytest", "-v", "-p", "no:cacheprovider", str(failing_suite)],
                          capture_output=True, cwd=failing_suite).stdout.decode()
    assert len(printed) < len(full) / 3
    assert "FAILED test_broken.py::test_doubles_three" in printed
    assert "FAILED test_broken.py::test_key_lookup" in printed
    assert re.search(r"2 failed, 150 passed", printed)
    last = printed.splitlines()[-1]
    match = re.fullmatch(r"\[exit status 1; full output: tolvane-compress retrieve --store \S+ ([0-9a-f]{12})\]", last)
    assert match, last
    assert printed.count(match.group(1)) == 1  # the key is named once, on the closing line
    retrieved = cli("retrieve", match.group(1), store=store)
    assert retrieved.returncode == 0
    # The same run again differs only in its timing line.
    strip_timing = lambda text: re.sub(r" in [0-9.]+s", "", text)  # noqa: E731
    assert strip_timing(retrieved.stdout.decode()) == strip_timing(full)


# Logs are filed by compress() itself, JSON by run: either way the closing
# line names the key once, and it gives back the whole output.
@pytest.mark.parametrize(
    "source",
    [
        "for n in range(400): print(f'2024-05-01 12:00:{n % 60:02d} INFO worker {n} done')\n"
        "print('2024-05-01 12:01:00 ERROR worker 7 failed: disk full')",
        "import json; print(json.dumps([{'id': n, 'state': 'ok', 'note': 'x' * 20} for n in range(300)]))",
    ],
    ids=["log", "json"],
)
def test_the_full_output_is_named_once_and_retrievable(store, source):
    result = cli("run", "--", PYTHON, "-c", source, store=store)
    printed = result.stdout.decode()
    full = subprocess.run([PYTHON, "-c", source], capture_output=True).stdout.decode()
    assert len(printed) < len(full)
    keys = re.findall(r"[0-9a-f]{12}", printed.splitlines()[-1])
    assert len(keys) == 1 and printed.count(keys[0]) == 1, printed[-300:]
    assert cli("retrieve", keys[0], store=store).stdout.decode() == full


def ledger_rows(store):
    with sqlite3.connect(store) as connection:
        return connection.execute("SELECT command, exit_status, bytes_in, bytes_out FROM run_ledger").fetchall()


def test_secrets_in_arguments_never_reach_the_ledger(store):
    runs = [
        ["--", PYTHON, "-c", "pass", "--token=tok-4b1d9e"],
        ["--", "PASSWORD=pw-7c2a0f", PYTHON, "-c", "pass"],
        ["--shell", "sshpass -p s3cr3t-91ab true; mysql -u root -p s3cr3t-5e0d db; true"],
        ["--", PYTHON, "-c", "pass", "--api-key", "key-0f3c2b", "https://me:url-6d1e@example.com/x"],
    ]
    for run in runs:
        assert cli("run", *run, store=store).returncode == 0
    stored = b"".join(path.read_bytes() for path in store.parent.glob(store.name + "*"))
    for secret in [b"tok-4b1d9e", b"pw-7c2a0f", b"s3cr3t-91ab", b"s3cr3t-5e0d", b"key-0f3c2b", b"url-6d1e"]:
        assert secret not in stored
    commands = [row[0] for row in ledger_rows(store)]
    assert commands[0].endswith("--token=***")
    assert commands[1].startswith("PASSWORD=*** ")
    assert "sshpass -p ***" in commands[2] and "-p ***" in commands[2]
    assert commands[3].endswith("--api-key *** https://me:***@example.com/x")


def test_gain_totals_are_the_sum_of_the_runs(store, tmp_path):
    log = "".join(f"2024-01-01 12:00:{n % 60:02d} INFO step {n} done\n" for n in range(2000))
    log += "2024-01-01 12:01:00 ERROR step 2000 failed\n"
    (tmp_path / "build.log").write_text(log)
    outputs = []
    for command in (["cat", str(tmp_path / "build.log")], ["echo", "hi"], ["sh", "-c", "echo bye; exit 4"]):
        outputs.append(cli("run", "--", *command, store=store).stdout)
    report = json.loads(cli("gain", "--json", store=store).stdout)
    rows = ledger_rows(store)
    assert report["totals"]["runs"] == 3
    assert report["totals"]["failed_runs"] == 1
    assert report["totals"]["bytes_in"] == sum(row[2] for row in rows) == len(log) + len(b"hi\n") + len(b"bye\n")
    assert report["totals"]["bytes_out"] == sum(len(output) for output in outputs)
    for counter in ("runs", "bytes_in", "bytes_out", "tokens_in", "tokens_out"):
        assert report["totals"][counter] == sum(command[counter] for command in report["commands"])
    assert report["totals"]["tokens_out"] < report["totals"]["tokens_in"]

    table = cli("gain", store=store).stdout.decode()
    assert re.search(r"^cat +1 +0 ", table, re.MULTILINE)
    assert re.search(r"^total +3 +1 ", table, re.MULTILINE)
    assert "No runs recorded" in cli("gain", "--since", "0", store=store).stdout.decode()


def test_default_store_is_in_the_cache_directory(tmp_path):
    env = {"PATH": "/usr/bin:/bin", "XDG_CACHE_HOME": str(tmp_path / "cache"), "HOME": str(tmp_path)}
    assert cli("run", "--", "echo", "hi", env=env).stdout == b"hi\n"
    report = json.loads(cli("gain", "--json", env=env).stdout)
    assert report["totals"]["runs"] == 1
    assert (tmp_path / "cache" / "tolvane_tool_compress_core" / "store.db").is_file()


def test_a_store_that_cannot_serve_costs_neither_the_output_nor_the_status(tmp_path):
    junk = tmp_path / "junk.db"
    junk.write_bytes(b"not a database" * 400)
    log = "".join(f"step {n} ok\n" for n in range(3000))
    result = cli("run", "--", "sh", "-c", f"printf '{log}'; exit 3", store=junk)
    assert result.returncode == 3
    assert result.stdout.decode().endswith("[exit status 3]\n")
    assert str(junk) in result.stderr.decode()
    gain = cli("gain", store=junk)
    assert gain.returncode == 1
    assert str(junk) in gain.stderr.decode()


@pytest.mark.parametrize(
    "args, message",
    [
        (["--"], "give either a command"),
        (["--shell", "true", "--", "true"], "give either a command"),
        (["--", "A=1"], "no command after the variable assignments"),
    ],
)
def test_unusable_arguments_are_named(store, args, message):
    result = cli("run", *args, store=store)
    assert result.returncode == 2
    assert message in result.stderr.decode()


class WordTokenizer:
    """Stands in for tiktoken: a token per word, and the text it was given."""

    def __init__(self):
        self.read = 0

    def encode_ordinary(self, text):
        self.read += len(text)
        return text.split()


@pytest.mark.parametrize("megabytes", [0.5, 12])
def test_token_estimate_with_a_tokenizer_reads_at_most_a_megabyte(monkeypatch, megabytes):
    from tolvane_tool_compress_core import _ledger

    tokenizer = WordTokenizer()
    monkeypatch.setattr(_ledger, "_tokenizer", lambda: tokenizer)
    line = b"error: expected ';' after expression in src/main.c\n"
    data = line * int(megabytes * 1_000_000 / len(line))
    words = len(line.split()) * (len(data) // len(line))
    estimate = _ledger.estimate_tokens(data)
    assert tokenizer.read <= _ledger.EXACT_TOKEN_BYTES
    if len(data) <= _ledger.EXACT_TOKEN_BYTES:
        assert estimate == words
    else:
        assert abs(estimate - words) / words < 0.01

"""The command-line tool, run as a separate process like a user would."""

import json
import subprocess
import sys

import pytest

import tolvane_tool_compress_core as tc


def run_cli(*args, stdin=b""):
    return subprocess.run(
        [sys.executable, "-m", "tolvane_tool_compress_core", *args],
        input=stdin,
        capture_output=True,
        timeout=60,
    )


SEARCH_TEXT = "".join(f"src/app.py:{n}:value = {n}\n" for n in range(1, 6))
DIFF_TEXT = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n"


@pytest.mark.parametrize(
    "text, expected",
    [
        ('{"items": [1, 2, 3]}', tc.crush_json('{"items": [1, 2, 3]}')),
        (SEARCH_TEXT, tc.compress_search(SEARCH_TEXT)),
        (DIFF_TEXT, tc.compress_diff(DIFF_TEXT)),
        ("just some words\n", {"content": "just some words\n"}),
    ],
)
def test_exact_routes_standard_input_by_detected_type(text, expected):
    result = run_cli("--exact", stdin=text.encode())
    assert result.returncode == 0
    assert result.stdout.decode() == expected["content"]


def test_reads_a_file_and_keeps_line_endings_byte_for_byte(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_bytes(b"first\r\nsecond\r\n")
    result = run_cli(str(path))
    assert result.returncode == 0
    assert result.stdout == b"first\r\nsecond\r\n"


def test_source_file_extension_routes_to_code(tmp_path):
    path = tmp_path / "tool.py"
    path.write_text("def f():\n    return 1\n")
    result = run_cli(str(path), "--stats")
    assert result.returncode == 0
    assert "transformer=brevault-code-in-place-v1" in result.stderr.decode()


def test_forced_type_overrides_detection():
    result = run_cli("--type", "log", "--stats", stdin=SEARCH_TEXT.encode())
    assert result.returncode == 0
    assert "transformer=brevault-log-v1" in result.stderr.decode()


def test_stats_line_reports_sizes_saving_and_counters():
    text = json.dumps({"a": 1})
    result = run_cli("--stats", "--type", "json", stdin=text.encode())
    stats = result.stderr.decode().strip().splitlines()
    assert len(stats) == 1
    before = len(text.encode())
    after = len(result.stdout)
    assert stats[0].startswith(f"{before} -> {after} bytes (")
    assert "% saved)" in stats[0]
    assert "content_type=json" in stats[0] and "strategy=" in stats[0]


@pytest.mark.parametrize(
    "args, stdin, message",
    [
        (["/nonexistent/input.log"], b"", "error: cannot read /nonexistent/input.log"),
        ([], b"ok \xff\xfe", "error: standard input is not UTF-8 text"),
        (["--type", "xml"], b"", "invalid choice"),
    ],
)
def test_errors_are_one_line_with_exit_status_2(args, stdin, message):
    result = run_cli(*args, stdin=stdin)
    assert result.returncode == 2
    assert message in result.stderr.decode()
    assert result.stdout == b""


LOG_TEXT = "".join(f"INFO step {n} done\n" for n in range(300))


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ([], {}),
        (["--type", "log"], {"kind": "log"}),
        (["--type", "search", "--query", "value"], {"kind": "search", "query": "value"}),
        (["--filename", "build.py"], {"filename": "build.py"}),
        (["--type", "text"], {"kind": "text"}),
    ],
)
@pytest.mark.parametrize("text", [LOG_TEXT, SEARCH_TEXT * 20, DIFF_TEXT])
def test_default_prints_what_compress_returns(args, kwargs, text):
    result = run_cli(*args, stdin=text.encode())
    assert result.returncode == 0
    # The tool files into a store by default, naming the keys it filed.
    assert result.stdout.decode() == tc.compress(text, **kwargs, store=tc.MemoryStore())["content"]


@pytest.mark.parametrize("final_line_feed", [True, False])
def test_default_output_ends_with_a_line_feed_exactly_when_the_input_did(final_line_feed):
    text = LOG_TEXT if final_line_feed else LOG_TEXT.rstrip("\n")
    result = run_cli("--type", "log", stdin=text.encode())
    assert result.stdout.decode().endswith("\n") == final_line_feed
    assert len(result.stdout) < len(text)


def test_exact_prints_the_module_functions_output_as_it_is():
    result = run_cli("--exact", "--type", "log", stdin=LOG_TEXT.encode())
    assert result.stdout.decode() == tc.compress_log(LOG_TEXT)["content"]


def test_file_argument_and_filename_option_name_the_input_for_routing(tmp_path):
    source = "def f():\n    return 1\n"
    path = tmp_path / "tool.py"
    path.write_text(source)
    for args, stdin in ([str(path)], b""), (["--filename", "tool.py"], source.encode()):
        result = run_cli(*args, "--stats", stdin=stdin)
        stats = result.stderr.decode()
        assert "route=filename" in stats and "transformer=brevault-code-in-place-v1" in stats


def test_stats_line_reports_the_route():
    result = run_cli("--stats", "--type", "log", stdin=LOG_TEXT.encode())
    assert "route=given" in result.stderr.decode()
    assert "content_type=log" in result.stderr.decode()

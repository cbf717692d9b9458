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
def test_auto_routes_standard_input_by_detected_type(text, expected):
    result = run_cli(stdin=text.encode())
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
    assert "transformer=brevault-code-v1" in result.stderr.decode()


def test_forced_type_overrides_detection():
    result = run_cli("--type", "log", "--stats", stdin=SEARCH_TEXT.encode())
    assert result.returncode == 0
    assert "transformer=brevault-log-v1" in result.stderr.decode()


def test_stats_line_reports_sizes_saving_and_counters():
    text = json.dumps({"a": 1})
    result = run_cli("--stats", stdin=text.encode())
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

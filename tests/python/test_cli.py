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


SEARCH_TEXT = "".join(f"src/app{n % 3}.py:{n}:value = compute({n})  # error {n}\n" for n in range(1, 61))


def diff_section(name, changed_line):
    context = [f" line {k}" for k in range(12)]
    return "\n".join(
        [f"diff --git a/{name} b/{name}", f"--- a/{name}", f"+++ b/{name}", "@@ -1,25 +1,25 @@"]
        + context
        + [f"-{changed_line}", f"+{changed_line} fixed"]
        + context
    )


# Long enough for compress_diff to trim the context around each change.
DIFF_TEXT = "\n".join(diff_section(f"src/f{i}.py", f"total = round(x, {i})") for i in range(4)) + "\n"
JSON_TEXT = json.dumps([{"id": i, "status": "failed" if i % 9 == 0 else "ok", "note": f"payment {i}"} for i in range(40)])


def words(seed, count=12):
    """Words that no other seed repeats."""
    vocabulary = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"]
    return " ".join(f"{vocabulary[(seed * 7 + i * 3) % 10]}{seed * 31 + i}" for i in range(count))


# Long unique messages: no table, so the records are sampled and a query
# brings back the one it names (record 2 is not among those kept without).
RECORDS_TEXT = json.dumps(
    [{"id": i, "level": "WARN" if i % 7 == 3 else "INFO", "message": words(i, 50)[:200]} for i in range(60)]
)


@pytest.mark.parametrize(
    "text, expected",
    [
        (JSON_TEXT, tc.crush_json(JSON_TEXT)),
        (SEARCH_TEXT, tc.compress_search(SEARCH_TEXT)),
        (DIFF_TEXT, tc.compress_diff(DIFF_TEXT)),
        ("just some words\n", None),
    ],
    ids=["json", "search", "diff", "text"],
)
def test_exact_routes_standard_input_by_detected_type(text, expected):
    if expected is None:
        expected = {"content": text}  # plain text passes through
    else:
        # The transformer changes the text, so a wrong route would show.
        assert expected["content"] != text
    result = run_cli("--exact", stdin=text.encode())
    assert result.returncode == 0
    assert result.stdout.decode() == expected["content"]


def python_function(name, statements):
    return f"def {name}(rows):\n" + "".join(f"    total_{i} = combine(rows, {i})\n" for i in range(statements))


PYTHON_SOURCE = python_function("alpha_rows", 30) + "\n\n" + python_function("beta_rows", 30)
ZEBRA_SEARCH = "".join(f"src/app{n % 3}.py:{n}:value = compute({n})\n" for n in range(1, 61)).replace(
    "compute(45)", "refund_zebra(45)"
)
# One file of 15 hunks, of which 10 are kept; without a context the hunk
# that changes the rounding is among those left out.
CONTEXT_DIFF = "diff --git a/src/calc.py b/src/calc.py\n--- a/src/calc.py\n+++ b/src/calc.py\n" + "".join(
    f"@@ -{k * 20 + 1},7 +{k * 20 + 1},7 @@\n a\n b\n c\n"
    + ("-total = round(x, 2)\n+total = round(x, 3)\n" if k == 11 else f"-v = step({k})\n+v = step({k}) + 1\n")
    + " d\n e\n f\n"
    for k in range(15)
)


@pytest.mark.parametrize(
    "args, text, with_option, without_option",
    [
        (["--query", words(2)], RECORDS_TEXT,
         lambda: tc.crush_json(RECORDS_TEXT, words(2)), lambda: tc.crush_json(RECORDS_TEXT)),
        (["--query", "refund_zebra"], ZEBRA_SEARCH,
         lambda: tc.compress_search(ZEBRA_SEARCH, "refund_zebra"), lambda: tc.compress_search(ZEBRA_SEARCH)),
        (["--context", "round"], CONTEXT_DIFF,
         lambda: tc.compress_diff(CONTEXT_DIFF, "round"), lambda: tc.compress_diff(CONTEXT_DIFF)),
        (["--type", "code", "--context", "alpha_rows"], PYTHON_SOURCE,
         lambda: tc.compress_code(PYTHON_SOURCE, None, "alpha_rows"), lambda: tc.compress_code(PYTHON_SOURCE)),
        (["--type", "code", "--language", "javascript"], PYTHON_SOURCE,
         lambda: tc.compress_code(PYTHON_SOURCE, "javascript"), lambda: tc.compress_code(PYTHON_SOURCE)),
    ],
    ids=["query-json", "query-search", "context-diff", "context-code", "language"],
)
def test_options_reach_the_transformer(args, text, with_option, without_option):
    expected = with_option()["content"]
    # Each case's option changes the result, so an option the tool dropped
    # would show.
    assert expected != without_option()["content"]
    result = run_cli("--exact", *args, stdin=text.encode())
    assert result.returncode == 0
    assert result.stdout.decode() == expected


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

"""compress_log: which lines of a build or test log survive, and how it reports."""

import random

import pytest

from tolvane_tool_compress_core import compress_log
from native_api import EXTREME_COUNTS, check_shape


# ---------------------------------------------------------------- fixtures

WORDS = (
    "compiled linked scanned cached fetched resolved packed copied indexed hashed parser lexer codegen "
    "runtime scheduler storage network billing ledger router worker alpha bravo delta kilo lima oscar romeo"
).split()


def filler(count, start=0):
    """Unremarkable progress lines: no level keyword, no trace, no summary.

    They differ enough from each other that the adaptive budget of a log made
    mostly of them covers nearly every line, so it never cuts a selection of a
    few dozen lines."""
    rng = random.Random(start)
    return [f"step {i}: " + " ".join(rng.sample(WORDS, 5)) for i in range(start, start + count)]


def log(*parts, newline="\n"):
    return newline.join(line for part in parts for line in part)


def kept(result):
    return result["content"].split("\n")


def crlf(text):
    return text.replace("\n", "\r\n")


# ---------------------------------------------------------------- threshold


@pytest.mark.parametrize(
    "line_count, min_lines, compressed",
    [(49, 50, False), (50, 50, True), (49, 49, True), (1, 0, True)],
)
def test_logs_below_the_line_threshold_come_back_unchanged(line_count, min_lines, compressed):
    # Carries cargo markers, but an unchanged log is reported as generic.
    lines = [f"   Compiling crate_{i} v0.1.{i}" for i in range(line_count - 1)] + ["error[E0308]: mismatched types"]
    text = log(lines)
    result = compress_log(text, min_lines_for_compression=min_lines)
    check_shape("compress_log", result)
    if not compressed:
        assert result == {
            "content": text,
            "transformer": "brevault-log-v1",
            "content_type": "log",
            "omitted_lines": 0,
            "format": "generic",
            "warnings_deduplicated": 0,
        }
        return
    tail = lines[-4:]
    dropped = line_count - len(tail)
    assert kept(result) == tail + ([f"[{dropped} lines omitted: 1 ERROR]"] if dropped else [])
    assert result["omitted_lines"] == dropped
    assert result["format"] == "cargo"


# ---------------------------------------------------------------- the closing line


@pytest.mark.parametrize(
    "template, closing",
    [
        # Nothing is selected and no level was counted: the closing line still
        # says that lines were dropped.
        ("step {}: done", "[60 lines omitted]"),
        ("INFO step {}: done", "[60 lines omitted: 60 INFO]"),
        ("DEBUG step {}: done", "[60 lines omitted]"),
    ],
)
def test_a_log_with_nothing_selected_is_only_its_closing_line(template, closing):
    result = compress_log(log(template.format(i) for i in range(60)))
    assert result["content"] == closing
    assert result["omitted_lines"] == 60


def test_closing_line_counts_levels_of_the_whole_input():
    lines = filler(60)
    lines[10] = "ERROR: disk full"
    lines[20] = "FAILED tests/test_io.py::test_write"
    lines[30] = "warning: slow disk"
    lines[40] = "INFO retrying"
    result = compress_log(log(lines), context_lines=0)
    assert kept(result) == [lines[10], lines[20], lines[30], "[57 lines omitted: 1 ERROR, 1 FAIL, 1 WARN, 1 INFO]"]


def test_nothing_dropped_means_no_closing_line():
    text = "ERROR a\nx\ny\nz\nERROR b"
    result = compress_log(text, min_lines_for_compression=0)
    assert result["content"] == text
    assert result["omitted_lines"] == 0


# ---------------------------------------------------------------- selection


def test_thirty_errors_keep_the_first_the_last_and_the_eight_earliest_others():
    lines = [line for i in range(30) for line in (f"ERROR request {i} failed", f"request {i} retried later")]
    result = compress_log(log(lines), context_lines=0)
    errors = lines[0::2]
    assert kept(result) == errors[:9] + [errors[29], "[50 lines omitted: 30 ERROR]"]
    assert result["omitted_lines"] == 50


def test_error_and_fail_lines_are_limited_separately():
    lines = filler(100)
    for i in range(12):
        lines[4 * i] = f"ERROR job {i} crashed"
        lines[4 * i + 2] = f"FAIL job {i}"
    result = compress_log(log(lines), context_lines=0)
    errors, fails = lines[0:48:4], lines[2:48:4]
    expected = sorted(errors[:9] + errors[-1:] + fails[:9] + fails[-1:], key=lines.index)
    assert kept(result)[:-1] == expected


@pytest.mark.parametrize(
    "warnings, deduplicated, selected",
    [
        pytest.param(
            ["src/a.c:12: warning: implicit conversion", "src/a.c:40: warning: implicit conversion"],
            1, [0], id="line-numbers",
        ),
        pytest.param(
            ["src/a.c:12: warning: implicit conversion", "src/b.c:12: warning: implicit conversion"],
            0, [0, 1], id="different-files",
        ),
        pytest.param(
            ["warning: object at 0x7f3 leaked", "warning: object at 0x1b leaked"],
            1, [0], id="hex-addresses",
        ),
        pytest.param(
            ["warning: cannot open /usr/lib/x86/libfoo.so", "warning: cannot open /opt/vendor/libfoo.so"],
            1, [0], id="paths",
        ),
        pytest.param(
            ["WARN retry 1 of job", "WARN retry 2 of job"],
            0, [0, 1], id="no-separator-no-normalising",
        ),
        pytest.param(
            [f"warning: unused variable '{name}'" for name in "abcdefg"],
            0, [0, 1, 2, 3, 4], id="at-most-five-distinct",
        ),
    ],
)
def test_warnings_are_deduplicated_by_numbers_addresses_and_paths(warnings, deduplicated, selected):
    lines = filler(60)
    positions = [5 + 7 * i for i in range(len(warnings))]
    for position, warning in zip(positions, warnings):
        lines[position] = warning
    result = compress_log(log(lines), context_lines=0)
    assert result["warnings_deduplicated"] == deduplicated
    assert kept(result)[:-1] == [warnings[i] for i in selected]


def test_max_warnings_argument_bounds_the_distinct_warnings():
    lines = filler(60)
    for i in range(4):
        lines[10 * i + 5] = f"warning: unused import 'mod_{'abcd'[i]}'"
    result = compress_log(log(lines), context_lines=0, max_warnings=2)
    assert kept(result)[:-1] == [lines[5], lines[15]]


def test_summary_lines_are_always_kept():
    lines = filler(60)
    lines[20] = "===================== 3 passed in 0.02s ====================="
    lines[30] = "Tests:       4 passed, 4 total"
    lines[40] = "Test Suites: 2 passed, 2 total"  # the heading of a tally, not a summary
    lines[50] = "Build succeeded"
    result = compress_log(log(lines), context_lines=0)
    assert kept(result)[:-1] == [lines[20], lines[30], lines[50]]


# ---------------------------------------------------------------- context


def test_context_reaches_only_as_far_as_the_log_goes():
    lines = filler(60)
    lines[0] = "ERROR: first"
    lines[59] = "ERROR: last"
    result = compress_log(log(lines))
    assert kept(result) == lines[0:4] + lines[56:60] + ["[52 lines omitted: 2 ERROR]"]


def test_context_around_neighbouring_lines_is_taken_once():
    lines = filler(60)
    lines[20] = "ERROR: a"
    lines[23] = "ERROR: b"
    result = compress_log(log(lines), context_lines=2)
    assert kept(result)[:-1] == lines[18:26]


# ---------------------------------------------------------------- budget


@pytest.mark.parametrize(
    "marked, kept_positions",
    [
        # Context (0.1) leaves first, then warnings (0.5); errors and failures stay.
        pytest.param(
            {5: "ERROR a", 10: "FAIL b", 15: "ERROR c", 20: "FAIL d", 25: "ERROR e", 30: "FAIL f",
             35: "ERROR g", 40: "ERROR h", 45: "WARN i", 50: "WARN j", 55: "WARN k"},
            [5, 10, 15, 20, 25, 30, 35, 40, 45, 50],
            id="lowest-scores-leave-first",
        ),
        # Twelve lines of score 1.0: the two latest leave.
        pytest.param(
            {4 * i + 4: ("ERROR" if i % 2 else "FAIL") + f" job {i}" for i in range(12)},
            [4 * i + 4 for i in range(10)],
            id="later-errors-leave-before-earlier",
        ),
    ],
)
def test_selection_is_cut_to_the_budget_by_score(marked, kept_positions):
    lines = filler(60)
    for position, text in marked.items():
        lines[position] = text
    # With max_lines 10 the adaptive budget is exactly 10 lines.
    result = compress_log(log(lines), max_lines=10)
    assert kept(result)[:-1] == [lines[i] for i in kept_positions]
    assert result["omitted_lines"] == 50


# ---------------------------------------------------------------- format


def padded(lines, total=60):
    return log(lines, filler(total - len(lines), start=1000))


@pytest.mark.parametrize(
    "text, expected",
    [
        pytest.param(padded(["PASS src/a.test.js"] * 3 + ["   Compiling foo v0.1.0"] * 3), "cargo",
                     id="tie-earlier-wins"),
        pytest.param(padded(["PASS src/a.test.js"] * 4 + ["   Compiling foo v0.1.0"] * 3), "jest",
                     id="more-lines-win"),
        pytest.param(
            padded(["============ test session starts ============", "collected 3 items",
                    "tests/test_a.py::test_x PASSED [ 33%]"]),
            "pytest", id="pytest",
        ),
        pytest.param(padded(["npm WARN deprecated x@1.0.0", "npm ERR! code E404"]), "npm", id="npm"),
        pytest.param(padded(["gcc -c main.c", "make: *** [all] Error 1"]), "make", id="make"),
        pytest.param(log(filler(100), ["npm ERR! code E404"] * 20), "generic", id="markers-after-line-100"),
        pytest.param(log(filler(99), ["npm ERR! code E404"] * 20), "npm", id="marker-on-line-100"),
        pytest.param(padded([]), "generic", id="no-markers"),
    ],
)
def test_format_is_the_one_marked_on_most_of_the_first_100_lines(text, expected):
    assert compress_log(text)["format"] == expected


# ---------------------------------------------------------------- stack traces

PYTHON_CHAINED = [
    "Traceback (most recent call last):",
    '  File "/app/service/handlers.py", line 42, in handle',
    "    record = store.load(key)",
    '  File "/app/service/store.py", line 17, in load',
    "    return self._cache[key]",
    "KeyError: 'user:42'",
    "",
    "During handling of the above exception, another exception occurred:",
    "",
    "Traceback (most recent call last):",
    '  File "/app/service/main.py", line 88, in <module>',
    "    main()",
    '  File "/app/service/handlers.py", line 45, in handle',
    "    raise LookupError(key) from None",
    "LookupError: user:42",
]

NODE = [
    "    at getUser (/app/src/users.js:14:23)",
    "    at /app/src/routes.js:31:18",
    "    at Layer.handle [as handle_request] (/app/node_modules/express/lib/router/layer.js:95:5)",
    "    at next (/app/node_modules/express/lib/router/route.js:144:13)",
    "    at process.processTicksAndRejections (node:internal/process/task_queues:95:5)",
]

JAVA_CAUSED_BY = [
    "\tat com.acme.api.Client.send(Client.java:88)",
    "\tat com.acme.api.Main.main(Main.java:12)",
    "Caused by: java.net.SocketTimeoutException: Read timed out",
    "\tat java.base/java.net.SocketInputStream.socketRead0(Native Method)",
    "\tat java.base/java.net.SocketInputStream.read(SocketInputStream.java:168)",
    "\tat com.acme.api.Client.send(Client.java:80)",
    "\t... 1 more",
]

RUST_PANIC = [
    "thread 'main' panicked at src/main.rs:12:5:",
    "index out of bounds: the len is 3 but the index is 7",
    "stack backtrace:",
    "   0: rust_begin_unwind",
    "             at /rustc/90b35a6239c3d8bdabc530a6a0816f7ff89a0aaf/library/std/src/panicking.rs:645:5",
    "   1: core::panicking::panic_bounds_check",
    "             at /rustc/90b35a6239c3d8bdabc530a6a0816f7ff89a0aaf/library/core/src/panicking.rs:208:5",
    "   2: demo::main",
    "             at ./src/main.rs:12:5",
]

GO_PANIC = [
    "panic: runtime error: invalid memory address or nil pointer dereference",
    "[signal SIGSEGV: segmentation violation code=0x1 addr=0x0 pc=0x48f2a3]",
    "",
    "goroutine 1 [running]:",
    "main.(*Server).handle(0x0, {0x4c5e20, 0xc000012345})",
    "\t/app/server.go:42 +0x23",
    "main.main()",
    "\t/app/main.go:17 +0x65",
    "",
    "goroutine 18 [chan receive]:",
    "main.worker(0xc00001e0c0)",
    "\t/app/worker.go:9 +0x2e",
    "created by main.main in goroutine 1",
    "\t/app/main.go:12 +0x45",
]

DOTNET = [
    "Unhandled exception. System.AggregateException: One or more errors occurred. (Disk full)",
    " ---> System.IO.IOException: Disk full",
    "   at Demo.Store.Write(String path) in /src/Demo/Store.cs:line 40",
    "   --- End of inner exception stack trace ---",
    "   at System.Threading.Tasks.Task.Wait()",
    "   at Demo.Program.Main(String[] args) in /src/Demo/Program.cs:line 9",
]


@pytest.mark.parametrize(
    "before, trace, after, expected",
    [
        # The line that ends a trace is not part of it.
        pytest.param([], PYTHON_CHAINED, ["shutting down."], PYTHON_CHAINED, id="python-chained"),
        pytest.param(["TypeError: Cannot read properties of undefined (reading 'id')"], NODE,
                     ["Server stopped."], NODE, id="node"),
        pytest.param(['Exception in thread "main" java.lang.IllegalStateException: pool exhausted'],
                     JAVA_CAUSED_BY, ["Shutting down."], JAVA_CAUSED_BY, id="java-caused-by"),
        # Only the pointer line belongs to the trace; the error and warning
        # lines are kept for their level.
        pytest.param([], ["error[E0308]: mismatched types", "  --> src/main.rs:4:18", "   |",
                          '4  |     let x: i32 = "five";', "warning: unused variable: `y`",
                          "  --> src/main.rs:9:9", "   |"],
                     [],
                     ["error[E0308]: mismatched types", "  --> src/main.rs:4:18", "warning: unused variable: `y`",
                      "  --> src/main.rs:9:9"],
                     id="rustc-pointers"),
        pytest.param([], RUST_PANIC,
                     ["note: Some details are omitted, run with `RUST_BACKTRACE=full` for a verbose backtrace."],
                     RUST_PANIC, id="rust-panic"),
        pytest.param([], GO_PANIC, ["exit status 2"], GO_PANIC, id="go-panic"),
        pytest.param([], DOTNET, ["Process exited."], DOTNET, id="dotnet"),
    ],
)
def test_stack_traces_of_each_flavour_are_kept_whole(before, trace, after, expected):
    text = log(filler(20), before, trace, after, filler(30, start=100))
    result = compress_log(text, context_lines=0)
    assert kept(result)[:-1] == expected


def java_trace(user_frames, library_frames):
    return (
        ['Exception in thread "main" java.lang.IllegalStateException: pool exhausted']
        + [f"\tat com.acme.pool.Pool.step{i}(Pool.java:{10 + i})" for i in range(user_frames)]
        + [f"\tat java.base/java.lang.Thread.run{i}(Thread.java:{800 + i})" for i in range(library_frames)]
    )


def test_a_long_trace_keeps_its_head_and_collapses_the_rest():
    trace = java_trace(3, 37)
    lines = filler(10) + trace + filler(20, start=100)
    result = compress_log(log(lines))
    # Context before the trace; none after it, since the lines after the
    # head were collapsed.
    assert kept(result) == lines[8:14] + ["      [... 37 frames collapsed]", "[64 lines omitted]"]
    assert result["omitted_lines"] == 71 - 7


def test_only_the_first_three_traces_are_taken():
    traces = [[f"    at handler{t} (/app/src/h{t}.js:{i}:1)" for i in range(2)] for t in range(4)]
    lines = filler(10)
    for trace in traces:
        lines += trace + filler(8, start=len(lines))
    result = compress_log(log(lines), context_lines=0)
    assert kept(result)[:-1] == traces[0] + traces[1] + traces[2]


# ---------------------------------------------------------------- line endings

SYNTAX_ERROR = [
    '  File "/app/jobs.py", line 12',
    "    yield from run(",
    "                  ^",
    "SyntaxError: invalid syntax",
    "",
]

GO_LONG = ["goroutine 1 [running]:"] + [
    line for i in range(12) for line in (f"main.step{i}(0x{i:x})", f"\t/app/steps.go:{10 + i} +0x1d")
]


@pytest.mark.parametrize(
    "body, expected_lf",
    [
        # Opened by a frame line that must end with its line number; the empty
        # line stays inside the trace.
        pytest.param(SYNTAX_ERROR + ["done."], SYNTAX_ERROR, id="python-frame-opener"),
        # Go call frames end with ")"; the 25-line trace collapses after the
        # head and the user frames.
        pytest.param(GO_LONG + ["exit status 2"],
                     GO_LONG[:6] + ["      [... 19 frames collapsed]"], id="go-collapse"),
        pytest.param(["ERROR: disk full", "3 passed in 0.02s", "Tests:", "warning: low memory"],
                     ["ERROR: disk full", "3 passed in 0.02s", "warning: low memory"], id="levels-and-summaries"),
    ],
)
def test_crlf_logs_are_classified_like_lf_logs(body, expected_lf):
    text = log(filler(20), body, filler(30, start=100))
    lf = compress_log(text, context_lines=0)
    crlf_result = compress_log(crlf(text), context_lines=0)
    assert kept(lf)[:-1] == expected_lf
    # Kept lines come back exactly as they were, carriage return included.
    markers = {line for line in expected_lf if line.endswith("collapsed]")}
    assert kept(crlf_result)[:-1] == [line if line in markers else line + "\r" for line in expected_lf]
    assert kept(crlf_result)[-1] == kept(lf)[-1]
    assert crlf_result["omitted_lines"] == lf["omitted_lines"]


# ---------------------------------------------------------------- large logs

# Logs from 256 KiB on are sized on a second thread while their lines are
# classified; the result must be the one the steps define all the same.
LARGE_ERRORS = {1000: "ERROR: disk full", 4000: "ERROR: retry failed", 7990: "ERROR: giving up"}


def large_log():
    lines = filler(8000)
    for position, text in LARGE_ERRORS.items():
        lines[position] = text
    return lines


def around_errors(lines, context=3):
    return [lines[i] for i in range(len(lines)) if any(abs(i - e) <= context for e in LARGE_ERRORS)]


def test_a_large_log_keeps_its_errors_with_their_context():
    lines = large_log()
    text = log(lines)
    assert len(text.encode()) > 256 * 1024
    result = compress_log(text)
    assert kept(result) == around_errors(lines) + ["[7979 lines omitted: 3 ERROR]"]


def test_a_large_log_is_cut_to_its_budget():
    lines = large_log()
    # max_lines 10: the budget is exactly 10, so the three errors stay with
    # the seven earliest context lines.
    result = compress_log(log(lines), max_lines=10)
    errors_first = sorted(around_errors(lines), key=lambda line: not line.startswith("ERROR"))
    expected = set(errors_first[:10])
    assert kept(result)[:-1] == [line for line in lines if line in expected]
    assert result["omitted_lines"] == 7990


def test_large_logs_compressed_from_several_threads_agree():
    from concurrent.futures import ThreadPoolExecutor

    texts = [log(large_log()), log(filler(20_000)), "\n".join(f"    at a.B.c{i}(B.java:{i})" for i in range(30_000))]
    expected = [compress_log(text) for text in texts]
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(compress_log, texts * 4))
    assert results == expected * 4


# ---------------------------------------------------------------- hostile input

HOSTILE = {
    "5mb-line": "x" * 5_000_000,
    "5mb-error-words": "error " * 850_000,
    "5mb-warning-paths": "warning: " + "/usr/lib/a1" * 450_000,
    "200k-empty-lines": "\n" * 200_000,
    "only-frame-lines": "\n".join(f"    at com.acme.Worker.run{i % 7}(Worker.java:{i})" for i in range(10_000)),
    "only-go-frames": "\n".join(f"main.f{i}()\n\t/app/f.go:{i} +0x1" for i in range(5_000)),
    "nul-bytes": "\x00ERROR\x00 disk\x00\n" * 60 + "\x00" * 1000,
    "cr-only": "\r" * 100_000,
    "lone-cr-lines": "ERROR a\rERROR b\r" * 50,
}


@pytest.mark.parametrize("text", HOSTILE.values(), ids=HOSTILE.keys())
@pytest.mark.parametrize("min_lines", [50, 0])
def test_hostile_input_never_raises(text, min_lines):
    result = compress_log(text, min_lines_for_compression=min_lines)
    check_shape("compress_log", result)
    assert result["omitted_lines"] <= text.count("\n") + 1


def test_200k_empty_lines_collapse_to_the_closing_line():
    assert compress_log("\n" * 200_000)["content"] == "[200001 lines omitted]"


def test_a_log_of_frame_lines_keeps_one_collapsed_run():
    frames = [f"    at com.acme.Worker.run{i % 7}(Worker.java:{i})" for i in range(10_000)]
    result = compress_log("\n".join(frames), context_lines=0)
    # One trace: its first frames, then everything else in one marker.
    assert kept(result) == frames[:5] + ["      [... 9995 frames collapsed]", "[9994 lines omitted]"]


def test_extreme_arguments_keep_more_as_they_grow():
    text = log(filler(30), ["ERROR: x", "warning: y"], JAVA_CAUSED_BY, filler(30, start=100))
    results = [compress_log(text, count, count, 0, count) for count in EXTREME_COUNTS]
    for result in results:
        check_shape("compress_log", result)
    omitted = [result["omitted_lines"] for result in results]
    assert omitted == sorted(omitted, reverse=True) and omitted[0] > 0
    # A budget of 2**63 lines and more keeps every line.
    assert [result["content"] == text for result in results] == [count >= 2**63 for count in EXTREME_COUNTS]

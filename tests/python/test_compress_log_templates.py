"""compress(kind="log"): output that hides nothing and keeps every distinct error.

Kept lines are input lines byte for byte; gaps between kept runs, repeats of an
error and templates past the bound are announced; the closing line counts
what was left out."""

import random
import re

import pytest

from tolvane_tool_compress_core import compress, compress_log

GAP = re.compile(r"^\[\.\.\. (\d+) lines omitted \.\.\.\]$")
REPEATS = re.compile(r"^\[\.\.\. (\d+) more like the line above\]$")
MARKER = re.compile(r"^(\[.*\]|\s+\[\.\.\. \d+ frames collapsed\])$")


def as_log(text):
    return compress(text, kind="log")


def output_lines(result):
    return result["content"].split("\n")


def numbered(count, template):
    return [template.format(i=i, ms=(i * 37) % 1000) for i in range(count)]


def assert_verbatim(text, result):
    """Every output line is an input line or a marker."""
    input_lines = set(text.split("\n"))
    for line in output_lines(result):
        assert line in input_lines or MARKER.match(line) or line == "", line


# ---------------------------------------------------------------- the rules of output that hides nothing


def test_gap_markers_and_a_closing_line_counting_what_was_omitted():
    lines = numbered(400, "2024-05-01 10:00:00 INFO request {i} served in {ms} ms")
    lines[100] = "2024-05-01 10:00:00 ERROR payment 17 declined by gateway"
    lines[300] = "2024-05-01 10:00:00 WARN queue depth 900 above limit"
    text = "\n".join(lines) + "\n"
    result = as_log(text)
    assert result["content_type"] == "log"
    out = output_lines(result)
    assert_verbatim(text, result)
    assert lines[100] in out and lines[300] in out
    gaps = [int(GAP.match(line).group(1)) for line in out if GAP.match(line)]
    assert gaps, out
    closing = [line for line in out if re.match(r"^\[\d+ lines omitted", line)]
    assert len(closing) == 1
    shown = sum(1 for line in out if line in set(lines))
    omitted = int(re.match(r"^\[(\d+)", closing[0]).group(1))
    assert omitted == 400 - shown
    # Only info lines were left out: the closing line counts them, not the kept error.
    assert closing[0] == f"[{omitted} lines omitted: {omitted} INFO]"
    assert result["content"].endswith("\n")
    assert not as_log(text.rstrip("\n"))["content"].endswith("\n")


def test_compress_log_keeps_its_own_output():
    lines = numbered(400, "INFO request {i} served in {ms} ms")
    lines[100] = "ERROR payment declined"
    out = compress_log("\n".join(lines))["content"].split("\n")
    assert not any(GAP.match(line) for line in out)
    assert out[-1].endswith(" lines omitted: 1 ERROR, 399 INFO]")


# ---------------------------------------------------------------- template-aware selection


def cbs_log():
    rng = random.Random(3)
    lines = []
    for i in range(2000):
        stamp = f"2016-09-28 04:{i // 60 % 60:02d}:{i % 60:02d}"
        if i % 8 == 3:
            code = rng.choice(["0x800f0805 - CBS_E_INVALID_PACKAGE", "0x80070002 - ERROR_FILE_NOT_FOUND"])
            lines.append(f"{stamp}, Info                  CBS    Failed to resolve package "
                         f"'Package_{i}_for_KB{3000000 + i}~31bf3856ad364e35~amd64~~6.1.1.2' [HRESULT = {code}]")
        else:
            lines.append(f"{stamp}, Info                  CBS    Loaded Servicing Stack v6.1.7601.{23000 + i} "
                         f"with Core: C:\\Windows\\winsxs\\amd64_microsoft-windows-servicingstack\\cbscore.dll")
    return lines


def logcat_log():
    lines = numbered(600, "03-17 16:13:{i:02d}.811  1702  2395 I ActivityManager: Start proc {i} for service")
    lines[200] = "03-17 16:13:38.811  1702  2395 E AndroidRuntime: FATAL EXCEPTION: main"
    lines[201] = "03-17 16:13:38.812  1702  2395 E AndroidRuntime: Process: com.example.app, PID: 2395"
    lines[400] = "03-17 16:15:02.100   811   811 E SELinux : avc:  denied  { find } for pid=811"
    return lines


def dmesg_log():
    lines = numbered(800, "[ {i:5d}.000123] usb 1-1: new high-speed USB device number {i} using xhci_hcd")
    lines[500:506] = [
        "[  500.000001] ------------[ cut here ]------------",
        "[  500.000002] kernel BUG at mm/slub.c:39!",
        "[  500.000003] invalid opcode: 0000 [#1] SMP PTI",
        "[  500.000004] CPU: 1 PID: 4242 Comm: kworker/1:2 Not tainted 6.1.0 #1",
        "[  500.000005] RIP: 0010:kfree+0x1c3/0x1d0",
        "[  500.000006] Call Trace:",
    ]
    return lines


def jenkins_log():
    lines = ["Started by user admin", "Building in workspace /var/lib/jenkins/workspace/app"]
    lines += numbered(700, "[INFO] Compiling module-{i} (12 source files) in {ms} ms")
    lines += [
        "Tests run: 120, Failures: 0, Errors: 0, Skipped: 2",
        "BUILD SUCCESSFUL in 41s",
        "Recording test results",
        "Build step 'Invoke Gradle script' changed build result to UNSTABLE",
        "Finished: UNSTABLE",
    ]
    return lines


def pytest_log():
    lines = ["============================= test session starts ==============================",
             "collected 240 items", ""]
    lines += numbered(240, "tests/test_billing.py::test_case_{i} PASSED")
    lines += [
        "=================================== FAILURES ===================================",
        "_______________________________ test_refund_total _______________________________",
        "",
        "    def test_refund_total():",
        "        order = make_order(30.0)",
        ">       assert refund_total(order) == 31.0",
        "E       assert 30.0 == 31.0",
        "E        +  where 30.0 = refund_total(<Order id=7>)",
        "",
        "tests/test_billing.py:88: AssertionError",
        "=========================== short test summary info ============================",
        "FAILED tests/test_billing.py::test_refund_total - assert 30.0 == 31.0",
        "======================== 1 failed, 239 passed in 3.21s =========================",
    ]
    return lines


FIXTURES = [
    ("cbs failures logged at Info", cbs_log,
     ["Failed to resolve package 'Package_3_", "[HRESULT = 0x80070002"]),
    ("logcat E lines", logcat_log,
     ["E AndroidRuntime: FATAL EXCEPTION: main", "E SELinux : avc:  denied"]),
    ("dmesg kernel BUG", dmesg_log, ["kernel BUG at mm/slub.c:39!", "invalid opcode: 0000"]),
    ("jenkins final status", jenkins_log, ["Finished: UNSTABLE", "BUILD SUCCESSFUL in 41s"]),
    ("pytest failure", pytest_log,
     ["E       assert 30.0 == 31.0", "E        +  where 30.0", "tests/test_billing.py:88: AssertionError",
      "_ test_refund_total _", ">       assert refund_total", "1 failed, 239 passed"]),
]


@pytest.mark.parametrize("name, make, needles", FIXTURES, ids=[f[0] for f in FIXTURES])
def test_errors_and_statuses_are_kept(name, make, needles):
    lines = make()
    text = "\n".join(lines) + "\n"
    result = as_log(text)
    assert_verbatim(text, result)
    content = result["content"]
    for needle in needles:
        assert any(needle in line for line in output_lines(result)), (needle, content)
    assert len(content) < len(text) / 4


def test_cbs_failures_are_one_exemplar_per_code_with_counts():
    lines = cbs_log()
    out = output_lines(as_log("\n".join(lines)))
    failures = [line for line in lines if "Failed to resolve" in line]
    exemplars = [i for i, line in enumerate(out) if "Failed to resolve" in line]
    assert len(exemplars) == 2
    counts = [int(REPEATS.match(out[i + 1]).group(1)) for i in exemplars]
    assert sum(counts) + 2 == len(failures)


def test_one_error_repeated_500_times_is_one_exemplar_and_a_count():
    lines = []
    for i in range(500):
        lines.append(f"2024-05-01 10:{i // 60 % 60:02d}:{i % 60:02d} INFO poll {i} done")
        lines.append(f"2024-05-01 10:{i // 60 % 60:02d}:{i % 60:02d} ERROR upstream 10.1.{i % 200}.7 timed out "
                     f"after {1000 + i * 13} ms (attempt {i})")
    text = "\n".join(lines)
    out = output_lines(as_log(text))
    errors = [line for line in out if " ERROR " in line]
    assert errors[0] == lines[1]
    assert out[out.index(lines[1]) + 1] == "[... 499 more like the line above]"
    assert len(out) < 60


def test_300_distinct_errors_are_bounded_with_a_closing_line():
    subjects = ["disk", "socket", "queue", "cache", "token", "lease", "shard", "index", "quota", "mount"]
    lines = []
    for i in range(300):
        lines.append(f"step {i} ok")
        lines.append(f"error: {subjects[i % 10]} {subjects[i // 10 % 10]} {subjects[i // 100]} check failed")
    text = "\n".join(lines)
    result = as_log(text)
    out = output_lines(result)
    kept_errors = [line for line in out if line.startswith("error: ")]
    assert len(kept_errors) == 250
    assert "[50 more error and failure templates not shown]" in out
    assert lines[1] in out and lines[-1] in out


def test_a_log_without_errors_keeps_a_sample_of_its_templates():
    lines = []
    for i in range(1000):
        lines.append(f"2024-05-01 10:00:{i % 60:02d} INFO GET /api/items/{i} 200 {i % 97} ms")
        if i % 10 == 0:
            lines.append(f"2024-05-01 10:00:{i % 60:02d} INFO cache refreshed with {i * 3} entries")
        if i % 100 == 0:
            lines.append(f"2024-05-01 10:00:{i % 60:02d} DEBUG gc pause {i % 13} ms")
    text = "\n".join(lines)
    out = output_lines(as_log(text))
    for sample in ("INFO GET /api/items/0 ", "INFO cache refreshed", "DEBUG gc pause"):
        assert any(sample in line for line in out), sample
    assert len(out) < 60


# ---------------------------------------------------------------- hostile input for the template masker

HOSTILE = {
    "empty": "",
    "huge error line": "\n" * 60 + "error " + "x" * 20_000_000 + "\n" + "\n" * 60,
    "NULs": "\n" * 60 + "error: \0\0\0 '\0' \"\0\n" * 100 + "\0" * 10_000 + "\n" * 60,
    "a million tiny lines": "".join("E\n" if i % 997 == 0 else "a\n" for i in range(1_000_000)),
    "unclosed quotes": "\n".join(f"error: '{i} `{i} \"{i}" for i in range(2000)),
    "deep brackets": "\n".join("ERROR " + "([{<" * 5000 + str(i) for i in range(100)),
}


@pytest.mark.parametrize("name", HOSTILE)
def test_hostile_logs_come_back_as_input_lines_and_markers(name):
    text = HOSTILE[name]
    result = as_log(text)
    assert isinstance(result["content"], str)
    assert len(result["content"]) <= len(text)
    assert_verbatim(text, result)

"""Classification of tool output by detect_content_type."""

import pytest

from tolvane_tool_compress_core import detect_content_type
from native_api import INVALID_JSON


def lines(*items, end="\n"):
    return "\n".join(items) + end


def classify(text):
    result = detect_content_type(text)
    assert list(result) == ["content_type", "confidence"]
    assert type(result["confidence"]) is float
    return result["content_type"], result["confidence"]


TEXT = ("text", 0.3)
LOG = ("log", 0.8)
JSON = ("json", 0.9)
DIFF = ("diff", 0.95)


def search(hits, sample):
    return ("search", min(hits / sample + 0.3, 1.0))


# Filler lines that none of the rules react to.
PLAIN = [f"plain line number {i} says nothing" for i in range(400)]


def plain(count):
    return PLAIN[:count]


# --------------------------------------------------------------------------
# Lines
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, expected",
    [
        pytest.param("", ("text", 1.0), id="empty"),
        pytest.param("\n", TEXT, id="one-empty-line"),
        pytest.param("\r\n", TEXT, id="one-empty-crlf-line"),
        pytest.param("\n\n\n", TEXT, id="empty-lines"),
        pytest.param("   ", TEXT, id="spaces"),
        pytest.param("\r", TEXT, id="lone-cr"),
        pytest.param("hello", TEXT, id="one-word"),
    ],
)
def test_texts_without_content(text, expected):
    assert classify(text) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        # Ten lines with three search hits: 3/10 + 0.3.  A final newline adds
        # no line, a CR before a newline belongs to the line break, but a
        # further newline adds an empty line.
        pytest.param(lines(*["a.py:1:x"] * 3, *plain(7)), search(3, 10), id="final-lf"),
        pytest.param(lines(*["a.py:1:x"] * 3, *plain(7), end=""), search(3, 10), id="no-final-lf"),
        pytest.param("\r\n".join(["a.py:1:x"] * 3 + plain(7)) + "\r\n", search(3, 10), id="crlf"),
        pytest.param(lines(*["a.py:1:x"] * 3, *plain(7), end="\n\n"), search(3, 11), id="extra-empty-line"),
        pytest.param(lines(*["a.py:1:x"] * 3, *plain(7), end="\n\r\n"), search(3, 11), id="extra-crlf-line"),
    ],
)
def test_line_splitting_decides_the_sample_size(text, expected):
    assert classify(text) == expected


def test_cr_only_line_endings_form_a_single_line():
    assert classify("a.py:1:x\ra.py:2:y\ra.py:3:z\r") == TEXT
    assert classify("x\r@@ -1 +1 @@\r-a\r+b") == TEXT
    assert classify("error\rerror\rerror") == TEXT


@pytest.mark.parametrize(
    "text, expected",
    [
        # A bare date ending its line is a timestamp line; dates are also
        # search-shaped, so three timestamp lines out of three block the
        # search rule while two of three do not.
        pytest.param("2024-05-01\n" * 3, TEXT, id="lf"),
        pytest.param("2024-05-01\r\n" * 3, TEXT, id="crlf"),
        pytest.param("2024-05-01\r\n" * 2 + "2024-05-01\r", search(3, 3), id="final-cr-stays"),
        pytest.param("2024-05-01\r\r\n" * 3, search(3, 3), id="only-one-cr-removed"),
    ],
)
def test_only_a_cr_directly_before_lf_is_removed(text, expected):
    assert classify(text) == expected


# --------------------------------------------------------------------------
# Search rule
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "hits, total, expected",
    [
        (2, 2, TEXT),  # needs 3 hits, so two lines never suffice
        (3, 3, search(3, 3)),  # capped at 1.0
        (2, 6, TEXT),
        (3, 6, search(3, 6)),
        (3, 9, search(3, 9)),
        (3, 10, search(3, 10)),
        (3, 11, search(3, 11)),
        (3, 12, TEXT),  # floor(12 / 3) = 4
        (4, 12, search(4, 12)),
        (12, 12, search(12, 12)),
        (33, 99, search(33, 99)),
        (32, 99, TEXT),
        (33, 100, search(33, 100)),
        (32, 100, TEXT),
    ],
)
def test_search_threshold(hits, total, expected):
    text = lines(*[f"src/mod_{i}.py:{i + 1}:match {i}" for i in range(hits)], *plain(total - hits))
    assert classify(text) == expected


def test_search_confidence_values():
    assert classify(lines("a.py:1:x", "a.py:2:y", "a.py:3:z")) == ("search", 1.0)
    result = classify(lines(*["f.c:1:x"] * 4, *plain(8)))
    assert result == ("search", 4 / 12 + 0.3)


def test_search_samples_only_the_first_hundred_lines():
    hit = "lib/util.rs:42:fn main()"
    # 33 hits in the first 100 lines out of 300: a search result whose
    # confidence is computed over the sample, not the whole text.
    text = lines(*plain(67), *[hit] * 33, *plain(200))
    assert classify(text) == search(33, 100)
    # 32 hits in the sample are too few, whatever follows.
    text = lines(*plain(68), *[hit] * 32, *[hit] * 200)
    assert classify(text) == TEXT
    # 40 of 150 lines: still 40 / 100 + 0.3.
    text = lines(*[hit] * 40, *plain(110))
    assert classify(text) == search(40, 100)


@pytest.mark.parametrize(
    "line, is_search",
    [
        ("a.py:12:x", True),
        ("src/app.py:12:import os", True),
        ("f.c-10-x", True),
        ("f.c:10-x", True),
        ("f.c-10:x", True),
        ("a.py:12:", True),  # empty body
        ("C:\\work\\a.c:7:x", True),
        ("my file.txt:3: spaced", True),
        ("a.py::12:x", True),  # the path may end with a separator
        ("a.py:\u0661\u0662:x", True),  # Arabic-Indic digits are digits
        ("a.py:\uff11:x", True),  # full-width digit
        ("\x00:1:x", True),
        (":12:x", False),  # the path cannot be empty
        ("a.py:x:1", False),
        ("a.py:12", False),  # no second separator
        ("a.py 12 x", False),
        ("a.py:12x", False),
        ("a.py:\u00b2:x", False),  # superscript two is not a decimal digit
        ("a.py:\u2163:x", False),  # roman numeral four is not a decimal digit
    ],
)
def test_search_line_shape(line, is_search):
    text = lines(line, line, line, *plain(3))
    expected = search(3, 6) if is_search else TEXT
    assert classify(text) == expected


@pytest.mark.parametrize(
    "timestamped, other_hits, total, expected",
    [
        # Dates look like search hits (year as path, month as line number).
        (12, 0, 12, TEXT),
        (5, 7, 12, search(12, 12)),
        (6, 6, 12, TEXT),  # 6 >= floor(12 / 2): guarded
        (4, 0, 10, search(4, 10)),  # 4 < max(5, 3): not guarded
        (5, 0, 10, TEXT),
        (5, 0, 11, TEXT),  # floor(11 / 2) = 5
        (4, 0, 11, search(4, 11)),
        (3, 0, 7, TEXT),  # floor(7 / 2) = 3
        (2, 1, 3, search(3, 3)),  # 2 < 3
        (3, 0, 3, TEXT),  # the guard is at least 3
        (49, 0, 100, search(49, 100)),
        (50, 0, 100, TEXT),
    ],
)
def test_timestamp_guard_of_the_search_rule(timestamped, other_hits, total, expected):
    text = lines(
        *[f"2024-05-{i % 28 + 1:02d} 10:00:00 worker ready" for i in range(timestamped)],
        *["pkg/a.go:7:return nil"] * other_hits,
        *plain(total - timestamped - other_hits),
    )
    assert classify(text) == expected


@pytest.mark.parametrize(
    "line, is_timestamp",
    [
        ("2024-05-01 start", True),
        ("2024-05-01T10:00:00Z start", True),
        ("2024-05-01", True),
        ("\u0662\u0660\u0662\u0664-\u0660\u0665-\u0660\u0661 start", True),
        ("2024-05-01x start", False),
        ("2024-05-01\tstart", False),
        (" 2024-05-01 start", False),
        ("24-05-01 start", False),
        ("2024/05/01 start", False),
    ],
)
def test_timestamp_line_shape(line, is_timestamp):
    # Three timestamp lines and three search lines: guarded exactly when the
    # candidate line counts as a timestamp.
    text = lines(line, line, line, *["x.py:1:y"] * 3)
    if is_timestamp:
        assert classify(text) == TEXT
    else:
        assert classify(text)[0] == "search"


# --------------------------------------------------------------------------
# Diff rule
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "marker",
    [
        "diff --git a/x.py b/x.py",
        "diff --combined x.py",
        "diff --cc x.py",
        "--- a/x.py",
        "@@ -1,2 +1,2 @@",
        "diff --git",
        "diff --combined",
        "diff --cc",
        "--- a/",
        "@@",
    ],
)
def test_diff_markers(marker):
    assert classify(lines(marker, "-old", "+new")) == DIFF
    assert classify(marker) == DIFF
    assert classify(marker + "\r\n") == DIFF


@pytest.mark.parametrize(
    "line",
    [
        "diff --gi",
        "diff -git a b",
        "DIFF --git a b",
        "diff --combine",
        "diff --c",
        "--- b/x.py",
        "--- a",
        "---a/x.py",
        "+++ b/x.py",
        "@ -1 +1 @",
        " @@ -1 +1 @@",
        "\t--- a/x.py",
        "\ufeff@@ -1 +1 @@",
    ],
)
def test_near_miss_diff_markers(line):
    assert classify(lines(line, "-old", "+new")) == TEXT


@pytest.mark.parametrize("position, expected", [(0, DIFF), (19, DIFF), (20, TEXT), (50, TEXT)])
def test_diff_marker_window_is_twenty_lines(position, expected):
    text = lines(*plain(position), "@@ -1 +1 @@", *plain(5))
    assert classify(text) == expected


def test_diff_window_counts_empty_lines():
    assert classify("\n" * 19 + "@@ -1 +1 @@\n") == DIFF
    assert classify("\n" * 20 + "@@ -1 +1 @@\n") == TEXT


def test_diff_wins_over_error_words():
    text = lines(
        "@@ -1,2 +1,2 @@",
        "-raise Error('fatal')",
        "+raise Error('failed')",
        " exception traceback critical",
    )
    assert classify(text) == DIFF


def test_search_rule_runs_before_the_diff_rule():
    text = lines("a.py:1:x", "a.py:2:y", "a.py:3:z", "--- a/x.py", "@@ -1 +1 @@")
    assert classify(text) == search(3, 5)


# --------------------------------------------------------------------------
# Log rule A: error and summary lines in the sample
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "word, matches",
    [
        ("error", True),
        ("Error:", True),
        ("ERROR", True),
        ("eRrOr", True),
        ("fatal", True),
        ("FAILED", True),
        ("failure", True),
        ("Exception", True),
        ("Traceback", True),
        ("critical", True),
        ("passed", True),
        ("skipped", True),
        ("collected", True),
        ("test run", True),
        ("Tests Run", True),
        ("exit code", True),
        ("EXIT CODE 2", True),
        ("(error)", True),
        ("error-prone", True),
        ("x.error", True),
        ("errors", False),
        ("failures", False),
        ("exceptions", False),
        ("passing", False),
        ("skip", False),
        ("fail", False),
        ("testsrun", False),
        ("test  run", False),
        ("testss run", False),
        ("exit  code", False),
        ("exitcode", False),
        ("error_count", False),
        ("_error", False),
        ("error1", False),
        ("1error", False),
        ("\u00e9error", False),  # é is a word character
        ("error\u00e9", False),
        ("\u65e5\u672cerror", False),
        ("warning", False),
    ],
)
def test_log_words_match_whole_words_case_insensitively(word, matches):
    text = lines(f"step one {word}", f"step two {word}", f"step three {word}")
    assert classify(text) == (LOG if matches else TEXT)


def test_summary_lines_are_log():
    assert classify(lines("tests passed", "1 failed", "exit code 1")) == LOG


@pytest.mark.parametrize(
    "log_lines, expected",
    [
        (["error"] * 2, TEXT),
        (["error"] * 3, LOG),
        (["error failed passed exit code"] * 2, TEXT),  # a line counts once
        (["error failed passed exit code"] * 2 + ["1 skipped"], LOG),
        (["Error: a", "collected 3 items", "Traceback (most recent call last):"], LOG),
    ],
)
def test_log_hits_count_lines(log_lines, expected):
    text = lines(*plain(4), *log_lines, *plain(4))
    assert classify(text) == expected


@pytest.mark.parametrize("before, expected", [(97, LOG), (98, TEXT), (150, TEXT)])
def test_log_rule_counts_only_the_sampled_lines(before, expected):
    text = lines(*plain(before), "Error: 1", "Error: 2", "Error: 3", *plain(10))
    assert classify(text) == expected


# --------------------------------------------------------------------------
# Log rule B: timestamped lines and one error anywhere
# --------------------------------------------------------------------------

STAMP = "2024-05-01 12:00:00 worker {} ready"


def stamped(count):
    return [STAMP.format(i) for i in range(count)]


@pytest.mark.parametrize(
    "text, expected",
    [
        pytest.param(lines(*stamped(150)), TEXT, id="no-error"),
        pytest.param(lines(*stamped(139), "2024-05-01 12:00:00 ERROR boom", *stamped(10)), LOG, id="error-after-sample"),
        pytest.param(lines(*stamped(500), "disk Error: full"), LOG, id="error-on-last-line"),
        pytest.param(lines(*stamped(150), "the build passed", "1 skipped", "collected 9"), TEXT, id="summary-only"),
        pytest.param(lines(*stamped(150), "3 errors found"), TEXT, id="plural-only"),
        pytest.param(lines(*stamped(3), "x", "y", "kernel panic: fatal"), LOG, id="three-of-six"),
        pytest.param(lines(*stamped(2), "x", "y", "kernel panic: fatal"), TEXT, id="two-of-five"),
        pytest.param(lines(*stamped(5), *plain(4), "Exception raised"), LOG, id="five-of-ten"),
        pytest.param(lines(*stamped(4), *plain(5), "Exception raised"), search(4, 10), id="four-of-ten-is-search"),
    ],
)
def test_log_rule_for_timestamped_text(text, expected):
    assert classify(text) == expected


def test_timestamped_search_style_text_with_one_error_is_log():
    body = [f"2024-05-01 10:{i % 60:02d}:00 a.py:{i}:ok" for i in range(120)]
    assert classify(lines(*body)) == TEXT
    body[110] = "2024-05-01 10:50:00 a.py:110: error raised"
    assert classify(lines(*body)) == LOG


# --------------------------------------------------------------------------
# JSON rule
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text",
    [
        '{"a": 1}',
        "[1, 2]",
        "{}",
        "[]",
        '  \t{"a": [true, false, null]}\r\n  ',
        '{\r\n  "a": 1\r\n}\r\n',
        '{\r"a": 1\r}',
        '{"a": 1, "a": 2}',  # duplicate keys
        "[123456789012345678901234567890]",
        "[-123456789012345678901234567890]",
        "[18446744073709551615, 18446744073709551616, -9223372036854775809]",
        "[1e308, -1.5e-3, 0, -0, 0.5E+2]",
        '["\\u00e9\\n\\t\\"\\\\\\/"]',
        '["\\ud83d\\ude00"]',  # escaped surrogate pair
        '["\x7f"]',
        '{"k": "caf\u00e9 \U0001F600"}',
        '{"nested": {"deeper": [[[{"x": "y"}]]]}}',
    ],
)
def test_json_containers(text):
    assert classify(text) == JSON


@pytest.mark.parametrize(
    "text",
    [
        "42",
        "-1.5e3",
        '"a json string"',
        "null",
        "true",
        "false",
        "  42  ",
        "123456789012345678901234567890",
    ],
)
def test_bare_json_scalars_are_text(text):
    assert classify(text) == TEXT


@pytest.mark.parametrize("text", INVALID_JSON.values(), ids=INVALID_JSON.keys())
def test_invalid_json_is_text(text):
    assert classify(text) == TEXT


def nested(depth, kinds):
    """``depth`` nested containers around 1, the kinds cycling through ``kinds``."""
    value = "1"
    for level in reversed(range(depth)):
        if kinds[level % len(kinds)] == "array":
            value = "[" + value + "]"
        else:
            value = '{"k":' + value + "}"
    return value


@pytest.mark.parametrize("kinds", [["array"], ["object"], ["array", "object"], ["object", "array"]])
@pytest.mark.parametrize("depth, expected", [(1, JSON), (126, JSON), (127, JSON), (128, TEXT), (129, TEXT)])
def test_json_nesting_limit(depth, expected, kinds):
    assert classify(nested(depth, kinds)) == expected


def test_json_nesting_limit_counts_open_containers_not_total_containers():
    # Many siblings at depth 2 are not deep nesting.
    assert classify("[" + ",".join(["[1]"] * 500) + "]") == JSON
    assert classify("[" + nested(127, ["array"])[1:-1] + "," + nested(126, ["array"]) + "]") == JSON


@pytest.mark.parametrize(
    "failed_lines, expected",
    [(2, JSON), (3, LOG), (10, LOG)],
)
def test_json_spread_over_lines_with_failure_words_is_log(failed_lines, expected):
    entries = [f'  "job_{i}": "failed"' for i in range(failed_lines)]
    entries += [f'  "ok_{i}": "done"' for i in range(3)]
    text = "{\n" + ",\n".join(entries) + "\n}\n"
    assert classify(text) == expected


def test_json_array_of_search_lines_is_search():
    text = '[\n"a.py:1:x",\n"a.py:2:y",\n"a.py:3:z"\n]'
    assert classify(text) == search(3, 5)

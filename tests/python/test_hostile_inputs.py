"""Unusual and adversarial texts: every function returns a result, never raises."""

import json

import pytest

from tolvane_tool_compress_core import _native
from native_api import EXTREME_COUNTS, check_shape

MB = 1_000_000

TEXT = ("text", 0.3)
LOG = ("log", 0.8)
JSON = ("json", 0.9)


class Case:
    def __init__(self, text, detected, crush_passthrough, search_passthrough=True):
        self.text = text
        self.detected = detected
        # True when the text is not valid JSON, so crush_json must return it as is.
        self.crush_passthrough = crush_passthrough
        # True when no line of the text is a search match.
        self.search_passthrough = search_passthrough

    @property
    def line_count(self):
        return self.text.count("\n") + 1


TIMESTAMPED_LOG = "".join(f"2024-05-01 00:00:{i % 60:02d} job {i} ok\n" for i in range(100_000))

CASES = {
    "empty": Case("", ("text", 1.0), True),
    "newline": Case("\n", TEXT, True),
    "crlf": Case("\r\n", TEXT, True),
    "1mb-letters": Case("a" * MB, TEXT, True),
    "1mb-separators": Case("9-" * (MB // 2), TEXT, True, search_passthrough=False),
    "1mb-colons": Case("a:" * (MB // 2), TEXT, True),
    "1mb-error-words": Case("error " * (MB // 6), TEXT, True),
    "1mb-json-string-array": Case('["' + "a" * MB + '"]', JSON, None),
    "1mb-json-number-array": Case("[" + "1," * (MB // 2) + "1]", JSON, None),
    "1mb-json-bare-string": Case('"' + "a" * MB + '"', TEXT, None),
    "nul-only": Case("\x00" * 1000, TEXT, True),
    "nul-in-error-lines": Case("error\x00\nfatal\x00x\n\x00failed\n", LOG, True),
    "nul-in-search-lines": Case("a\x00.py:1:\x00\n" * 3, ("search", 1.0), True, search_passthrough=False),
    "nul-raw-in-json-string": Case('{"a": "x\x00y"}', TEXT, True),
    "nul-escaped-in-json-string": Case('{"a": "x\\u0000y"}', JSON, None),
    "cr-only-lines": Case("alpha\rbeta\rgamma\r", TEXT, True),
    "cr-only-error-lines": Case("error\rerror\rerror\r", TEXT, True),
    "cr-only-json": Case('{\r"a": [1,\r2]\r}\r', JSON, None),
    "deep-arrays": Case("[" * 10_000 + "]" * 10_000, TEXT, True),
    "deep-arrays-unclosed": Case("[" * 10_000, TEXT, True),
    "deep-closers": Case("]" * 10_000, TEXT, True),
    "deep-objects": Case('{"a":' * 10_000 + "1" + "}" * 10_000, TEXT, True),
    "deep-arrays-one-per-line": Case("[\n" * 10_000 + "]\n" * 10_000, TEXT, True),
    "1e400": Case("1e400", TEXT, True),
    "1e400-in-array": Case("[1e400]", TEXT, True),
    "1e400-in-object": Case('{"x": -1e400}', TEXT, True),
    "30-digit-integer": Case("[123456789012345678901234567890]", JSON, None),
    "30-digit-integer-in-object": Case('{"n": -123456789012345678901234567890}', JSON, None),
    "duplicate-keys": Case('{"a": 1, "a": 2, "b": {"c": 3, "c": [4]}}', JSON, None),
    "lone-surrogate-escape": Case('["\\ud800"]', TEXT, True),
    "lone-surrogate-escape-key": Case('{"\\ud800": 1}', TEXT, True),
    "many-lines": Case("x\n" * 100_000, TEXT, True),
    "timestamped-log-error-at-end": Case(TIMESTAMPED_LOG + "2024-05-01 99 ERROR out\n", LOG, True, False),
}

IDS = list(CASES)
ALL = [CASES[k] for k in IDS]


@pytest.mark.parametrize("case", ALL, ids=IDS)
def test_detect_content_type(case):
    result = _native.detect_content_type(case.text)
    check_shape("detect_content_type", result)
    assert (result["content_type"], result["confidence"]) == case.detected


@pytest.mark.parametrize("case", ALL, ids=IDS)
def test_crush_json(case):
    result = _native.crush_json(case.text)
    check_shape("crush_json", result)
    if case.crush_passthrough:
        assert result["content"] == case.text
        assert result["was_modified"] is False
        assert result["strategy"] == "passthrough"
    else:
        json.loads(result["content"])
        if len(case.text) >= MB:
            # A megabyte string is filed, a megabyte of ones is sampled.
            assert len(result["content"]) < 100


@pytest.mark.parametrize("case", ALL, ids=IDS)
def test_compress_log(case):
    result = _native.compress_log(case.text)
    check_shape("compress_log", result)
    if case.line_count < 50:
        assert result["content"] == case.text
        assert result["omitted_lines"] == 0
        assert result["format"] == "generic"
        assert result["warnings_deduplicated"] == 0


@pytest.mark.parametrize("case", ALL, ids=IDS)
def test_compress_search(case):
    result = _native.compress_search(case.text, "needle")
    check_shape("compress_search", result)
    if case.search_passthrough:
        assert result["content"] == case.text
        assert result["omitted_lines"] == 0
        assert result["files_affected"] == 0


@pytest.mark.parametrize("case", ALL, ids=IDS)
def test_compress_diff(case):
    result = _native.compress_diff(case.text, "needle")
    check_shape("compress_diff", result)
    if case.line_count < 50:
        assert result["content"] == case.text
        assert result["omitted_lines"] == 0
        assert result["files_affected"] == 0
        assert result["hunks_kept"] == 0


@pytest.mark.parametrize("case", ALL, ids=IDS)
def test_compress_code(case):
    result = _native.compress_code(case.text)
    check_shape("compress_code", result)
    assert result["syntax_valid"] is True
    assert result["compressed_bodies"] == 0
    # None of these texts looks like source code in any supported language.
    assert result["content"] == case.text
    assert result["language"] == "unknown"


LONG_LOG = "\n".join(
    f"{['INFO', 'WARNING', 'ERROR'][i % 3]} step {i}: value=0x{i:x} at /src/m{i % 7}.py" for i in range(300)
)
LONG_SEARCH = "\n".join(f"src/m{i % 40}.py:{i}:    if error_{i}: retry()" for i in range(600))
LONG_DIFF = "".join(
    f"diff --git a/f{i}.py b/f{i}.py\n--- a/f{i}.py\n+++ b/f{i}.py\n@@ -1,5 +1,5 @@\n a\n b\n-c{i}\n+error {i}\n d\n e\n"
    for i in range(40)
)
JSON_ARRAY = (
    '{"items": ['
    + ",".join(f'{{"id": {i}, "level": "{"error" if i % 9 == 0 else "info"}", "v": {i * 1.5}}}' for i in range(60))
    + "]}"
)
PYTHON_FILE = "import os\n\n\ndef handler(event):\n" + "".join(
    f"    value_{i} = os.environ.get('KEY_{i}', 'default')\n" for i in range(60)
)


@pytest.mark.parametrize(
    "name, param",
    [
        ("crush_json", "query"),
        ("compress_search", "query"),
        ("compress_diff", "context"),
        ("compress_code", "language"),
        ("compress_code", "context"),
    ],
)
@pytest.mark.parametrize(
    "argument",
    ["", "\x00", "x" * MB, "[" * 10_000, '["\\ud800"]', "\r\r\r", "error " * 10_000],
    ids=["empty", "nul", "1mb", "brackets", "surrogate-escape", "cr", "many-words"],
)
def test_hostile_query_context_and_language(name, param, argument):
    content = {
        "crush_json": JSON_ARRAY,
        "compress_search": LONG_SEARCH,
        "compress_diff": LONG_DIFF,
        "compress_code": PYTHON_FILE,
    }[name]
    result = getattr(_native, name)(content, **{param: argument})
    check_shape(name, result)
    if param == "language":
        # No such language: the code is returned as it is.
        assert result["content"] == content
        assert result["language"] == "unknown"


def omitted_by_count(call):
    """omitted_lines of `call(count)` for each extreme count, smallest first."""
    results = [call(count) for count in EXTREME_COUNTS]
    return results, [result["omitted_lines"] for result in results]


@pytest.mark.parametrize("content", ["", LONG_LOG, LONG_SEARCH, LONG_DIFF], ids=["empty", "log", "search", "diff"])
def test_extreme_counts_keep_more_as_they_grow(content):
    logs, omitted = omitted_by_count(lambda count: _native.compress_log(content, count, count, count, count))
    assert omitted == sorted(omitted, reverse=True)
    # A threshold of 2**63 lines or more: every text is too short to compress.
    assert all(result["content"] == content for result, count in zip(logs, EXTREME_COUNTS) if count >= 2**63)

    searches, omitted = omitted_by_count(lambda count: _native.compress_search(content, "error", count, count, count))
    assert omitted == sorted(omitted, reverse=True)
    matches = content.count("\n") + 1 if content is LONG_SEARCH else 0
    # No match allowed, one, then all of them.
    assert omitted == [matches, max(matches - 1, 0), 0, 0]

    diffs, omitted = omitted_by_count(lambda count: _native.compress_diff(content, "error", count))
    # More context lines never omit more; the file limit still applies.
    assert omitted == sorted(omitted, reverse=True)
    for name, results in (("compress_log", logs), ("compress_search", searches), ("compress_diff", diffs)):
        for result in results:
            check_shape(name, result)


@pytest.mark.parametrize(
    "bias", [0.0, -1.0, 1e-300, 1e308, float("inf"), float("-inf"), float("nan")], ids=str
)
@pytest.mark.parametrize("content", [JSON_ARRAY, "[]", "not json"], ids=["array", "empty-array", "invalid"])
def test_extreme_bias_never_raises(content, bias):
    result = _native.crush_json(content, "error", bias)
    check_shape("crush_json", result)

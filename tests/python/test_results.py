"""Shape of the result dictionaries, and results for input left as it is."""

import pytest

from tolvane_tool_compress_core import _native
from native_api import FUNCTION_NAMES, RESULT_KEYS, check_shape

SAMPLES = [
    "",
    "\n",
    "plain words",
    "a.py:1:x\na.py:2:y\na.py:3:z\n",
    "@@ -1 +1 @@\n-a\n+b\n",
    '{"items": [1, 2, 3], "name": "x"}',
    "def f():\n    return 1\n",
    "ERROR one\nERROR two\nERROR three\n",
]


@pytest.mark.parametrize("content", SAMPLES, ids=range(len(SAMPLES)))
@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_result_has_keys_in_order_with_typed_values(name, content):
    check_shape(name, getattr(_native, name)(content))


def test_compress_diff_key_order_example():
    assert list(_native.compress_diff("x")) == [
        "content",
        "transformer",
        "content_type",
        "omitted_lines",
        "files_affected",
        "hunks_kept",
    ]


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_every_call_returns_a_new_dictionary(name):
    function = getattr(_native, name)
    first = function("same text")
    first["intruder"] = 1
    first[RESULT_KEYS[name][0]] = "changed"
    second = function("same text")
    assert second is not first
    assert "intruder" not in second
    assert second[RESULT_KEYS[name][0]] != "changed"


# --------------------------------------------------------------------------
# crush_json
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "content",
    [
        "",
        "\n",
        "   \t ",
        "x",
        "{",
        '{"a": 1',
        "[1,]",
        '{"a": 1,}',
        "{'a': 1}",
        "nul",
        "[1] [2]",
        '{"a": 1} trailing',
        "NaN",
        "[Infinity]",
        "[01]",
        '["\\ud800"]',
        "[1e400]",
        '\ufeff{"a": 1}',
        "[" * 128 + "]" * 128,
    ],
)
def test_crush_json_returns_invalid_json_unchanged(content):
    result = _native.crush_json(content)
    assert result == {
        "content": content,
        "transformer": "brevault-smart-crusher-v1",
        "content_type": "json",
        "was_modified": False,
        "strategy": "passthrough",
    }


def test_crush_json_invalid_json_ignores_query_and_bias():
    result = _native.crush_json("not json", "needle", 3.5)
    assert result["content"] == "not json"
    assert result["was_modified"] is False
    assert result["strategy"] == "passthrough"


# --------------------------------------------------------------------------
# compress_log
# --------------------------------------------------------------------------

SHORT_LOG = "INFO starting\nERROR disk full\nINFO stopping"


def _numbered_lines(count, template):
    return "\n".join(template.format(i) for i in range(count))


@pytest.mark.parametrize(
    "content, kwargs",
    [
        pytest.param(SHORT_LOG, {}, id="three-lines"),
        pytest.param("", {}, id="empty"),
        pytest.param(_numbered_lines(49, "ERROR step {} failed"), {}, id="49-lines"),
        pytest.param(
            _numbered_lines(80, "WARNING step {} slow"),
            {"min_lines_for_compression": 81},
            id="below-raised-threshold",
        ),
        pytest.param(
            _numbered_lines(80, "ERROR step {} failed"),
            {"min_lines_for_compression": 2**64 - 1},
            id="below-max-threshold",
        ),
    ],
)
def test_compress_log_returns_short_logs_unchanged(content, kwargs):
    result = _native.compress_log(content, **kwargs)
    assert result == {
        "content": content,
        "transformer": "brevault-log-v1",
        "content_type": "log",
        "omitted_lines": 0,
        "format": "generic",
        "warnings_deduplicated": 0,
    }


# --------------------------------------------------------------------------
# compress_search
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "content",
    [
        "",
        "hello world\nno matches here",
        "--\n--\n",
        "path without numbers: just text",
        "a.py:x:1",
    ],
)
@pytest.mark.parametrize("query", [None, "", "hello"])
def test_compress_search_returns_text_without_matches_unchanged(content, query):
    result = _native.compress_search(content, query)
    assert result["content"] == content
    assert result["omitted_lines"] == 0
    assert result["files_affected"] == 0


# --------------------------------------------------------------------------
# compress_diff
# --------------------------------------------------------------------------

TWO_LINE_DIFF = "--- a/x.py\n+++ b/x.py"
SHORT_DIFF = (
    "diff --git a/x.py b/x.py\n"
    "index 111..222 100644\n"
    "--- a/x.py\n"
    "+++ b/x.py\n"
    "@@ -1,3 +1,3 @@\n"
    " a\n"
    "-b\n"
    "+c\n"
    " d\n"
)


@pytest.mark.parametrize(
    "content, kwargs",
    [
        pytest.param(TWO_LINE_DIFF, {}, id="two-lines"),
        pytest.param(SHORT_DIFF, {}, id="short-diff"),
        pytest.param(SHORT_DIFF, {"context": "error", "context_lines": 0}, id="short-diff-args"),
        pytest.param("", {}, id="empty"),
    ],
)
def test_compress_diff_returns_short_diffs_unchanged(content, kwargs):
    result = _native.compress_diff(content, **kwargs)
    assert result == {
        "content": content,
        "transformer": "brevault-diff-v1",
        "content_type": "diff",
        "omitted_lines": 0,
        "files_affected": 0,
        "hunks_kept": 0,
    }


# --------------------------------------------------------------------------
# compress_code
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "content, language",
    [
        pytest.param("x = 1\n", None, id="short"),
        pytest.param("def f():\n    return 1\n", "python", id="short-named"),
        pytest.param("   \n\t\n", None, id="blank"),
        pytest.param("", "rust", id="empty-named"),
        pytest.param("int main() { return 0; }", "py", id="abbreviation"),
    ],
)
def test_compress_code_returns_short_or_unrecognised_text_unchanged(content, language):
    result = _native.compress_code(content, language)
    assert result == {
        "content": content,
        "transformer": "brevault-code-v1",
        "content_type": "code",
        "language": "unknown",
        "syntax_valid": True,
        "compressed_bodies": 0,
    }


PYTHON_FILE = "\n".join(
    ["import os", "", "def handler(event):"]
    + [f"    value_{i} = os.environ.get('KEY_{i}', 'default')" for i in range(40)]
    + ["    return value_0", ""]
)


@pytest.mark.parametrize("language", [None, "python", "PYTHON", "unknown", "go"])
def test_compress_code_always_reports_valid_syntax_and_no_compressed_bodies(language):
    result = _native.compress_code(PYTHON_FILE, language, "handler")
    check_shape("compress_code", result)
    assert result["syntax_valid"] is True
    assert result["compressed_bodies"] == 0


@pytest.mark.parametrize("language", ["unknown", "Unknown", "py", "c++", "js", ""])
def test_compress_code_unrecognised_language_name_passes_through(language):
    result = _native.compress_code(PYTHON_FILE, language)
    assert result["content"] == PYTHON_FILE
    assert result["language"] == "unknown"

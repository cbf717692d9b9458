"""Shape of the result dictionaries, and results for input left as it is."""

import pytest

from tolvane_tool_compress_core import _native
from native_api import FUNCTION_NAMES, IDENTITY, INVALID_JSON, RESULT_KEYS, check_shape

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
        "nul",
        '{"a": 1} trailing',
        "NaN",
        *INVALID_JSON.values(),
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
# Pass-through of the other compressors
# --------------------------------------------------------------------------

SHORT_LOG = "INFO starting\nERROR disk full\nINFO stopping"


def _numbered_lines(count, template):
    return "\n".join(template.format(i) for i in range(count))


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

# What each function returns besides the content when it gives its input
# back unchanged (compress_search also counts the lines it could not parse).
PASS_THROUGH_FIELDS = {
    "compress_log": {"omitted_lines": 0, "format": "generic", "warnings_deduplicated": 0},
    "compress_search": {"omitted_lines": 0, "files_affected": 0},
    "compress_diff": {"omitted_lines": 0, "files_affected": 0, "hunks_kept": 0},
    "compress_code": {"language": "unknown", "syntax_valid": True, "compressed_bodies": 0},
}

# (function, content, keyword arguments): inputs too short, too plain or of
# an unknown language for the function, which come back unchanged.
PASS_THROUGH = [
    pytest.param("compress_log", SHORT_LOG, {}, id="log-three-lines"),
    pytest.param("compress_log", "", {}, id="log-empty"),
    pytest.param("compress_log", _numbered_lines(49, "ERROR step {} failed"), {}, id="log-49-lines"),
    pytest.param("compress_log", _numbered_lines(80, "WARNING step {} slow"), {"min_lines_for_compression": 81},
                 id="log-below-raised-threshold"),
    pytest.param("compress_log", _numbered_lines(80, "ERROR step {} failed"),
                 {"min_lines_for_compression": 2**64 - 1}, id="log-below-max-threshold"),
    *(
        pytest.param("compress_search", content, {"query": query}, id=f"search-{number}-{query}")
        for number, content in enumerate(
            ["", "hello world\nno matches here", "--\n--\n", "path without numbers: just text", "a.py:x:1"]
        )
        for query in (None, "", "hello")
    ),
    pytest.param("compress_diff", TWO_LINE_DIFF, {}, id="diff-two-lines"),
    pytest.param("compress_diff", SHORT_DIFF, {}, id="diff-short"),
    pytest.param("compress_diff", SHORT_DIFF, {"context": "error", "context_lines": 0}, id="diff-short-args"),
    pytest.param("compress_diff", "", {}, id="diff-empty"),
    pytest.param("compress_code", "x = 1\n", {}, id="code-short"),
    pytest.param("compress_code", "def f():\n    return 1\n", {"language": "python"}, id="code-short-named"),
    pytest.param("compress_code", "   \n\t\n", {}, id="code-blank"),
    pytest.param("compress_code", "", {"language": "rust"}, id="code-empty-named"),
    pytest.param("compress_code", "int main() { return 0; }", {"language": "py"}, id="code-abbreviation"),
]


@pytest.mark.parametrize("name, content, kwargs", PASS_THROUGH)
def test_pass_through_returns_the_input_with_nothing_counted(name, content, kwargs):
    result = getattr(_native, name)(content, **kwargs)
    check_shape(name, result)
    transformer, content_type = IDENTITY[name]
    expected = {"content": content, "transformer": transformer, "content_type": content_type}
    expected.update(PASS_THROUGH_FIELDS[name])
    assert {key: result[key] for key in expected} == expected


# Inputs that come back unchanged, one per compressor, some beyond ASCII
# (whose UTF-8 form is a copy that the string caches).
UNCHANGED = [
    pytest.param("compress_log", SHORT_LOG + "\nINFO caf\u00e9 closed", id="log"),
    pytest.param("compress_search", "hello w\u00f6rld\nno matches here", id="search"),
    pytest.param("compress_diff", SHORT_DIFF.replace("+c", "+\u2713"), id="diff"),
    pytest.param("crush_json", "not JSON \u2713", id="json"),
    pytest.param("compress_code", "x = 1\n", id="code"),
]


class Text(str):
    pass


@pytest.mark.parametrize("name, content", UNCHANGED)
def test_unchanged_input_comes_back_as_the_string_given(name, content):
    function = getattr(_native, name)
    assert function(content)["content"] is content
    # A subclass of str comes back as a plain str of the same text.
    result = function(Text(content))["content"]
    assert type(result) is str and result == content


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

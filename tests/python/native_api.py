"""Tables describing the public surface of ``tolvane_tool_compress_core._native``.

Shared by the test modules of this directory; kept free of test logic.
"""

# Functions in the order the module registers them, each with its parameters
# (name, default) in declaration order.  ``REQUIRED`` marks ``content``.
REQUIRED = object()

SIGNATURES = {
    "detect_content_type": [("content", REQUIRED)],
    "compress_search": [
        ("content", REQUIRED),
        ("query", None),
        ("max_files", 15),
        ("max_matches_per_file", 5),
        ("max_total_matches", 30),
    ],
    "compress_log": [
        ("content", REQUIRED),
        ("context_lines", 3),
        ("max_lines", 100),
        ("min_lines_for_compression", 50),
        ("max_warnings", 5),
    ],
    "compress_diff": [
        ("content", REQUIRED),
        ("context", ""),
        ("context_lines", 2),
    ],
    "crush_json": [
        ("content", REQUIRED),
        ("query", ""),
        ("bias", 1.0),
    ],
    "compress_code": [
        ("content", REQUIRED),
        ("language", None),
        ("context", ""),
    ],
}

FUNCTION_NAMES = list(SIGNATURES)

# Signatures exactly as Python reports them in ``__text_signature__``.
TEXT_SIGNATURES = {
    "detect_content_type": "(content)",
    "compress_search": "(content, query=None, max_files=15, max_matches_per_file=5, max_total_matches=30)",
    "compress_log": "(content, context_lines=3, max_lines=100, min_lines_for_compression=50, max_warnings=5)",
    "compress_diff": '(content, context="", context_lines=2)',
    "crush_json": '(content, query="", bias=1.0)',
    "compress_code": '(content, language=None, context="")',
}

# Parameter kinds.
TEXT_PARAMS = [
    ("detect_content_type", "content"),
    ("compress_search", "content"),
    ("compress_log", "content"),
    ("compress_diff", "content"),
    ("compress_diff", "context"),
    ("crush_json", "content"),
    ("crush_json", "query"),
    ("compress_code", "content"),
    ("compress_code", "context"),
]
OPTIONAL_TEXT_PARAMS = [
    ("compress_search", "query"),
    ("compress_code", "language"),
]
COUNT_PARAMS = [
    ("compress_search", "max_files"),
    ("compress_search", "max_matches_per_file"),
    ("compress_search", "max_total_matches"),
    ("compress_log", "context_lines"),
    ("compress_log", "max_lines"),
    ("compress_log", "min_lines_for_compression"),
    ("compress_log", "max_warnings"),
    ("compress_diff", "context_lines"),
]

# Result dictionaries: keys in insertion order.
RESULT_KEYS = {
    "detect_content_type": ["content_type", "confidence"],
    "compress_search": [
        "content",
        "transformer",
        "content_type",
        "omitted_lines",
        "files_affected",
        "lines_unparsed",
    ],
    "compress_log": [
        "content",
        "transformer",
        "content_type",
        "omitted_lines",
        "format",
        "warnings_deduplicated",
    ],
    "compress_diff": [
        "content",
        "transformer",
        "content_type",
        "omitted_lines",
        "files_affected",
        "hunks_kept",
    ],
    "crush_json": ["content", "transformer", "content_type", "was_modified", "strategy"],
    "compress_code": [
        "content",
        "transformer",
        "content_type",
        "language",
        "syntax_valid",
        "compressed_bodies",
    ],
}

# Fixed identification entries of the five compressing functions.
IDENTITY = {
    "compress_search": ("brevault-search-v1", "search"),
    "compress_log": ("brevault-log-v1", "log"),
    "compress_diff": ("brevault-diff-v1", "diff"),
    "crush_json": ("brevault-smart-crusher-v1", "json"),
    "compress_code": ("brevault-code-v1", "code"),
}

COMPRESSORS = list(IDENTITY)

LOG_FORMATS = ["pytest", "npm", "cargo", "jest", "make", "generic"]
CODE_LANGUAGES = [
    "python",
    "javascript",
    "typescript",
    "go",
    "rust",
    "java",
    "c",
    "cpp",
    "unknown",
]
CONTENT_TYPES = ["text", "search", "diff", "log", "json"]

# Value types of every result entry (``int`` means a plain int, never bool).
VALUE_TYPES = {
    "content": str,
    "transformer": str,
    "content_type": str,
    "omitted_lines": int,
    "files_affected": int,
    "lines_unparsed": int,
    "hunks_kept": int,
    "format": str,
    "warnings_deduplicated": int,
    "error_templates": int,
    "error_templates_left_out": int,
    "was_modified": bool,
    "strategy": str,
    "language": str,
    "syntax_valid": bool,
    "compressed_bodies": int,
    "confidence": float,
}

COUNT_KEYS = {
    "omitted_lines",
    "files_affected",
    "lines_unparsed",
    "hunks_kept",
    "warnings_deduplicated",
    "error_templates",
    "error_templates_left_out",
}


def check_shape(name, result):
    """Assert the key order, the value types and the fixed entries of a result."""
    assert type(result) is dict
    assert list(result) == RESULT_KEYS[name]
    for key, value in result.items():
        assert type(value) is VALUE_TYPES[key], (key, value)
    for key in COUNT_KEYS & result.keys():
        assert 0 <= result[key] < 2**64, (key, result[key])
    if name in IDENTITY:
        transformer, content_type = IDENTITY[name]
        assert result["transformer"] == transformer
        assert result["content_type"] == content_type
    if name == "compress_log":
        assert result["format"] in LOG_FORMATS
    if name == "compress_code":
        assert result["language"] in CODE_LANGUAGES
    if name == "detect_content_type":
        assert result["content_type"] in CONTENT_TYPES
        assert 0.0 <= result["confidence"] <= 1.0


# Texts that look like JSON documents but are not, or that nest deeper than
# the reader takes: detected as plain text, and given back unchanged by
# crush_json.
INVALID_JSON = {
    "unterminated": '{"a": 1',
    "trailing-comma": "[1, 2,]",
    "trailing-text": '{"a": 1} x',
    "two-documents": '{"a": 1}{"b": 2}',
    "single-quotes": "{'a': 1}",
    "bare-key": "{a: 1}",
    "nan": "[NaN]",
    "infinity": "[Infinity]",
    "leading-zero": "[01]",
    "bare-point": "[1.]",
    "leading-point": "[.5]",
    "plus": "[+1]",
    "1e400": "[1e400]",
    "-1e400": "[-1e400]",
    "1e400-value": '{"big": 1e400}',
    "byte-order-mark": '\ufeff{"a": 1}',
    "form-feed": '\f{"a": 1}',
    "no-break-space": '\u00a0{"a": 1}',
    "lone-high-escape": '["\\ud800"]',
    "lone-high-escape-in-object": '{"k": "x\\ud800y"}',
    "lone-low-escape": '["\\udc00"]',
    "reversed-pair-escape": '["\\ude00\\ud83d"]',
    "high-then-ascii-escape": '["\\ud83d\\u0041"]',
    "bad-escape": '["\\x41"]',
    "short-unicode-escape": '["\\u12"]',
    "raw-tab": '["a\tb"]',
    "raw-nul": '["a\x00b"]',
    "raw-newline": '["a\nb"]',
    "missing-comma": "[1 2]",
    "missing-colon": '{"a" 1}',
    "open": "[",
    "close": "]",
    "extra-close": "[1]]",
    "comment": "/* c */ [1]",
    "open-brace": "{",
    "trailing-comma-in-object": '{"a": 1,}',
    "two-arrays": "[1] [2]",
    "128-levels": "[" * 128 + "]" * 128,
}

# Counts at the edges of what the count parameters take: nothing, one, and
# values that only fit 64 bits unsigned.
EXTREME_COUNTS = [0, 1, 2**63, 2**64 - 1]


class Index:
    """An object with an integer index and nothing else."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

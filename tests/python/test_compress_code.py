"""compress_code: which code survives shortening, how it is regrouped, and when the text comes back unchanged."""

import pathlib
import random
import re

import pytest

from tolvane_tool_compress_core import compress_code

SAMPLES = pathlib.Path(__file__).resolve().parent.parent / "data" / "code_samples"
LANGUAGE_BY_SUFFIX = {
    ".py": "python",
    ".js": "javascript",
    ".ts": "typescript",
    ".go": "go",
    ".rs": "rust",
    ".java": "java",
    ".c": "c",
    ".cpp": "cpp",
}
SAMPLE_FILES = sorted(SAMPLES.iterdir())

# Lines that start a definition, per language: each must still be a line of
# the shortened output.
SIGNATURE_LINES = {
    "python": r"^\s*(async\s+def|def|class)\s",
    "javascript": r"^\s*(export\s+)?(default\s+)?(async\s+)?(function|class)\s",
    "typescript": r"^\s*(export\s+)?(async\s+)?(function|class|interface)\s",
    "go": r"^(func|type)\s",
    "rust": r"^\s*(pub\s+)?(fn|struct|enum|trait|impl)\b",
    "java": r"^\s*(public|private|protected)\s.*[({]\s*$",
    "c": r"^\w.*\)\s*\{$",
    "cpp": r"^(class\s|\w.*\)\s*(const\s*)?\{$)",
}


def python_function(name, statements, first=None):
    """A function of one-line statements, its first statement optionally given."""
    lines = [f"def {name}(rows):"]
    if first is not None:
        lines.append(first)
    lines += [f"    total_{i} = combine(rows, {i})" for i in range(statements)]
    return "\n".join(lines) + "\n"


def omitted_counts(output):
    return [int(n) for n in re.findall(r"\[(\d+) lines omitted", output)]


def kept_statements(output, name):
    """Statement lines written between a function's def line and its omitted-lines comment."""
    lines = output.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(f"def {name}("))
    end = next(i for i in range(start, len(lines)) if "lines omitted" in lines[i])
    return end - start - 1


def compressed(content, language=None, context=""):
    result = compress_code(content, language, context)
    assert result["syntax_valid"] is True
    assert result["compressed_bodies"] == 0
    return result


# ---------------------------------------------------------------- texts too small or unknown


@pytest.mark.parametrize("content", ["", "   \n\t  \n", "\n" * 500])
@pytest.mark.parametrize("language", [None, "python"])
def test_blank_text_returns_itself(content, language):
    result = compressed(content, language)
    assert result["content"] == content
    assert result["language"] == "unknown"


def padded_function(length):
    source = python_function("process", 8)
    return source + "#" * (length - len(source) - 1) + "\n"


@pytest.mark.parametrize(
    "length, language",
    [(399, "unknown"), (400, "python")],
    ids=["99-tokens", "100-tokens"],
)
def test_texts_under_100_tokens_pass_through_even_with_a_named_language(length, language):
    source = padded_function(length)
    assert len(source) == length
    result = compressed(source, "python")
    assert result["language"] == language
    if language == "unknown":
        assert result["content"] == source


@pytest.mark.parametrize(
    "name, reported",
    [("python", "python"), ("Python", "python"), ("PYTHON", "python"), ("py", "unknown"), ("unknown", "unknown")],
)
def test_language_names_are_lowercased_but_never_abbreviated(name, reported):
    source = python_function("process", 19)
    result = compressed(source, name)
    assert result["language"] == reported
    assert (result["content"] != source) == (reported == "python")


# ---------------------------------------------------------------- shortening


def test_a_single_long_function_keeps_its_allowance_of_statements():
    # 20 lines, 18 of them body lines: 0.2 * 20 - 2 = 2 lines for the body.
    source = python_function("process", 19)
    assert len(source) >= 400
    assert compressed(source, "python")["content"] == (
        "def process(rows):\n"
        "    total_0 = combine(rows, 0)\n"
        "    total_1 = combine(rows, 1)\n"
        "    # [17 lines omitted]\n"
        "    pass"
    )


def test_the_first_statement_is_kept_however_long_it_is():
    first = "    settings = {\n" + "".join(f"        'option_{i}': {i},\n" for i in range(10)) + "    }"
    output = compressed(python_function("configure", 20, first=first), "python")["content"]
    assert first in output
    assert "total_0" not in output
    assert omitted_counts(output) == [20]


def test_short_functions_stay_whole_and_are_only_moved():
    helper = "def helper(rows):\n    return len(rows)\n"
    source = python_function("process", 30) + "\n\nLIMIT = 3\n\n\n" + helper
    output = compressed(source, "python")["content"]
    assert helper.strip() in output
    # Functions before other statements, one blank line between groups.
    assert output.endswith("    pass\n" + helper + "\nLIMIT = 3")


def test_a_function_the_file_calls_often_keeps_more_than_one_it_never_calls():
    source = (
        python_function("popular", 30)
        + "\n\n"
        + python_function("lonely", 30)
        + "\n\ndef main(rows):\n"
        + "    popular(rows)\n" * 4
    )
    output = compressed(source, "python")["content"]
    assert kept_statements(output, "popular") > kept_statements(output, "lonely")
    # The comment of a body that calls other definitions names them.
    assert "# [3 lines omitted; calls: popular]" in output


def test_a_private_function_keeps_less_than_a_public_one():
    source = python_function("visible", 30) + "\n\n" + python_function("_hidden", 30)
    output = compressed(source, "python")["content"]
    assert kept_statements(output, "visible") > kept_statements(output, "_hidden")


@pytest.mark.parametrize(
    "context",
    ["why does alpha_rows fail", "ALPHA_ROWS", "alpha_rows_v2 broke"],
    ids=["word", "uppercase", "substring"],
)
def test_a_function_the_context_names_gets_a_larger_share(context):
    source = python_function("alpha_rows", 30) + "\n\n" + python_function("beta_rows", 30)
    plain = compressed(source, "python")["content"]
    assert kept_statements(plain, "alpha_rows") == kept_statements(plain, "beta_rows")
    focused = compressed(source, "python", context)["content"]
    assert kept_statements(focused, "alpha_rows") > kept_statements(focused, "beta_rows")
    # Never more than five statement lines.
    assert kept_statements(focused, "alpha_rows") <= 5


def test_an_exported_javascript_function_writes_export_once():
    body = "".join(f"  total += await price(items[{i}]);\n" for i in range(20))
    source = (
        "import { price } from './prices.js';\n\n"
        f"export async function checkout(items) {{\n  let total = 0;\n{body}  return total;\n}}\n"
    )
    output = compressed(source, "javascript")["content"]
    assert output.count("export") == 1
    assert "export async function checkout(items) {\n  let total = 0;\n" in output
    assert output.endswith("lines omitted]\n}")


def test_a_decorated_python_method_keeps_its_decorators_at_its_indentation():
    body = "".join(f"        rows = normalize(rows, {i})\n" for i in range(20))
    source = (
        "import functools\n\n\n"
        "class Report:\n"
        "    @staticmethod\n"
        "    @functools.lru_cache(maxsize=32)\n"
        f"    def build(rows):\n{body}        return rows\n"
    )
    result = compressed(source, "python")
    assert result["content"] != source
    assert "    @staticmethod\n    @functools.lru_cache(maxsize=32)\n    def build(rows):\n" in result["content"]
    assert "lines omitted" in result["content"]


def test_java_classes_are_written_whole():
    source = (SAMPLES / "OrderService.java").read_text()
    output = compressed(source, "java")["content"]
    start = source.index("public class OrderService")
    end = source.index("\n}\n", start) + 2
    assert source[start:end] in output
    assert "lines omitted" not in output


def test_rust_impl_blocks_are_whole_and_top_level_functions_shortened():
    source = (SAMPLES / "ledger.rs").read_text()
    output = compressed(source, "rust")["content"]
    start = source.index("impl Ledger {")
    end = source.index("\n}\n", start) + 2
    assert source[start:end] in output
    shortened = r"pub fn parse_amount\(text: &str\) -> Option<Cents> \{\n(    .*\n){1,5}    // \[\d+ lines omitted"
    assert re.search(shortened, output)


def test_groups_come_in_order_imports_types_classes_functions_statements():
    source = (SAMPLES / "server.go").read_text()
    output = compressed(source, "go")["content"]
    markers = ("package server", "import (", "type entry", "func NewStore", "const defaultTTL")
    positions = [output.index(marker) for marker in markers]
    assert positions == sorted(positions)


# ---------------------------------------------------------------- pass-through of doubtful output


IF_BLOCK_FUNCTION = "import os\n\nif os.environ.get('FEATURE'):\n    " + python_function("handler", 20).replace(
    "\n", "\n    "
).rstrip() + "\n\n    register(handler)\n"

CPP_NAMESPACE = "#include <vector>\n\nnamespace geometry {\n\n" + "\n".join(
    f"int scale_{n}(int x) {{\n" + "".join(f"  x = x * {i} + {n};\n" for i in range(12)) + "  return x;\n}\n"
    for n in range(3)
) + "\n}  // namespace geometry\n"

JS_OBJECT_METHODS = (
    "const api = {\n  fetchAll(url) {\n" + "    url = rewrite(url);\n" * 30 + "  },\n};\n\nmodule.exports = api;\n"
)

PYTHON_GUARDED_IMPORT = "try:\n    import ujson as json\nexcept ImportError:\n    import json\n\n\n" + python_function(
    "encode", 20
)

GO_SPLIT_SIGNATURE = "package main\n\nfunc NewServer(\n\taddr string,\n\tport int,\n) *Server {\n" + "".join(
    f"\tconfigure(addr, port, {i})\n" for i in range(30)
) + "\treturn nil\n}\n"

C_STRUCT = "struct point {\n    int x;\n    int y;\n};\n\nint area(int w, int h) {\n" + "".join(
    f"    w = w * {i} + h;\n" for i in range(20)
) + "    return w;\n}\n"


@pytest.mark.parametrize(
    "source, language",
    [
        # Definitions inside a top-level node that is not a definition would
        # be written into their groups and then again with the whole node.
        pytest.param(IF_BLOCK_FUNCTION, "python", id="function-in-if-block"),
        pytest.param(CPP_NAMESPACE, "cpp", id="functions-in-cpp-namespace"),
        pytest.param(JS_OBJECT_METHODS, "javascript", id="methods-in-object-literal"),
        pytest.param(PYTHON_GUARDED_IMPORT, "python", id="import-in-try-block"),
    ],
)
def test_output_that_would_repeat_code_or_not_parse_passes_through(source, language):
    assert len(source) >= 400
    result = compressed(source, language)
    assert result["content"] == source
    assert result["language"] == language


JS_SPLIT_SIGNATURE = "function render(\n  template,\n  values,\n) {\n" + "".join(
    f"  template = fill(template, values, {i});\n" for i in range(30)
) + "  return template;\n}\n"

CPP_ENUM_AND_STRUCT = (
    "enum class Mode { Fast, Safe };\n\nstruct Totals {\n  int sum;\n};\n\nint add(int a, int b) {\n"
    + "".join(f"  a += b * {i};\n" for i in range(30))
    + "  return a;\n}\n"
)


@pytest.mark.parametrize(
    "source, language, kept_lines",
    [
        # The brace that opens the body ends the last line of the signature.
        pytest.param(GO_SPLIT_SIGNATURE, "go", ["func NewServer(", "\tport int,", ") *Server {"], id="split-go-signature"),
        pytest.param(JS_SPLIT_SIGNATURE, "javascript", ["function render(", "  values,", ") {"], id="split-js-signature"),
        # The semicolon after a struct, enum or class belongs to the declaration around it.
        pytest.param(C_STRUCT, "c", ["struct point {", "};", "int area(int w, int h) {"], id="c-struct"),
        pytest.param(CPP_ENUM_AND_STRUCT, "cpp", ["enum class Mode { Fast, Safe };", "};"], id="cpp-enum-and-struct"),
    ],
)
def test_split_signatures_and_terminated_declarations_compress(source, language, kept_lines):
    result = compressed(source, language)
    assert result["content"] != source
    assert result["language"] == language
    assert "lines omitted" in result["content"]
    lines = result["content"].split("\n")
    for line in kept_lines:
        assert line in lines


def test_output_under_5_percent_of_the_input_passes_through():
    statements = "".join(
        f"    register(\n        rows,\n        'a rather long argument number {i}',\n"
        "        'another argument that pads the statement',\n    )\n"
        for i in range(40)
    )
    source = "def build(rows):\n    total = 0\n" + statements
    result = compressed(source, "python")
    assert result["content"] == source
    assert result["language"] == "python"


# TypeScript is parsed with its own grammar's rules for line breaks and
# comments: a member after a method signature, a union continued after a line
# comment, and a declaration that takes the comment on its line.
TYPE_PAD = "".join(f"type W{i} = string | number | undefined\n" for i in range(12))


@pytest.mark.parametrize(
    "source, ending",
    [
        pytest.param("// c\ninterface R {\n  set value(_: S)\n  [K]: true\n}\n" + TYPE_PAD, "\n\n// c",
                     id="member-after-method-signature"),
        pytest.param("// c\ninterface V {\n  k: A // note\n    | B\n}\n" + TYPE_PAD, "\n\n// c",
                     id="union-after-line-comment"),
        pytest.param("type T0 = number\nconst a = f() // x\n/** doc */\nconst b = 1\n" + TYPE_PAD,
                     "\nconst a = f() // x\n/** doc */\nconst b = 1", id="comment-inside-declaration"),
    ],
)
def test_typescript_line_breaks_and_comments_follow_the_grammar(source, ending):
    result = compressed(source, "typescript")
    assert result["content"] != source
    assert result["content"].endswith(ending)


# ---------------------------------------------------------------- detection


@pytest.mark.parametrize("path", SAMPLE_FILES, ids=lambda path: path.name)
def test_each_language_is_detected(path):
    result = compressed(path.read_text())
    assert result["language"] == LANGUAGE_BY_SUFFIX[path.suffix]


def test_c_like_text_with_a_closing_comment_is_not_typescript():
    source = ("/* " + "-" * 66 + " */\n") * 8 + "enum rounding get(ctx *c) {\n  return c->round;\n  } // get\n"
    assert compressed(source)["language"] == "rust"


def javascript_with_type_words(*fields):
    """JavaScript whose object literal reads like type annotations: ": number"."""
    functions = "".join(f"function option{i}(size) {{\n  return size * {i};\n}}\n\n" for i in range(10))
    return functions + "const defaults = { " + ", ".join(f"{field}: number" for field in fields) + " };\n"


@pytest.mark.parametrize(
    "source, language",
    [
        # Two TypeScript signals (": number" twice) rule out JavaScript even
        # for code that is valid JavaScript; one signal does not.
        pytest.param(javascript_with_type_words("width", "height"), "typescript", id="two-typescript-signals"),
        pytest.param(javascript_with_type_words("width"), "javascript", id="one-typescript-signal"),
        # Two scope-resolution matches rule out C; one does not. Include
        # lines count for both languages.
        pytest.param(
            "#include <stdio.h>\n#include <stdlib.h>\n\n// See ::init and ::run in the driver.\n"
            + "int twice(int x) {\n  return 2 * x;\n}\n\n" * 12,
            "cpp",
            id="two-cpp-signals",
        ),
        pytest.param(
            "#include <stdio.h>\n#include <stdlib.h>\n\n// See ::init in the driver.\n"
            + "int twice(int x) {\n  return 2 * x;\n}\n\n" * 12,
            "c",
            id="one-cpp-signal",
        ),
        # Equal counts: C is tried first and C++ parses no better.
        pytest.param("".join(f"#include <header_{i}.h>\n" for i in range(30)), "c", id="c-header-of-includes"),
    ],
)
def test_a_language_that_extends_another_wins_on_its_own_signals(source, language):
    assert len(source) >= 400
    assert compressed(source)["language"] == language


def test_signals_beyond_the_first_5000_characters_are_not_seen():
    source = "\n" * 5000 + python_function("process", 30)
    result = compressed(source)
    assert result["language"] == "unknown"
    assert result["content"] == source


# ---------------------------------------------------------------- realistic files


@pytest.mark.parametrize("path", SAMPLE_FILES, ids=lambda path: path.name)
def test_realistic_files_shorten_into_code_that_parses_and_keeps_every_signature(path):
    source = path.read_text()
    language = LANGUAGE_BY_SUFFIX[path.suffix]
    result = compressed(source, language)
    # A result that differs from the input passed the module's own re-parse.
    assert result["content"] != source
    assert result["language"] == language
    output_lines = {line.rstrip() for line in result["content"].splitlines()}
    signatures = [line.rstrip() for line in source.splitlines() if re.match(SIGNATURE_LINES[language], line)]
    assert signatures
    assert [line for line in signatures if line not in output_lines] == []


# ---------------------------------------------------------------- hostile input


def random_text(length, seed):
    generator = random.Random(seed)
    return "".join(chr(generator.randrange(0, 256)) for _ in range(length))


HOSTILE = {
    "nested-parentheses": "(" * 100_000 + ")" * 100_000,
    "nested-blocks-in-function": "function f() {\n" + "{" * 100_000 + "}" * 100_000 + "\n  g();\n}\n",
    "10mb-line": "x = '" + "a" * 10_000_000 + "'",
    "10mb-words": " ".join(["return", "value", "if", "else", "def"] * 2_000_000),
    "binary-200kb": random_text(200_000, 1),
    "50000-tiny-python-functions": "".join(f"def f{i}(x): return x + {i}\n" for i in range(50_000)),
    "50000-tiny-c-functions": "".join(f"int f{i}(int x) {{ return x + {i}; }}\n" for i in range(50_000)),
    # The Go grammar's error recovery takes time quadratic in this text's
    # length (about 40 s for 160 KB); the parse is abandoned after about 2 s.
    "160kb-labels-and-questions": "a: b? " * 27_000,
}


def unchanged(text, output):
    assert output == text


def one_line_functions_kept_whole(text, output):
    # Nothing to shorten in one-line functions; only the final newline goes.
    # (On a loaded machine the parse of these 1.6 to 2 MB can outlast the
    # abandon limit, and the text comes back whole.)
    assert output in (text.rstrip("\n"), text)


def nesting_kept_and_the_call_after_it_omitted(text, output):
    assert output.startswith("function f() {\n" + "{" * 100_000)
    assert "g();" not in output and output.endswith("// [1 lines omitted]\n}")


@pytest.mark.parametrize(
    "name, language, detected, check",
    [
        ("nested-parentheses", None, "unknown", unchanged),
        ("nested-parentheses", "python", "python", unchanged),
        ("nested-parentheses", "c", "c", unchanged),
        # The output is 13 bytes longer than the input: the one-line call
        # after the nested blocks is replaced by a one-line marker.
        ("nested-blocks-in-function", "javascript", "javascript", nesting_kept_and_the_call_after_it_omitted),
        ("nested-blocks-in-function", "rust", "rust", unchanged),
        ("10mb-line", None, "unknown", unchanged),
        ("10mb-line", "python", "python", unchanged),
        ("10mb-words", None, "unknown", unchanged),
        ("binary-200kb", None, "unknown", unchanged),
        ("binary-200kb", "go", "go", unchanged),
        ("50000-tiny-python-functions", None, "python", one_line_functions_kept_whole),
        ("50000-tiny-c-functions", "cpp", "cpp", one_line_functions_kept_whole),
        # Abandoned parse: the input comes back unchanged (the time this takes
        # is measured by bench/abandon_bench.py against a generous bound).
        ("160kb-labels-and-questions", "go", "go", unchanged),
    ],
)
def test_hostile_input_never_raises(name, language, detected, check):
    text = HOSTILE[name]
    result = compressed(text, language)
    assert result["language"] == detected
    check(text, result["content"])

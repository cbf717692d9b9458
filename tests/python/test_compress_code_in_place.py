"""compress() on source code: long bodies shortened where they stand, everything else as it was."""

import pytest

from tolvane_tool_compress_core import compress


def lines(indent, template, count):
    return "".join(f"{indent}{template.format(i=i)}\n" for i in range(count))


LICENCE = "// Copyright 2024 The Ledger Authors.\n// SPDX-License-Identifier: Apache-2.0\n\n"

CPP_NAMESPACE = (
    LICENCE + "#include <vector>\n\nnamespace store {\n\nint total(const std::vector<int>& items) {\n"
    + lines("  ", "int v{i} = items[{i}] * 2;", 14) + "  return v13;\n} // total\n\n}  // namespace store\n"
)
C_IFDEF = (
    "#include <stdio.h>\n\n#ifdef WITH_TRACE\nstatic int trace(int level) {\n"
    + lines("    ", "level += {i};", 12) + "    return level;\n}\n#endif\n"
)
PYTHON_CLASS = (
    "from __future__ import annotations\n\nfrom typing import TYPE_CHECKING\n\nif TYPE_CHECKING:\n"
    "    from shop.models import Order\n\n\nclass Ledger:\n    \"\"\"Keeps the books.\"\"\"\n\n"
    "    @staticmethod\n    def load(path: str) -> \"Ledger\":\n        \"\"\"Read a ledger.\n\n"
    "        The file is JSON.\n        \"\"\"\n" + lines("        ", "row_{i} = read(path, {i})", 12)
    + "        return Ledger()\n\n    @property\n    def size(self) -> int:\n        return 0\n"
)
RUST_IMPL_AND_TESTS = (
    "use std::fmt;\n\n/// A running total.\npub struct Total(i64);\n\nimpl Total {\n    /// Adds the items.\n"
    "    pub fn add(&mut self, items: &[i64]) -> i64 {\n" + lines("        ", "self.0 += items[{i}];", 12)
    + "        self.0\n    }\n}\n\n#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn adds() {\n"
    + lines("        ", "assert_eq!(Total({i}).0, {i});", 12) + "    }\n}\n"
)
JAVA_CLASS = (
    "package shop;\n\nimport java.util.List;\n\n/** Sums orders. */\npublic class Orders {\n"
    "    private final List<Integer> items;\n\n    public Orders(List<Integer> items) {\n"
    + lines("        ", "check(items, {i});", 12) + "        this.items = items;\n    }\n\n"
    "    /** The total. */\n    @Override\n    public int total() {\n"
    + lines("        ", "int v{i} = items.get({i});", 12) + "        return 0;\n    }\n}\n"
)
JS_OBJECT_AND_CALLBACK = (
    "const api = {\n  load(id) {\n" + lines("    ", "const v{i} = fetch(id, {i});", 12)
    + "    return v0;\n  },\n  size: 3,\n};\n\nbutton.addEventListener('click', (event) => {\n"
    + lines("  ", "handle(event, {i});", 12) + "});\n"
)


@pytest.mark.parametrize(
    "source, language, kept, dropped, bodies",
    [
        pytest.param(CPP_NAMESPACE, "cpp",
                     ["// Copyright 2024 The Ledger Authors.", "namespace store {",
                      "int total(const std::vector<int>& items) {", "} // total", "}  // namespace store"],
                     ["  int v12 = items[12] * 2;"], 1, id="cpp-namespace-licence-closing-name"),
        pytest.param(C_IFDEF, "c", ["#ifdef WITH_TRACE", "static int trace(int level) {", "#endif"],
                     ["    level += 11;"], 1, id="c-ifdef-block"),
        pytest.param(PYTHON_CLASS, "python",
                     ["from __future__ import annotations", "if TYPE_CHECKING:", "    from shop.models import Order",
                      "    @staticmethod", '    def load(path: str) -> "Ledger":', '        """Read a ledger."""',
                      "    @property", "        return 0"],
                     ["        The file is JSON.", "        row_11 = read(path, 11)"], 1,
                     id="python-class-decorators-type-checking"),
        pytest.param(RUST_IMPL_AND_TESTS, "rust",
                     ["impl Total {", "    /// Adds the items.", "    pub fn add(&mut self, items: &[i64]) -> i64 {",
                      "#[cfg(test)]", "mod tests {", "    #[test]", "    fn adds() {"],
                     ["        self.0 += items[11];", "        assert_eq!(Total(11).0, 11);"], 2,
                     id="rust-impl-and-mod-tests"),
        pytest.param(JAVA_CLASS, "java",
                     ["public class Orders {", "    public Orders(List<Integer> items) {", "    /** The total. */",
                      "    @Override", "    public int total() {"],
                     ["        check(items, 11);", "        int v11 = items.get(11);"], 2, id="java-class"),
        pytest.param(JS_OBJECT_AND_CALLBACK, "javascript",
                     ["const api = {", "  load(id) {", "  },", "  size: 3,",
                      "button.addEventListener('click', (event) => {", "});"],
                     ["    const v11 = fetch(id, 11);", "  handle(event, 11);"], 2,
                     id="javascript-object-literal-and-callback"),
    ],
)
def test_long_bodies_are_shortened_where_they_stand(source, language, kept, dropped, bodies):
    result = compress(source, kind="code", language=language)
    out = result["content"].split("\n")
    assert result["bodies_shortened"] == bodies
    assert result["unchanged_reason"] == ""
    assert out[0] == source.split("\n")[0]
    for line in kept:
        assert line in out
    for line in dropped:
        assert line not in out
    # Every other line is an input line, in the input's order; markers are
    # comments of the language.
    source_lines = source.split("\n")
    at = 0
    prefix = "#" if language == "python" else "//"
    for line in out:
        if "lines omitted" in line:
            assert line.strip().startswith(prefix) or line.strip().startswith("...")
            continue
        if line.strip().startswith('"""'):
            continue
        at = source_lines.index(line, at) + 1


def test_a_file_with_no_long_body_comes_back_unchanged_with_a_reason():
    source = "def f(x):\n    return x\n"
    result = compress(source, kind="code", language="python")
    assert result["content"] == source
    assert result["bodies_shortened"] == 0
    assert result["unchanged_reason"] == "no body is over its allowance"


def test_a_file_that_does_not_parse_comes_back_unchanged_with_a_reason():
    source = "def f(x:\n" + lines("    ", "y = {i}", 12)
    result = compress(source, kind="code", language="python")
    assert result["content"] == source
    assert result["unchanged_reason"] == "the input does not parse without errors"

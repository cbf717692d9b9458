"""Source files in the shapes real projects have, for the in-place body
shortener's benchmark: per language, files with classes, nested functions,
namespaces or modules, conditional compilation, test modules, decorators or
attributes and doc comments, with bodies of 3 to 40 lines. Seeded, so every
run writes the same files.

    python bench/code_shapes.py OUT_DIR [--files-per-language 12]

Writes OUT_DIR/<language>/<name>.<extension>.
"""

from __future__ import annotations

import argparse
import pathlib
import random

EXTENSIONS = {"python": "py", "javascript": "js", "typescript": "ts", "go": "go", "rust": "rs", "java": "java",
              "c": "c", "cpp": "cpp"}

# Statements per language; "{n}" a number, "{f}" a function to call. Lines of
# a statement after the first are indented one step more.
STATEMENTS = {
    "python": ["total += {f}(rows, {n})", "if total > {n}:\n    log.debug('trim %d', total)\n    total -= {n}",
               "for row in rows:\n    total += len(str(row))", "# keep the figure below the limit\ntotal = min(total, {n})",
               "with open(path) as handle:\n    rows.extend(handle.read().split())"],
    "javascript": ["total += {f}(rows, {n});", "if (total > {n}) {\n  console.debug(`trim ${total}`);\n  total -= {n};\n}",
                   "for (const row of rows) {\n  total += String(row).length;\n}",
                   "// keep the figure below the limit\ntotal = Math.min(total, {n});",
                   "rows.forEach((row) => {\n  total += row.size;\n});"],
    "go": ["total += {f}(rows, {n})", "if total > {n} {\n\tlog.Printf(\"trim %d\", total)\n\ttotal -= {n}\n}",
           "for _, row := range rows {\n\ttotal += len(row)\n}", "// keep the figure below the limit\ntotal = min(total, {n})"],
    "rust": ["total += {f}(rows, {n});", "if total > {n} {\n    eprintln!(\"trim {}\", total);\n    total -= {n};\n}",
             "for row in rows {\n    total += row.len();\n}", "// keep the figure below the limit\ntotal = total.min({n});",
             "let doubled: Vec<usize> = rows.iter().map(|r| {\n    r.len() * 2\n}).collect();"],
    "java": ["total += {f}(rows, {n});", "if (total > {n}) {\n    LOG.fine(\"trim \" + total);\n    total -= {n};\n}",
             "for (String row : rows) {\n    total += row.length();\n}",
             "// keep the figure below the limit\ntotal = Math.min(total, {n});",
             "rows.forEach(row -> {\n    System.out.println(row);\n});"],
    "c": ["total += {f}(rows, {n});", "if (total > {n}) {\n    fprintf(stderr, \"trim %d\\n\", total);\n    total -= {n};\n}",
          "for (int i = 0; rows[i] != NULL; i++) {\n    total += (int)strlen(rows[i]);\n}",
          "/* keep the figure below the limit */\nif (total > {n}) {\n    total = {n};\n}"],
    "cpp": ["total += {f}(rows, {n});", "if (total > {n}) {\n    std::cerr << \"trim \" << total << '\\n';\n    total -= {n};\n}",
            "for (const auto& row : rows) {\n    total += static_cast<int>(row.size());\n}",
            "// keep the figure below the limit\ntotal = std::min(total, {n});",
            "std::for_each(rows.begin(), rows.end(), [&](const std::string& row) {\n    total += row.size();\n});"],
}
STATEMENTS["typescript"] = STATEMENTS["javascript"] + ["const figures: Totals = { total, step: {n} };"]
STEP = {"python": "    ", "javascript": "  ", "typescript": "  ", "go": "\t", "rust": "    ", "java": "    ",
        "c": "    ", "cpp": "    "}

LICENCE = {"python": "# Copyright 2024 The Ledger Authors.\n# SPDX-License-Identifier: Apache-2.0\n\n",
           "c-like": "// Copyright 2024 The Ledger Authors.\n// SPDX-License-Identifier: Apache-2.0\n\n"}

# File templates per language: "{body:INDENT}" is a generated body at that
# many indentation steps, "{name}" a fresh function name.
TEMPLATES = {
    "python": [
        '{licence}"""Ledger helpers."""\n\nfrom __future__ import annotations\n\nimport logging\nfrom typing import TYPE_CHECKING\n\n'
        "if TYPE_CHECKING:\n    from shop.models import Order\n\nlog = logging.getLogger(__name__)\n\n\n"
        "class {Name}:\n    \"\"\"Keeps the books.\n\n    Rows come from the importer.\n    \"\"\"\n\n"
        "    def __init__(self, rows):\n{body:2}\n\n    @property\n    def size(self) -> int:\n        return len(self.rows)\n\n"
        "    @staticmethod\n    def {name}(rows, path: str) -> int:\n        \"\"\"Sum the rows.\n\n        Long.\n        \"\"\"\n"
        "        total = 0\n{body:2}\n        return total\n\n\n"
        "def {name}(rows, path):\n    def inner(row):\n{body:2}\n        return row\n\n    total = 0\n{body:1}\n    return total\n",
        "{licence}import unittest\n\ntry:\n    import json\nexcept ImportError:\n    json = None\n\n\n"
        "class {Name}Test(unittest.TestCase):\n    def setUp(self):\n{body:2}\n\n    def test_{name}(self):\n"
        "        total = 0\n{body:2}\n        self.assertEqual(total, 0)\n\n\nif __name__ == '__main__':\n    unittest.main()\n",
    ],
    "javascript": [
        "{licence}/**\n * Ledger helpers.\n */\nimport { readFile } from 'node:fs/promises';\n\nexport const api = {\n"
        "  async {name}(rows, path) {\n    let total = 0;\n{body:2}\n    return total;\n  },\n  limit: 10,\n};\n\n"
        "/** Sums the rows. */\nexport function {name}(rows) {\n  let total = 0;\n{body:1}\n  return total;\n}\n\n"
        "class {Name} {\n  constructor(rows) {\n{body:2}\n  }\n\n  {name}(rows) {\n    let total = 0;\n{body:2}\n"
        "    return total;\n  }\n}\n\nmodule.exports = { {Name} };\n",
        "{licence}const assert = require('node:assert');\n\ndescribe('{name}', () => {\n  it('sums', () => {\n    let total = 0;\n"
        "    const rows = [];\n{body:2}\n    assert.equal(total, 0);\n  });\n\n  it('trims', async () => {\n    let total = 0;\n"
        "    const rows = [];\n{body:2}\n  });\n});\n\nsetTimeout(function tick() {\n  let total = 0;\n  const rows = [];\n"
        "{body:1}\n}, 100);\n",
    ],
    "typescript": [
        "{licence}import { readFile } from \"fs/promises\";\n\nexport interface Totals {\n  total: number\n  step: number\n}\n\n"
        "export type Rows = string[];\n\n/** Keeps the books. */\nexport class {Name} {\n  private rows: Rows = [];\n\n"
        "  constructor(rows: Rows) {\n    let total = 0;\n{body:2}\n  }\n\n  @logged\n  public {name}(rows: Rows): number {\n"
        "    let total = 0;\n{body:2}\n    return total;\n  }\n}\n\nexport namespace Ledger {\n  export function {name}(rows: Rows): number {\n"
        "    let total = 0;\n{body:2}\n    return total;\n  }\n}\n\nexport const {name} = (rows: Rows): number => {\n  let total = 0;\n"
        "{body:1}\n  return total;\n};\n",
        "{licence}import { describe, it, expect } from \"vitest\";\n\ndescribe(\"{name}\", () => {\n  it(\"sums\", () => {\n"
        "    let total = 0;\n    const rows: string[] = [];\n{body:2}\n    expect(total).toBe(0);\n  });\n});\n\n"
        "function {name}(rows: string[], limit: number = 3): number {\n  let total = 0;\n{body:1}\n  return total;\n}\n",
    ],
    "go": [
        "{licence}// Package ledger keeps the books.\npackage ledger\n\nimport (\n\t\"log\"\n)\n\n// {Name} holds rows.\n"
        "type {Name} struct {\n\trows []string\n}\n\n// Sum adds the rows.\nfunc (l *{Name}) {Name}Sum(rows []string) int {\n"
        "\ttotal := 0\n{body:1}\n\treturn total\n}\n\nfunc {name}(rows []string) int {\n\ttotal := 0\n"
        "\tadd := func(row string) int {\n{body:2}\n\t\treturn total\n\t}\n{body:1}\n\treturn add(\"\")\n}\n",
        "{licence}package ledger\n\nimport \"testing\"\n\nfunc Test{Name}(t *testing.T) {\n\ttotal := 0\n\trows := []string{}\n"
        "{body:1}\n\tif total != 0 {\n\t\tt.Fatal(total)\n\t}\n}\n\nfunc Benchmark{Name}(b *testing.B) {\n\ttotal := 0\n"
        "\trows := []string{}\n{body:1}\n}\n",
    ],
    "rust": [
        "{licence}//! Ledger helpers.\n\nuse std::collections::HashMap;\n\n/// Keeps the books.\n#[derive(Debug, Default)]\n"
        "pub struct {Name} {\n    rows: Vec<String>,\n}\n\nimpl {Name} {\n    /// Sums the rows.\n"
        "    pub fn {name}(&self, rows: &[String]) -> usize {\n        let mut total = 0;\n{body:2}\n        total\n    }\n}\n\n"
        "pub mod store {\n    pub fn {name}(rows: &[String]) -> usize {\n        let mut total = 0;\n{body:2}\n        total\n    }\n}\n\n"
        "#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn {name}() {\n        let rows: Vec<String> = vec![];\n"
        "        let mut total = 0;\n{body:2}\n        assert_eq!(total, 0);\n    }\n}\n",
        "{licence}pub trait Summer {\n    fn sum(&self, rows: &[String]) -> usize {\n        let mut total = 0;\n{body:2}\n"
        "        total\n    }\n}\n\npub fn {name}(rows: &[String]) -> usize {\n    let mut total = 0;\n"
        "    let add = |row: &String| {\n{body:2}\n        row.len()\n    };\n{body:1}\n    total\n}\n",
    ],
    "java": [
        "{licence}package com.example.ledger;\n\nimport java.util.List;\nimport java.util.logging.Logger;\n\n"
        "/**\n * Keeps the books.\n */\npublic class {Name} {\n    private static final Logger LOG = Logger.getLogger(\"{name}\");\n"
        "    private final List<String> rows;\n\n    public {Name}(List<String> rows) {\n        int total = 0;\n{body:2}\n"
        "        this.rows = rows;\n    }\n\n    /** Sums the rows. */\n    @Override\n    public int {name}(List<String> rows) {\n"
        "        int total = 0;\n{body:2}\n        return total;\n    }\n\n    static class Inner {\n"
        "        int {name}(List<String> rows) {\n            int total = 0;\n{body:3}\n            return total;\n        }\n    }\n}\n",
        "{licence}package com.example.ledger;\n\nimport org.junit.jupiter.api.Test;\nimport java.util.List;\n\n"
        "class {Name}Test {\n    @Test\n    void {name}() {\n        int total = 0;\n        List<String> rows = List.of();\n"
        "{body:2}\n    }\n\n    @Test\n    void other() {\n        int total = 0;\n        List<String> rows = List.of();\n"
        "        Runnable r = () -> {\n{body:3}\n        };\n{body:2}\n    }\n}\n",
    ],
    "c": [
        "{licence}#include <stdio.h>\n#include <string.h>\n\n/* Sums the rows. */\nint {name}(const char **rows, int limit) {\n"
        "    int total = 0;\n{body:1}\n    return total;\n}\n\n#ifdef LEDGER_TRACE\nstatic int {name}_trace(const char **rows) {\n"
        "    int total = 0;\n{body:1}\n    return total;\n}\n#else\nstatic int {name}_quiet(const char **rows) {\n"
        "    int total = 0;\n{body:1}\n    return total;\n}\n#endif\n",
        "{licence}#include <stdlib.h>\n#include <string.h>\n\ntypedef struct {\n    int total;\n} ledger;\n\n"
        "#if defined(__linux__)\nint {name}(const char **rows) {\n    int total = 0;\n{body:1}\n    return total;\n}\n"
        "#endif\n\nint main(void) {\n    const char *rows[] = {NULL};\n    int total = 0;\n{body:1}\n    return total;\n}\n",
    ],
    "cpp": [
        "{licence}#include <algorithm>\n#include <iostream>\n#include <string>\n#include <vector>\n\nnamespace ledger {\n\n"
        "using Rows = std::vector<std::string>;\n\n/// Keeps the books.\nclass {Name} {\n public:\n"
        "  int {name}(const Rows& rows) const {\n    int total = 0;\n{body:2}\n    return total;\n  }\n\n private:\n"
        "  Rows rows_;\n};\n\nint {name}(const Rows& rows) {\n  int total = 0;\n{body:1}\n  return total;\n}  // {name}\n\n"
        "#ifdef LEDGER_TRACE\nint trace(const Rows& rows) {\n  int total = 0;\n{body:1}\n  return total;\n}\n#endif\n\n"
        "}  // namespace ledger\n",
        "{licence}#include <gtest/gtest.h>\n#include <string>\n#include <vector>\n\nnamespace {\n\n"
        "template <typename T>\nint {name}(const std::vector<T>& rows) {\n  int total = 0;\n{body:1}\n  return total;\n}\n\n"
        "TEST({Name}, Sums) {\n  std::vector<std::string> rows;\n  int total = 0;\n{body:1}\n  EXPECT_EQ(total, 0);\n}\n\n"
        "}  // namespace\n",
    ],
}


def body(language: str, depth: int, rng: random.Random, callees: list[str]) -> str:
    indent = STEP[language] * depth
    lines: list[str] = []
    for _ in range(rng.randint(2, 16)):
        statement = rng.choice(STATEMENTS[language])
        statement = statement.replace("{n}", str(rng.randint(1, 99))).replace("{f}", rng.choice(callees))
        lines += [indent + line.replace("    ", STEP[language]) if language == "go" else indent + line
                  for line in statement.split("\n")]
    return "\n".join(lines)


def source_file(language: str, template: str, rng: random.Random, index: int) -> str:
    name = f"{rng.choice(['load', 'merge', 'score', 'audit', 'price'])}_{rng.choice(['rows', 'refunds', 'totals'])}{index}"
    if language in ("javascript", "typescript", "java", "go"):
        name = name.split("_")[0] + name.split("_")[1].capitalize()
    camel = "".join(part[:1].upper() + part[1:] for part in name.split("_"))
    callees = [name, "helper", "check"] if language != "go" else [name, "helper"]
    licence = LICENCE["python" if language == "python" else "c-like"]
    text = template.replace("{licence}", licence).replace("{Name}", camel).replace("{name}", name)
    while "{body:" in text:
        start = text.index("{body:")
        end = text.index("}", start)
        depth = int(text[start + 6:end])
        text = text[:start] + body(language, depth, rng, callees) + text[end + 1:]
    return text


def write_files(out: pathlib.Path, files_per_language: int) -> None:
    for language, templates in TEMPLATES.items():
        rng = random.Random(language)
        folder = out / language
        folder.mkdir(parents=True, exist_ok=True)
        for index in range(files_per_language):
            template = templates[index % len(templates)]
            path = folder / f"shape_{index:02d}.{EXTENSIONS[language]}"
            path.write_text(source_file(language, template, rng, index))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--files-per-language", type=int, default=12)
    arguments = parser.parse_args()
    write_files(arguments.out, arguments.files_per_language)

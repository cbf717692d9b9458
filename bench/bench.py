"""Throughput benchmarks of the package's functions on realistic inputs.

Each benchmark times one of our functions and a simple baseline over the same
text in the same run, and prints MB/s for both and the time ratio
(ours / baseline: below 1.0 means faster than the baseline).

    python bench/bench.py [--corpus DIR] [--repeat N] [NAME ...]

Inputs come from the sample corpus (real JSON documents and logs), found at
../shared/corpus-sample beside the project by default; the diff benchmark
generates its input (see `synthetic_diff`).
"""

from __future__ import annotations

import argparse
import json
import random
import sys
import time
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import tolvane_tool_compress_core as tc

DEFAULT_CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus-sample"


@dataclass
class Case:
    name: str
    description: str
    text: str
    ours: Callable[[str], object]
    baseline_name: str
    baseline: Callable[[str], object]


def best_time(function: Callable[[str], object], text: str, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function(text)
        best = min(best, time.perf_counter() - start)
    return best


def zlib_level1(text: str) -> bytes:
    return zlib.compress(text.encode("utf-8"), 1)


def json_documents(corpus: Path) -> list[str]:
    texts = [path.read_text("utf-8") for path in sorted((corpus / "json").glob("*.json"))]
    # The content-type rules ahead of JSON would claim some pretty-printed
    # documents (one looks like search results); keep those that reach the
    # JSON reader so that the reader is what is measured.
    return [text for text in texts if tc.detect_content_type(text)["content_type"] == "json"]


def log_text(corpus: Path) -> str:
    return "".join(path.read_text("utf-8") for path in sorted((corpus / "logs").glob("*.log")))


def synthetic_diff(min_lines: int = 100_000) -> str:
    """A generated stand-in for `git log -p` over a busy stretch of history:
    commit messages, modified, new, deleted, renamed and binary files, one to
    a few dozen hunks per file, three unchanged lines around each change and
    code-like lines, some with error, TODO or security words. Seeded, so
    every run measures the same text."""
    rng = random.Random(7)
    names = ["total", "invoice", "amount", "customer", "rate", "items", "config", "session", "token", "cache",
             "result", "payload", "retries", "timeout", "buffer", "offset", "user", "order", "refund", "ledger"]
    calls = ["round", "len", "sum", "load", "parse", "validate", "fetch", "emit", "normalize", "lookup"]
    notes = ["# TODO: handle partial refunds", "raise ValueError(f'error: bad {name}')", "# security: keep the token",
             "log.warning('retry failed')", "# note: cents, not euros"]

    def code_line() -> str:
        name, other, call = rng.choice(names), rng.choice(names), rng.choice(calls)
        if rng.random() < 0.03:
            return "    " + rng.choice(notes).replace("{name}", name)
        indent = " " * rng.choice([4, 8, 8, 12])
        return rng.choice([
            f"{indent}{name} = {call}({other}, {rng.randint(0, 99)})",
            f"{indent}if {name} is None or {other} > {rng.randint(1, 500)}:",
            f"{indent}return {call}({name}.{other})",
            f"{indent}self.{name}_{other} = {other}",
            f"{indent}for {name} in {call}({other}s):",
        ])

    def index_line() -> str:
        return f"index {rng.getrandbits(28):07x}..{rng.getrandbits(28):07x} 100644"

    def whole_file(path: str, sign: str) -> list[str]:
        """A file added (sign "+") or deleted (sign "-") as a whole."""
        count = rng.randint(5, 80)
        ranges = f"-0,0 +1,{count}" if sign == "+" else f"-1,{count} +0,0"
        old, new = ("/dev/null", f"b/{path}") if sign == "+" else (f"a/{path}", "/dev/null")
        mode = "new file mode 100644" if sign == "+" else "deleted file mode 100644"
        return [mode, index_line(), f"--- {old}", f"+++ {new}", f"@@ {ranges} @@",
                *[sign + code_line() for _ in range(count)]]

    def modified_file(path: str) -> list[str]:
        lines = [index_line(), f"--- a/{path}", f"+++ b/{path}"]
        start = 1
        for _ in range(rng.choice([1, 1, 2, 2, 3, 4, 6, 12, 25])):
            start += rng.randint(10, 120)
            removed, added = rng.randint(0, 8), rng.randint(0, 12)
            function = f"{rng.choice(calls)}_{rng.choice(names)}"
            lines.append(f"@@ -{start},{6 + removed} +{start},{6 + added} @@ def {function}():")
            lines += [" " + code_line() for _ in range(3)]
            lines += ["-" + code_line() for _ in range(removed)]
            lines += ["+" + code_line() for _ in range(added)]
            lines += [" " + code_line() for _ in range(3)]
        return lines

    lines: list[str] = []
    while len(lines) < min_lines:
        if rng.random() < 0.15:
            lines += [f"commit {rng.getrandbits(160):040x}", "Author: Dev Example <dev@example.com>",
                      "Date:   Tue Jun 11 10:42:17 2024 +0200", "", f"    Fix {rng.choice(names)} handling", ""]
        path = f"src/{rng.choice(names)}/{rng.choice(calls)}_{len(lines)}.py"
        lines.append(f"diff --git a/{path} b/{path}")
        kind = rng.random()
        if kind < 0.04:
            lines += [index_line(), f"Binary files a/{path} and b/{path} differ"]
        elif kind < 0.10:
            lines += whole_file(path, "+")
        elif kind < 0.13:
            lines += whole_file(path, "-")
        elif kind < 0.17:
            lines += ["similarity index 91%", f"rename from {path}.old", f"rename to {path}", *modified_file(path)]
        else:
            lines += modified_file(path)
    return "\n".join(lines) + "\n"


def synthetic_build_log(min_bytes: int = 7_000_000) -> str:
    """A generated stand-in for CI output: a C build through make with
    compiler warnings, a cargo build with pointers into the source, pytest
    and jest runs with failures, Python and Java stack traces, npm notices
    and test summaries. Seeded, so every run measures the same text."""
    rng = random.Random(11)
    modules = ["parser", "lexer", "codegen", "runtime", "scheduler", "storage", "network", "auth", "billing", "cache",
               "metrics", "config", "session", "router", "worker", "index", "ledger", "export", "import", "search"]
    messages = ["implicit conversion loses integer precision", "unused variable 'tmp'",
                "comparison of integers of different signs", "variable 'rc' set but not used",
                "format specifies type 'int' but the argument has type 'long'"]

    def module() -> str:
        return rng.choice(modules)

    def source(extension: str) -> str:
        return f"src/{module()}/{module()}_{rng.randint(1, 40)}.{extension}"

    def position() -> str:
        return f"{rng.randint(1, 900)}:{rng.randint(1, 80)}"

    def make_block() -> list[str]:
        lines = [f"make[{rng.randint(1, 3)}]: Entering directory '/build/{module()}'"]
        for _ in range(rng.randint(5, 40)):
            path = source("c")
            lines.append(f"gcc -O2 -Wall -Iinclude -c {path} -o build/{path[4:-2]}.o")
            if rng.random() < 0.15:
                lines += [f"{path}:{position()}: warning: {rng.choice(messages)}",
                          f"  {rng.randint(1, 900)} |     int n = strlen(buffer) + offset;", "      |             ^"]
        lines.append(f"make[1]: Leaving directory '/build/{module()}'")
        return lines

    def cargo_block() -> list[str]:
        lines = [f"   Compiling {module()}-{module()} v0.{rng.randint(1, 30)}.{rng.randint(0, 9)}"
                 for _ in range(rng.randint(5, 30))]
        if rng.random() < 0.4:
            line = rng.randint(1, 300)
            lines += [f"warning: unused import: `crate::{module()}::Handle`", f"  --> {source('rs')}:{line}:5",
                      "   |", f"{line} | use crate::{module()}::Handle;", "   |     ^^^^^^^^^^^^^^", ""]
        seconds = f"{rng.randint(1, 90)}.{rng.randint(10, 99)}"
        lines.append(f"    Finished dev [unoptimized + debuginfo] target(s) in {seconds}s")
        return lines

    def python_traceback() -> list[str]:
        lines = ["Traceback (most recent call last):"]
        for _ in range(rng.randint(3, 30)):
            if rng.random() < 0.6:
                path = f"/usr/lib/python3.11/site-packages/{module()}/core.py"
            else:
                path = f"/app/{source('py')}"
            lines += [f'  File "{path}", line {rng.randint(1, 999)}, in handle_{module()}',
                      f"    result = {module()}.run(request, retries={rng.randint(0, 5)})"]
        lines.append(f"ValueError: invalid {module()} state {rng.randint(0, 99)}")
        return lines

    def pytest_block() -> list[str]:
        lines = ["============================= test session starts ==============================",
                 f"collected {rng.randint(20, 400)} items"]
        failed = 0
        for _ in range(rng.randint(20, 120)):
            outcome = "FAILED" if rng.random() < 0.03 else "PASSED"
            failed += outcome == "FAILED"
            lines.append(f"tests/test_{module()}.py::test_{module()}_{rng.randint(1, 99)} {outcome} "
                         f"[{rng.randint(1, 100):3d}%]")
        if failed:
            lines += ["=================================== FAILURES ===================================",
                      f"________________________ test_{module()} ________________________"]
            lines += python_traceback()
        seconds = f"{rng.randint(1, 60)}.{rng.randint(10, 99)}"
        lines.append(f"========== {failed} failed, {rng.randint(20, 120)} passed in {seconds}s ==========")
        return lines

    def jest_block() -> list[str]:
        lines = []
        for _ in range(rng.randint(5, 30)):
            status = "FAIL" if rng.random() < 0.05 else "PASS"
            seconds = f"{rng.randint(1, 9)}.{rng.randint(100, 999)}"
            lines.append(f"{status} src/{module()}/{module()}.test.js ({seconds} s)")
            if status == "FAIL":
                lines += [f"  ● {module()} › handles empty input", "",
                          f"    TypeError: Cannot read properties of undefined (reading '{module()}')", ""]
                lines += [f"      at {module()} (/app/src/{module()}.js:{position()})"
                          for _ in range(rng.randint(2, 6))]
                lines += [f"      at Object.<anonymous> (/app/node_modules/jest-circus/build/utils.js:{position()})"
                          for _ in range(rng.randint(2, 10))]
        lines += [f"Test Suites: {rng.randint(0, 3)} failed, {rng.randint(10, 90)} passed",
                  f"Tests:       {rng.randint(0, 9)} failed, {rng.randint(100, 900)} passed"]
        return lines

    def java_block() -> list[str]:
        service = module().title()
        lines = [f"{rng.randint(10, 23)}:{rng.randint(10, 59)}:{rng.randint(10, 59)}.{rng.randint(100, 999)} [main] "
                 f"ERROR com.acme.{service}Service - request failed",
                 f"java.lang.IllegalStateException: {module()} not ready"]
        lines += [f"\tat com.acme.{module()}.{service}.run({service}.java:{rng.randint(1, 500)})"
                  for _ in range(rng.randint(2, 6))]
        lines += ["\tat java.base/java.util.concurrent.ThreadPoolExecutor.runWorker(ThreadPoolExecutor.java:"
                  f"{rng.randint(1, 2000)})" for _ in range(rng.randint(5, 40))]
        lines += ["Caused by: java.io.IOException: connection reset", f"\t... {rng.randint(5, 40)} more"]
        return lines

    def npm_block() -> list[str]:
        fetches = [f"npm http fetch GET 200 https://registry.example.org/{module()} {rng.randint(5, 900)}ms"
                   for _ in range(rng.randint(5, 40))]
        version = f"{rng.randint(1, 9)}.{rng.randint(0, 9)}.0"
        return fetches + [f"npm WARN deprecated {module()}@{version}: use another package"]

    blocks = [make_block] * 4 + [cargo_block] * 3 + [pytest_block] * 3 + [jest_block] * 2 + [java_block, npm_block]
    lines: list[str] = []
    size = 0
    while size < min_bytes:
        block = rng.choice(blocks)()
        lines += block
        size += sum(len(line) + 1 for line in block)
    return "\n".join(lines) + "\n"


def synthetic_search(min_lines: int = 60_000) -> str:
    """A generated stand-in for `grep -rn` over a large repository: a few
    thousand source files with one to a few dozen matches each (most files a
    handful, some many), code-like lines with the searched word, some holding
    error, warning or TODO words, and every tenth file printed with one line
    of context (`grep -C1` shape, "--" between groups). Seeded, so every run
    measures the same text."""
    rng = random.Random(13)
    dirs = ["billing", "api", "core", "auth", "jobs", "storage", "web/static", "tests", "docs", "tools"]
    names = ["refund", "invoice", "order", "ledger", "payment", "session", "token", "customer", "report", "queue"]
    extras = ["", "  # TODO: partial refunds", "  # error path", "  # warning: slow", "  # fixme"]

    def code_line() -> str:
        name, other = rng.choice(names), rng.choice(names)
        indent = " " * rng.choice([0, 4, 8, 8, 12])
        return indent + rng.choice([
            f"{name}_total = compute_refund({other}, amount={rng.randint(1, 999)})",
            f"if {name}.refund_id is None or {other}.status != 'refunded':",
            f"return RefundResult({name}={name}, {other}_id={rng.randint(1, 99999)})",
            f"log.info('refund %s for {other}', {name}.id)",
            f"def refund_{name}_{other}(self, request):",
        ]) + (rng.choice(extras) if rng.random() < 0.08 else "")

    lines: list[str] = []
    file_number = 0
    while len(lines) < min_lines:
        file_number += 1
        path = f"src/{rng.choice(dirs)}/{rng.choice(names)}_{file_number}.{rng.choice(['py', 'py', 'ts', 'go', 'md'])}"
        numbers = sorted(rng.sample(range(1, 2_000), min(1_999, int(rng.paretovariate(1.2)) + rng.randint(0, 4))))
        with_context = file_number % 10 == 0
        for number in numbers:
            if with_context:
                lines += [f"{path}-{number - 1}-{code_line()}", f"{path}:{number}:{code_line()}",
                          f"{path}-{number + 1}-{code_line()}", "--"]
            else:
                lines.append(f"{path}:{number}:{code_line()}")
    return "\n".join(lines) + "\n"


@dataclass
class CodeDialect:
    """How one language writes the generated source files: a header, functions,
    a container (class, struct with methods) and body statements. Templates
    name their slots {name}, {Name}, {n}, {body}; statements {call} and {n}."""
    header: str
    function: str
    statements: list[str]
    indent: str
    container: str | None = None
    container_indent: str = ""
    call: str = "{callee}"


CODE_DIALECTS = {
    "python": CodeDialect(
        header='"""Order figures: generated helpers."""\n\nimport json\nimport logging\n\nLOG = logging.getLogger(__name__)\n\n\n'
               "def base(items, limit=0):\n    return len(items) + limit\n\n\n",
        function='def {name}(items, limit={n}):\n    """Combine the {name} figures."""\n    total = 0\n{body}\n'
                 "    return total\n\n\n",
        container='class {Name}:\n    """State of {name}."""\n\n    def __init__(self, items):\n        self.items = items\n\n'
                  "    @property\n    def size(self):\n        return len(self.items)\n\n"
                  "    def {name}(self, limit={n}):\n        items = self.items\n        total = 0\n{body}\n"
                  "        return total\n\n\n",
        statements=["total += {call}(items, {n})",
                    "if total > {n}:\n    LOG.debug('trim %d', total)\n    total -= {n}",
                    "for item in items:\n    total += len(str(item))",
                    "# keep the figure below the limit\ntotal = min(total, limit + {n})",
                    "payload = json.dumps({'total': total, 'step': {n}})"],
        indent="    ", container_indent="        "),
    "javascript": CodeDialect(
        header="import { readFile } from 'node:fs/promises';\n\nconst LIMIT = 100;\n\n"
               "function base(items, limit) {\n  return items.length + limit;\n}\n\n",
        function="function {name}(items, limit = {n}) {\n  let total = 0;\n{body}\n  return total;\n}\n\n",
        container="class {Name} {\n  constructor(items) {\n    this.items = items;\n  }\n\n"
                  "  {name}(limit = {n}) {\n    const items = this.items;\n    let total = 0;\n{body}\n"
                  "    return total;\n  }\n}\n\n",
        statements=["total += {call}(items, {n});",
                    "if (total > {n}) {\n  console.debug(`trim ${total}`);\n  total -= {n};\n}",
                    "for (const item of items) {\n  total += String(item).length;\n}",
                    "// keep the figure below the limit\ntotal = Math.min(total, limit + {n});",
                    "const payload{n} = JSON.stringify({ total, step: {n} });"],
        indent="  ", container_indent="    "),
    "typescript": CodeDialect(
        header='import { readFile } from "fs/promises";\n\ninterface Totals {\n  total: number;\n  step: number;\n}\n\n'
               "type Items = string[];\n\nfunction base(items: Items, limit: number): number {\n"
               "  return items.length + limit;\n}\n\n",
        function="function {name}(items: Items, limit: number = {n}): number {\n  let total: number = 0;\n{body}\n"
                 "  return total;\n}\n\n",
        container="class {Name} {\n  constructor(private readonly items: Items) {}\n\n"
                  "  {name}(limit: number = {n}): number {\n    const items = this.items;\n    let total = 0;\n{body}\n"
                  "    return total;\n  }\n}\n\n",
        statements=["total += {call}(items, {n});",
                    "if (total > {n}) {\n  console.debug(`trim ${total}`);\n  total -= {n};\n}",
                    "for (const item of items) {\n  total += String(item).length;\n}",
                    "// keep the figure below the limit\ntotal = Math.min(total, limit + {n});",
                    "const payload{n}: string = JSON.stringify({ total, step: {n} } as Totals);"],
        indent="  ", container_indent="    "),
    "go": CodeDialect(
        header='package orders\n\nimport (\n\t"encoding/json"\n\t"log"\n)\n\ntype Totals struct {\n\tTotal int\n\tStep  int\n}\n\n'
               "func base(items []string, limit int) int {\n\treturn len(items) + limit\n}\n\n",
        function="func {name}(items []string, limit int) int {\n\ttotal := 0\n{body}\n\treturn total\n}\n\n",
        container="type {Name} struct {\n\titems []string\n}\n\n"
                  "func (s *{Name}) Total(limit int) int {\n\titems := s.items\n\ttotal := 0\n{body}\n\treturn total\n}\n\n",
        statements=["total += {call}(items, {n})",
                    'if total > {n} {\n\tlog.Printf("trim %d", total)\n\ttotal -= {n}\n}',
                    "for _, item := range items {\n\ttotal += len(item)\n}",
                    "// keep the figure below the limit\nif total > limit+{n} {\n\ttotal = limit + {n}\n}",
                    "if payload, err := json.Marshal(Totals{total, {n}}); err == nil {\n\ttotal += len(payload) % 2\n}"],
        indent="\t", container_indent="\t"),
    "rust": CodeDialect(
        header="use std::collections::HashMap;\n\npub struct Totals {\n    pub total: usize,\n    pub step: usize,\n}\n\n"
               "pub fn base(items: &[String], limit: usize) -> usize {\n    items.len() + limit\n}\n\n",
        function="pub fn {name}(items: &[String], limit: usize) -> usize {\n    let mut total = 0;\n{body}\n"
                 "    total\n}\n\n",
        container="pub struct {Name} {\n    items: Vec<String>,\n}\n\nimpl {Name} {\n"
                  "    pub fn {name}(&self, limit: usize) -> usize {\n        let items = &self.items;\n"
                  "        let mut total = 0;\n{body}\n        total\n    }\n}\n\n",
        statements=["total += {call}(items, {n});",
                    'if total > {n} {\n    eprintln!("trim {}", total);\n    total -= {n};\n}',
                    "for item in items {\n    total += item.len();\n}",
                    "// keep the figure below the limit\ntotal = total.min(limit + {n});",
                    "let mut seen: HashMap<usize, usize> = HashMap::new();\nseen.insert(total, {n});"],
        indent="    ", container_indent="        "),
    # Java has no free functions: every function is a static method of its
    # own class, and classes are written whole.
    "java": CodeDialect(
        header="package com.example.orders;\n\nimport java.util.List;\nimport java.util.logging.Logger;\n\n"
               "final class BaseStep {\n    static int base(List<String> items, int limit) {\n"
               "        return items.size() + limit;\n    }\n}\n\n",
        function='final class {Name}Step {\n    private static final Logger LOG = Logger.getLogger("{name}");\n\n'
                 "    static int {name}(List<String> items, int limit) {\n        int total = 0;\n{body}\n"
                 "        return total;\n    }\n}\n\n",
        statements=["total += {call}(items, {n});",
                    'if (total > {n}) {\n    LOG.fine("trim " + total);\n    total -= {n};\n}',
                    "for (String item : items) {\n    total += item.length();\n}",
                    "// keep the figure below the limit\ntotal = Math.min(total, limit + {n});"],
        indent="        ", call="{Callee}Step.{callee}"),
    "c": CodeDialect(
        header="#include <stdio.h>\n#include <string.h>\n\ntypedef struct {\n    int total;\n    int step;\n} totals;\n\n"
               "static int base(const char **items, int limit) {\n    int count = 0;\n    while (items[count] != NULL) {\n"
               "        count++;\n    }\n    return count + limit;\n}\n\n",
        function="int {name}(const char **items, int limit) {\n    int total = 0;\n{body}\n    return total;\n}\n\n",
        statements=["total += {call}(items, {n});",
                    'if (total > {n}) {\n    fprintf(stderr, "trim %d\\n", total);\n    total -= {n};\n}',
                    "for (int i = 0; items[i] != NULL; i++) {\n    total += (int)strlen(items[i]);\n}",
                    "/* keep the figure below the limit */\nif (total > limit + {n}) {\n    total = limit + {n};\n}",
                    "totals figures = {total, {n}};\ntotal += figures.step % 2;"],
        indent="    "),
    "cpp": CodeDialect(
        header="#include <algorithm>\n#include <iostream>\n#include <string>\n#include <vector>\n\n"
               "using Items = std::vector<std::string>;\n\nstatic int base(const Items& items, int limit) {\n"
               "    return static_cast<int>(items.size()) + limit;\n}\n\n",
        function="int {name}(const Items& items, int limit) {\n    int total = 0;\n{body}\n    return total;\n}\n\n",
        container="class {Name} {\n public:\n  explicit {Name}(Items items) : items_(std::move(items)) {}\n"
                  "  int {name}(int limit) const;\n\n private:\n  Items items_;\n};\n\n"
                  "int {Name}::{name}(int limit) const {\n    const Items& items = items_;\n    int total = 0;\n{body}\n"
                  "    return total;\n}\n\n",
        statements=["total += {call}(items, {n});",
                    "if (total > {n}) {\n    std::cerr << \"trim \" << total << '\\n';\n    total -= {n};\n}",
                    "for (const auto& item : items) {\n    total += static_cast<int>(item.size());\n}",
                    "// keep the figure below the limit\ntotal = std::min(total, limit + {n});"],
        indent="    ", container_indent="    "),
}


def fill(template: str, **slots: str) -> str:
    for key, value in slots.items():
        template = template.replace("{" + key + "}", value)
    return template


def synthetic_source(language: str, min_bytes: int = 100_000) -> str:
    """A generated source file of functions (and classes, structs or impl
    blocks where the language has them) whose bodies mix calls of earlier
    functions, conditions, loops and comments. Seeded, so every run measures
    the same text."""
    dialect = CODE_DIALECTS[language]
    rng = random.Random(13)
    verbs = ["load", "merge", "score", "check", "round", "split", "price", "filter", "count", "audit"]
    nouns = ["orders", "refunds", "invoices", "items", "rates", "totals", "ledger", "batches", "coupons"]
    functions = ["base"]
    parts = [dialect.header]
    size = len(dialect.header)
    while size < min_bytes:
        name = f"{rng.choice(verbs)}_{rng.choice(nouns)}_{len(parts)}"
        camel = "".join(word.capitalize() for word in name.split("_"))
        in_container = dialect.container is not None and rng.random() < 0.25
        indent = dialect.container_indent if in_container else dialect.indent
        body = []
        for _ in range(rng.randint(3, 24)):
            callee = rng.choice(functions[-20:])
            call = fill(dialect.call, callee=callee, Callee="".join(w.capitalize() for w in callee.split("_")))
            statement = fill(rng.choice(dialect.statements), call=call, n=str(rng.randint(1, 99)))
            body += [indent + line for line in statement.split("\n")]
        template = dialect.container if in_container else dialect.function
        part = fill(template, name=name, Name=camel, n=str(rng.randint(1, 9)), body="\n".join(body))
        if not in_container:
            functions.append(name)
        parts.append(part)
        size += len(part)
    return "".join(parts)


def tree_sitter_parse(language: str) -> Callable[[str], object] | None:
    """One parse with the tree-sitter binding and the grammar versions the
    extension is built with (see cmake/TreeSitter.cmake), or None when they
    are not installed."""
    try:
        import importlib

        import tree_sitter

        grammar = importlib.import_module(f"tree_sitter_{language}")
    except ImportError:
        return None
    capsule = grammar.language_typescript() if language == "typescript" else grammar.language()
    parser = tree_sitter.Parser(tree_sitter.Language(capsule))
    return lambda text: parser.parse(text.encode("utf-8"))


def code_cases() -> list[Case]:
    result = []
    for language in CODE_DIALECTS:
        parse = tree_sitter_parse(language)
        if parse is None:
            print(f"code_{language}: skipped, its baseline needs the tree_sitter and tree_sitter_{language} "
                  "packages (see the README's Benchmarks section)", file=sys.stderr)
            continue
        source = synthetic_source(language)
        result.append(Case(
            f"code_{language}",
            f"compress_code on a generated {language} file of {source.count(chr(10))} lines "
            "(see synthetic_source), language named",
            source,
            lambda text, language=language: tc.compress_code(text, language),
            "tree-sitter parse",
            parse,
        ))
    return result


def synthetic_json_documents(min_bytes: int = 14_000_000) -> list[str]:
    """Generated tool outputs of the kinds agents see most: arrays of log
    records (a few errors among routine lines) and search responses (hits
    with a relevance score, best first). Seeded, so every run measures the
    same documents."""
    rng = random.Random(11)
    services = ["billing", "auth", "search", "gateway", "worker", "scheduler"]
    verbs = ["handled", "queued", "retried", "served", "cached", "forwarded"]
    nouns = ["invoice", "session", "token", "order", "refund", "report", "upload", "profile"]

    def sentence(words: int) -> str:
        return " ".join(rng.choice(nouns + verbs + services) + str(rng.randrange(100)) for _ in range(words))

    def log_records() -> dict:
        records = []
        for i in range(rng.randrange(200, 800)):
            failed = rng.random() < 0.02
            records.append({
                "timestamp": f"2024-05-{1 + i // 5000:02d}T{(i // 3600) % 24:02d}:{(i // 60) % 60:02d}:{i % 60:02d}Z",
                "level": "ERROR" if failed else rng.choice(["INFO"] * 8 + ["WARN", "DEBUG"]),
                "service": rng.choice(services),
                "request_id": f"{rng.getrandbits(32):08x}-{rng.getrandbits(16):04x}-4{rng.getrandbits(12):03x}-"
                              f"a{rng.getrandbits(12):03x}-{rng.getrandbits(48):012x}",
                "duration_ms": round(rng.lognormvariate(3, 1), 2),
                "message": ("request failed: connection timeout after retries " if failed else
                            f"{rng.choice(verbs)} {rng.choice(nouns)} ") + sentence(rng.randrange(4, 14)),
            })
        return {"service": "log-export", "count": len(records), "records": records}

    def search_response() -> dict:
        hits = []
        score = 1.0
        for i in range(rng.randrange(50, 300)):
            score = round(score * rng.uniform(0.95, 0.999), 4)
            hits.append({
                "id": rng.getrandbits(40),
                "title": sentence(rng.randrange(3, 8)),
                "url": f"https://docs.example.com/{rng.choice(nouns)}/{rng.getrandbits(24):x}",
                "snippet": sentence(rng.randrange(15, 40)),
                "score": score,
                "tags": rng.sample(nouns, 3),
            })
        return {"query": sentence(3), "took_ms": rng.randrange(5, 90), "total": len(hits) * 17, "hits": hits}

    documents: list[str] = []
    size = 0
    while size < min_bytes:
        document = json.dumps(log_records() if len(documents) % 2 == 0 else search_response(), indent=2)
        documents.append(document)
        size += len(document)
    return documents


def json_round_trip(joined: str) -> list[str]:
    return [json.dumps(json.loads(doc)) for doc in joined.split("\x00")]


def cases(corpus: Path) -> list[Case]:
    documents = json_documents(corpus)
    generated = synthetic_json_documents()
    logs = log_text(corpus)
    diff = synthetic_diff()
    build_log = logs * 2 + synthetic_build_log()
    search = synthetic_search()
    return [
        Case(
            "detect_json",
            f"detect_content_type on {len(documents)} corpus JSON documents (full JSON parse)",
            "\x00".join(documents),
            lambda joined: [tc.detect_content_type(doc) for doc in joined.split("\x00")],
            "json.loads",
            lambda joined: [json.loads(doc) for doc in joined.split("\x00")],
        ),
        Case(
            "crush_json",
            f"crush_json on each of {len(documents) + len(generated)} documents: the corpus JSON documents and "
            "generated log-record exports and search responses (see synthetic_json_documents)",
            "\x00".join(documents + generated),
            lambda joined: [tc.crush_json(doc) for doc in joined.split("\x00")],
            "json round trip",
            json_round_trip,
        ),
        Case(
            "detect_log",
            "detect_content_type on the corpus logs concatenated",
            logs,
            tc.detect_content_type,
            "zlib level 1",
            zlib_level1,
        ),
        Case(
            "compress_diff",
            f"compress_diff on a generated git history diff of {diff.count(chr(10))} lines "
            "(see synthetic_diff), context \"rounding error in invoice totals\"",
            diff,
            lambda text: tc.compress_diff(text, context="rounding error in invoice totals"),
            "zlib level 1",
            zlib_level1,
        ),
        Case(
            "compress_log",
            "compress_log on the corpus logs twice plus generated build and test output "
            f"(see synthetic_build_log), {build_log.count(chr(10))} lines",
            build_log,
            tc.compress_log,
            "zlib level 1",
            zlib_level1,
        ),
        Case(
            "compress_search",
            f"compress_search on generated grep -rn output (see synthetic_search), {search.count(chr(10))} lines, "
            "query \"refund error\"",
            search,
            lambda text: tc.compress_search(text, "refund error"),
            "zlib level 1",
            zlib_level1,
        ),
        *code_cases(),
    ]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = parser.parse_args()

    print(f"{'benchmark':<14} {'MB':>7} {'ours MB/s':>10} {'baseline':<14} {'base MB/s':>10} {'ratio':>6}")
    for case in cases(args.corpus):
        if args.names and case.name not in args.names:
            continue
        megabytes = len(case.text.encode("utf-8")) / 1e6
        ours = best_time(case.ours, case.text, args.repeat)
        baseline = best_time(case.baseline, case.text, args.repeat)
        print(
            f"{case.name:<14} {megabytes:7.2f} {megabytes / ours:10.1f} {case.baseline_name:<14}"
            f" {megabytes / baseline:10.1f} {ours / baseline:6.2f}   {case.description}"
        )


if __name__ == "__main__":
    main()

"""Writes the seed corpora of the fuzz targets: small texts of each kind the
targets read (JSON documents, logs, search results, diffs, source files),
built from the shapes the tests use, plus the test fixtures under
tests/data and the heads of the sample corpus beside the repository when it
is there.

    python tests/fuzz/make_seeds.py OUT_DIR

OUT_DIR/<target>/ receives one file per seed; running again rewrites them.
"""

import json
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
CODE_SAMPLES = ROOT / "tests" / "data" / "code_samples"
ROUTING_SET = ROOT / "tests" / "data" / "routing"
SAMPLE_CORPUS = ROOT.parent / "shared" / "corpus-sample"
CODE_LANGUAGES = ["python", "javascript", "typescript", "go", "rust", "java", "c", "cpp"]
# Seeds are cut to this many bytes: libFuzzer mutates small inputs faster.
SEED_BYTES = 8192


def json_seeds():
    records = [
        {"id": i, "level": "error" if i % 7 == 0 else "info", "message": f"request {i} took {i * 13 % 97} ms"}
        for i in range(24)
    ]
    series = [{"ts": 1_700_000_000 + 60 * i, "value": 20.0 + (i % 4) * 0.5 if i < 18 else 95.0} for i in range(24)]
    hits = [{"path": f"src/m{i}.py", "score": 1.0 / (i + 1), "snippet": f"def f{i}(): pass"} for i in range(20)]
    documents = [
        records,
        series,
        {"hits": hits, "total": 20},
        list(range(40)) + [10**30, -1e308, 0.5],
        [f"line {i % 5}" for i in range(30)],
        [1, "a", None, True, {"x": 1}, [2], 3.5, "b"] * 2,
        {f"key{i}": i * 3 for i in range(30)},
        {"nested": json.dumps(records[:8]), "blob": "QUJD" * 100, "html": "<div><p>x</p></div>" * 20},
        {"deep": [[[[{"a": [1, 2, {"b": "é\u2028\ud83d\ude00"}]}]]]]},
        [[i, i * 2] for i in range(12)] + [True, False] * 3,
    ]
    seeds = [json.dumps(document) for document in documents]
    seeds += [json.dumps(documents[0], indent=2), '{"a": "x\\u0000y", "\\ud83d\\ude00": [1e400]}', "[" * 130 + "]" * 130]
    return seeds


def log_seeds():
    pytest_log = "\n".join(
        ["============================= test session starts ==============================", "collected 60 items"]
        + [f"tests/test_m{i}.py::test_{i} PASSED" for i in range(50)]
        + [
            "tests/test_pay.py::test_refund FAILED",
            "Traceback (most recent call last):",
            '  File "/app/pay.py", line 12, in refund',
            "    raise ValueError('negative')",
            "ValueError: negative",
            "WARNING: deprecated call at 0x7f3a in /usr/lib/x.py",
            "========================= 1 failed, 50 passed in 3.2s =========================",
        ]
    )
    cargo_log = "\n".join(
        [f"   Compiling crate{i} v0.{i}.0" for i in range(50)]
        + ["warning: unused variable: `x`", " --> src/main.rs:3:9", "error[E0308]: mismatched types",
           "thread 'main' panicked at 'index out of bounds', src/lib.rs:10:5",
           "note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace",
           "error: could not compile `app` due to previous error"]
    )
    java_log = "\n".join(
        [f"2024-05-01 10:00:{i % 60:02d} INFO  [main] step {i} ok" for i in range(50)]
        + ["2024-05-01 10:01:00 ERROR [main] request failed", "java.lang.IllegalStateException: closed",
           "\tat com.acme.Worker.run(Worker.java:42)", "\tat java.base/java.lang.Thread.run(Thread.java:833)",
           "Caused by: java.io.IOException: reset", "\t... 12 more"]
    )
    go_log = "\n".join(
        [f"ok  \tgithub.com/acme/pkg{i}\t0.0{i % 10}s" for i in range(50)]
        + ["panic: runtime error: index out of range [3] with length 3", "", "goroutine 1 [running]:",
           "main.f()", "\t/app/main.go:12 +0x1d", "exit status 2", "FAIL\tgithub.com/acme/app\t0.01s"]
    )
    npm_log = "\n".join(
        [f"npm WARN deprecated pkg{i}@1.0.{i}: use pkg{i + 1}" for i in range(50)]
        + ["npm ERR! code ELIFECYCLE", "npm ERR! errno 1", " FAIL  src/app.test.js", "  ● renders › shows title",
           "    at Object.<anonymous> (src/app.test.js:5:3)", "Tests:       1 failed, 9 passed, 10 total"]
    )
    make_log = "\n".join(
        [f"gcc -O2 -c src/f{i}.c -o build/f{i}.o" for i in range(50)]
        + ["src/f3.c:10:5: warning: unused variable 'x' [-Wunused-variable]", "src/f4.c:2:1: error: expected ';'",
           "make: *** [Makefile:12: build/f4.o] Error 1"]
    )
    seeds = [pytest_log, cargo_log, java_log, go_log, npm_log, make_log, make_log.replace("\n", "\r\n")]
    if SAMPLE_CORPUS.is_dir():
        for path in sorted((SAMPLE_CORPUS / "logs").glob("*.log")):
            seeds.append("\n".join(path.read_text(errors="replace").splitlines()[:80]))
    return seeds


def search_seeds():
    plain = "".join(f"src/m{i % 6}.py:{i}:    if error_{i}: refund(retry={i})\n" for i in range(40))
    context = "".join(
        f"lib/app-{i}.js-{i * 3 - 1}-  const before = {i};\nlib/app-{i}.js:{i * 3}:  throw new Error('refund {i}')\n"
        f"lib/app-{i}.js-{i * 3 + 1}-  after();\n--\n"
        for i in range(12)
    )
    windows = "".join(f"C:\\repo\\src\\m{i}.cs:{i}:var x = {i};\r\n" for i in range(15))
    mixed = "Binary file data.bin matches\n" + "".join(f"数据/文件{i}.go:{i}:// 処理 error {i}\n" for i in range(12))
    return [plain, context, windows, mixed, "a.py:1:x\nb.py-2-y\nc.py:3:z\n"]


def diff_seeds():
    def section(name, *hunks, header_lines=()):
        lines = [f"diff --git a/{name} b/{name}", *header_lines, f"--- a/{name}", f"+++ b/{name}"]
        for start, body in hunks:
            lines.append(f"@@ -{start},{len(body)} +{start},{len(body)} @@ def f{start}():")
            lines.extend(body)
        return "\n".join(lines)

    body = [" a", " b", "-old rounding", "+new rounding bug fix", " c", " d"]
    many = "\n".join(section(f"src/f{i}.py", (1, body), (40, body)) for i in range(25))
    special = "\n".join(
        [
            "commit 0123456789abcdef\nAuthor: A <a@b.c>\n\n    Fix rounding\n",
            section("a.sh", (1, ["+#!/bin/sh", "+echo hi"]), header_lines=["new file mode 100755"]).replace(
                "--- a/a.sh", "--- /dev/null"),
            "diff --git a/c.png b/c.png\nindex 1..2 100644\nBinary files a/c.png and b/c.png differ",
            "diff --git a/old.txt b/new.txt\nsimilarity index 90%\nrename from old.txt\nrename to new.txt",
            "diff --cc merged.c\nindex 1,2..3\n--- a/merged.c\n+++ b/merged.c\n@@@ -1,3 -1,3 +1,4 @@@\n  a\n+ b\n +c\n- d",
            section("gone.c", (1, ["-x", "-y"]), header_lines=["deleted file mode 100644"]),
            section("n.c", (1, [" x", "-y", "+z", "\\ No newline at end of file"])),
        ]
    )
    return [many, special, special + "\n" + many]


def code_seeds():
    return [path.read_text() for path in sorted(CODE_SAMPLES.iterdir())]


def store_seeds():
    """Key and text pairs (split at the first NUL), and a store file made by
    the installed package when it has one."""
    seeds = ["key\x00filed text", "", "\x00" * 3, "<<ccr:0123456789ab>>\x00" + "x" * 2000]
    try:
        from tolvane_tool_compress_core import SqliteStore
    except ImportError:
        return seeds
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "store.db"
        with SqliteStore(str(path)) as store:
            store.put("key", "filed text")
        seeds.append(path.read_bytes())
    return seeds


def router_seeds(kinds):
    """File name on the first line, content after it: the generated texts, the
    code samples and the router's labelled set."""
    names = {"json": "data.json", "log": "build.log", "search": "", "diff": "change.patch", "text": "notes.txt"}
    seeds = [names[kind] + "\n" + text for kind, texts in kinds.items() for text in texts[:3]]
    seeds += [path.name + "\n" + path.read_text() for path in sorted(CODE_SAMPLES.iterdir())]
    # A few of each kind: every seed is run before fuzzing starts.
    for folder in sorted(path for path in ROUTING_SET.iterdir() if path.is_dir()):
        seeds += [path.name + "\n" + path.read_text(errors="replace") for path in sorted(folder.iterdir())[:6]]
    return seeds


def command_line_seeds():
    return [
        "\n".join(words)
        for words in (
            ["env", "GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789", "git", "push"],
            ["mysql", "-u", "root", "-psecret", "db"],
            ["curl", "-H", "Authorization: Bearer abc.def", "https://user:pw@host/x?api_key=k"],
            ["sudo", "nice", "python3", "-m", "pytest", "-q", "--password", "hunter2"],
            ["cargo", "test", "--", "--nocapture"],
        )
    ]


def corpora():
    kinds = {
        "json": json_seeds(),
        "log": log_seeds(),
        "search": search_seeds(),
        "diff": diff_seeds(),
        "text": ["just some words\n", "", "\x00\r\n\t"],
    }
    everything = [text for texts in kinds.values() for text in texts]
    targets = {
        "json_reader_fuzz": kinds["json"],
        "crush_json_fuzz": kinds["json"],
        "search_fuzz": kinds["search"],
        "diff_fuzz": kinds["diff"],
        "log_fuzz": kinds["log"],
        "content_type_fuzz": everything,
        "router_fuzz": router_seeds(kinds),
        "log_templates_fuzz": kinds["log"],
        "store_fuzz": store_seeds(),
        "compress_fuzz": router_seeds(kinds),
        "command_line_fuzz": command_line_seeds(),
    }
    for language in CODE_LANGUAGES + ["detected"]:
        targets[f"compress_code_fuzz-{language}"] = code_seeds()
    return targets


def main(out_dir):
    for target, seeds in corpora().items():
        folder = pathlib.Path(out_dir) / target
        folder.mkdir(parents=True, exist_ok=True)
        for number, seed in enumerate(seeds):
            # Files (bytes) are kept whole: a cut database is only a damaged one.
            data = seed if isinstance(seed, bytes) else seed.encode("utf-8")[:SEED_BYTES]
            (folder / f"seed-{number:03d}").write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1])

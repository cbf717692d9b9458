"""Byte identity of the outputs: a digest of what every function returns on
every test fixture file and every benchmark input, and a comparison of two
digests that lists each difference.

    python bench/identity.py write DIGEST [--corpus DIR] [--quick]
    python bench/identity.py compare OLD [NEW] [--corpus DIR] [--quick]
    python bench/identity.py tests DIGEST [-- PYTEST ARGUMENTS]

`write` runs the six module functions (each with its defaults and with one
set of non-default arguments) and compress() (every kind, "auto", "auto"
with the input's file name and "auto" with a MemoryStore) on every input and
writes one line per call: the input's SHA-256, the call, the SHA-256 of the
result dict as compact JSON in its own key order (timing keys such as
`elapsed_ns` left out; an exception is digested as its type and message)
and the input's name. `compare` reads OLD and either NEW or, without it,
digests the inputs again, then prints every call whose result differs and
counts the calls found on one side only (an input that a generator no longer
writes); the exit status is 1 when any result differs. A call that differs is
run again a few times, and one that then gives the old result is listed as
varying (results that depend on time, such as a parse abandoned at its
wall-clock limit on a loaded machine), not as a difference.

Inputs, each distinct text once: every file under tests/data and examples,
the Python tests' own files (as source code), the sample corpus
(`--corpus`), the generated inputs of bench.py, compress_bench.py and
code_shapes.py, and the spread benchmark's inputs (bench/spread_inputs.py).
`--quick` leaves out the inputs above 2 MB (the whole-benchmark texts and
compress_bench's hostile inputs).

`tests` runs the Python suite (tests/python by default) in this process with
every function of the module wrapped, and writes one line per call the tests
make: the test, the call and a digest of its arguments, the result digest.
Compare two such digests with `compare OLD NEW`. The wrappers are not
built-in functions, so the few tests that check that fail during this run
(their calls are still digested); the command-line tests' subprocesses are
not seen.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import random
import re
import sys
import time
from collections.abc import Callable, Iterator
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bench  # noqa: E402  (generators and corpus readers)
import code_shapes  # noqa: E402
import compress_bench  # noqa: E402
import spread_inputs  # noqa: E402

import tolvane_tool_compress_core as tc  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
QUICK_LIMIT = 2_000_000
RETRIES = 3
TEMPORARY_PATH = re.compile(r"/tmp/[^\s'\"]*")
KINDS = ["auto", "json", "log", "search", "diff", "code", "text"]
EXTENSIONS = {"py": "python", "js": "javascript", "ts": "typescript", "go": "go", "rs": "rust", "java": "java",
              "c": "c", "h": "c", "cpp": "cpp", "hpp": "cpp", "cc": "cpp"}


def is_timing_key(key: str) -> bool:
    return key.startswith("elapsed") or key.endswith(("_ns", "_seconds"))


def output_digest(result: object) -> str:
    if isinstance(result, dict):
        result = {key: value for key, value in result.items() if not is_timing_key(key)}
    elif isinstance(result, Exception):  # a raised error is an output too; temporary paths vary
        result = {"raised": type(result).__name__, "message": TEMPORARY_PATH.sub("<tmp>", str(result))}
    canonical = json.dumps(result, ensure_ascii=True, separators=(",", ":"))
    return hashlib.sha256(canonical.encode()).hexdigest()


def result_digest(call: Callable[[], object]) -> str:
    try:
        return output_digest(call())
    except Exception as error:
        return output_digest(error)


def calls(name: str) -> list[tuple[str, Callable[[str], object]]]:
    """(label, call) for every function and argument set run on an input
    named `name` (its extension gives the code language and file name)."""
    extension = name.rsplit(".", 1)[-1] if "." in name.rsplit("/", 1)[-1] else ""
    extension = extension.split("[", 1)[0]  # cuts are named "file.log[:4K]"
    named = name.removeprefix("spread:").split(":", 1)[0]  # spread code inputs: "rust:written-4K"
    language = named if named in EXTENSIONS.values() else EXTENSIONS.get(extension, "python")
    filename = f"input.{extension}" if extension else None
    result: list[tuple[str, Callable[[str], object]]] = [
        ("detect_content_type()", tc.detect_content_type),
        ("compress_search()", tc.compress_search),
        ("compress_search(query='error',2,3,10)", lambda t: tc.compress_search(t, "error", 2, 3, 10)),
        ("compress_log()", tc.compress_log),
        ("compress_log(1,40,10,2)", lambda t: tc.compress_log(t, 1, 40, 10, 2)),
        ("compress_diff()", tc.compress_diff),
        ("compress_diff(context='error',context_lines=0)", lambda t: tc.compress_diff(t, "error", 0)),
        ("crush_json()", tc.crush_json),
        ("crush_json(query='error',bias=0.5)", lambda t: tc.crush_json(t, "error", 0.5)),
        ("compress_code()", tc.compress_code),
        (f"compress_code(language={language!r},context='main')", lambda t: tc.compress_code(t, language, "main")),
    ]
    result += [(f"compress(kind={kind!r})", lambda t, kind=kind: tc.compress(t, kind=kind)) for kind in KINDS]
    result += [
        (f"compress(filename={filename!r})", lambda t: tc.compress(t, filename=filename)),
        ("compress(query='error',context='error',store=MemoryStore())",
         lambda t: tc.compress(t, query="error", context="error", store=tc.MemoryStore())),
    ]
    return result


def read(path: Path) -> str:
    return path.read_text("utf-8", errors="replace")


def file_inputs(corpus: Path) -> Iterator[tuple[str, str]]:
    folders = [ROOT / "tests" / "data", ROOT / "examples"]
    for folder in folders:
        for path in sorted(folder.rglob("*")):
            if path.is_file():
                yield str(path.relative_to(ROOT)), read(path)
    for path in sorted((ROOT / "tests" / "python").glob("*.py")):
        yield str(path.relative_to(ROOT)), read(path)
    for path in sorted(corpus.rglob("*")):
        if path.is_file():
            yield f"corpus/{path.relative_to(corpus)}", read(path)


def generated_inputs(corpus: Path, quick: bool) -> Iterator[tuple[str, str]]:
    for index, document in enumerate(bench.synthetic_json_documents()):
        yield f"bench:synthetic_json_documents[{index}]", document
    for language in bench.CODE_DIALECTS:
        extension = compress_bench.EXTENSIONS[language]
        for size in (1_000, 16_000, 100_000):
            yield f"bench:synthetic_source({language},{size}).{extension}", bench.synthetic_source(language, size)
    for language, templates in code_shapes.TEMPLATES.items():
        rng = random.Random(language)
        for index in range(12):
            text = code_shapes.source_file(language, templates[index % len(templates)], rng, index)
            yield f"code_shapes:{language}/shape_{index:02d}.{code_shapes.EXTENSIONS[language]}", text
    for kind, cases in compress_bench.inputs(corpus).items():
        for index, (text, _, _) in enumerate(cases):
            yield f"compress_bench:{kind}[{index}]", text
    for kind in spread_inputs.KINDS:
        yield from ((f"spread:{name}", text) for name, text in spread_inputs.inputs(kind, corpus))
    if not quick:
        yield from ((f"compress_bench:hostile:{name}", text) for name, text in compress_bench.hostile_inputs().items())


def all_inputs(corpus: Path, quick: bool) -> Iterator[tuple[str, str, str]]:
    """(name, text, SHA-256 of the text) of every distinct input."""
    seen: set[str] = set()
    for name, text in [*file_inputs(corpus), *generated_inputs(corpus, quick)]:
        if quick and len(text) > QUICK_LIMIT:
            continue
        digest = hashlib.sha256(text.encode("utf-8", errors="surrogatepass")).hexdigest()
        if digest not in seen:
            seen.add(digest)
            yield name, text, digest


def digest_lines(corpus: Path, quick: bool, old: dict | None = None) -> Iterator[str]:
    """Digest lines of every call on every input. With `old`, a call whose
    result differs from it runs again up to RETRIES times: a few results
    depend on time (a parse abandoned at a wall-clock limit), so a call that
    gives the old result again is reported as varying, not as a difference."""
    started = time.monotonic()
    for count, (name, text, text_digest) in enumerate(all_inputs(corpus, quick), 1):
        for label, call in calls(name):
            digest = result_digest(lambda: call(text))
            expected = old.get((text_digest[:32], label), (digest,))[0] if old else digest
            if digest != expected and any(result_digest(lambda: call(text)) == expected for _ in range(RETRIES)):
                print(f"VARIES   {name}  {label}", flush=True)
                digest = expected
            yield f"{text_digest[:32]}\t{label}\t{digest}\t{name}\n"
        if count % 100 == 0:
            print(f"{count} inputs, {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)


def canonical_arguments(test: str, args: tuple, kwargs: dict) -> str:
    """A digest of a test's call: stores and other objects stand for their
    type (their state is the test's business; the output depends on the
    text arguments)."""
    text = json.dumps([test, args, kwargs], ensure_ascii=True, default=lambda value: f"<{type(value).__name__}>")
    text = TEMPORARY_PATH.sub("<tmp>", text)
    return hashlib.sha256(text.encode()).hexdigest()[:32]


class CallRecorder:
    """A pytest plugin that wraps the module's functions and digests every
    call made by the test running at that moment."""

    NAMES = ["detect_content_type", "compress_search", "compress_log", "compress_diff", "crush_json",
             "compress_code", "compress"]

    def __init__(self) -> None:
        self.test = "(collection)"
        self.occurrences: dict[tuple[str, str, str], int] = {}
        self.lines: list[str] = []

    def wrap(self, function: Callable) -> Callable:
        def recorded(*args, **kwargs):
            key = (self.test, function.__name__, canonical_arguments(self.test, args, kwargs))
            occurrence = self.occurrences[key] = self.occurrences.get(key, 0) + 1
            try:
                result = function(*args, **kwargs)
            except Exception as error:
                self.lines.append(self.line(key, occurrence, output_digest(error)))
                raise
            self.lines.append(self.line(key, occurrence, output_digest(result)))
            return result

        recorded.__name__ = function.__name__
        recorded.__wrapped__ = function
        recorded.__text_signature__ = function.__text_signature__
        return recorded

    @staticmethod
    def line(key: tuple[str, str, str], occurrence: int, digest: str) -> str:
        test, name, arguments = key
        return f"{arguments}#{occurrence}\t{name}\t{digest}\t{test}\n"

    def install(self) -> None:
        from tolvane_tool_compress_core import _native
        for name in self.NAMES:
            recorded = self.wrap(getattr(_native, name))
            setattr(_native, name, recorded)
            setattr(tc, name, recorded)

    def pytest_runtest_setup(self, item) -> None:
        self.test = item.nodeid


def record_tests(digest: Path, pytest_arguments: list[str]) -> int:
    import pytest

    recorder = CallRecorder()
    recorder.install()
    status = pytest.main(pytest_arguments or ["-q", "-p", "no:cacheprovider", str(ROOT / "tests" / "python")],
                         plugins=[recorder])
    digest.write_text("".join(recorder.lines), encoding="utf-8")
    print(f"{len(recorder.lines)} calls digested (pytest exit status {status})", file=sys.stderr)
    return 0


def read_digest(lines: list[str]) -> dict[tuple[str, str], tuple[str, str]]:
    """(input digest, call) -> (result digest, input name)."""
    table = {}
    for line in lines:
        text_digest, label, output, name = line.rstrip("\n").split("\t", 3)
        table[text_digest, label] = output, name
    return table


def compare(old: dict, new: dict) -> int:
    differences = [(key, old[key][1]) for key in old if key in new and old[key][0] != new[key][0]]
    for (_, label), name in sorted(differences, key=lambda item: (item[1], item[0][1])):
        print(f"DIFFERS  {name}  {label}")
    only_old = {old[key][1] for key in old.keys() - new.keys()}
    only_new = {new[key][1] for key in new.keys() - old.keys()}
    for side, names in (("only in old", only_old), ("only in new", only_new)):
        if names:
            print(f"{side}: {len(names)} inputs, e.g. {', '.join(sorted(names)[:5])}")
    print(f"{len(differences)} of {len(old.keys() & new.keys())} calls differ")
    return 1 if differences else 0


def main() -> int:
    argv = sys.argv[1:]
    pytest_arguments = argv[argv.index("--") + 1:] if "--" in argv else []
    argv = argv[:argv.index("--")] if "--" in argv else argv
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["write", "compare", "tests"])
    parser.add_argument("digest", type=Path, help="the digest to write, or the old one to compare")
    parser.add_argument("new", type=Path, nargs="?", help="compare with this digest instead of a new run")
    parser.add_argument("--corpus", type=Path, default=bench.DEFAULT_CORPUS)
    parser.add_argument("--quick", action="store_true", help=f"leave out inputs above {QUICK_LIMIT} characters")
    arguments = parser.parse_args(argv)

    if arguments.mode == "tests":
        return record_tests(arguments.digest, pytest_arguments)
    if arguments.mode == "write":
        with arguments.digest.open("w", encoding="utf-8") as out:
            out.writelines(digest_lines(arguments.corpus, arguments.quick))
        return 0
    old = read_digest(arguments.digest.read_text("utf-8").splitlines())
    if arguments.new is not None:
        new_lines = arguments.new.read_text("utf-8").splitlines()
    else:
        new_lines = list(digest_lines(arguments.corpus, arguments.quick, old))
    return compare(old, read_digest(new_lines))


if __name__ == "__main__":
    sys.exit(main())

"""Inputs of a realistic spread of sizes (1 KB to 1 MB) for the per-call
benchmarks: at least 200 per kind of tool output.

- log: the labelled routing set's logs (real runs of gcc, g++, cargo, javac,
  pytest, unittest, node and Python logging on this machine; jenkins, GitHub
  Actions, maven, gradle, go test, jest, mocha, docker, msbuild, syslog,
  journald, logcat, dmesg, Hadoop and Spark in their shapes), the sample
  corpus's system logs, the routing set's log shapes written again at 1 KB
  to 1 MB, bench.py's generated build log, and cuts of them;
- search: the routing set's results, and grep -rn (alone, with -C/-A/-B
  context, -i, -w, without line numbers), ripgrep and git grep of fixed
  patterns over /usr/include, the Python standard library, the routing set's
  logs and this repository at a fixed commit, cut at line ends;
- diff: the routing set's diffs, `git show` of every commit of this
  repository up to a fixed commit (small and large commits), `git diff`
  across 2 to 60 commits and `git log -p` of a few commits, cut at a file's
  start when over 1 MB;
- json: the routing set's and the corpus's documents, real JSON files of
  this machine (npm packages' package.json, node's API documentation,
  CMake's flag tables), and generated API responses, kubectl listings,
  GeoJSON, notebooks with outputs, time series and tool configurations;
- code: per language (python, javascript, typescript, go, rust, java, c,
  cpp) the routing set's and the code samples' files, real files of this
  machine (the Python standard library, npm modules' JavaScript and
  declarations, the JDK's sources, C and libstdc++ headers, git's Go
  contrib, this repository's C++ at a fixed commit) picked evenly over their
  sizes, and, where the machine has few (Go, Rust, TypeScript), generated
  files of 1 KB to 1 MB.

Real tools run once and their outputs are kept under build/spread-inputs
(rebuilt with `--rebuild`, or by deleting it); the same machine gives the
same inputs.

    python bench/spread_inputs.py [--rebuild]      # prints the counts and sizes
"""

from __future__ import annotations

import argparse
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import zipfile
from collections.abc import Callable, Iterator
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
ROUTING = ROOT / "tests" / "data" / "routing"
sys.path[:0] = [str(HERE), str(ROUTING)]

import bench  # noqa: E402  (the generated build log and sources)
import code_shapes  # noqa: E402
import generate  # noqa: E402  (the routing set's generators: API records, Go, Rust, TypeScript)
import shaped  # noqa: E402  (the routing set's log shapes)

CACHE = ROOT / "build" / "spread-inputs"
STAMP = "3"  # change when the generated set changes
KINDS = ["log", "search", "diff", "json", "code"]
SMALLEST, LARGEST = 1_000, 1_000_000
SIZES = [1_000, 2_000, 4_000, 8_000, 16_000, 32_000, 64_000, 128_000, 256_000, 512_000, 1_000_000]
# Commits of this repository read by git: fixed, so that later history does
# not change the inputs.
FIXED_COMMIT = "b163df1"
LANGUAGES = {"py": "python", "js": "javascript", "ts": "typescript", "go": "go", "rs": "rust", "java": "java",
             "c": "c", "h": "c", "cpp": "cpp"}

Named = tuple[str, str]


def in_range(text: str) -> bool:
    return SMALLEST <= len(text.encode("utf-8")) <= LARGEST


def cut_lines(text: str, size: int) -> str:
    end = text.find("\n", size)
    return text if end < 0 else text[:end + 1]


def cuts(name: str, text: str, sizes: list[int]) -> Iterator[Named]:
    for size in sizes:
        if len(text) > 2 * size:
            yield f"{name}[:{size // 1000}K]", cut_lines(text, size)


def read(path: Path) -> str:
    return path.read_text("utf-8", errors="replace")


def files(folder: Path) -> list[Named]:
    return [(f"{folder.name}/{path.name}", read(path)) for path in sorted(folder.iterdir()) if path.is_file()]


def spread_over_sizes(paths: list[str], count: int) -> list[str]:
    """`count` of the paths of 1 KB to 1 MB, picked evenly from smallest to largest."""
    sized = sorted((os.path.getsize(path), path) for path in paths if SMALLEST <= os.path.getsize(path) <= LARGEST)
    if len(sized) <= count:
        return [path for _, path in sized]
    return [sized[round(index * (len(sized) - 1) / (count - 1))][1] for index in range(count)]


def run(command: list[str], cwd: Path | None = None, limit: int = 4 * LARGEST) -> str:
    """A tool's standard output, read up to `limit` bytes (the rest is not needed)."""
    with subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as process:
        output = process.stdout.read(limit)
        process.kill()
    return output.decode("utf-8", errors="replace")


# --- logs -------------------------------------------------------------------------------

LOG_SHAPES: dict[str, Callable[[random.Random, int], str]] = {
    "syslog": shaped.syslog, "journald": shaped.journald, "logcat": shaped.logcat, "hadoop": shaped.log4j,
    "spark": lambda rng, size: shaped.log4j(rng, size, "spark"), "cbs": shaped.cbs,
    "apache-error": shaped.apache_error, "apache-access": shaped.apache_access, "dmesg": shaped.dmesg,
    "jenkins": shaped.jenkins, "github-actions": shaped.github_actions, "msbuild": shaped.msbuild,
    "maven": shaped.maven, "gradle": shaped.gradle, "go-test": shaped.go_test_text, "go-test-json": shaped.go_test_json,
    "jsonl-applog": shaped.structured_jsonl_log, "jest": shaped.jest, "mocha": shaped.mocha,
    "docker-build": shaped.docker_build,
}


def logs(corpus: Path) -> Iterator[Named]:
    routing = files(ROUTING / "log")
    corpus_logs = files(corpus / "logs") if (corpus / "logs").is_dir() else []
    yield from routing
    yield from corpus_logs
    rng = random.Random(19)
    for index, (shape, write) in enumerate(LOG_SHAPES.items()):
        for size in SIZES[index % 3::3]:
            yield f"{shape}-shaped-{size // 1000}K.log", cut_lines(write(rng, size), size)
    build_log = bench.synthetic_build_log(LARGEST)
    yield from cuts("bench-build-log", build_log, SIZES)
    for name, text in corpus_logs + sorted(routing, key=lambda pair: -len(pair[1]))[:20]:
        yield from cuts(name, text, [2_000, 8_000, 32_000, 128_000])


# --- search results ---------------------------------------------------------------------

SEARCH_PATTERNS = ["error", "return", "TODO", "static", "struct", "const", "size_t", "define", "include", "def ",
                   "class ", "import", "raise", "ERROR", "WARN", "timeout", "buffer", "assert", "Exception", "lock"]
SEARCH_OPTIONS = [["grep", "-rn"], ["grep", "-rn", "-C2"], ["grep", "-rn", "-A3"], ["grep", "-rn", "-B1"],
                  ["grep", "-rn", "-i"], ["grep", "-rnw"], ["grep", "-r"], ["grep", "-rn", "-C1"],
                  ["rg", "--color", "never", "-n", "--no-heading"], ["rg", "--color", "never", "-n"],
                  ["rg", "--color", "never", "-n", "-C2", "--no-heading"]]


def search_results() -> Iterator[Named]:
    yield from files(ROUTING / "search")
    trees = ["/usr/include", str(Path(os.__file__).parent), str(ROUTING / "log")]
    rng = random.Random(23)
    for index in range(160):
        options = SEARCH_OPTIONS[index % len(SEARCH_OPTIONS)]
        if options[0] == "rg" and not shutil.which("rg"):
            continue
        pattern, tree = rng.choice(SEARCH_PATTERNS), trees[index % len(trees)]
        size = rng.choice(SIZES)
        text = cut_lines(run([*options, pattern, tree]), size)
        yield f"{' '.join(options)} {pattern!r} {tree} [:{size // 1000}K]", text
    for index, pattern in enumerate(SEARCH_PATTERNS):
        context = ["", "-C2", "-C1", "-i"][index % 4]
        command = ["git", "grep", "-n", *filter(None, [context]), pattern, FIXED_COMMIT, "--", "src", "tests", "bench"]
        yield f"git grep -n {context} {pattern!r}", cut_lines(run(command, cwd=ROOT), SIZES[index % len(SIZES)])


# --- diffs ------------------------------------------------------------------------------

def cut_at_file(text: str, size: int = LARGEST) -> str:
    """At most `size` bytes of a diff, cut where a file's section starts."""
    if len(text.encode("utf-8")) <= size:
        return text
    end = text.rfind("\ndiff ", 0, size)
    return text[:end + 1] if end > 0 else cut_lines(text, size)


def diffs() -> Iterator[Named]:
    yield from files(ROUTING / "diff")
    commits = run(["git", "rev-list", "--no-merges", FIXED_COMMIT], cwd=ROOT).split()
    for commit in commits:
        yield f"git show {commit[:10]}", cut_at_file(run(["git", "show", commit], cwd=ROOT))
    for index, span in enumerate([2, 3, 5, 8, 12, 20, 30, 45, 60] * 3):
        start = commits[(index * 7) % max(1, len(commits) - span)]
        end = commits[min(len(commits) - 1, commits.index(start) + span)]
        yield f"git diff {end[:10]} {start[:10]}", cut_at_file(run(["git", "diff", end, start], cwd=ROOT))
    for index in range(24):
        start = commits[index * 5 % len(commits)]
        yield f"git log -p -{2 + index % 4} {start[:10]}", cut_at_file(
            run(["git", "log", "-p", f"-{2 + index % 4}", start], cwd=ROOT))


# --- JSON -------------------------------------------------------------------------------

def parses(text: str) -> bool:
    try:
        json.loads(text)
    except ValueError:
        return False
    return True


def notebook(rng: random.Random, cells: int) -> dict:
    def cell(index: int) -> dict:
        if rng.random() < 0.3:
            return {"cell_type": "markdown", "metadata": {}, "source": [f"## Step {index}\n", shaped.phrase(rng)]}
        outputs = [{"name": "stdout", "output_type": "stream", "text": [f"{rng.random()}\n" for _ in range(rng.randint(1, 30))]}]
        if rng.random() < 0.2:
            outputs.append({"output_type": "display_data", "metadata": {},
                            "data": {"image/png": "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef0123456789+/")
                                                          for _ in range(rng.randint(500, 20_000))),
                                     "text/plain": ["<Figure size 640x480 with 1 Axes>"]}})
        if rng.random() < 0.1:
            outputs.append({"output_type": "error", "ename": "KeyError", "evalue": f"'column_{index}'",
                            "traceback": [f"File <ipython-input-{index}>, line {line}" for line in range(5)]})
        return {"cell_type": "code", "execution_count": index + 1, "metadata": {}, "outputs": outputs,
                "source": [f"frame_{index} = load(path, limit={index})\n", f"frame_{index}.describe()"]}

    return {"cells": [cell(index) for index in range(cells)], "nbformat": 4, "nbformat_minor": 5,
            "metadata": {"kernelspec": {"display_name": "Python 3", "language": "python", "name": "python3"}}}


def api_response(rng: random.Random, size: int, shape: int) -> object:
    records = generate.api_records(rng, max(2, size // 330))
    return [{"object": "list", "data": records, "has_more": True, "url": "/v1/charges"}, records,
            {"total_count": len(records), "incomplete_results": False, "items": records},
            {"took": 12, "timed_out": False, "hits": {"total": {"value": len(records)}, "hits": [
                {"_index": "orders", "_id": str(record["id"]), "_score": rng.random(), "_source": record}
                for record in records]}}][shape]


def kubectl_pods(rng: random.Random, count: int) -> dict:
    return {"apiVersion": "v1", "kind": "List", "items": [
        {"metadata": {"name": f"api-{rng.getrandbits(24):x}", "namespace": "prod",
                      "labels": {"app": "api", "pod-template-hash": f"{rng.getrandbits(32):x}"}},
         "status": {"phase": rng.choice(["Running", "Pending", "Failed"]), "startTime": "2024-03-17T16:13:40Z",
                    "containerStatuses": [{"name": "api", "restartCount": rng.randint(0, 9), "ready": True}]}}
        for _ in range(count)]}


def generated_documents() -> Iterator[Named]:
    rng = random.Random(29)
    for size in SIZES:
        for shape in range(4):
            yield f"api-response-{shape}-{size // 1000}K.json", json.dumps(api_response(rng, size, shape),
                                                                          indent=[None, 2, 4][(shape + size) % 3])
        yield f"kubectl-pods-{size // 1000}K.json", json.dumps(kubectl_pods(rng, max(2, size // 450)), indent=4)
        yield f"notebook-{size // 1000}K.ipynb", json.dumps(notebook(rng, max(2, size // 2500)), indent=1)
        series = [{"date": f"2024-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}", "value": round(rng.random() * 100, 3)}
                  for _ in range(max(3, size // 40))]
        yield f"timeseries-{size // 1000}K.json", json.dumps(series, indent=2 if size % 3 else None)
        features = [{"type": "Feature", "properties": {"name": shaped.phrase(rng, 2), "mag": round(rng.random() * 7, 2)},
                     "geometry": {"type": "Point", "coordinates": [round(rng.uniform(-180, 180), 5),
                                                                   round(rng.uniform(-90, 90), 5)]}}
                    for _ in range(max(2, size // 160))]
        yield f"geojson-{size // 1000}K.geojson", json.dumps({"type": "FeatureCollection", "features": features})
    for index in range(6):
        settings = {f"section{section}": {f"option_{key}": rng.choice([True, False, 10, "auto", [1, 2]])
                                          for key in range(rng.randint(5, 40))} for section in range(4 + 8 * index)}
        yield f"config-{index}.json", json.dumps({"version": 2, "settings": settings}, indent=2)


def json_documents(corpus: Path) -> Iterator[Named]:
    yield from files(ROUTING / "json")
    if (corpus / "json").is_dir():
        yield from files(corpus / "json")
    machine = sorted(glob.glob("/usr/lib/node_modules/**/package.json", recursive=True)) + sorted(
        glob.glob("/usr/share/doc/nodejs/api/*.json") + glob.glob("/usr/share/cmake-*/Templates/**/*.json", recursive=True))
    for path in spread_over_sizes(machine, 80):
        yield path, read(Path(path))
    yield from generated_documents()


# --- source code ------------------------------------------------------------------------

def source_files() -> Iterator[Named]:
    """(language:name, text) of the source files."""
    rows = [line.split("\t") for line in (ROUTING / "labels.tsv").read_text().splitlines()[1:]]
    labels = {row[0]: row[2] for row in rows}
    for name, text in files(ROUTING / "code"):
        yield f"{labels[name]}:{name}", text
    for name, text in files(ROOT / "tests" / "data" / "code_samples"):
        yield f"{LANGUAGES[name.rsplit('.', 1)[-1]]}:{name}", text
    python = glob.glob(str(Path(os.__file__).parent / "*.py")) + glob.glob("/usr/lib/python3/dist-packages/**/*.py",
                                                                         recursive=True)
    machine = {
        "python": spread_over_sizes(sorted(python), 30),
        "javascript": spread_over_sizes(sorted(glob.glob("/usr/lib/node_modules/**/*.js", recursive=True)), 30),
        "typescript": spread_over_sizes(sorted(glob.glob("/usr/lib/node_modules/**/*.ts", recursive=True)), 20),
        "c": spread_over_sizes(sorted(glob.glob("/usr/include/*.h")), 30),
        "cpp": spread_over_sizes(sorted(glob.glob("/usr/include/c++/*/bits/*.h")), 20),
        "go": sorted(glob.glob("/usr/share/doc/git/contrib/**/*.go", recursive=True)),
    }
    for language, paths in machine.items():
        yield from ((f"{language}:{path}", read(Path(path))) for path in paths)
    yield from java_sources(30)
    tracked = run(["git", "ls-tree", "-r", "--name-only", FIXED_COMMIT, "src"], cwd=ROOT).split()
    for path in spread_over_sizes_of_blobs([path for path in tracked if path.endswith(".cpp")], 15):
        yield f"cpp:{FIXED_COMMIT}:{path}", run(["git", "show", f"{FIXED_COMMIT}:{path}"], cwd=ROOT)
    rng = random.Random(31)
    written = {"go": generate.written_go, "rust": generate.written_rust, "typescript": generate.written_ts}
    for language in bench.CODE_DIALECTS:
        for size in SIZES[::2]:
            yield f"{language}:synthetic-{size // 1000}K", bench.synthetic_source(language, size)
        if language in written:
            for size in SIZES:
                yield f"{language}:written-{size // 1000}K", written[language](rng, size)
        if language in ("go", "rust"):
            templates = code_shapes.TEMPLATES[language]
            shape_rng = random.Random(language)
            for index in range(12):
                text = code_shapes.source_file(language, templates[index % len(templates)], shape_rng, index)
                yield f"{language}:shape-{index:02d}", text


def java_sources(count: int) -> Iterator[Named]:
    archives = sorted(path for path in glob.glob("/usr/lib/jvm/*/lib/src.zip") if os.path.exists(path))
    if not archives:
        return
    with zipfile.ZipFile(archives[0]) as archive:
        entries = sorted((info.file_size, info.filename) for info in archive.infolist()
                         if info.filename.endswith(".java") and SMALLEST <= info.file_size <= LARGEST)
        picked = [entries[round(index * (len(entries) - 1) / (count - 1))][1] for index in range(count)]
        for name in picked:
            yield f"java:{name}", archive.read(name).decode("utf-8", errors="replace")


def spread_over_sizes_of_blobs(paths: list[str], count: int) -> list[str]:
    sizes = {}
    for line in run(["git", "ls-tree", "-r", "-l", FIXED_COMMIT, "src"], cwd=ROOT).splitlines():
        meta, path = line.split("\t", 1)
        sizes[path] = int(meta.split()[3])
    sized = sorted((sizes[path], path) for path in paths if SMALLEST <= sizes.get(path, 0) <= LARGEST)
    step = max(1, len(sized) // count)
    return [path for _, path in sized[::step]][:count]


def language_of(name: str) -> str:
    """The language of a code input, which its name starts with."""
    return name.split(":", 1)[0]


# --- the set ----------------------------------------------------------------------------

def generated(kind: str, corpus: Path) -> Iterator[Named]:
    return {"log": lambda: logs(corpus), "search": search_results, "diff": diffs,
            "json": lambda: (pair for pair in json_documents(corpus) if parses(pair[1])),
            "code": source_files}[kind]()


def inputs(kind: str, corpus: Path = bench.DEFAULT_CORPUS, rebuild: bool = False) -> list[Named]:
    """(name, text) of every input of `kind` of 1 KB to 1 MB, each distinct
    text once, built on the first call and read from build/spread-inputs
    after it."""
    folder = CACHE / kind
    index = folder / "index.json"
    if rebuild or not index.is_file() or json.loads(index.read_text())["stamp"] != STAMP:
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        names, seen = [], set()
        for name, text in generated(kind, corpus):
            if in_range(text) and text not in seen:
                seen.add(text)
                (folder / f"{len(names):04d}").write_text(text, "utf-8", newline="")
                names.append(name)
        index.write_text(json.dumps({"stamp": STAMP, "names": names}, indent=0))
    names = json.loads(index.read_text())["names"]
    return [(name, read_exactly(folder / f"{number:04d}")) for number, name in enumerate(names)]


def read_exactly(path: Path) -> str:
    with path.open(encoding="utf-8", newline="") as handle:  # carriage returns stay
        return handle.read()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, default=bench.DEFAULT_CORPUS)
    parser.add_argument("--rebuild", action="store_true")
    arguments = parser.parse_args()
    for kind in KINDS:
        texts = inputs(kind, arguments.corpus, arguments.rebuild)
        sizes = sorted(len(text.encode()) for _, text in texts)
        edges = [0, 4_000, 16_000, 64_000, 256_000, LARGEST + 1]
        bands = [sum(low <= size < high for size in sizes) for low, high in zip(edges, edges[1:])]
        print(f"{kind:<7} {len(texts):>4} inputs, median {sizes[len(sizes) // 2] / 1000:.0f} KB; "
              f"1-4 / 4-16 / 16-64 / 64-256 / 256-1000 KB: {' '.join(map(str, bands))}")
    languages: dict[str, int] = {}
    for name, _ in inputs("code", arguments.corpus):
        languages[language_of(name)] = languages.get(language_of(name), 0) + 1
    print("code by language:", ", ".join(f"{language} {count}" for language, count in sorted(languages.items())))


if __name__ == "__main__":
    main()

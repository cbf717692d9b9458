"""compress(): one entry point that routes any tool output to its transformer,
keeps what it keeps byte for byte, says what it left out, never returns more
than it was given and ends with a line feed exactly when the input did."""

import inspect
import pathlib
import re

import pytest

import tolvane_tool_compress_core as tc


def grep_output(files, matches_per_file, separator=":", text="value = {n} at 07:02:47"):
    return "".join(
        f"src/module_{f:02d}.py{separator}{n}{separator}{text.format(n=n)}\n"
        for f in range(files)
        for n in range(1, matches_per_file + 1)
    )


def kept_lines(result):
    """The output lines (with any carriage return) that are not markers of this system."""
    return [line for line in result["content"].split("\n") if line and not line.startswith("[...")]


# --- the call ---------------------------------------------------------------


def test_signature_is_keyword_only_after_content():
    parameters = inspect.signature(tc.compress).parameters
    assert list(parameters) == ["content", "kind", "filename", "query", "context", "language", "store"]
    assert [p.kind for p in parameters.values()][1:] == [inspect.Parameter.KEYWORD_ONLY] * 6


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: tc.compress("x", "log"), TypeError, "takes 1 positional argument but 2 were given"),
        (lambda: tc.compress("x", kind="xml"), ValueError, "'kind' must be 'auto', 'json'"),
        (lambda: tc.compress("x", kind=None), TypeError, "argument 'kind'"),
        (lambda: tc.compress("x", filename=3), TypeError, "argument 'filename'"),
        (lambda: tc.compress("x", language=b"py"), TypeError, "argument 'language'"),
        (lambda: tc.compress("x", query=None), TypeError, "argument 'query'"),
        (lambda: tc.compress("x", store={}), TypeError, "argument 'store': expected MemoryStore, SqliteStore or None"),
        (lambda: tc.compress("x", max_lines=3), TypeError, "unexpected keyword argument 'max_lines'"),
        (lambda: tc.compress(None), TypeError, "argument 'content'"),
        (lambda: tc.compress(), TypeError, "missing 1 required positional argument: 'content'"),
    ],
)
def test_argument_errors_name_the_argument(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_text_passes_through_as_the_same_string():
    text = "just some words\n" * 100
    result = tc.compress(text, kind="text")
    assert result == {
        "content": text,
        "content_type": "text",
        "route": "given",
        "transformer": "none",
        "modified": False,
        "ccr_keys": [],
    }
    assert result["content"] is text


@pytest.mark.parametrize(
    "text, kind",
    [
        ("2024-05-01 10:00:00 INFO step ✓ done\n" * 300 + "2024-05-01 10:00:01 ERROR refund failed\n", "log"),
        ("just some words, naïve café\n" * 100, "text"),
        ("", "auto"),
    ],
)
def test_utf8_bytes_compress_as_the_text_they_hold(text, kind):
    assert tc.compress(text.encode(), kind=kind) == tc.compress(text, kind=kind)


@pytest.mark.parametrize(
    "data",
    [
        b"\xff",  # no character begins with this byte
        b"\x80 a stray continuation byte",
        b"an overlong slash \xc0\xaf",
        b"a surrogate \xed\xa0\x80 encoded",
        b"past U+10FFFF \xf4\x90\x80\x80",
        b"a character cut short at the end \xe2\x82",
        b"".join([b"fine \xe2\x82\xac line\n"] * 200) + b"\xe2(",  # far in, after other characters
    ],
)
def test_bytes_that_are_not_utf8_raise_as_decoding_them_would(data):
    with pytest.raises(UnicodeDecodeError) as raised:
        tc.compress(data, kind="log")
    with pytest.raises(UnicodeDecodeError) as decoding:
        data.decode("utf-8")
    assert raised.value.start == decoding.value.start


@pytest.mark.parametrize(
    "kwargs, content_type, route, transformer",
    [
        ({"kind": "search"}, "search", "given", "brevault-search-v1"),
        ({"kind": "log"}, "log", "given", "brevault-log-v1"),
        ({"filename": "tools/run.py"}, "code", "filename", "brevault-code-in-place-v1"),
        ({"filename": "tools/run.py", "kind": "text"}, "text", "given", "none"),
    ],
)
def test_route_and_transformer_are_reported(kwargs, content_type, route, transformer):
    result = tc.compress(grep_output(20, 10), **kwargs)
    assert (result["content_type"], result["route"], result["transformer"]) == (content_type, route, transformer)


def test_counters_are_those_of_the_module_function_of_the_kind():
    text = grep_output(20, 10)
    result = tc.compress(text, kind="search", query="value")
    same = tc.compress_search(text, query="value")
    for key in ("omitted_lines", "files_affected", "lines_unparsed"):
        assert result[key] == same[key]


# --- the output rules -------------------------------------------------------


@pytest.mark.parametrize("kind", ["search", "log", "json", "diff"])
@pytest.mark.parametrize("final_line_feed", [True, False])
def test_output_ends_with_a_line_feed_exactly_when_the_input_did(kind, final_line_feed):
    inputs = {
        "search": grep_output(40, 10),
        "log": "".join(f"INFO step {n} done\n" for n in range(500)),
        "json": "[" + ", ".join(f'{{"id": {n}, "name": "item {n}"}}' for n in range(200)) + "]\n",
        "diff": "".join(
            f"diff --git a/f{f}.txt b/f{f}.txt\n--- a/f{f}.txt\n+++ b/f{f}.txt\n@@ -1,3 +1,3 @@\n a\n-b{f}\n+c{f}\n d\n"
            for f in range(40)
        ),
    }
    text = inputs[kind].rstrip("\n") + ("\n" if final_line_feed else "")
    result = tc.compress(text, kind=kind)
    assert result["modified"], result["content"][:200]
    assert len(result["content"]) < len(text)
    assert result["content"].endswith("\n") == final_line_feed
    assert not result["content"].endswith("\n\n")


@pytest.mark.parametrize(
    "text, kind",
    [
        ("src/a.py:1:x = 1\n", "search"),
        ('{"a":1}', "json"),
        ("short log\n", "log"),
        ("", "diff"),
    ],
)
def test_output_not_shorter_gives_the_input_back_with_the_route(text, kind):
    result = tc.compress(text, kind=kind)
    assert result["content"] == text
    assert result["modified"] is False
    assert result["route"] == "given" and result["content_type"] == kind
    assert result["transformer"] != "none"


# --- search output: kept lines are input lines ------------------------------

SEARCH_VERBATIM_CASES = {
    "timestamps-in-matches": grep_output(30, 8, text="2024-03-17 07:02:47 job {n} finished"),
    # A log handed to the search compressor: its dates read as "path-line-".
    "log-lines": "".join(f"2024-03-17 07:{n % 60:02d}:47 worker-{n % 7} job {n} finished\n" for n in range(300)),
    "iso-dates-in-json": "".join(
        f'data/export_{f}.json:{n}:  "created": "2009-06-01T07:02:47Z", "id": {n},\n'
        for f in range(30)
        for n in range(1, 9)
    ),
    "leading-zeros-and-spaces": "".join(
        f"lib/t{f}.c:0{n}:\t  return  x{n};   \n" for f in range(30) for n in range(1, 9)
    ),
    "crlf": grep_output(30, 8).replace("\n", "\r\n"),
    "grep-context-lines": "".join(
        f"src/m{f}.py-{n - 1}-before {n}\nsrc/m{f}.py:{n}:match {n}\nsrc/m{f}.py-{n + 1}-after {n}\n--\n"
        for f in range(20)
        for n in range(10, 90, 10)
    ),
}


@pytest.mark.parametrize("name", sorted(SEARCH_VERBATIM_CASES))
def test_search_keeps_lines_byte_for_byte(name):
    text = SEARCH_VERBATIM_CASES[name]
    result = tc.compress(text, kind="search")
    assert result["modified"]
    input_lines = set(text.split("\n"))
    kept = kept_lines(result)
    assert kept, result["content"]
    for line in kept:
        assert line == "--" or line in input_lines, line


def test_search_cuts_a_kept_line_of_generated_code_after_500_bytes():
    generated = "gen/bundle.min.js:1:" + "var a=function(){return 1};" * 2000 + " // TODO"
    result = tc.compress(generated + "\n" + grep_output(5, 3), kind="search")
    lines = result["content"].splitlines()
    assert generated[:500] + f"[... {len(generated) - 500} more bytes]" in lines
    assert len(result["content"]) < 2000


def test_search_context_lines_stay_context_lines():
    text = SEARCH_VERBATIM_CASES["grep-context-lines"]
    kept = kept_lines(tc.compress(text, kind="search"))
    assert any("-9-before 10" in line for line in kept)
    assert not any(":9:before" in line for line in kept)


def test_search_separates_groups_that_were_apart_with_double_dash():
    text = SEARCH_VERBATIM_CASES["grep-context-lines"]
    kept = kept_lines(tc.compress(text, kind="search"))
    for previous, line in zip(kept, kept[1:]):
        if line != "--" and previous != "--":
            # Neighbours without a separator were neighbours in the input.
            assert previous + "\n" + line in text
    assert "--" in kept


def test_search_without_double_dash_in_the_input_writes_none():
    assert "--" not in kept_lines(tc.compress(grep_output(60, 5), kind="search"))


def test_search_names_the_files_it_left_out_with_their_match_counts():
    text = grep_output(60, 3)
    result = tc.compress(text, kind="search")
    closing = result["content"].rstrip("\n").splitlines()[-1]
    shown_files = {line.split(":")[0] for line in kept_lines(result)}
    left_out = 60 - len(shown_files)
    assert left_out > 0
    assert closing.startswith(f"[... {left_out} files omitted ({left_out * 3} matches): ")
    named = closing.split(": ", 1)[1].split(", ")
    assert len(named) == 10
    assert named[0].endswith(" (3 matches)")
    assert closing.endswith(f" and {left_out - 10} more files]")
    for entry in named:
        assert entry.split(" (")[0] not in shown_files


def test_search_counts_lines_that_are_not_matches():
    text = grep_output(30, 8) + "Binary file build/app.bin matches\n"
    closing = tc.compress(text, kind="search")["content"].splitlines()[-1]
    assert closing.endswith("; 1 line that is not a match omitted]")


def test_compress_search_itself_still_reprints_matches():
    assert "2024:3:17 07:" in tc.compress_search(SEARCH_VERBATIM_CASES["log-lines"])["content"]


# --- diff output ------------------------------------------------------------


def git_commit(files, removed_per_file=3, added_per_file=1, name="f"):
    return "".join(
        f"diff --git a/src/{name}{f:03d}.c b/src/{name}{f:03d}.c\nindex 1111111..2222222 100644\n"
        f"--- a/src/{name}{f:03d}.c\n+++ b/src/{name}{f:03d}.c\n"
        f"@@ -1,{removed_per_file + 1} +1,{added_per_file + 1} @@\n"
        + " int main(void) {\n"
        + "".join(f"-    old_call_{i}();\n" for i in range(removed_per_file))
        + "".join(f"+    new_call_{i}();\n" for i in range(added_per_file))
        for f in range(files)
    )


def gnu_diff_u(files, recursive):
    sections = []
    for f in range(files):
        head = f"diff -ru old/f{f}.txt new/f{f}.txt\n" if recursive else ""
        sections.append(
            head
            + f"--- old/f{f}.txt\t2024-05-01 10:00:00.000000000 +0200\n"
            + f"+++ new/f{f}.txt\t2024-05-01 10:05:00.000000000 +0200\n"
            + "@@ -1,4 +1,4 @@\n same\n--- removed line that looks like a header\n"
            + "+++ added line that looks like a header\n same\n-last\n+LAST\n"
        )
    return "".join(sections)


DIFF_CASES = {
    "git": git_commit(40),
    "diff -u": gnu_diff_u(40, recursive=False),
    "diff -ru": gnu_diff_u(40, recursive=True),
}


@pytest.mark.parametrize("name", sorted(DIFF_CASES))
def test_diff_kept_lines_are_input_lines(name):
    text = DIFF_CASES[name]
    result = tc.compress(text, kind="diff")
    assert result["modified"] and result["transformer"] == "brevault-diff-v1"
    input_lines = set(text.split("\n"))
    for line in result["content"].splitlines():
        assert line in input_lines or line.startswith("["), line


@pytest.mark.parametrize("recursive", [False, True])
def test_plain_unified_diffs_compress_like_git_diffs(recursive):
    result = tc.compress(gnu_diff_u(40, recursive), kind="diff")
    assert result["files_affected"] == 20
    content = result["content"]
    assert "[40 files changed, +80 -80 lines]" in content
    assert "[... 20 files omitted (+40 -40 lines): " in content
    # The header-like removed and added lines stayed in their hunks.
    assert content.count("--- removed line that looks like a header") == 20


def test_diff_summary_counts_every_file_and_line_of_the_input():
    # 30 files that only remove lines and 30 that only add: the kept files
    # are the larger removals, the summary still counts the additions.
    text = git_commit(30, removed_per_file=20, added_per_file=0) + git_commit(
        30, removed_per_file=0, added_per_file=2, name="g"
    )
    content = tc.compress(text, kind="diff")["content"]
    assert "[60 files changed, +60 -600 lines]" in content
    assert "[... 40 files omitted (+60 -200 lines): " in content
    assert content.rstrip("\n").endswith(" and 30 more files]")


def test_diff_names_the_files_whose_hunks_were_left_out():
    hunks = "".join(f"@@ -{h * 10 + 1},2 +{h * 10 + 1},2 @@\n ctx\n-a{h}\n+b{h}\n" for h in range(14))
    text = "diff --git a/src/big.c b/src/big.c\n--- a/src/big.c\n+++ b/src/big.c\n" + hunks
    content = tc.compress(text, kind="diff")["content"]
    assert "[1 files changed, +14 -14 lines, 4 hunks omitted]" in content
    assert "[... 4 hunks omitted (+4 -4 lines): src/big.c (4 hunks, +4 -4)]" in content


DIFF_DATA = pathlib.Path(__file__).parent.parent / "data" / "routing" / "diff"
CHANGED_LINES = re.compile(r"\+(\d+) -(\d+) lines")


def changed_lines_shown(content):
    """Added and removed lines of the hunks written out (file headers aside)."""
    lines = [line for line in content.splitlines() if not re.match(r"(\+\+\+|---) (a/|b/|/dev/null)", line)]
    return sum(line.startswith("+") for line in lines), sum(line.startswith("-") for line in lines)


@pytest.mark.parametrize("name", ["git-log-p-02.diff", "git-log-p-05.diff"])
def test_a_long_git_log_keeps_every_commit_header_and_counts_what_it_leaves_out(name):
    text = (DIFF_DATA / name).read_text()
    content = tc.compress(text, kind="diff")["content"]
    assert len(content) < len(text) * 2 / 3
    # Each commit's header, from its "commit" line to its first file, stands
    # whole in the output, in the input's order.
    headers = re.findall(r"(?ms)^commit [0-9a-f]{40}\n.*?(?=^diff --git )", text)
    assert len(headers) == text.count("\ncommit ") + 1
    positions = [content.find(header) for header in headers]
    assert -1 not in positions and positions == sorted(positions)
    # Changed lines shown plus those the omission lines count make the total.
    counting = re.compile(r"\[(\d+ files changed|\.\.\. \d+ (files|hunks) omitted)")
    summary, *omissions = [line for line in content.splitlines() if counting.match(line)]
    total = [int(n) for n in CHANGED_LINES.search(summary).groups()]
    omitted = [sum(int(CHANGED_LINES.search(line).group(g)) for line in omissions) for g in (1, 2)]
    shown = changed_lines_shown(content)
    assert [shown[i] + omitted[i] for i in (0, 1)] == total


def test_unchanged_lines_cut_from_a_kept_hunk_are_announced_where_they_were():
    # Two context lines stay beside each change: the rest of the lead, of the
    # long run between the changes and of the tail is cut, each run in place.
    hunk = (
        "@@ -1,51 +1,51 @@\n"
        + "".join(f" lead {i}\n" for i in range(5))
        + "-old one\n+new one\n"
        + "".join(f" middle {i}\n" for i in range(40))
        + "-old two\n+new two\n"
        + "".join(f" tail {i}\n" for i in range(4))
    )
    text = "diff --git a/src/a.c b/src/a.c\n--- a/src/a.c\n+++ b/src/a.c\n" + hunk
    lines = tc.compress(text, kind="diff")["content"].splitlines()
    start = lines.index("@@ -1,51 +1,51 @@")
    assert lines[start + 1 : start + 17] == [
        "[... 3 unchanged lines omitted]",
        " lead 3",
        " lead 4",
        "-old one",
        "+new one",
        " middle 0",
        " middle 1",
        "[... 36 unchanged lines omitted]",
        " middle 38",
        " middle 39",
        "-old two",
        "+new two",
        " tail 0",
        " tail 1",
        "[... 2 unchanged lines omitted]",
        "[1 files changed, +2 -2 lines]",
    ]
    assert "unchanged line" not in tc.compress_diff(text)["content"]


def test_compress_diff_itself_still_ignores_plain_diffs():
    text = DIFF_CASES["diff -u"]
    assert tc.compress_diff(text)["content"] == text


# --- code -------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, language",
    [
        ({"kind": "code"}, "javascript"),
        ({"kind": "code", "filename": "src/worker.ts"}, "typescript"),
        ({"filename": "src/worker.ts"}, "typescript"),
        ({"kind": "code", "filename": "src/worker.ts", "language": "javascript"}, "javascript"),
    ],
)
def test_code_language_comes_from_the_caller_then_the_file_name_then_detection(kwargs, language):
    source = (pathlib.Path(__file__).parent.parent / "data" / "code_samples" / "worker.js").read_text()
    assert tc.compress(source, **kwargs)["language"] == language

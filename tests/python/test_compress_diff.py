"""compress_diff: which files, hunks and lines of a git diff survive, and how it reports."""

import logging
import re

import pytest

from tolvane_tool_compress_core import compress_diff

LOGGER_NAME = "tolvane_tool_compress_core.brevault_port.transforms.diff_compressor"

EVENT_FIELDS = [
    "input_lines",
    "output_lines",
    "compression_ratio",
    "files_total",
    "files_kept",
    "files_dropped",
    "hunks_total",
    "hunks_kept",
    "hunks_dropped",
    "context_lines_trimmed",
    "largest_hunk_kept_lines",
    "largest_hunk_dropped_lines",
    "parse_warnings",
    "processing_duration_us",
    "cache_key_emitted",
    "file_mode_normalizations",
    "binary_files_simplified",
]


# ---------------------------------------------------------------- fixtures


def context(label, count):
    return [f" {label} line {i}" for i in range(count)]


def hunk(new_start, body):
    """A two-way hunk: its header, with ranges that fit `body`, then the body."""
    old_count = sum(1 for line in body if not line.startswith("+"))
    new_count = sum(1 for line in body if not line.startswith("-"))
    return [f"@@ -{new_start},{old_count} +{new_start},{new_count} @@", *body]


def section(path, *hunks):
    lines = [f"diff --git a/{path} b/{path}", "index 3f1c2a4..8be0d17 100644", f"--- a/{path}", f"+++ b/{path}"]
    for one_hunk in hunks:
        lines += one_hunk
    return lines


def diff(*sections, newline="\n"):
    lines = [line for lines in sections for line in lines]
    return newline.join(lines) + newline


# A file section large enough to lift a small case above the 50-line floor.
PADDING = section("docs/CHANGELOG.md", hunk(1, [*context("log", 30), "+- Fix rounding of totals", *context("log", 30)]))


def output_lines(result):
    return result["content"].split("\n")


def section_of(lines, path):
    """The output lines of the file section of `path`, up to the next section or the summary."""
    start = next(i for i, line in enumerate(lines) if line.startswith("diff --") and line.endswith(path))
    end = start + 1
    while end < len(lines) - 1 and not lines[end].startswith("diff --"):
        end += 1
    return lines[start:end]


def file_headers(lines):
    return [line for line in lines if line.startswith("diff --git ")]


# ---------------------------------------------------------------- pass-through


def one_change_diff(line_count):
    """A one-file diff of exactly `line_count` lines: one change amid unchanged lines."""
    before = (line_count - 6) // 2
    after = line_count - 6 - before
    body = [*context("calc", before), "-    return round(x)", "+    return round(x, 2)", *context("calc", after)]
    return "\n".join(["diff --git a/calc.py b/calc.py", "--- a/calc.py", "+++ b/calc.py", *hunk(1, body)])


@pytest.mark.parametrize("line_count, compressed", [(49, False), (50, True)])
def test_diffs_below_50_lines_pass_through(line_count, compressed):
    content = one_change_diff(line_count)
    assert content.count("\n") + 1 == line_count
    result = compress_diff(content)
    assert (result["content"] != content) is compressed
    if compressed:
        assert output_lines(result)[-1] == "[1 files changed, +1 -1 lines]"
        assert result["omitted_lines"] == line_count - len(output_lines(result))
    else:
        assert (result["omitted_lines"], result["files_affected"], result["hunks_kept"]) == (0, 0, 0)


def test_unified_diff_without_git_file_headers_passes_through():
    content = "\n".join(["--- a/calc.py", "+++ b/calc.py", *hunk(1, [*context("calc", 28), "-a", "+b", *context("calc", 28)])])
    result = compress_diff(content)
    assert result == {
        "content": content,
        "transformer": "brevault-diff-v1",
        "content_type": "diff",
        "omitted_lines": 0,
        "files_affected": 0,
        "hunks_kept": 0,
    }


def test_omitted_lines_is_never_negative():
    # Nothing to trim, and the summary line makes the output one line longer.
    body = [f"+entry {i}" for i in range(46)]
    content = "\n".join(["diff --git a/list.txt b/list.txt", "--- /dev/null", "+++ b/list.txt", *hunk(1, body)])
    result = compress_diff(content)
    assert len(output_lines(result)) == 51
    assert result["omitted_lines"] == 0


# ---------------------------------------------------------------- files


def changed_file(index, changes):
    return section(
        f"src/mod{index:02}.py",
        hunk(1, [*context("m", 2), *[f"+value_{index}_{n} = {n}" for n in range(changes)], *context("m", 2)]),
    )


# File i has 1 changed line when i is a multiple of 5 and i + 2 otherwise.
CHANGES = [1 if i % 5 == 0 else i + 2 for i in range(25)]


def test_more_than_20_files_keeps_the_20_most_changed_most_changed_first():
    result = compress_diff(diff(*[changed_file(i, changes) for i, changes in enumerate(CHANGES)]))
    kept = [24, 23, 22, 21, 19, 18, 17, 16, 14, 13, 12, 11, 9, 8, 7, 6, 4, 3, 2, 1]
    lines = output_lines(result)
    assert file_headers(lines) == [f"diff --git a/src/mod{i:02}.py b/src/mod{i:02}.py" for i in kept]
    assert result["files_affected"] == 20
    # Dropped files are not mentioned in the summary.
    assert lines[-1] == f"[20 files changed, +{sum(CHANGES[i] for i in kept)} -0 lines]"


def test_20_files_keep_their_input_order():
    result = compress_diff(diff(*[changed_file(i, changes) for i, changes in enumerate(CHANGES[:20])]))
    assert file_headers(output_lines(result)) == [f"diff --git a/src/mod{i:02}.py b/src/mod{i:02}.py" for i in range(20)]


# ---------------------------------------------------------------- hunks


def labelled_hunk(new_start, label, changes, extra=()):
    """A hunk of `changes` added lines, the first of which names it, then the `extra` ones."""
    added = [f"+    log('{label}')", *[f"+    step_{n} = {n}" for n in range(changes - 1)], *extra]
    return hunk(new_start, [*context(label, 3), *added, *context(label, 3)])


def test_a_file_keeps_first_last_and_8_best_of_12_hunks_in_line_order():
    # A "fix" note lifts every hunk but the two plain ones; sizes differ so
    # that score order is not line order.
    note = ["+    # fix: clamp negative totals"]
    hunks = [labelled_hunk(1 + 40 * k, f"h{k}", k % 4 + 1, () if k in (3, 7) else note) for k in range(12)]
    result = compress_diff(diff(section("billing.py", *hunks)))
    lines = output_lines(result)
    kept = [0, 1, 2, 4, 5, 6, 8, 9, 10, 11]
    assert [line for line in lines if line.startswith("@@")] == [hunks[k][0] for k in kept]
    assert result["hunks_kept"] == 10
    # Additions count every parsed hunk of the file, omitted ones too.
    additions = sum(line.startswith("+") for one_hunk in hunks for line in one_hunk[1:])
    assert lines[-1] == f"[1 files changed, +{additions} -0 lines, 2 hunks omitted]"


def scoring_file():
    """Twelve hunks: a small first and last, eight hunks of 12 to 30 changed
    lines, a small one raising an error and a small one about rounding."""
    middle = [
        ("B1", 12, ()), ("B2", 30, ()), ("E", 1, ["+    raise ValueError('error: negative total')"]),
        ("B3", 14, ()), ("B4", 28, ()), ("R", 1, ["+    total = round(total, 2)  # rounding totals (丸め誤差)"]),
        ("B5", 16, ()), ("B6", 26, ()), ("B7", 18, ()), ("B8", 24, ()),
    ]
    hunks = [labelled_hunk(1, "first", 1)]
    hunks += [labelled_hunk(100 * k, label, size, extra) for k, (label, size, extra) in enumerate(middle, start=1)]
    hunks.append(labelled_hunk(2000, "last", 1))
    return diff(section("invoice.py", *hunks))


@pytest.mark.parametrize(
    "context_text, dropped",
    [
        # Size counts up to 10 changed lines, so the eight big hunks tie and
        # the later ones go; the error word lifts a one-line hunk above them.
        ("", {"B8", "R"}),
        # Two context words found add 0.4, one word only 0.2.
        ("rounding totals", {"B7", "B8"}),
        ("ROUNDING", {"B8", "R"}),
        # Written without spaces, CJK context is matched by neighbouring pairs.
        ("丸め誤差", {"B7", "B8"}),
    ],
)
def test_hunk_scores_decide_which_middle_hunks_stay(context_text, dropped):
    result = compress_diff(scoring_file(), context=context_text)
    labels = {"first", "last", "E", "R", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8"}
    present = {label for label in labels if f"+    log('{label}')" in output_lines(result)}
    assert present == labels - dropped


# ---------------------------------------------------------------- context lines

TRIM_HUNKS = [
    hunk(1, [" only", " unchanged", " lines"]),
    hunk(40, [" a", " b", " c", "-d", "+e", " f", " g", "\\ No newline at end of file"]),
]


@pytest.mark.parametrize(
    "context_lines, unchanged_hunk, changed_hunk",
    [
        (0, [], ["-d", "+e", "\\ No newline at end of file"]),
        (1, [" only"], [" c", "-d", "+e", " f", "\\ No newline at end of file"]),
        (2, [" only", " unchanged"], [" b", " c", "-d", "+e", " f", " g", "\\ No newline at end of file"]),
    ],
)
def test_context_lines_around_changes(context_lines, unchanged_hunk, changed_hunk):
    result = compress_diff(diff(section("trim.c", *TRIM_HUNKS), PADDING), context_lines=context_lines)
    expected = ["diff --git a/trim.c b/trim.c", "--- a/trim.c", "+++ b/trim.c"]
    expected += [TRIM_HUNKS[0][0], *unchanged_hunk, TRIM_HUNKS[1][0], *changed_hunk]
    assert section_of(output_lines(result), "trim.c") == expected


# ---------------------------------------------------------------- header lines


@pytest.mark.parametrize(
    "given, written",
    [
        pytest.param(
            ["diff --git a/run.sh b/run.sh", "new file mode 100755", "index 0000000..5f3a1b2", "--- /dev/null",
             "+++ b/run.sh", "@@ -0,0 +1,2 @@", "+#!/bin/sh", '+exec make "$@"'],
            ["diff --git a/run.sh b/run.sh", "new file mode 100644", "--- /dev/null", "+++ b/run.sh",
             "@@ -0,0 +1,2 @@", "+#!/bin/sh", '+exec make "$@"'],
            id="new-executable-file",
        ),
        pytest.param(
            ["diff --git a/old.sh b/old.sh", "deleted file mode 100755", "index 5f3a1b2..0000000", "--- a/old.sh",
             "+++ /dev/null", "@@ -1 +0,0 @@", "-echo old"],
            ["diff --git a/old.sh b/old.sh", "deleted file mode 100644", "--- a/old.sh", "+++ /dev/null",
             "@@ -1 +0,0 @@", "-echo old"],
            id="deleted-executable-file",
        ),
        pytest.param(
            ["diff --git a/logo.png b/logo.png", "index 3b18e51..9a7c2d0 100644",
             "Binary files a/logo.png and b/logo.png differ"],
            ["diff --git a/logo.png b/logo.png", "Binary files differ"],
            id="binary-file",
        ),
        pytest.param(
            ["diff --git a/icon.ico b/icon.ico", "new file mode 100644", "index 0000000..c1d2e3f",
             "Binary files /dev/null and b/icon.ico differ"],
            ["diff --git a/icon.ico b/icon.ico", "new file mode 100644", "Binary files differ"],
            id="new-binary-file",
        ),
        pytest.param(
            ["diff --git a/util.py b/helpers.py", "similarity index 92%", "rename from util.py",
             "rename to helpers.py", "index 1a2b3c4..5d6e7f8 100644", "--- a/util.py", "+++ b/helpers.py",
             "@@ -1,2 +1,2 @@", " import os", "-import sys", "+import re"],
            ["diff --git a/util.py b/helpers.py", "similarity index 92%", "rename from util.py",
             "rename to helpers.py", "--- a/util.py", "+++ b/helpers.py", "@@ -1,2 +1,2 @@", " import os",
             "-import sys", "+import re"],
            id="renamed-file",
        ),
        pytest.param(
            ["diff --git a/build.sh b/build.sh", "old mode 100644", "new mode 100755"],
            ["diff --git a/build.sh b/build.sh"],
            id="mode-change-only",
        ),
    ],
)
def test_header_lines_are_normalised_and_index_lines_dropped(given, written):
    result = compress_diff(diff(given, PADDING))
    path = given[0].rsplit(" b/", 1)[1]
    assert section_of(output_lines(result), path) == written
    assert not [line for line in output_lines(result) if line.startswith(("index ", "old mode", "new mode"))]


def test_commit_message_before_the_diff_is_kept():
    preamble = [
        "From 8f3e2c1a Mon Sep 17 00:00:00 2001",
        "From: Ann Example <ann@example.com>",
        "Subject: [PATCH] Round invoice totals to cents",
        "",
        "Totals were shown with float noise.",
        "---",
        " docs/CHANGELOG.md | 1 +",
        " 1 file changed, 1 insertion(+)",
        "",
    ]
    result = compress_diff(diff(preamble, PADDING))
    assert output_lines(result)[: len(preamble) + 1] == [*preamble, PADDING[0]]


# ---------------------------------------------------------------- line endings and merges


def test_crlf_diff_keeps_its_line_endings_and_its_header_lines():
    settings = [f" key{i}=value{i}" for i in range(24)]
    content = diff(
        ["diff --git a/notes.txt b/notes.txt", "new file mode 100644", "index 0000000..7c4a013", "--- /dev/null",
         "+++ b/notes.txt", "@@ -0,0 +1,2 @@", "+first", "+second"],
        ["diff --git a/logo.bmp b/logo.bmp", "index 1111111..2222222 100644",
         "Binary files a/logo.bmp and b/logo.bmp differ"],
        ["diff --git a/app.ini b/app.ini", "index 3333333..4444444 100644", "--- a/app.ini", "+++ b/app.ini",
         "@@ -1,49 +1,49 @@", *settings, "-debug=true", "+debug=false", *settings],
        newline="\r\n",
    )
    expected = [
        "diff --git a/notes.txt b/notes.txt\r", "new file mode 100644", "--- /dev/null\r", "+++ b/notes.txt\r",
        "@@ -0,0 +1,2 @@\r", "+first\r", "+second\r",
        "diff --git a/logo.bmp b/logo.bmp\r", "Binary files differ",
        "diff --git a/app.ini b/app.ini\r", "--- a/app.ini\r", "+++ b/app.ini\r", "@@ -1,49 +1,49 @@\r",
        " key22=value22\r", " key23=value23\r", "-debug=true\r", "+debug=false\r", " key0=value0\r",
        " key1=value1\r",
        "[3 files changed, +3 -1 lines]",
    ]
    assert output_lines(compress_diff(content)) == expected


def test_removed_line_that_looks_like_a_file_line_stays_in_its_hunk():
    # An SQL comment "-- a/b ..." removed: the diff line reads "--- a/b ...".
    body = [*context("sql", 22), "--- a/b split: keep both columns until the backfill ends", *context("sql", 22)]
    result = compress_diff(diff(section("db/schema.sql", hunk(1, body))))
    assert output_lines(result)[:9] == [
        "diff --git a/db/schema.sql b/db/schema.sql",
        "--- a/db/schema.sql",
        "+++ b/db/schema.sql",
        hunk(1, body)[0],
        " sql line 20",
        " sql line 21",
        "--- a/b split: keep both columns until the backfill ends",
        " sql line 0",
        " sql line 1",
    ]


@pytest.mark.parametrize("header", ["diff --cc src/config.c", "diff --combined src/config.c"])
def test_combined_diff_of_a_merge(header):
    before = [f"  int pad_before_{i};" for i in range(20)]
    after = [f"  int pad_after_{i};" for i in range(20)]
    file_header = ["--- a/src/config.c", "+++ b/src/config.c", "@@@ -10,45 -10,45 +10,46 @@@ static int load(void)"]
    # The changes of both parents with two lines of context around them.
    changes = [
        "  int fd;",
        "  char *path;",
        '- path = getenv("APP_CONF");',
        " -path = default_path();",
        "++path = resolve_path();",
        "+ check(path);",
        "  fd = open(path, O_RDONLY);",
        "  if (fd < 0)",
    ]
    content = diff([header, "index 4c1d2e3,7a8b9c0..1f2e3d4", *file_header, *before, *changes, *after])
    assert output_lines(compress_diff(content)) == [
        header,
        *file_header,
        *changes,
        "[1 files changed, +2 -1 lines]",
    ]


# ---------------------------------------------------------------- event


def test_reports_one_info_event_with_its_fields(caplog):
    caplog.set_level(logging.INFO, logger=LOGGER_NAME)
    result = compress_diff(diff(section("trim.c", *TRIM_HUNKS), PADDING))
    records = [record for record in caplog.records if record.name == LOGGER_NAME]
    assert len(records) == 1
    record = records[0]
    assert record.levelno == logging.INFO
    message = record.getMessage()
    assert message.startswith("diff_compressor finished ")
    assert re.findall(r" (\w+)=", message) == EVENT_FIELDS
    for name in EVENT_FIELDS:
        assert f" {name}={str(getattr(record, name)).lower()}" in message
    assert record.input_lines == result["omitted_lines"] + record.output_lines
    assert (record.files_total, record.files_kept, record.files_dropped) == (2, 2, 0)
    assert (record.hunks_total, record.hunks_kept, record.hunks_dropped) == (3, 3, 0)
    assert record.cache_key_emitted is False
    assert record.parse_warnings == 0


def test_pass_through_reports_too(caplog):
    caplog.set_level(logging.INFO, logger=LOGGER_NAME)
    compress_diff("not a diff")
    [record] = [record for record in caplog.records if record.name == LOGGER_NAME]
    assert (record.input_lines, record.output_lines, record.compression_ratio) == (1, 1, 1.0)


def test_no_event_when_info_is_disabled(caplog):
    caplog.set_level(logging.WARNING, logger=LOGGER_NAME)
    compress_diff(diff(section("trim.c", *TRIM_HUNKS), PADDING))
    assert not [record for record in caplog.records if record.name == LOGGER_NAME]


# ---------------------------------------------------------------- hostile input


def huge_numbers_diff():
    header = "@@ -123456789012345678901234567890,3 +123456789012345678901234567890,3 @@"
    return diff(section("big.c", *[[header, " a", f"+b{k}", " c"] for k in range(12)]))


@pytest.mark.parametrize(
    "make_content, context_text, summary",
    [
        pytest.param(huge_numbers_diff, "", "[1 files changed, +12 -0 lines, 2 hunks omitted]", id="30-digit-hunk-numbers"),
        pytest.param(lambda: "+" + "x" * 5_000_000, "", None, id="one-5MB-line"),
        pytest.param(lambda: diff(section("bundle.min.js", hunk(1, ["-" + "a;" * 2_500_000, "+" + "b;" * 2_500_000])),
                                  PADDING), "", "[2 files changed, +2 -1 lines]", id="diff-with-a-5MB-line"),
        pytest.param(lambda: "".join(f"diff --git a/f{i} b/f{i}\n" for i in range(5000)), "",
                     "[20 files changed, +0 -0 lines]", id="5000-empty-files"),
        pytest.param(lambda: diff(section("n.py", hunk(1, ["+" + "\u0663" * 40] * 60))), "",
                     "[1 files changed, +60 -0 lines]", id="non-ascii-digits"),
        pytest.param(lambda: diff(PADDING), " ".join(f"word{i}" for i in range(50_000)),
                     "[1 files changed, +1 -0 lines]", id="50000-context-words"),
        # One line of text with carriage returns in it: one file, no hunk.
        pytest.param(lambda: diff(PADDING).replace("\n", "\r") + "\n" * 60, "", "[1 files changed, +0 -0 lines]",
                     id="lone-carriage-returns"),
        # NULs in place of spaces: no line is a diff header any more.
        pytest.param(lambda: "\x00\n" * 60 + diff(PADDING).replace(" ", "\x00"), "\x00", None, id="nul-characters"),
    ],
)
def test_hostile_input_never_raises(make_content, context_text, summary):
    """Each input either comes back unchanged (summary None) or is shortened
    and closed by the summary line; every changed line is kept."""
    content = make_content()
    result = compress_diff(content, context=context_text)
    if summary is None:
        assert result["content"] == content
        assert (result["omitted_lines"], result["files_affected"], result["hunks_kept"]) == (0, 0, 0)
        return
    lines = output_lines(result)
    assert lines[-1] == summary
    changed = [line for line in content.split("\n") if line[:1] in ("+", "-") and line[:3] not in ("+++", "---")]
    assert [line for line in changed if line not in lines] == [] or summary.endswith("hunks omitted]")


def test_empty_file_sections_beyond_20_are_dropped():
    result = compress_diff("".join(f"diff --git a/f{i} b/f{i}\n" for i in range(5000)))
    assert output_lines(result) == [f"diff --git a/f{i} b/f{i}" for i in range(20)] + ["[20 files changed, +0 -0 lines]"]


def test_huge_hunk_numbers_read_as_zero_and_keep_input_order():
    result = compress_diff(huge_numbers_diff())
    kept = [line for line in output_lines(result) if line.startswith("+b")]
    assert kept == [f"+b{k}" for k in (0, 1, 2, 3, 4, 5, 6, 7, 8, 11)]

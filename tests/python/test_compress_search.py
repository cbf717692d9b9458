"""compress_search: how grep-style lines are read, which matches survive, and
what the result reports."""

import re

import pytest

from tolvane_tool_compress_core import compress_search
from native_api import EXTREME_COUNTS, check_shape


def lines(*items):
    return "\n".join(items) + "\n"


def printed(result):
    return result["content"].split("\n")


MARKER = re.compile(r"\[\.\.\. and (\d+) more matches in (.+)\]")


def markers(result):
    """Path -> count of every omitted-matches line of the output."""
    return {m.group(2): int(m.group(1)) for m in map(MARKER.fullmatch, printed(result)) if m}


def printed_matches(result):
    return [line for line in printed(result) if not MARKER.fullmatch(line)]


# ---------------------------------------------------------------- reading lines


@pytest.mark.parametrize(
    "content, expected, unparsed",
    [
        pytest.param("src/app.py:12:import os", "src/app.py:12:import os", 0, id="colon"),
        pytest.param("C:\\work\\a.c:7:x", "C:\\work\\a.c:7:x", 0, id="windows-drive"),
        pytest.param("d:/src/main.go:3:func main() {", "d:/src/main.go:3:func main() {", 0, id="drive-slash"),
        # Context lines are printed back with colons.
        pytest.param("src/my-file.py-12-  context", "src/my-file.py:12:  context", 0, id="dash-in-file-name"),
        pytest.param("docs/my-2-notes.md-4-text", "docs/my-2-notes.md:4:text", 0, id="dash-number-in-file-name"),
        pytest.param("notes-3-draft-12-text", "notes:3:draft-12-text", 0, id="dash-then-plain-word"),
        # White space in a path: only the mixed mode, tried last, accepts it.
        pytest.param("warning: a b:12:c", "warning: a b:12:c", 0, id="space-in-path"),
        pytest.param("My Documents/a b.txt-3-x", "My Documents/a b.txt:3:x", 0, id="space-in-path-dash"),
        pytest.param("a.py-3:x", "a.py:3:x", 0, id="mixed-separators"),
        pytest.param("HEAD:src/a.py:9:x", "HEAD:src/a.py:9:x", 0, id="git-grep-revision"),
        pytest.param("a.py:1:x\n--\na.py-2-y\n--\n", "a.py:1:x\na.py:2:y", 2, id="group-separator"),
        pytest.param("  a.py:1:x  \r\n\r\n\tb.py:2:y\r\n", "a.py:1:x\nb.py:2:y", 0, id="trimmed-crlf"),
        pytest.param("a.py:1:x\nBinary file b.bin matches\n12:only a number\nb.py:2:y",
                     "a.py:1:x\nb.py:2:y", 2, id="non-match-lines-dropped"),
    ],
)
def test_match_lines_are_read_and_printed_back_normalised(content, expected, unparsed):
    result = compress_search(content)
    check_shape("compress_search", result)
    assert result["content"] == expected
    assert result["lines_unparsed"] == unparsed
    assert result["omitted_lines"] == 0


@pytest.mark.parametrize(
    "content, unparsed",
    [
        ("", 0),
        ("\n\n  \n", 0),
        ("--\n--", 2),
        ("12:import os\n13:import sys", 2),  # grep -n on one file prints no path
        ("a.py:123456789012345678901234567890:x", 1),
        ("a.py::12:x\n:12:x\n-5-x", 3),
    ],
)
def test_text_without_a_match_comes_back_unchanged(content, unparsed):
    result = compress_search(content, "x")
    assert result == {
        "content": content,
        "transformer": "brevault-search-v1",
        "content_type": "search",
        "omitted_lines": 0,
        "files_affected": 0,
        "lines_unparsed": unparsed,
    }


def test_line_numbers_up_to_64_bits_are_read_and_larger_ones_are_not():
    result = compress_search(lines("a.py:18446744073709551615:max", "a.py:18446744073709551616:over"))
    assert result["content"] == "a.py:18446744073709551615:max"
    assert result["lines_unparsed"] == 1


# ---------------------------------------------------------------- selection


def test_few_matches_are_all_printed_in_byte_order_of_paths():
    content = lines("src/b.py:1:beta", "src/b.py:9:beta again", "Z.py:4:zed", "src/a.py:2:alpha",
                    "Z.py:5:zed again", "src/a.py:3:alpha again")
    result = compress_search(content)
    assert printed(result) == ["Z.py:4:zed", "Z.py:5:zed again", "src/a.py:2:alpha", "src/a.py:3:alpha again",
                               "src/b.py:1:beta", "src/b.py:9:beta again"]
    assert result["omitted_lines"] == 0
    assert result["files_affected"] == 3


def test_a_file_with_twelve_matches_prints_five_with_its_first_and_last():
    texts = [f"value_{n} = compute({n})" for n in range(1, 13)]
    texts[6] = "raise RuntimeError('error: bad value')"  # line 7
    texts[8] = "log.warning('retry')"                   # line 9
    content = lines(*(f"src/calc.py:{n}:{text}" for n, text in enumerate(texts, 1)))
    result = compress_search(content)
    # First and last, then the two keyword lines, then the lowest line number.
    kept = [1, 2, 7, 9, 12]
    assert printed(result) == [f"src/calc.py:{n}:{texts[n - 1]}" for n in kept] + [
        "[... and 7 more matches in src/calc.py]"
    ]
    assert result["omitted_lines"] == 7
    assert result["files_affected"] == 1


@pytest.mark.parametrize(
    "texts, query, kept",
    [
        # The query term (0.3) and the error word (0.5) add up to 0.8 and beat
        # an earlier error line.
        (["start", "retry later", "fatal: disk", "request TIMEOUT after 30s", "end"], "timeout retry", 4),
        # Without the query both error lines score 0.5: the lower line wins.
        (["start", "retry later", "fatal: disk", "request TIMEOUT after 30s", "end"], None, 3),
        # Scores are capped at 1.0, so line 2 (1.4 uncapped) and line 3 (1.7)
        # tie and the lower line wins.
        (["start", "error retry backoff jitter", "timeout retry backoff jitter", "end"], "timeout retry backoff jitter",
         2),
        # A query in a script written without spaces is matched by pairs of
        # neighbouring characters: "数据" of "数据库", or "数据" alone.
        (["start", "plain words", "读取数据失败", "end"], "数据库", 3),
        (["start", "plain words", "读取数据失败", "end"], "数据", 3),
        (["start", "plain words", "读取数据失败", "end"], "数", 2),
    ],
)
def test_query_terms_and_keyword_importance_choose_the_best_match(texts, query, kept):
    content = lines(*(f"a.py:{n}:{text}" for n, text in enumerate(texts, 1)))
    result = compress_search(content, query, max_matches_per_file=3)
    numbers = [int(line.split(":")[1]) for line in printed_matches(result)]
    assert numbers == [1, kept, len(texts)]


@pytest.mark.parametrize("offset", range(0, 20, 3))
@pytest.mark.parametrize(
    "text, counts",
    [
        ("ReFuNd", True),
        ("REFUND", True),
        ("refunds", True),
        ("refun", False),
        ("refUnX", False),
        ("r-efund", False),
    ],
)
def test_query_terms_are_found_anywhere_in_any_case(offset, text, counts):
    lines_in = ["start", "plain words here", "x" * offset + text + " tail", "end"]
    content = lines(*(f"a.py:{n}:{line}" for n, line in enumerate(lines_in, 1)))
    result = compress_search(content, "refund", max_matches_per_file=3)
    numbers = [int(line.split(":")[1]) for line in printed_matches(result)]
    # The line holding the term outscores the plain line before it.
    assert numbers == [1, 3 if counts else 2, 4]


def test_repeated_match_lines_are_printed_once():
    result = compress_search(lines("a.py:1:x", "a.py:1:x", "a.py:2:y", "a.py:1:x"))
    assert printed(result) == ["a.py:1:x", "a.py:2:y", "[... and 2 more matches in a.py]"]
    assert result["omitted_lines"] == 2


def test_files_beyond_max_files_with_the_lowest_scores_are_left_out():
    plain = {f"src/m{i:02d}.py" for i in range(0, 20, 4)}  # spread over the path order
    content = lines(*(
        f"src/m{i:02d}.py:{i + 1}:" + (f"step {i} done" if f"src/m{i:02d}.py" in plain else f"error {i} in step")
        for i in range(20)
    ))
    result = compress_search(content)
    assert result["files_affected"] == 20
    paths = {line.split(":")[0] for line in printed_matches(result)}
    assert paths and not paths & plain
    assert result["omitted_lines"] == 20 - len(printed_matches(result))
    assert markers(result) == {}


def test_limits_given_as_arguments():
    content = lines("a.py:1:x", "a.py:2:y", "b.py:1:z")
    assert printed(compress_search(content, max_matches_per_file=0)) == [
        "[... and 2 more matches in a.py]",
        "[... and 1 more matches in b.py]",
    ]
    assert printed(compress_search(content, max_files=1)) == ["a.py:1:x", "a.py:2:y"]
    assert compress_search(content, max_files=0)["content"] == ""


def test_no_query_is_the_empty_query():
    content = lines(*(f"src/f{i % 3}.py:{i}:line {i} error" if i % 4 else f"src/f{i % 3}.py:{i}:line {i}"
                      for i in range(1, 40)))
    assert compress_search(content, None) == compress_search(content, "") == compress_search(content)


# ---------------------------------------------------------------- tool output

GREP_N = lines(
    "src/billing/refund.py:14:def issue_refund(order, amount):",
    "src/billing/refund.py:31:    refund = Refund(order=order, amount=amount)",
    "src/billing/refund.py:58:        raise RefundError('refund failed: %s' % reason)",
    "src/api/views.py:102:    return issue_refund(order, request.amount)",
    "tests/test_refund.py:7:def test_refund_rounds_to_cents():",
    "tests/test_refund.py:19:    assert refund.amount == Decimal('9.99')",
)
GREP_N_PRINTED = [
    "src/api/views.py:102:    return issue_refund(order, request.amount)",
    "src/billing/refund.py:14:def issue_refund(order, amount):",
    "src/billing/refund.py:31:    refund = Refund(order=order, amount=amount)",
    "src/billing/refund.py:58:        raise RefundError('refund failed: %s' % reason)",
    "tests/test_refund.py:7:def test_refund_rounds_to_cents():",
    "tests/test_refund.py:19:    assert refund.amount == Decimal('9.99')",
]

GREP_RN_C2 = lines(
    "src/billing/refund.py-1-from decimal import Decimal",
    "src/billing/refund.py:2:from .models import Refund",
    "src/billing/refund.py-3-",
    "src/billing/refund.py-4-@transaction.atomic",
    "--",
    "src/api/views.py-100-    order = Order.objects.get(pk=pk)",
    "src/api/views.py-101-    # TODO: check the caller may refund this order",
    "src/api/views.py:102:    return issue_refund(order, request.amount)",
)
GREP_RN_C2_PRINTED = [
    "src/api/views.py:100:    order = Order.objects.get(pk=pk)",
    "src/api/views.py:101:    # TODO: check the caller may refund this order",
    "src/api/views.py:102:    return issue_refund(order, request.amount)",
    "src/billing/refund.py:1:from decimal import Decimal",
    "src/billing/refund.py:2:from .models import Refund",
    "src/billing/refund.py:3:",
    "src/billing/refund.py:4:@transaction.atomic",
]

GIT_GREP_N = lines(
    "web/static/app-2.min.js:1:function refund(){return fetch('/refund')}",
    "src/billing/refund.py:14:def issue_refund(order, amount):",
    "src/billing/refund-policy.txt:3:Refunds older than 90 days need approval.",
    "README.md:40:Refunds are issued by `issue_refund`.",
)
GIT_GREP_N_PRINTED = [
    "README.md:40:Refunds are issued by `issue_refund`.",
    "src/billing/refund-policy.txt:3:Refunds older than 90 days need approval.",
    "src/billing/refund.py:14:def issue_refund(order, amount):",
    "web/static/app-2.min.js:1:function refund(){return fetch('/refund')}",
]


@pytest.mark.parametrize(
    "content, expected, files, unparsed",
    [
        pytest.param(GREP_N, GREP_N_PRINTED, 3, 0, id="grep-n"),
        # Context lines are matches too, the empty one included; "--" is not.
        pytest.param(GREP_RN_C2, GREP_RN_C2_PRINTED, 2, 1, id="grep-rn-C2"),
        pytest.param(GIT_GREP_N, GIT_GREP_N_PRINTED, 4, 0, id="git-grep-n"),
    ],
)
def test_small_tool_output_is_printed_whole_by_file(content, expected, files, unparsed):
    result = compress_search(content, "refund")
    check_shape("compress_search", result)
    assert printed(result) == expected
    assert result["files_affected"] == files
    assert result["lines_unparsed"] == unparsed
    assert result["omitted_lines"] == 0


def test_large_grep_output_keeps_a_bounded_share_and_accounts_for_the_rest():
    content = lines(*(
        f"src/pkg{f % 7}/module_{f}.py:{n * 7 + f}:    value_{n} = fetch_{f}(key={n}, retries={f % 4})"
        + ("  # error path" if (f + n) % 9 == 0 else "")
        for f in range(40) for n in range(1, 3 + f % 11)
    ))
    result = compress_search(content, "fetch error", max_total_matches=30)
    matches = printed_matches(result)
    assert 5 <= len(matches) <= 30
    assert result["omitted_lines"] == content.count("\n") - len(matches)
    assert result["files_affected"] == 40
    # Every printed line is an input line, and a file with an omitted-matches
    # line shows fewer than all of its matches.
    assert set(matches) <= set(content.splitlines())
    for path, count in markers(result).items():
        shown = sum(line.startswith(path + ":") for line in matches)
        assert shown + count == content.count(path + ":")


# ---------------------------------------------------------------- hostile input

HOSTILE = {
    "30-digit-line-numbers": "a.py:123456789012345678901234567890:x\n" * 1000,
    "30-digit-after-a-match": "a.py:1:x\n" + "b.py-123456789012345678901234567890-y\n" * 1000,
    "100k-char-match": "a.py:1:" + "x" * 100_000,
    "100k-char-no-match": "y" * 100_000,
    "100k-dashes": "-" * 100_000,
    "100k-colons": ":" * 100_000,
    "100k-colon-digits": ":1" * 50_000,
    "100k-dash-digits": "a-1" * 33_000,
    "dash-words-with-slash-at-end": "x-1-" + "y-1-" * 25_000 + "/",
    "dash-words-with-extension-at-end": "x-1-" + "y-1-" * 25_000 + ".py",
    "dashes-and-colons": "-:1:-" * 20_000 + "\n" + "a-:-1-:" * 15_000,
    "million-empty-lines": "\n" * 1_000_000,
    "million-blank-crlf-lines": "  \r\n" * 250_000,
    "unicode-white-space": "a-1-" + "\u3000b.py-2-" * 20_000,
    "nul-bytes": "a\x00.py:1:\x00\n\x00:2:\x00",
    "many-files": "".join(f"f{i}.py:{i}:x\n" for i in range(50_000)),
}


@pytest.mark.parametrize("content", list(HOSTILE.values()), ids=list(HOSTILE))
@pytest.mark.parametrize("limits", [(), (EXTREME_COUNTS[0],) * 3, (EXTREME_COUNTS[-1],) * 3])
def test_hostile_input_never_raises(content, limits):
    result = compress_search(content, "x 数据", *limits)
    check_shape("compress_search", result)
    if result["files_affected"] == 0:
        assert result["content"] == content

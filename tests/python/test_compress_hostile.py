"""Hostile inputs through compress(): whatever the kind, a result comes back,
never longer than the input, with the input's final line feed or lack of it.
Their timings against the transformers' own are in bench/bench.py."""

import pytest

import tolvane_tool_compress_core as tc

MB = 1_000_000

BINARY_LOOKING = "".join(chr(c) for c in range(1, 0x800) if not 0xD800 <= c < 0xE000) * 200 + "\x00\x7f\ufffd\n" * 1000
ALMOST_JSON = "[" + ",".join(f'{{"id": {n}, "name": "item {n}", "at": "2024-03-17T07:02:47Z"}}' for n in range(20_000))
SMALL = {
    "binary-looking": BINARY_LOOKING,
    "almost-json": ALMOST_JSON,
    "almost-json-trailing-comma": ALMOST_JSON + ",]",
    "nul-lines": "\x00:1:\x00\n" * 10_000,
    "only-line-feeds": "\n" * 100_000,
    "diff-headers-only": "--- a\n+++ b\n" * 10_000,
    "hunk-header-lies": "--- a\n+++ b\n@@ -1,99999999999999999999 +1,3 @@\n-x\n+y\n" * 2_000,
}
LARGE = {
    "100mb-one-line": "x" * (100 * MB),
    "million-tiny-lines": "a\n" * MB,
}
KINDS = ["auto", "json", "log", "search", "diff", "code", "text"]


def check(text, result):
    assert isinstance(result["content"], str)
    assert len(result["content"]) <= len(text)
    assert result["content"].endswith("\n") == text.endswith("\n")


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", sorted(SMALL))
def test_small_hostile_inputs_never_raise(name, kind):
    text = SMALL[name]
    check(text, tc.compress(text, kind=kind))


# The code compressor's parse of 100 MB is bounded by its own time limit
# (minutes), so the large inputs go through the other kinds.
@pytest.mark.parametrize("kind", ["auto", "json", "log", "search", "diff", "text"])
@pytest.mark.parametrize("name", sorted(LARGE))
def test_large_hostile_inputs_never_raise(name, kind):
    text = LARGE[name]
    check(text, tc.compress(text, kind=kind))

"""compress() with kind="auto" over the labelled routing set in
tests/data/routing (see generate.py there): routed by content alone, each
kind must be recognised in at least 97 % of its files."""

import collections
import pathlib

from tolvane_tool_compress_core import compress

ROUTING_SET = pathlib.Path(__file__).resolve().parent.parent / "data" / "routing"
MINIMUM_ACCURACY = 0.97


def labelled_files():
    rows = (ROUTING_SET / "labels.tsv").read_text(encoding="utf-8").splitlines()[1:]
    return [row.split("\t")[:2] for row in rows]


def test_auto_routing_recognises_every_kind_of_the_labelled_set():
    files = labelled_files()
    assert len(files) >= 300
    right = collections.Counter()
    total = collections.Counter()
    confusions = []
    for path, kind in files:
        text = (ROUTING_SET / path).read_bytes().decode("utf-8")
        result = compress(text, kind="auto")
        assert result["route"] == "content", path
        total[kind] += 1
        if result["content_type"] == kind:
            right[kind] += 1
        else:
            confusions.append(f"{path}: {kind} routed as {result['content_type']}")
    print("\n".join(confusions))
    for kind in total:
        assert right[kind] >= MINIMUM_ACCURACY * total[kind], (kind, right[kind], total[kind], confusions)

"""The kept syntax-tree dumps, which the C++ tests compare with the
extension's own trees, are those of the official tree-sitter bindings at the
pinned versions. Skipped when the bindings are not installed."""

import pytest

from grammar_trees import binding_tree, dump_path, samples

pytest.importorskip("tree_sitter")


@pytest.mark.parametrize("sample", samples(), ids=lambda path: path.name)
def test_kept_dump_is_the_bindings_tree(sample):
    try:
        tree = binding_tree(sample)
    except ImportError as missing:
        pytest.skip(f"binding not installed: {missing.name}")
    assert dump_path(sample).read_text() == tree

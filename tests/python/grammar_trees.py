"""The syntax trees of the code samples as the official tree-sitter Python
bindings build them, at the runtime and grammar versions the extension is
built with (see cmake/TreeSitter.cmake).

The extension compiles the same grammars from their source archives; its C++
tests compare its trees with the dumps kept in tests/data/grammar_trees, and
test_grammar_trees.py checks those dumps against the bindings when they are
installed. Run as a script to write the dumps anew:

    python tests/python/grammar_trees.py
"""

from __future__ import annotations

import importlib
import pathlib

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
SAMPLE_DIRS = (DATA / "code_samples", DATA / "grammar_trees")
DUMPS = DATA / "grammar_trees"

# File extension -> (binding module, the function that returns its grammar).
GRAMMARS = {
    ".py": ("tree_sitter_python", "language"),
    ".js": ("tree_sitter_javascript", "language"),
    ".ts": ("tree_sitter_typescript", "language_typescript"),
    ".go": ("tree_sitter_go", "language"),
    ".rs": ("tree_sitter_rust", "language"),
    ".java": ("tree_sitter_java", "language"),
    ".c": ("tree_sitter_c", "language"),
    ".cpp": ("tree_sitter_cpp", "language"),
}


def samples() -> list[pathlib.Path]:
    return sorted(path for folder in SAMPLE_DIRS for path in folder.iterdir() if path.suffix in GRAMMARS)


def dump_path(sample: pathlib.Path) -> pathlib.Path:
    return DUMPS / (sample.name + ".sexp")


def binding_tree(sample: pathlib.Path) -> str:
    """The S-expression of the sample's tree; ImportError without the bindings."""
    import tree_sitter

    module_name, function = GRAMMARS[sample.suffix]
    grammar = getattr(importlib.import_module(module_name), function)()
    parser = tree_sitter.Parser(tree_sitter.Language(grammar))
    return str(parser.parse(sample.read_bytes()).root_node) + "\n"


if __name__ == "__main__":
    for sample in samples():
        dump_path(sample).write_text(binding_tree(sample))
        print("wrote", dump_path(sample).relative_to(DATA))

"""The extension module: its functions, their signatures and its exception type."""

import inspect

import pytest

import tolvane_tool_compress_core
from tolvane_tool_compress_core import _native
from native_api import FUNCTION_NAMES, REQUIRED, SIGNATURES, TEXT_SIGNATURES


def test_functions_are_registered_in_declaration_order():
    registered = [key for key in _native.__dict__ if key in SIGNATURES]
    assert registered == FUNCTION_NAMES


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_function_is_builtin_with_its_own_name(name):
    function = getattr(_native, name)
    assert inspect.isbuiltin(function)
    assert function.__name__ == name


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_text_signature(name):
    assert getattr(_native, name).__text_signature__ == TEXT_SIGNATURES[name]


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_inspect_signature_lists_positional_or_keyword_parameters(name):
    parameters = list(inspect.signature(getattr(_native, name)).parameters.values())
    assert [p.name for p in parameters] == [n for n, _ in SIGNATURES[name]]
    for parameter, (_, default) in zip(parameters, SIGNATURES[name]):
        assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        if default is REQUIRED:
            assert parameter.default is inspect.Parameter.empty
        else:
            assert parameter.default == default
            assert type(parameter.default) is type(default)


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_docstring_does_not_repeat_the_signature(name):
    # The signature is carried by __text_signature__, so the remaining
    # docstring (if any) must not start with the function's name.
    doc = getattr(_native, name).__doc__
    assert doc is None or not doc.startswith(name + "(")


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_package_reexports_the_native_functions(name):
    assert getattr(tolvane_tool_compress_core, name) is getattr(_native, name)
    assert name in tolvane_tool_compress_core.__all__


def test_internal_error_is_a_base_exception_but_not_an_exception():
    error = _native.InternalError
    assert isinstance(error, type)
    assert issubclass(error, BaseException)
    assert not issubclass(error, Exception)
    # A kind of its own, not one of the interpreter's exit signals.
    assert not issubclass(error, (KeyboardInterrupt, SystemExit, GeneratorExit))


def test_repeated_initialisation_returns_the_same_module():
    import importlib
    import sys

    name = "tolvane_tool_compress_core._native"
    del sys.modules[name]
    try:
        assert importlib.import_module(name) is _native
    finally:
        sys.modules[name] = _native


def test_a_second_interpreter_cannot_load_the_module():
    import os

    subinterpreters = pytest.importorskip("_xxsubinterpreters")
    package_parent = os.path.dirname(os.path.dirname(tolvane_tool_compress_core.__file__))
    interpreter = subinterpreters.create()
    try:
        with pytest.raises(subinterpreters.RunFailedError, match="ImportError"):
            subinterpreters.run_string(
                interpreter,
                f"import sys; sys.path.insert(0, {package_parent!r}); import tolvane_tool_compress_core._native",
            )
    finally:
        subinterpreters.destroy(interpreter)

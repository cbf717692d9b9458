"""The module boundary's failure paths: C++ exceptions turned into Python ones,
logging set-ups that raise, and no references kept by calls that fail."""

import gc
import json
import logging
import os
import subprocess
import sys
import textwrap
import tracemalloc

import pytest

from tolvane_tool_compress_core import _native
from native_api import COUNT_PARAMS, FUNCTION_NAMES, TEXT_PARAMS, Index, check_shape

DIFF_LOGGER = "tolvane_tool_compress_core.brevault_port.transforms.diff_compressor"
CRUSHER_LOGGER = "brevault.smart_crusher"

# ---------------------------------------------------------------- C++ exceptions

# Run in a child process: the switch is read once, at the first call.
FAULT_PROBE = textwrap.dedent(
    """
    import json, sys
    from tolvane_tool_compress_core import _native

    outcomes = {}
    for name in %r:
        function = getattr(_native, name)
        try:
            function() if name == "MemoryStore" else function("x")
            outcomes[name] = ["returned"]
        except BaseException as error:
            outcomes[name] = [type(error).__qualname__, type(error).__module__, str(error),
                              isinstance(error, Exception), error.__cause__ is None]
        # Arguments are still checked before the transformer runs.
        try:
            function(5)
        except TypeError:
            pass
    # The process goes on after a failure and fails the same way again.
    for _ in range(3):
        try:
            _native.crush_json("[1, 2]")
        except BaseException as error:
            outcomes["again"] = type(error).__qualname__
    print(json.dumps(outcomes))
    """
    % (FUNCTION_NAMES + ["MemoryStore"],)
)
# The six functions and a store: every guarded entry point maps alike.
PROBED = FUNCTION_NAMES + ["MemoryStore"]


def run_with_fault(fault):
    env = dict(os.environ, TOLVANE_NATIVE_INJECT_FAULT=fault)
    completed = subprocess.run([sys.executable, "-c", FAULT_PROBE], env=env, capture_output=True, timeout=120)
    assert completed.returncode == 0, completed.stderr.decode()
    return json.loads(completed.stdout)


INTERNAL_ERROR = ["InternalError", "tolvane_tool_compress_core._native"]


@pytest.mark.parametrize(
    "fault, expected",
    [
        # A broken invariant (diagnostics::fatal) keeps its message.
        ("fatal", INTERNAL_ERROR + ["injected fault", False, True]),
        ("memory", ["MemoryError", "builtins", "", True, True]),
        # An exception of no standard type has no message of its own.
        ("foreign", INTERNAL_ERROR + ["unknown internal error", False, True]),
    ],
)
def test_cpp_exceptions_become_python_exceptions(fault, expected):
    outcomes = run_with_fault(fault)
    assert {name: outcomes[name] for name in PROBED} == {name: expected for name in PROBED}
    assert outcomes["again"] == expected[0]


def test_fault_switch_is_off_unless_set():
    outcomes = run_with_fault("")
    assert {name: outcomes[name] for name in PROBED} == {name: ["returned"] for name in PROBED}


# ---------------------------------------------------------------- logging that raises

EVENT_CALLS = {
    "crush_json": (CRUSHER_LOGGER, logging.DEBUG, lambda: _native.crush_json(json.dumps(list(range(40))))),
    "compress_diff": (
        DIFF_LOGGER,
        logging.INFO,
        lambda: _native.compress_diff("diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n"),
    ),
}


class RaisingFilter(logging.Filter):
    def filter(self, record):
        raise RuntimeError("filter broke")


class RaisingHandler(logging.Handler):
    def handle(self, record):
        raise RuntimeError("handler broke")


class EmitRaisingHandler(logging.Handler):
    """Raises from emit(); logging itself reports this through handleError."""

    def emit(self, record):
        raise RuntimeError("emit broke")


def raise_from_is_enabled_for(level):
    raise RuntimeError("isEnabledFor broke")


def install_filter(logger):
    logger.addFilter(RaisingFilter())


def install_handler(logger):
    logger.addHandler(RaisingHandler())


def install_emit_handler(logger):
    logger.addHandler(EmitRaisingHandler())


def install_is_enabled_for(logger):
    logger.isEnabledFor = raise_from_is_enabled_for


@pytest.fixture
def broken_logger(request, monkeypatch):
    """Yields a function that breaks a logger for the rest of the test."""
    touched = []

    def breaker(name, level, install):
        logger = logging.getLogger(name)
        monkeypatch.setattr(logger, "filters", [])
        monkeypatch.setattr(logger, "handlers", [])
        monkeypatch.setattr(logger, "level", level)
        monkeypatch.setattr(logger, "propagate", False)
        monkeypatch.setattr(logging, "raiseExceptions", False)
        logger.manager._clear_cache()
        install(logger)
        touched.append(logger)
        return logger

    yield breaker
    for logger in touched:
        logger.__dict__.pop("isEnabledFor", None)
        logger.manager._clear_cache()


@pytest.mark.parametrize(
    "install", [install_filter, install_handler, install_emit_handler, install_is_enabled_for], ids=lambda f: f.__name__
)
@pytest.mark.parametrize("name", list(EVENT_CALLS))
def test_a_logging_setup_that_raises_does_not_change_the_result(broken_logger, name, install):
    logger_name, level, call = EVENT_CALLS[name]
    expected = call()
    broken_logger(logger_name, level, install)
    assert call() == expected
    # No exception was left pending: the interpreter carries on normally.
    assert sys.exc_info() == (None, None, None)
    check_shape(name, call())


# ---------------------------------------------------------------- no references kept


class Raising:
    def __index__(self):
        raise ValueError("no index")

    def __float__(self):
        raise ValueError("no float")


MEMORY_STORE = _native.MemoryStore()
MISSING_FOLDER_DB = "/nonexistent-folder/store.db"


def failing_calls():
    """(function, args, kwargs, exception) for argument errors of every kind."""
    bad = object()
    for name, param in TEXT_PARAMS:
        for value, error in ((5, TypeError), ("a\ud800", UnicodeEncodeError)):
            args = (value,) if param == "content" else ("x",)
            yield getattr(_native, name), args, ({} if param == "content" else {param: value}), error
    for name, param in COUNT_PARAMS:
        for value, error in ((-1, OverflowError), (Index(2**64), OverflowError), (1.5, TypeError), (Raising(), ValueError)):
            yield getattr(_native, name), ("x",), {param: value}, error
    yield _native.crush_json, ("x",), {"bias": Raising()}, ValueError
    yield _native.crush_json, ("x",), {"bias": 10**400}, OverflowError
    for name in FUNCTION_NAMES:
        function = getattr(_native, name)
        yield function, (), {}, TypeError
        yield function, ("x",) * 7, {}, TypeError
        yield function, ("x",), {"bogus": bad}, TypeError
        yield function, ("x",), {"content": "y"}, TypeError
    # The stores: wrong keys and texts, and a file that cannot be opened.
    yield MEMORY_STORE.put, (5, "x"), {}, TypeError
    yield MEMORY_STORE.put, ("k", "a\ud800"), {}, UnicodeEncodeError
    # Not None as the wrong key: the interpreter's count of None moves with
    # whatever garbage a collection frees meanwhile.
    yield MEMORY_STORE.get, (b"key",), {}, TypeError
    yield _native.SqliteStore, (MISSING_FOLDER_DB,), {}, OSError
    yield _native.SqliteStore, (MISSING_FOLDER_DB,), {"ttl_seconds": "a day"}, TypeError


FAILING_CALLS = list(failing_calls())


def call_failing(function, args, kwargs, error):
    try:
        function(*args, **kwargs)
    except error:
        return
    raise AssertionError(f"{function}{args}{kwargs} did not raise {error.__name__}")


def test_argument_errors_keep_no_reference_to_the_arguments():
    for function, args, kwargs, error in FAILING_CALLS:
        values = list(args) + list(kwargs.values())
        before = [sys.getrefcount(value) for value in values]
        for _ in range(100):
            call_failing(function, args, kwargs, error)
        assert [sys.getrefcount(value) for value in values] == before, (function, args, kwargs)


def test_repeated_argument_errors_and_calls_do_not_grow_memory():
    def one_round():
        for case in FAILING_CALLS:
            call_failing(*case)
        for name in FUNCTION_NAMES:
            getattr(_native, name)("a.py:1:error x\n" * 3)

    # Warm every cache the calls touch with tracing already on: blocks taken
    # from free lists filled before tracing started are counted when reused
    # but not when they were freed, which looks like growth in the first
    # rounds traced.
    tracemalloc.start()
    try:
        for _ in range(20):
            one_round()
        # Cyclic garbage waiting for the collector is not growth.
        gc.collect()
        start, _ = tracemalloc.get_traced_memory()
        rounds = 200
        for _ in range(rounds):
            one_round()
        gc.collect()
        end, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    calls = rounds * (len(FAILING_CALLS) + len(FUNCTION_NAMES))
    # One object kept per call would be at least 16 bytes a call; allow
    # far less than that for the allocator's own bookkeeping.
    assert end - start < calls, (end - start, calls)

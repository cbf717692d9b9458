"""Binding and conversion of the arguments of the six module functions."""

import enum
import fractions
import operator

import pytest

from tolvane_tool_compress_core import _native
from native_api import (
    Index,
    COUNT_PARAMS,
    FUNCTION_NAMES,
    OPTIONAL_TEXT_PARAMS,
    SIGNATURES,
    TEXT_PARAMS,
    TEXT_SIGNATURES,
    check_shape,
)


def _params(name):
    return [param for param, _ in SIGNATURES[name]]


# --------------------------------------------------------------------------
# Binding
# --------------------------------------------------------------------------


def _binding_cases():
    """(function, args, kwargs, expected message) for every binding fault.

    Every value is a bare ``object()``, which no parameter accepts: a binding
    fault must be reported before any conversion is attempted.
    """
    bad = object()
    for name in FUNCTION_NAMES:
        params = _params(name)
        n = len(params)
        yield name, (), {}, f"{name}() missing 1 required positional argument: 'content'"
        if n > 1:
            others = {p: bad for p in params[1:]}
            yield name, (), others, f"{name}() missing 1 required positional argument: 'content'"
        for given in (n + 1, n + 3):
            if n == 1:
                expected = f"{name}() takes 1 positional argument but {given} were given"
            else:
                expected = f"{name}() takes from 1 to {n} positional arguments but {given} were given"
            yield name, (bad,) * given, {}, expected
        yield name, (bad,), {"limit": bad}, f"{name}() got an unexpected keyword argument 'limit'"
        yield name, (bad,), {"bogus": bad}, f"{name}() got an unexpected keyword argument 'bogus'"
        for position, param in enumerate(params):
            yield (
                name,
                (bad,) * (position + 1),
                {param: bad},
                f"{name}() got multiple values for argument '{param}'",
            )


BINDING_CASES = list(_binding_cases())


@pytest.mark.parametrize(
    "name, args, kwargs, message",
    BINDING_CASES,
    ids=[f"{c[0]}-{i}" for i, c in enumerate(BINDING_CASES)],
)
def test_binding_errors_use_the_interpreter_wording(name, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        getattr(_native, name)(*args, **kwargs)
    assert type(info.value) is TypeError
    assert str(info.value) == message


def _python_twin(name):
    """A Python function with the same name and parameters as the native one."""
    namespace = {}
    exec(f"def {name}{TEXT_SIGNATURES[name]}: pass", namespace)
    return namespace[name]


@pytest.mark.parametrize(
    "name, args, kwargs, message",
    BINDING_CASES,
    ids=[f"{c[0]}-{i}" for i, c in enumerate(BINDING_CASES)],
)
def test_binding_errors_read_like_a_python_function_of_the_same_signature(name, args, kwargs, message):
    with pytest.raises(TypeError) as native:
        getattr(_native, name)(*args, **kwargs)
    with pytest.raises(TypeError) as twin:
        _python_twin(name)(*args, **kwargs)
    # Newer interpreters may append a spelling suggestion; the rest is equal.
    assert str(native.value) == str(twin.value).split(". Did you mean")[0]


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_every_parameter_can_be_given_by_keyword_or_position(name):
    function = getattr(_native, name)
    values = [("x.py:1:hello" if p == "content" else d) for p, d in SIGNATURES[name]]
    by_position = function(*values)
    by_keyword = function(**dict(zip(_params(name), values)))
    omitted = function(values[0])
    assert by_position == by_keyword == omitted


# --------------------------------------------------------------------------
# Text parameters
# --------------------------------------------------------------------------


def _call_with(name, param, value):
    """Call ``name`` with ``param`` set to ``value`` and valid other arguments."""
    function = getattr(_native, name)
    if param == "content":
        return function(value)
    return function("x", **{param: value})


NOT_TEXT = [
    pytest.param(5, "int", id="int"),
    pytest.param(1.5, "float", id="float"),
    pytest.param(b"x", "bytes", id="bytes"),
    pytest.param(bytearray(b"x"), "bytearray", id="bytearray"),
    pytest.param(["x"], "list", id="list"),
    pytest.param(True, "bool", id="bool"),
]


@pytest.mark.parametrize("value, type_name", NOT_TEXT + [pytest.param(None, "NoneType", id="None")])
@pytest.mark.parametrize("name, param", TEXT_PARAMS)
def test_text_parameter_rejects_non_str(name, param, value, type_name):
    inner = f"'{type_name}' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError) as info:
        _call_with(name, param, value)
    assert type(info.value) is TypeError
    assert str(info.value) == f"argument '{param}': {inner}"
    cause = info.value.__cause__
    assert type(cause) is TypeError
    assert str(cause) == inner


@pytest.mark.parametrize("value, type_name", NOT_TEXT)
@pytest.mark.parametrize("name, param", OPTIONAL_TEXT_PARAMS)
def test_optional_text_parameter_rejects_non_str(name, param, value, type_name):
    inner = f"'{type_name}' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError) as info:
        _call_with(name, param, value)
    assert str(info.value) == f"argument '{param}': {inner}"
    assert type(info.value.__cause__) is TypeError
    assert str(info.value.__cause__) == inner


@pytest.mark.parametrize("name, param", OPTIONAL_TEXT_PARAMS)
def test_optional_text_parameter_accepts_none(name, param):
    check_shape(name, _call_with(name, param, None))


def test_query_none_is_rejected_by_crush_json_but_accepted_by_compress_search():
    with pytest.raises(TypeError) as info:
        _native.crush_json("[1, 2]", None)
    assert str(info.value) == "argument 'query': 'NoneType' object cannot be converted to 'PyString'"
    check_shape("compress_search", _native.compress_search("a.py:1:x", None))


def test_context_none_is_rejected_by_compress_diff_but_language_none_is_accepted():
    with pytest.raises(TypeError, match=r"^argument 'context': "):
        _native.compress_diff("@@ -1 +1 @@", context=None)
    check_shape("compress_code", _native.compress_code("x = 1", language=None))


@pytest.mark.parametrize(
    "value",
    [
        pytest.param("a\ud800b", id="lone-high"),
        pytest.param("\udfff", id="lone-low"),
        pytest.param("ok\udc80", id="escaped-byte"),
        # Two surrogate code points side by side are still not UTF-8 text.
        pytest.param("\ud83d\ude00", id="surrogate-pair-code-points"),
    ],
)
@pytest.mark.parametrize("name, param", TEXT_PARAMS + OPTIONAL_TEXT_PARAMS)
def test_lone_surrogates_raise_the_interpreters_encode_error(name, param, value):
    with pytest.raises(UnicodeEncodeError) as info:
        _call_with(name, param, value)
    error = info.value
    assert type(error) is UnicodeEncodeError
    assert error.__cause__ is None
    assert error.object == value
    assert not str(error).startswith("argument")


@pytest.mark.parametrize(
    "value",
    [
        pytest.param("", id="empty"),
        pytest.param("\x00", id="nul"),
        pytest.param("caf\u00e9 \u65e5\u672c \U0001F600", id="non-ascii"),
    ],
)
@pytest.mark.parametrize("name, param", TEXT_PARAMS + OPTIONAL_TEXT_PARAMS)
def test_text_parameter_accepts_any_valid_str(name, param, value):
    check_shape(name, _call_with(name, param, value))


# --------------------------------------------------------------------------
# Count parameters
# --------------------------------------------------------------------------


class IntOnly:
    """Converts with int() but has no integer index."""

    def __int__(self):
        return 3


class Color(enum.IntEnum):
    RED = 2


class MyInt(int):
    pass


# Texts whose result depends on every count parameter of the function, so
# that a count read wrongly changes the result.
COUNT_SENSITIVE_CONTENT = {
    "compress_search": "".join(
        f"src/m{i % 4}.py:{i}:    if error_{i}: refund(retry={i})\n" for i in range(60)
    ),
    "compress_log": "\n".join(
        [f"step {i} ok" for i in range(40)]
        + ["ERROR: disk full", "warning: slow disk /dev/sda1", "warning: slow disk /dev/sdb2", "warning: retry 3"]
        + [f"step {i} ok" for i in range(40, 80)]
        + ["ERROR: gave up"]
    ),
    "compress_diff": "".join(
        f"diff --git a/f{i}.py b/f{i}.py\n--- a/f{i}.py\n+++ b/f{i}.py\n@@ -1,9 +1,9 @@\n"
        + "".join(f" line {k}\n" for k in range(4))
        + f"-old {i}\n+new {i}\n"
        + "".join(f" line {k}\n" for k in range(4, 8))
        for i in range(8)
    ),
}


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(0, id="zero"),
        pytest.param(1, id="one"),
        pytest.param(True, id="True"),
        pytest.param(False, id="False"),
        pytest.param(2**63, id="2**63"),
        pytest.param(2**64 - 1, id="2**64-1"),
        pytest.param(Index(7), id="__index__"),
        pytest.param(Index(2**64 - 1), id="__index__-max"),
        pytest.param(Color.RED, id="IntEnum"),
        pytest.param(MyInt(4), id="int-subclass"),
    ],
)
@pytest.mark.parametrize("name, param", COUNT_PARAMS)
def test_count_parameter_accepts_integer_indexes(name, param, value):
    function = getattr(_native, name)
    content = COUNT_SENSITIVE_CONTENT[name]
    result = function(content, **{param: value})
    check_shape(name, result)
    # Whatever the index type, the count read is the integer it stands for.
    assert result == function(content, **{param: operator.index(value)})


@pytest.mark.parametrize("name, param", COUNT_PARAMS)
def test_count_sensitive_contents_depend_on_the_count(name, param):
    # Keeps the table above meaningful: small counts give different results.
    function = getattr(_native, name)
    content = COUNT_SENSITIVE_CONTENT[name]
    results = [function(content, **{param: count}) for count in (0, 1, 2, 4, 7, 2**64 - 1)]
    assert len({repr(result) for result in results}) > 1


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(-1, id="-1"),
        pytest.param(-(2**64), id="-2**64"),
        pytest.param(2**64, id="2**64"),
        pytest.param(2**100, id="2**100"),
        pytest.param(Index(-5), id="__index__-negative"),
        pytest.param(Index(2**64), id="__index__-too-large"),
    ],
)
@pytest.mark.parametrize("name, param", COUNT_PARAMS)
def test_count_out_of_range_raises_overflow_error_unchanged(name, param, value):
    with pytest.raises(OverflowError) as info:
        _call_with(name, param, value)
    assert type(info.value) is OverflowError
    assert info.value.__cause__ is None
    assert not str(info.value).startswith("argument")


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(2.0, id="float"),
        pytest.param(float("nan"), id="nan"),
        pytest.param("3", id="str"),
        pytest.param(None, id="None"),
        pytest.param(b"3", id="bytes"),
        pytest.param(IntOnly(), id="__int__-only"),
        pytest.param(fractions.Fraction(3, 1), id="Fraction"),
    ],
)
@pytest.mark.parametrize("name, param", COUNT_PARAMS)
def test_count_of_wrong_type_raises_type_error_naming_the_parameter(name, param, value):
    with pytest.raises(TypeError) as info:
        _call_with(name, param, value)
    cause = info.value.__cause__
    assert type(cause) is TypeError
    assert str(cause)
    assert str(info.value) == f"argument '{param}': {cause}"


def test_float_max_lines_names_the_parameter_and_the_interpreter_reason():
    with pytest.raises(TypeError) as info:
        _native.compress_log("a\nb", max_lines=2.0)
    assert str(info.value).startswith("argument 'max_lines': ")
    assert "float" in str(info.value)
    assert "integer" in str(info.value)


class Raising:
    """Raises the given exception from both conversion protocols."""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error

    def __float__(self):
        raise self.error


@pytest.mark.parametrize("name, param", COUNT_PARAMS + [("crush_json", "bias")])
def test_type_error_from_conversion_is_wrapped_with_the_original_as_cause(name, param):
    original = TypeError("refusing to convert")
    with pytest.raises(TypeError) as info:
        _call_with(name, param, Raising(original))
    assert info.value is not original
    assert str(info.value) == f"argument '{param}': refusing to convert"
    assert info.value.__cause__ is original


@pytest.mark.parametrize(
    "error",
    [ValueError("bad value"), KeyError("k"), OverflowError("too big"), ZeroDivisionError("zero")],
    ids=lambda e: type(e).__name__,
)
@pytest.mark.parametrize("name, param", COUNT_PARAMS + [("crush_json", "bias")])
def test_other_errors_from_conversion_propagate_unchanged(name, param, error):
    with pytest.raises(type(error)) as info:
        _call_with(name, param, Raising(error))
    assert info.value is error


# --------------------------------------------------------------------------
# The bias parameter
# --------------------------------------------------------------------------


class FloatLike:
    def __float__(self):
        return 0.5


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(2, id="int"),
        pytest.param(2.0, id="float"),
        pytest.param(True, id="bool"),
        pytest.param(-0.5, id="negative"),
        pytest.param(0.0, id="zero"),
        pytest.param(float("inf"), id="inf"),
        pytest.param(float("nan"), id="nan"),
        pytest.param(FloatLike(), id="__float__"),
        pytest.param(Index(3), id="__index__"),
        pytest.param(fractions.Fraction(1, 4), id="Fraction"),
        pytest.param(2**64 + 1, id="large-int"),
    ],
)
def test_bias_accepts_anything_convertible_to_float(value):
    result = _native.crush_json("not json", bias=value)
    check_shape("crush_json", result)
    assert result["content"] == "not json"


@pytest.mark.parametrize(
    "value",
    [
        pytest.param("2", id="str"),
        pytest.param(None, id="None"),
        pytest.param(b"1", id="bytes"),
        pytest.param([1.0], id="list"),
        pytest.param(object(), id="object"),
    ],
)
def test_bias_rejects_non_numbers_with_type_error_naming_bias(value):
    with pytest.raises(TypeError) as info:
        _native.crush_json("[1]", bias=value)
    cause = info.value.__cause__
    assert type(cause) is TypeError
    assert str(info.value) == f"argument 'bias': {cause}"


def test_bias_int_too_large_for_a_float_raises_overflow_error_unchanged():
    with pytest.raises(OverflowError) as info:
        _native.crush_json("[1]", bias=10**400)
    assert info.value.__cause__ is None
    assert not str(info.value).startswith("argument")


# --------------------------------------------------------------------------
# Conversion order
# --------------------------------------------------------------------------


class Recorder:
    """Records the order in which the module converts its arguments."""

    def __init__(self, log, label, value=1):
        self.log = log
        self.label = label
        self.value = value

    def __index__(self):
        self.log.append(self.label)
        return self.value

    def __float__(self):
        self.log.append(self.label)
        return float(self.value)


def test_counts_are_converted_in_parameter_order_not_keyword_order():
    log = []
    _native.compress_search(
        "x",
        max_total_matches=Recorder(log, "max_total_matches"),
        max_matches_per_file=Recorder(log, "max_matches_per_file"),
        max_files=Recorder(log, "max_files"),
    )
    assert log == ["max_files", "max_matches_per_file", "max_total_matches"]

    log.clear()
    _native.compress_log(
        "x",
        max_warnings=Recorder(log, "max_warnings"),
        min_lines_for_compression=Recorder(log, "min_lines_for_compression"),
        max_lines=Recorder(log, "max_lines"),
        context_lines=Recorder(log, "context_lines"),
    )
    assert log == ["context_lines", "max_lines", "min_lines_for_compression", "max_warnings"]


def test_conversion_stops_at_the_first_failing_parameter():
    log = []
    with pytest.raises(OverflowError):
        _native.compress_log(
            "x",
            max_warnings=Recorder(log, "max_warnings"),
            max_lines=-1,
            context_lines=Recorder(log, "context_lines"),
            min_lines_for_compression=Recorder(log, "min_lines_for_compression"),
        )
    assert log == ["context_lines"]


@pytest.mark.parametrize("content", [5, None, "\ud800"], ids=["int", "None", "surrogate"])
def test_a_bad_content_is_reported_before_any_other_argument_is_converted(content):
    log = []
    expected = UnicodeEncodeError if isinstance(content, str) else TypeError
    with pytest.raises(expected) as info:
        _native.crush_json(content, query=5, bias=Recorder(log, "bias"))
    if expected is TypeError:
        assert str(info.value).startswith("argument 'content': ")
    assert log == []


@pytest.mark.parametrize(
    "call, error, prefix",
    [
        (lambda: _native.compress_log("x", max_lines=2.0, context_lines=-1), OverflowError, None),
        (lambda: _native.compress_log("x", max_lines=-1, context_lines=2.0), TypeError, "context_lines"),
        (lambda: _native.compress_log(5, max_lines=-1), TypeError, "content"),
        (lambda: _native.compress_log("\ud800", max_lines=2.0), UnicodeEncodeError, None),
        (lambda: _native.crush_json("x", None, "2"), TypeError, "query"),
        (lambda: _native.crush_json("x", "\ud800", "2"), UnicodeEncodeError, None),
        (lambda: _native.crush_json("x", bias="2", query=None), TypeError, "query"),
        (lambda: _native.compress_search("x", 5, -1), TypeError, "query"),
        (lambda: _native.compress_search("x", None, -1, 2.0), OverflowError, None),
        (lambda: _native.compress_search("x", max_total_matches=-1, max_files=2.0), TypeError, "max_files"),
        (lambda: _native.compress_diff("x", None, -1), TypeError, "context"),
        (lambda: _native.compress_diff("x", "", -1), OverflowError, None),
        (lambda: _native.compress_diff("x", context_lines=1.0, context=b""), TypeError, "context"),
        (lambda: _native.compress_code("x", 5, None), TypeError, "language"),
        (lambda: _native.compress_code("x", None, None), TypeError, "context"),
        (lambda: _native.compress_code("x", "\ud800", 5), UnicodeEncodeError, None),
        (lambda: _native.compress_code("x", context=1, language=2), TypeError, "language"),
    ],
)
def test_first_failing_parameter_in_declaration_order_decides_the_error(call, error, prefix):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if prefix is not None:
        assert str(info.value).startswith(f"argument '{prefix}': ")

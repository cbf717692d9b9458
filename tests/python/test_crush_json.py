"""crush_json: which containers of a JSON document shrink, what survives, and how it reports."""

import base64
import json
import logging
import re
import time

import pytest

from tolvane_tool_compress_core import crush_json
from native_api import check_shape

LOGGER_NAME = "brevault.smart_crusher"
DROPPED_MARKER = re.compile(r"^<<ccr:[0-9a-f]{12} (\d+)_rows_offloaded>>$")
LABEL_COUNTS = re.compile(r"\((\d+)->(\d+)\)$")


def crush(document, query="", bias=1.0):
    """Crushes `document` (a Python value, dumped as JSON) and returns the result and the parsed output."""
    result = crush_json(json.dumps(document), query, bias)
    check_shape("crush_json", result)
    return result, json.loads(result["content"])


def words(seed, count=12):
    """A sentence of `count` words that no other seed repeats."""
    vocabulary = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"]
    return " ".join(f"{vocabulary[(seed * 7 + i * 3) % 10]}{seed * 31 + i}" for i in range(count))


def sentence(seed, length=200):
    """Exactly `length` characters of words that no other seed repeats: long
    enough that a table of such rows saves too little, short enough not to be
    taken for an opaque blob."""
    return words(seed, length // 4)[:length]


def log_records(count, error_at=None, message=None):
    """Log records with long unique messages: a table would save too little
    to replace them, so they reach analysis and planning."""
    records = []
    for i in range(count):
        level = "ERROR" if i == error_at else ("WARN" if i % 7 == 3 else "INFO")
        text = message(i) if message else sentence(i)
        if i == error_at:
            text = "request failed with an exception: " + sentence(i)
        records.append({"id": i, "level": level, "message": text})
    return records


def dropped_count(items):
    """The number of items the trailing marker object says were filed, or None."""
    last = items[-1]
    if isinstance(last, dict) and list(last) == ["_ccr_dropped"]:
        match = DROPPED_MARKER.match(last["_ccr_dropped"])
        assert match, last
        return int(match.group(1))
    return None


# --------------------------------------------------------------------------
# The document: parsing, output form, was_modified, strategy
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "content, output, modified",
    [
        ("[1, 2, 3]", "[1,2,3]", True),
        ("[1,2,3]", "[1,2,3]", False),
        (" \n[1,2,3]\t\n", "[1,2,3]", False),
        ('"plain"', '"plain"', False),
        ("12", "12", False),
        ("null", "null", False),
        ("1E2", "100.0", True),
        ('{"a": 1}', '{"a":1}', True),
        ('{"a":1,"a":2}', '{"a":2}', True),
        ('["caf\\u00e9"]', '["café"]', True),
        ('["café"]', '["café"]', False),
        # Only JSON white space may surround the document.
        ("\u2003[1]\u2003", "\u2003[1]\u2003", False),
    ],
)
def test_document_is_written_back_compactly(content, output, modified):
    result = crush_json(content)
    assert result["content"] == output
    assert result["was_modified"] is modified
    assert result["strategy"] == "passthrough"


def test_nesting_limit_of_the_reader():
    deep = "[" * 127 + "]" * 127
    assert crush_json(deep)["content"] == deep
    too_deep = "[" * 128 + "]" * 128
    assert crush_json(too_deep) == {
        "content": too_deep,
        "transformer": "brevault-smart-crusher-v1",
        "content_type": "json",
        "was_modified": False,
        "strategy": "passthrough",
    }


# --------------------------------------------------------------------------
# Arrays of objects
# --------------------------------------------------------------------------


@pytest.mark.parametrize("count", [5, 6, 8])
def test_arrays_at_the_adaptive_limit_stay_whole(count):
    records = log_records(count)
    result, output = crush({"records": records})
    assert result["strategy"] == f"none:adaptive_at_limit({count}->{count})"
    assert output == {"records": records}


def test_arrays_of_four_objects_are_only_walked():
    inner = [{"n": i} for i in range(4)]
    document = [{"id": i, "inner": [str(j) * 3 for j in range(9)]} for i in range(4)]
    result, output = crush(document)
    # The outer array is too short to crush, but the string arrays inside it are crushed.
    assert result["strategy"].split(",")[0].startswith("string:")
    assert len(output) == 4
    result, output = crush(inner)
    assert result["strategy"] == "passthrough"
    assert output == inner


def test_uniform_objects_become_a_table():
    rows = [{"id": i, "name": f"user{i}", "active": i % 2 == 0, "score": i * 1.5} for i in range(40)]
    result, output = crush({"users": rows})
    table = output["users"]
    assert isinstance(table, str)
    assert table.startswith("[40]{")
    assert result["strategy"] == f"lossless:table(40->len={len(table.encode())})"
    # Every row is still there.
    assert len(table.rstrip("\n").split("\n")) == 41
    assert "user39" in table


def test_sampled_array_keeps_errors_ends_and_files_the_rest():
    records = log_records(40, error_at=17)
    result, output = crush({"records": records})
    items = output["records"]
    match = re.fullmatch(r"(\w+)\(40->(\d+)\)", result["strategy"])
    assert match, result["strategy"]
    assert match.group(1) == "smart_sample"
    kept = int(match.group(2))
    assert kept < 40
    assert len(items) == kept + 1
    assert dropped_count(items) == 40 - kept
    survivors = items[:-1]
    ids = [item["id"] for item in survivors]
    assert ids == sorted(ids)
    assert {0, 17, 39} <= set(ids)
    assert all(item == records[item["id"]] for item in survivors)


def test_query_and_bias_change_what_survives():
    records = log_records(60)
    _, plain = crush(records)
    plain_ids = {item["id"] for item in plain[:-1]}
    target = next(i for i in range(60) if i not in plain_ids)
    _, queried = crush(records, query=f"what happened to request {target}: {words(target)}")
    assert target in {item["id"] for item in queried[:-1]}

    _, generous = crush(records, bias=3.0)
    _, frugal = crush(records, bias=0.1)
    # The plain budget is already at the upper bound of 15 items.
    assert len(frugal) < len(plain) == len(generous)


def test_bias_above_one_keeps_more_below_the_upper_bound():
    # Eight messages repeat over sixty records, so the measured budget (9
    # items) stays under the upper bound of 15 and the bias can raise it.
    records = log_records(60, message=lambda i: sentence(i % 8))
    kept = {bias: len(crush(records, bias=bias)[1]) - 1 for bias in (1.0, 1.5, 3.0)}
    assert kept[1.0] < kept[1.5] <= kept[3.0]
    assert kept[3.0] <= 15


def test_string_holding_a_json_array_is_crushed_in_place():
    records = log_records(40, error_at=5)
    result, output = crush({"payload": json.dumps(records)})
    inner_label = re.fullmatch(r"string_json\[(smart_sample\(40->\d+\))\]", result["strategy"])
    assert inner_label, result["strategy"]
    inner = json.loads(output["payload"])
    assert dropped_count(inner) is not None
    # The new text is the crushed array's compact JSON.
    assert output["payload"] == json.dumps(inner, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize(
    "text",
    [
        '{"a": 1, "b": [1, 2]}',
        "  [1, 2, 3]",
        '[{"x": 1}, {"x": 2}]',
        # Longer than any opaque string, but JSON: never replaced by a marker.
        json.dumps([{"name": "n" * 200, "value": i} for i in range(4)]),
    ],
)
def test_strings_holding_json_that_does_not_change_stay_as_written(text):
    result, output = crush({"payload": text})
    assert output == {"payload": text}
    assert result["strategy"] == "passthrough"


def test_opaque_strings_are_replaced_by_a_marker():
    blob = base64.b64encode(bytes(range(256)) * 2).decode()
    prose = "The quick brown fox jumps over the lazy dog. " * 10
    result, output = crush({"blob": blob, "prose": prose, "short": "x" * 256})
    assert re.fullmatch(r"<<ccr:[0-9a-f]{12},base64,684B>>", output["blob"])
    assert output["prose"].startswith("<<ccr:") and output["prose"].endswith(",string,450B>>")
    assert output["short"] == "x" * 256
    assert result["strategy"] == "string_ccr:base64,string_ccr:string"


def test_values_fifty_levels_deep_are_left_alone():
    big = [{"id": i, "message": words(i)} for i in range(40)]

    def nest(levels):
        value = big
        for _ in range(levels):
            value = [value]
        return value

    result, output = crush(nest(50))
    assert output == nest(50)
    assert result["strategy"] == "passthrough"
    result, _ = crush(nest(49))
    assert result["strategy"] != "passthrough"


def test_object_of_ten_short_keys_contributes_no_label():
    document = {f"k{i}": i for i in range(10)}
    result, output = crush(document)
    assert output == document
    assert result["strategy"] == "passthrough"


def test_labels_are_joined_in_walk_order():
    document = {"b": [7] * 20, "a": ["same"] * 20}
    result, _ = crush(document)
    first, second = result["strategy"].split("),", 1)
    assert first.startswith("number:adaptive(20->")
    assert second.startswith("string:adaptive(20->")


# --------------------------------------------------------------------------
# Arrays of numbers and strings, wide objects
# --------------------------------------------------------------------------


def test_number_arrays():
    result, output = crush(list(range(1, 9)))
    assert result["strategy"] == "number:passthrough(8->8)"
    assert output == list(range(1, 9))

    result, output = crush([7] * 20)
    assert result["strategy"] == (
        "number:adaptive(20->3,min=7,max=7,mean=7,median=7,stddev=0,p25=7,p75=7)(20->3)"
    )
    assert output == [7, 7, 7]


def test_number_array_keeps_its_outlier():
    values = [10 + (i % 3) for i in range(30)]
    values[12] = 9000
    result, output = crush(values)
    assert 9000 in output
    assert output[0] == values[0] and output[-1] == values[-1]
    assert ",outliers=1" in result["strategy"]
    assert result["strategy"].endswith(f"({len(values)}->{len(output)})")


def test_string_arrays():
    result, output = crush(["same"] * 20)
    assert result["strategy"] == "string:adaptive(20->2,dedup=2)(20->2)"
    assert output == ["same", "same"]

    texts = [f"line {i} ok" for i in range(30)]
    texts[11] = "line 11 TIMEOUT waiting for lock"
    result, output = crush(texts)
    assert "line 11 TIMEOUT waiting for lock" in output
    assert ",errors=1)" in result["strategy"]


def test_wide_objects_keep_errors_and_order():
    document = {f"field_{i:03d}": words(i, 20) for i in range(60)}
    document["field_030"] = "fatal: the disk is full " + words(999, 20)
    result, output = crush(document)
    match = re.fullmatch(r"object:adaptive\(60->(\d+) keys\)", result["strategy"])
    assert match, result["strategy"]
    assert len(output) == int(match.group(1)) < 60
    assert "field_030" in output
    assert list(output) == [key for key in document if key in output]
    assert all(output[key] == document[key] for key in output)


# --------------------------------------------------------------------------
# Realistic documents and their strategies
# --------------------------------------------------------------------------


def test_search_results_keep_the_best_scores():
    hits = [
        {"path": f"src/module_{i}/file_{i}.py", "snippet": words(i, 16), "score": round(0.99 - i * 0.015, 3)}
        for i in range(50)
    ]
    result, output = crush({"hits": hits})
    assert re.fullmatch(r"top_n\(50->\d+\)", result["strategy"]), result["strategy"]
    kept_scores = [item["score"] for item in output["hits"][:-1]]
    assert hits[0]["score"] in kept_scores
    assert kept_scores == sorted(kept_scores, reverse=True)


def test_time_series_with_a_level_shift_keeps_the_shift():
    points = []
    for i in range(60):
        value = 20.0 + (i % 4) * 0.5 if i < 48 else 95.0 + (i % 4) * 0.5
        points.append({"ts": 1_700_000_000 + 60 * i, "value": value, "note": sentence(i)})
    result, output = crush(points)
    assert re.fullmatch(r"time_series\(60->\d+\)", result["strategy"]), result["strategy"]
    kept_ts = {item["ts"] for item in output[:-1]}
    # The first point of the new level survives, beside the series' start.
    assert {points[0]["ts"], points[48]["ts"]} <= kept_ts


def test_repetitive_messages_are_clustered():
    # Twelve messages repeat over sixty records (unique ratio 0.2); a trace
    # text tells the records apart.
    records = log_records(60, error_at=31, message=lambda i: sentence(i % 12))
    for i, record in enumerate(records):
        record["trace"] = f"trace {i:04d} " + sentence(1000 + i, 40)
    result, output = crush(records)
    assert re.fullmatch(r"cluster\(60->\d+\)", result["strategy"]), result["strategy"]
    assert dropped_count(output) is not None


# --------------------------------------------------------------------------
# Mixed arrays
# --------------------------------------------------------------------------


def test_mixed_arrays():
    result, output = crush([1, "a", None, True, {"x": 1}, [2], 3.5, "b"])
    assert result["strategy"] == "mixed:passthrough(8->8)"

    result, output = crush([5] * 10 + [None, None])
    assert result["strategy"] == "mixed:adaptive(12->4,num:10)(12->4)"
    assert output == [5, 5, None, None]

    document = [[i] for i in range(5)] + [True, False, True] + [{"a": 1}, {"b": 2}]
    result, output = crush(document)
    # The label always has a comma after the counts and then the summaries of
    # the groups that were crushed, so that readers find the counts the same
    # way every time; here no group (5 lists, 3 booleans, 2 objects) has both
    # a crusher and 5 items, so the summary list is empty.
    assert result["strategy"] == "mixed:adaptive(10->10,)(10->10)"
    assert output == document


def test_mixed_array_keeps_every_copy_of_a_kept_string_and_matches_objects_by_content():
    strings = ["repeat"] * 12 + [f"unique {i} {words(i)}" for i in range(8)]
    objects = [{"id": i, "message": words(i)} for i in range(6)]
    result, output = crush(strings + objects + [None])
    assert result["strategy"].startswith("mixed:adaptive(27->")
    assert ",str:20->" in result["strategy"] and ",dict:6->6" in result["strategy"]
    assert output.count("repeat") == 12
    assert all(obj in output for obj in objects)


# --------------------------------------------------------------------------
# The observer event
# --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "content, strategy, modified",
    [
        ("not json", "passthrough", False),
        ('["é", "é"]', "passthrough", True),
        (json.dumps([7] * 20), None, True),
    ],
)
def test_reports_one_debug_event(caplog, content, strategy, modified):
    caplog.set_level(logging.DEBUG, logger=LOGGER_NAME)
    started = time.perf_counter_ns()
    result = crush_json(content)
    wall_ns = time.perf_counter_ns() - started
    [record] = [r for r in caplog.records if r.name == LOGGER_NAME]
    assert record.levelno == logging.DEBUG
    assert record.getMessage().startswith("smart_crusher.crush emitted ")
    assert record.strategy == (strategy or result["strategy"])
    assert record.input_bytes == len(content.encode())
    assert record.output_bytes == len(result["content"].encode())
    # The crush's own time, in nanoseconds: within the call's wall time.
    assert type(record.elapsed_ns) is int and 0 < record.elapsed_ns <= wall_ns
    assert record.was_modified is modified is result["was_modified"]


def test_no_event_without_a_debug_subscriber(caplog):
    caplog.set_level(logging.INFO, logger=LOGGER_NAME)
    result = crush_json("[1, 2, 3]")
    assert not [r for r in caplog.records if r.name == LOGGER_NAME]
    assert result["content"] == "[1,2,3]"


# --------------------------------------------------------------------------
# Large and hostile documents: valid JSON in, valid JSON out, never an error
# --------------------------------------------------------------------------


def nested_large_arrays(depth):
    value = [{"id": i, "message": words(i)} for i in range(200)]
    for _ in range(depth - 1):
        value = [value, list(range(20))]
    return value


def check_million_numbers(document, output, result):
    # 7.9 MB shrink to the ends and a spread of the middle, in input order.
    assert len(output) <= 15 and (output[0], output[-1]) == (0, 999_999)
    assert output == sorted(set(output))


def check_kept_strings_are_input_strings(document, output, result):
    assert len(output) < len(document) / 5
    assert set(output) <= set(document)


def check_lossless_table(document, output, result):
    assert result["strategy"].startswith(f"lossless:table({len(document)}->len=")
    assert isinstance(output, str) and output.startswith(f"[{len(document)}]{{")


def check_mixed(document, output, result):
    assert result["strategy"].startswith(f"mixed:adaptive({len(document)}->")
    assert [item for item in output if item in document] == output


def check_every_key_kept(document, output, result):
    # 100,000 distinct keys with distinct values: the adaptive size is all of
    # them, so the object only loses its white space.
    assert output == document
    assert result["strategy"] == "object:adaptive(100000->100000 keys)"


def check_string_filed(document, output, result):
    assert output["s"].startswith("<<ccr:") and len(result["content"]) < 100


def check_deep_arrays(document, output, result):
    # The walk stops at depth 50; above it the 20-number arrays are crushed.
    assert result["strategy"].startswith("number:adaptive(20->")


@pytest.mark.parametrize(
    "make, max_share, check",
    [
        pytest.param(lambda: list(range(1_000_000)), 0.0001, check_million_numbers, id="million-numbers"),
        pytest.param(lambda: [f"s{i % 1000}" for i in range(1_000_000)], 0.1,
                     check_kept_strings_are_input_strings, id="million-strings"),
        pytest.param(lambda: [{"id": i, "v": i % 7} for i in range(1_000_000)], 0.5, check_lossless_table,
                     id="million-objects"),
        pytest.param(lambda: [i if i % 3 else str(i) for i in range(1_000_000)], 0.05, check_mixed,
                     id="million-mixed"),
        pytest.param(lambda: {f"key{i}": i for i in range(100_000)}, 0.9, check_every_key_kept, id="100k-keys"),
        pytest.param(lambda: {"s": "x" * 50_000_000}, 0.0001, check_string_filed, id="50mb-string"),
        pytest.param(lambda: nested_large_arrays(120), 0.9, check_deep_arrays, id="deep-large-arrays"),
        pytest.param(lambda: [{"n": 10**30, "f": 1e308}, {"n": -(10**30), "f": -1e308}] * 20, 0.5,
                     check_lossless_table, id="giant-numbers"),
    ],
)
def test_large_documents_shrink_and_stay_valid_json(make, max_share, check):
    document = make()
    text = json.dumps(document)
    result = crush_json(text)
    check_shape("crush_json", result)
    assert result["was_modified"] is True
    # Giving up and returning the input would not pass: each shrinks well
    # below its input.
    assert len(result["content"]) <= max_share * len(text)
    check(document, json.loads(result["content"]), result)


def test_deepest_accepted_nesting_of_large_arrays():
    text = "[" * 125 + json.dumps([{"id": i, "message": words(i)} for i in range(50)]) + "]" * 125
    result = crush_json(text)
    json.loads(result["content"])

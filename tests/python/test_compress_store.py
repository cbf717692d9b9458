"""compress(..., store=s): every key a marker quotes leads to what was left
out, the call lists the keys it filed, and the command-line tool files into
a store by default and reads it back with `retrieve`."""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys

import pytest

import tolvane_tool_compress_core as tc

FULL_INPUT_LINE = re.compile(r"^\[full input: <<ccr:([0-9a-f]{12})>>\]$")
DROPPED_MARKER = re.compile(r"^<<ccr:([0-9a-f]{12}) (\d+)_rows_offloaded>>$")


def content_key(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:12]


@pytest.fixture(params=["memory", "sqlite"])
def store(request, tmp_path):
    if request.param == "memory":
        yield tc.MemoryStore()
    else:
        with tc.SqliteStore(tmp_path / "store.db") as sqlite_store:
            yield sqlite_store


def records(count):
    """Log records with long distinct messages: too varied for a table, so
    the crusher keeps some and files the rest."""
    words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"]
    return [
        {
            "id": i,
            "level": "ERROR" if i == 17 else "INFO",
            # 200 characters: too long for a table to pay, too short to be taken for a blob.
            "message": " ".join(f"{words[(i * 7 + j * 3) % 10]}{i * 31 + j}" for j in range(50))[:200],
        }
        for i in range(count)
    ]


def test_the_crusher_files_exactly_the_dropped_items(store):
    items = records(60)
    result = tc.compress(json.dumps({"records": items}), kind="json", store=store)
    output = json.loads(result["content"])["records"]
    key, count = DROPPED_MARKER.match(output[-1]["_ccr_dropped"]).groups()
    kept = output[:-1]
    dropped = json.loads(store.get(key))
    assert len(dropped) == int(count) == len(items) - len(kept)
    assert dropped == [item for item in items if item not in kept]
    assert key in result["ccr_keys"]
    assert all(k in store for k in result["ccr_keys"])


def test_opaque_strings_are_filed_under_the_key_their_marker_quotes(store):
    blob = base64.b64encode(bytes(range(256)) * 8).decode()
    result = tc.compress(json.dumps({"blob": blob, "note": "short"}), kind="json", store=store)
    marker = json.loads(result["content"])["blob"]
    key = re.fullmatch(r"<<ccr:([0-9a-f]{12}),base64,[^>]+>>", marker).group(1)
    assert store.get(key) == blob
    assert result["ccr_keys"] == [key]


def build_log(lines=400):
    body = "".join(f"2024-05-01 10:00:{n % 60:02d} INFO worker step {n} finished in {n % 17} ms\n" for n in range(lines))
    return body + "2024-05-01 10:01:00 ERROR payment service refused the refund: timeout\n"


def grep_output(files=60, matches=8):
    return "".join(f"src/module_{f:02d}.py:{n}:    refund = compute(order, {n})\n" for f in range(files) for n in range(1, matches + 1))


def git_diff(files=60):
    return "".join(
        f"diff --git a/src/f{f:03d}.c b/src/f{f:03d}.c\nindex 1111111..2222222 100644\n"
        f"--- a/src/f{f:03d}.c\n+++ b/src/f{f:03d}.c\n@@ -1,5 +1,3 @@\n int main(void) {{\n"
        "-    old_call_1();\n-    old_call_2();\n-    old_call_3();\n+    new_call();\n"
        for f in range(files)
    )


LEFT_OUT = {"log": build_log(), "search": grep_output(), "diff": git_diff()}
# Inputs of a few hundred kilobytes are filed while the transformer runs.
LARGE_LEFT_OUT = {"log": build_log(8000), "search": grep_output(files=900), "diff": git_diff(files=1500)}


@pytest.mark.parametrize("inputs", [LEFT_OUT, LARGE_LEFT_OUT], ids=["small", "large"])
@pytest.mark.parametrize("kind", sorted(LEFT_OUT))
@pytest.mark.parametrize("ending", ["\n", "\r\n", ""])
def test_logs_search_results_and_diffs_file_the_whole_input(store, inputs, kind, ending):
    text = inputs[kind].replace("\n", ending) if ending else inputs[kind].rstrip("\n")
    if ending == "\r\n" and kind != "log":
        pytest.skip("CRLF is exercised on logs")
    result = tc.compress(text, kind=kind, store=store)
    content = result["content"]
    assert result["modified"] and len(content) < len(text)
    assert content.endswith("\n") == text.endswith("\n")
    last_line = content.rstrip("\r\n").rsplit("\n", 1)[-1]
    key = FULL_INPUT_LINE.match(last_line).group(1)
    assert key == content_key(text)
    assert store.get(key) == text
    assert result["ccr_keys"] == [key]


@pytest.mark.parametrize(
    "text, kind",
    [
        ("2024-05-01 10:00:00 INFO short log\n" * 10, "log"),
        ("src/a.py:1:x = 1\nsrc/a.py:2:y = 2\n", "search"),
        ('{"a": [1, 2, 3]}', "json"),
        ("just words\n" * 50, "text"),
    ],
)
def test_nothing_is_filed_when_nothing_is_left_out(store, text, kind):
    result = tc.compress(text, kind=kind, store=store)
    assert result["ccr_keys"] == []
    assert "<<ccr:" not in result["content"]
    assert len(store) == 0


def test_without_a_store_nothing_is_filed_and_no_key_is_named():
    result = tc.compress(build_log(), kind="log")
    assert result["ccr_keys"] == []
    assert "[full input:" not in result["content"]


@pytest.mark.parametrize("log", [build_log(), LARGE_LEFT_OUT["log"]], ids=["small", "large"])
def test_a_store_that_cannot_file_fails_the_call(tmp_path, log):
    store = tc.SqliteStore(tmp_path / "store.db")
    store.close()
    with pytest.raises(tc.StoreError, match="closed"):
        tc.compress(log, kind="log", store=store)
    small = tc.SqliteStore(tmp_path / "small.db", max_bytes=1000)
    with pytest.raises(tc.StoreError, match="at most 1000 bytes"):
        tc.compress(log, kind="log", store=small)
    assert len(small) == 0


# --- the command-line tool -----------------------------------------------------


def run_cli(*args, stdin=b"", env=None):
    return subprocess.run(
        [sys.executable, "-m", "tolvane_tool_compress_core", *args],
        input=stdin,
        capture_output=True,
        timeout=60,
        env=env,
    )


def cache_env(tmp_path):
    return dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "cache"), HOME=str(tmp_path / "home"))


def full_input_key(output):
    return FULL_INPUT_LINE.match(output.decode().rstrip("\n").rsplit("\n", 1)[-1]).group(1)


def test_the_tool_files_into_the_cache_and_retrieve_reads_it_back(tmp_path):
    text = build_log()
    env = cache_env(tmp_path)
    result = run_cli("--type", "log", stdin=text.encode(), env=env)
    assert result.returncode == 0, result.stderr
    key = full_input_key(result.stdout)
    assert (tmp_path / "cache" / "tolvane_tool_compress_core" / "store.db").exists()
    retrieved = run_cli("retrieve", key, env=env)
    assert (retrieved.returncode, retrieved.stdout) == (0, text.encode())


def test_home_cache_is_used_without_xdg_cache_home(tmp_path):
    env = dict(cache_env(tmp_path))
    del env["XDG_CACHE_HOME"]
    result = run_cli("--type", "log", stdin=build_log().encode(), env=env)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "home" / ".cache" / "tolvane_tool_compress_core" / "store.db").exists()


def test_store_and_no_store_options(tmp_path):
    text = build_log()
    env = cache_env(tmp_path)
    path = tmp_path / "chosen.db"
    chosen = run_cli("--type", "log", "--store", str(path), stdin=text.encode(), env=env)
    key = full_input_key(chosen.stdout)
    assert run_cli("retrieve", key, "--store", str(path), env=env).stdout == text.encode()
    assert run_cli("retrieve", key, env=env).returncode == 1  # not in the default store

    none = run_cli("--type", "log", "--no-store", stdin=text.encode(), env=env)
    assert none.returncode == 0
    assert b"<<ccr:" not in none.stdout
    assert none.stdout == tc.compress(text, kind="log")["content"].encode()


def test_a_chosen_store_that_cannot_be_used_is_an_error(tmp_path):
    path = tmp_path / "missing" / "store.db"
    result = run_cli("--type", "log", "--store", str(path), stdin=build_log().encode())
    assert result.returncode == 2
    assert result.stdout == b""
    assert f"'{path}'".encode() in result.stderr and b"does not exist" in result.stderr


def test_a_default_store_that_cannot_be_used_is_a_warning(tmp_path):
    (tmp_path / "cache").write_text("a file where the cache folder should be")
    result = run_cli("--type", "log", stdin=build_log().encode(), env=cache_env(tmp_path))
    assert result.returncode == 0
    assert b"warning: nothing filed" in result.stderr
    assert result.stdout == tc.compress(build_log(), kind="log")["content"].encode()

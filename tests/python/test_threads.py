"""Calls from several Python threads at once: the work runs with the
interpreter lock released, so the results must be exactly those of the same
calls made one after another, a shared store must stay consistent, logging
events must still reach their handlers, and C++ errors must come back as
Python exceptions in the calling thread."""

import logging
import pathlib
from concurrent.futures import ThreadPoolExecutor

import pytest

import tolvane_tool_compress_core as tc

ROUTING = pathlib.Path(__file__).resolve().parent.parent / "data" / "routing"
THREADS = 4
ROUNDS = 3


def inputs(kind, count=8, max_bytes=64 * 1024):
    """The `count` largest files of one kind under `max_bytes`, as text."""
    files = sorted(
        (path for path in (ROUTING / kind).iterdir() if path.stat().st_size <= max_bytes),
        key=lambda path: (-path.stat().st_size, path.name),
    )
    return [path.read_text(encoding="utf-8", errors="replace") for path in files[:count]]


CALLS = {
    "detect_content_type": (tc.detect_content_type, "log"),
    "compress_search": (tc.compress_search, "search"),
    "compress_log": (tc.compress_log, "log"),
    "compress_diff": (tc.compress_diff, "diff"),
    "crush_json": (tc.crush_json, "json"),
    "compress_code": (tc.compress_code, "code"),
    "compress": (tc.compress, "log"),
}


def run_threaded(call, texts):
    """Every text `ROUNDS` times over, shuffled across `THREADS` threads."""
    work = [text for _ in range(ROUNDS) for text in texts]
    with ThreadPoolExecutor(max_workers=THREADS) as pool:
        return list(pool.map(call, work)), work


@pytest.mark.parametrize("name", CALLS)
def test_threaded_calls_give_the_sequential_results(name):
    function, kind = CALLS[name]
    texts = inputs(kind)
    expected = {text: function(text) for text in texts}
    results, work = run_threaded(function, texts)
    assert [result == expected[text] for result, text in zip(results, work)] == [True] * len(work)


def filed_json():
    """The JSON files whose compression files the original in the store."""
    store = tc.MemoryStore()
    filed = []
    for text in inputs("json", count=100, max_bytes=256 * 1024):
        before = len(store)
        tc.compress(text, store=store)
        if len(store) > before:
            filed.append(text)
    assert filed, "the routing set holds JSON that compress() files in its store"
    return filed


@pytest.mark.parametrize("store_kind", ["memory", "sqlite"])
def test_compress_with_a_shared_store_gives_the_sequential_results(store_kind, tmp_path):
    def make_store(name):
        return tc.MemoryStore() if store_kind == "memory" else tc.SqliteStore(tmp_path / f"{name}.db")

    texts = filed_json() + inputs("log", count=4)
    sequential_store, shared_store = make_store("sequential"), make_store("shared")
    expected = {text: tc.compress(text, store=sequential_store) for text in texts}
    results, work = run_threaded(lambda text: tc.compress(text, store=shared_store), texts)
    assert [result == expected[text] for result, text in zip(results, work)] == [True] * len(work)
    assert len(shared_store) == len(sequential_store) > 0


def test_a_closed_store_raises_store_error_in_every_thread(tmp_path):
    store = tc.SqliteStore(tmp_path / "closed.db")
    store.close()
    text = filed_json()[0]

    def call(_):
        with pytest.raises(tc.StoreError, match="closed"):
            tc.compress(text, store=store)
        return True

    with ThreadPoolExecutor(max_workers=THREADS) as pool:
        assert all(pool.map(call, range(THREADS * 2)))


class Collecting(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.fixture
def diff_events():
    logger = logging.getLogger("tolvane_tool_compress_core.brevault_port.transforms.diff_compressor")
    handler = Collecting()
    logger.addHandler(handler)
    previous = logger.level
    logger.setLevel(logging.INFO)
    yield handler.records
    logger.removeHandler(handler)
    logger.setLevel(previous)


@pytest.mark.parametrize("function", [tc.compress_diff, lambda text: tc.compress(text, kind="diff")])
def test_a_handler_receives_every_event_of_threaded_calls(function, diff_events):
    texts = inputs("diff")
    for text in texts:
        function(text)
    sequential = sorted(record.getMessage().split(" processing_duration_us=")[0] for record in diff_events)
    diff_events.clear()
    run_threaded(function, texts)
    threaded = sorted(record.getMessage().split(" processing_duration_us=")[0] for record in diff_events)
    assert threaded == sorted(sequential * ROUNDS)

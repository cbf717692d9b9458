"""MemoryStore and SqliteStore used directly: filing and reading back, the
SQLite file shared by threads and processes, expiry and the size bound, and
every bad case as a StoreError naming the file."""

import contextlib
import errno
import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import tolvane_tool_compress_core as tc


@pytest.fixture(params=["memory", "sqlite"])
def store(request, tmp_path):
    if request.param == "memory":
        yield tc.MemoryStore()
    else:
        with tc.SqliteStore(tmp_path / "store.db") as sqlite_store:
            yield sqlite_store


TEXTS = {
    "empty": "",
    "ascii": "plain text\n",
    "unicode": "Ωmega — 日本語 🎉\r\n",
    "nul": "before\x00after",
    "large": "x" * (1 << 20),
}


def test_texts_come_back_exactly(store):
    assert len(store) == 0
    for key, text in TEXTS.items():
        store.put(key, text)
    for key, text in TEXTS.items():
        assert store.get(key) == text
        assert key in store
    assert len(store) == len(TEXTS)
    store.put(key="ascii", text="replaced")
    assert store.get("ascii") == "replaced"
    assert len(store) == len(TEXTS)


@pytest.mark.parametrize("text", ["", "ascii", "naïve café ✓ 𝄞", "x" * 100_000])
def test_content_key_is_the_start_of_the_sha256_of_the_utf8_bytes(text):
    assert tc.content_key(text) == hashlib.sha256(text.encode("utf-8")).hexdigest()[:12]


def test_unknown_keys_and_non_text_keys_are_not_in_the_store(store):
    assert store.get("never filed") is None
    assert "never filed" not in store
    assert 42 not in store
    assert None not in store


@pytest.mark.parametrize(
    "args, error",
    [
        (("\udc80", "text"), UnicodeEncodeError),
        (("key", "lone \ud800 surrogate"), UnicodeEncodeError),
        ((1, "text"), TypeError),
        (("key", b"bytes"), TypeError),
        (("key",), TypeError),
    ],
)
def test_bad_arguments_to_put_raise(store, args, error):
    with pytest.raises(error):
        store.put(*args)
    assert len(store) == 0


@pytest.mark.parametrize("key, error", [("\udc80", UnicodeEncodeError), (1, TypeError), (b"key", TypeError)])
def test_bad_keys_to_get_raise(store, key, error):
    with pytest.raises(error):
        store.get(key)


def test_a_sqlite_store_outlives_its_object(tmp_path):
    path = tmp_path / "store.db"
    with tc.SqliteStore(path) as first:
        first.put("k", "kept")
    second = tc.SqliteStore(str(path))
    assert second.get("k") == "kept"
    assert second.path == str(path)
    assert repr(second) == f"SqliteStore({str(path)!r})"
    second.close()
    second.close()
    with pytest.raises(tc.StoreError, match="closed"):
        second.get("k")
    with pytest.raises(tc.StoreError, match="closed"):
        len(second)


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"ttl_seconds": 0}, ValueError),
        ({"ttl_seconds": -1}, ValueError),
        ({"ttl_seconds": float("nan")}, ValueError),
        ({"ttl_seconds": "1"}, TypeError),
        ({"max_bytes": 0}, ValueError),
        ({"max_bytes": -5}, OverflowError),
        ({"max_bytes": 1.5}, TypeError),
        ({"busy_timeout_seconds": -0.5}, ValueError),
    ],
)
def test_bad_settings_are_refused(tmp_path, kwargs, error):
    with pytest.raises(error):
        tc.SqliteStore(tmp_path / "store.db", **kwargs)


def test_memory_store_takes_no_arguments():
    with pytest.raises(TypeError):
        tc.MemoryStore(10)


def test_expired_entries_are_not_served(tmp_path):
    with tc.SqliteStore(tmp_path / "store.db", ttl_seconds=1) as store:
        store.put("old", "filed first")
        time.sleep(1.1)
        store.put("new", "filed later")
        assert store.get("old") is None
        assert "old" not in store
        assert store.get("new") == "filed later"
        assert len(store) == 1  # the put removed the expired entry


def test_the_size_bound_evicts_the_oldest_first(tmp_path):
    with tc.SqliteStore(tmp_path / "store.db", max_bytes=3000) as store:
        for key in "abc":
            store.put(key, key * 1000)
        store.put("a", "a" * 1000)  # filed again: now the youngest
        store.put("d", "d" * 1000)
        assert [key for key in "abcd" if key in store] == ["a", "c", "d"]
        store.put("e", "e" * 2000)
        assert [key for key in "abcde" if key in store] == ["d", "e"]
        with pytest.raises(tc.StoreError, match="at most 3000 bytes"):
            store.put("f", "f" * 3001)
        assert len(store) == 2


WRITER = textwrap.dedent(
    """
    import sys
    import tolvane_tool_compress_core as tc
    path, name, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    store = tc.SqliteStore(path)
    for i in range(count):
        store.put(f"{name}-{i}", f"text {i} of {name} " * 50)
        store.put(f"shared-{i % 5}", "the same text for every writer")
    """
)


def test_two_processes_and_four_threads_filing_at_once_lose_nothing(tmp_path):
    path = str(tmp_path / "store.db")
    tc.SqliteStore(path).close()
    count = 60
    processes = [
        subprocess.Popen([sys.executable, "-c", WRITER, path, f"process{n}", str(count)]) for n in range(2)
    ]
    shared = tc.SqliteStore(path)

    def write(name):
        for i in range(count):
            shared.put(f"{name}-{i}", f"text {i} of {name} " * 50)
            shared.put(f"shared-{i % 5}", "the same text for every writer")

    threads = [threading.Thread(target=write, args=(f"thread{n}",)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [process.wait(timeout=120) for process in processes] == [0, 0]

    names = [f"process{n}" for n in range(2)] + [f"thread{n}" for n in range(4)]
    with tc.SqliteStore(path) as store:
        for name in names:
            for i in range(count):
                assert store.get(f"{name}-{i}") == f"text {i} of {name} " * 50
        assert [store.get(f"shared-{i}") for i in range(5)] == ["the same text for every writer"] * 5
        assert len(store) == len(names) * count + 5


def test_a_second_process_reads_what_the_first_filed(tmp_path):
    path = tmp_path / "store.db"
    with tc.SqliteStore(path) as store:
        store.put("k", "Ωmega\nsecond line\n")
    reader = "import sys, tolvane_tool_compress_core as tc; sys.stdout.write(ascii(tc.SqliteStore(sys.argv[1]).get('k')))"
    result = subprocess.run([sys.executable, "-c", reader, str(path)], capture_output=True, text=True, timeout=60)
    assert result.stdout == ascii("Ωmega\nsecond line\n")


def assert_store_error(excinfo, path, *words, error_number=None):
    message = str(excinfo.value)
    assert f"'{path}'" in message
    for word in words:
        assert word in message
    assert excinfo.value.errno == error_number


def test_a_missing_folder(tmp_path):
    path = tmp_path / "no" / "such" / "store.db"
    with pytest.raises(tc.StoreError) as excinfo:
        tc.SqliteStore(path)
    assert_store_error(excinfo, path, "does not exist", error_number=errno.ENOENT)
    assert isinstance(excinfo.value, OSError)


def test_a_file_that_is_not_a_database(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("just some notes\n" * 500)
    with pytest.raises(tc.StoreError) as excinfo:
        tc.SqliteStore(path)
    assert_store_error(excinfo, path, "not an SQLite database")
    assert path.read_text() == "just some notes\n" * 500


def test_another_applications_database(tmp_path):
    path = tmp_path / "app.db"
    with sqlite3.connect(path) as connection:
        connection.execute("CREATE TABLE users(name TEXT)")
    connection.close()
    with pytest.raises(tc.StoreError) as excinfo:
        tc.SqliteStore(path)
    assert_store_error(excinfo, path, "another application")


def damage_store(path, texts, offset, whence=os.SEEK_SET):
    """Files `texts` under k0, k1, ..., then overwrites three pages from `offset`."""
    with tc.SqliteStore(path) as store:
        for i, text in enumerate(texts):
            store.put(f"k{i}", text)
    # Closing may leave SQLite's log beside the file: copy it in, so that the
    # damage lands on the pages that are read.
    connection = sqlite3.connect(path)
    connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    connection.close()
    with open(path, "r+b") as handle:
        handle.seek(offset, whence)
        handle.write(b"\x5a" * 3 * 4096)


def test_a_corrupt_database_is_refused_at_open(tmp_path):
    path = tmp_path / "store.db"
    damage_store(path, [f"text {i} " * 100 for i in range(100)], 4096 + 100)
    with pytest.raises(tc.StoreError) as excinfo:
        tc.SqliteStore(path)
    assert_store_error(excinfo, path, "corrupt")


def test_damaged_texts_do_not_stop_the_open_but_fail_the_read_that_meets_them(tmp_path):
    # Opening does not read every text (a large store opens as fast as a small
    # one); a text whose pages are damaged fails when it is read.
    path = tmp_path / "store.db"
    damage_store(path, [f"{i} " * 5000 for i in range(20)], -3 * 4096, os.SEEK_END)
    with tc.SqliteStore(path) as store:
        assert store.get("k0") == "0 " * 5000
        with pytest.raises(tc.StoreError) as excinfo:
            store.get("k19")
    assert_store_error(excinfo, path, "corrupt")


HOLD_THE_WRITE_LOCK = textwrap.dedent(
    """
    import sqlite3, sys
    connection = sqlite3.connect(sys.argv[1], isolation_level=None)
    connection.execute("BEGIN IMMEDIATE")
    print("locked", flush=True)
    sys.stdin.readline()
    connection.execute("ROLLBACK")
    """
)


@contextlib.contextmanager
def write_lock_held_elsewhere(path):
    """Another process holds the write lock of the database at `path` until
    the block ends. Not this one: the extension carries its own copy of SQLite,
    which does not see the locks this process's sqlite3 module takes."""
    holder = subprocess.Popen([sys.executable, "-c", HOLD_THE_WRITE_LOCK, str(path)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "locked\n"
        yield
    finally:
        holder.stdin.close()
        assert holder.wait(timeout=60) == 0


def test_a_writer_gives_up_after_the_busy_timeout(tmp_path):
    path = tmp_path / "store.db"
    store = tc.SqliteStore(path, busy_timeout_seconds=0.1)
    store.put("before", "filed")
    with write_lock_held_elsewhere(path):
        with pytest.raises(tc.StoreError) as excinfo:
            store.put("during", "waits")
        assert_store_error(excinfo, path, "locked by another writer", "100 ms")
        assert store.get("before") == "filed"  # readers go on
    store.put("during", "filed after")
    assert store.get("during") == "filed after"


def test_concurrent_writers_of_the_same_key_lose_nothing(tmp_path):
    path = tmp_path / "store.db"
    stores = [tc.SqliteStore(path) for _ in range(4)]
    texts = [f"version {n} " * 1000 for n in range(4)]

    def write(store, text):
        for _ in range(25):
            store.put("same", text)

    threads = [threading.Thread(target=write, args=pair) for pair in zip(stores, texts)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert stores[0].get("same") in texts
    assert len(stores[0]) == 1


def run_with_private_mounts(mounts, script, *args):
    """Runs `script` in a new user and mount namespace after the shell
    commands `mounts`, so that it sees file systems nobody else does."""
    if shutil.which("unshare") is None:
        pytest.skip("needs unshare(1)")
    if subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode != 0:
        pytest.skip("no private mount namespace here")
    command = f'{mounts} && exec "$0" -c "$1" "$2"'
    result = subprocess.run(
        ["unshare", "-rm", "sh", "-c", command, sys.executable, script, *args],
        capture_output=True,
        text=True,
        timeout=60,
    )
    return result.stdout.splitlines(), result.stderr


# Permission bits do not stop root, a read-only file system stops everyone.
def test_a_read_only_folder(tmp_path):
    folder = tmp_path / "locked"
    folder.mkdir()
    tc.SqliteStore(folder / "store.db").close()
    check = textwrap.dedent(
        """
        import sys, tolvane_tool_compress_core as tc
        for name in ("store.db", "new.db"):
            try:
                tc.SqliteStore(sys.argv[1] + "/" + name)
            except tc.StoreError as error:
                print(error.errno, error)
        """
    )
    lines, stderr = run_with_private_mounts(
        f"mount --bind {folder} {folder} && mount -o remount,bind,ro {folder}", check, str(folder)
    )
    assert len(lines) == 2, stderr
    for line, name in zip(lines, ["store.db", "new.db"]):
        assert line.startswith(f"{errno.EROFS} ")
        assert f"'{folder}/{name}'" in line and "read-only" in line


FILL_A_SMALL_DISK = textwrap.dedent(
    """
    import sys, tolvane_tool_compress_core as tc
    store = tc.SqliteStore(sys.argv[1] + "/store.db")
    store.put("small", "filed before")
    try:
        for i in range(100):
            store.put(f"big-{i}", f"{i} " * 30000)
    except tc.StoreError as error:
        print(error.errno, error)
    print(store.get("small"), store.get("big-0") == "0 " * 30000)
    """
)


def test_a_full_disk_fails_the_put_and_keeps_what_was_filed(tmp_path):
    folder = tmp_path / "small"
    folder.mkdir()
    lines, stderr = run_with_private_mounts(f"mount -t tmpfs -o size=256k tmpfs {folder}", FILL_A_SMALL_DISK, str(folder))
    assert len(lines) == 2, stderr
    assert lines[0].startswith(f"{errno.ENOSPC} ")
    assert f"'{folder}/store.db'" in lines[0] and "no space left" in lines[0]
    assert lines[1] == "filed before True"


def run_cli(*args, env=None):
    return subprocess.run(
        [sys.executable, "-m", "tolvane_tool_compress_core", *args], capture_output=True, timeout=60, env=env
    )


def test_retrieve_prints_the_filed_text_exactly(tmp_path):
    path = tmp_path / "store.db"
    text = "Ωmega\r\nno final line feed"
    with tc.SqliteStore(path) as store:
        store.put("abc123", text)
    for key in ["abc123", "<<ccr:abc123>>", "<<ccr:abc123 68_rows_offloaded>>"]:
        result = run_cli("retrieve", key, "--store", str(path))
        assert (result.returncode, result.stdout, result.stderr) == (0, text.encode("utf-8"), b"")


def test_retrieve_reads_the_default_store_in_the_cache_folder(tmp_path):
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "cache"))
    assert run_cli("retrieve", "abc123", env=env).returncode == 1
    (tmp_path / "cache" / "tolvane_tool_compress_core").mkdir(parents=True)
    with tc.SqliteStore(tmp_path / "cache" / "tolvane_tool_compress_core" / "store.db") as store:
        store.put("abc123", "from the cache")
    result = run_cli("retrieve", "abc123", env=env)
    assert (result.returncode, result.stdout) == (0, b"from the cache")


@pytest.mark.parametrize("setup", ["missing file", "unknown key", "expired"])
def test_retrieve_of_an_unknown_or_expired_key_fails_with_status_1(tmp_path, setup):
    path = tmp_path / "store.db"
    if setup != "missing file":
        with tc.SqliteStore(path, ttl_seconds=0.001) as store:
            store.put("old", "expired by now")
        time.sleep(0.01)
    key = "old" if setup == "expired" else "abc123"
    result = run_cli("retrieve", key, "--store", str(path))
    assert result.returncode == 1
    assert result.stdout == b""
    assert f"key {key} is unknown or expired".encode() in result.stderr


def test_retrieve_from_a_file_that_is_not_a_store_is_an_error(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("not a database\n" * 300)
    result = run_cli("retrieve", "abc123", "--store", str(path))
    assert result.returncode == 2
    assert f"'{path}'".encode() in result.stderr and b"not an SQLite database" in result.stderr

"""Shrink developer-tool output (JSON, logs, search results, diffs, source code)
before it goes into a language model's context window."""

from ._native import (
    MemoryStore,
    SqliteStore,
    StoreError,
    compress,
    compress_code,
    compress_diff,
    compress_log,
    compress_search,
    content_key,
    crush_json,
    detect_content_type,
)

__all__ = [
    "detect_content_type",
    "compress_search",
    "compress_log",
    "compress_diff",
    "crush_json",
    "compress_code",
    "compress",
    "content_key",
    "MemoryStore",
    "SqliteStore",
    "StoreError",
]

import os
from collections.abc import Iterable
from typing import Literal, TypedDict, Union

class InternalError(BaseException): ...
class StoreError(OSError): ...

class MemoryStore:
    def __init__(self) -> None: ...
    def get(self, key: str) -> str | None: ...
    def put(self, key: str, text: str) -> None: ...
    def __len__(self) -> int: ...
    def __contains__(self, key: object) -> bool: ...

class SqliteStore:
    def __init__(
        self,
        path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
        *,
        ttl_seconds: float = 86400,
        max_bytes: int = 268435456,
        busy_timeout_seconds: float = 5.0,
    ) -> None: ...
    @property
    def path(self) -> str: ...
    def get(self, key: str) -> str | None: ...
    def put(self, key: str, text: str) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> SqliteStore: ...
    def __exit__(self, *exc_info: object) -> bool: ...
    def __len__(self) -> int: ...
    def __contains__(self, key: object) -> bool: ...

class ContentTypeResult(TypedDict):
    content_type: Literal["text", "search", "diff", "log", "json"]
    confidence: float

class SearchResult(TypedDict):
    content: str
    transformer: str
    content_type: str
    omitted_lines: int
    files_affected: int
    lines_unparsed: int

class LogResult(TypedDict):
    content: str
    transformer: str
    content_type: str
    omitted_lines: int
    format: Literal["pytest", "npm", "cargo", "jest", "make", "generic"]
    warnings_deduplicated: int

class DiffResult(TypedDict):
    content: str
    transformer: str
    content_type: str
    omitted_lines: int
    files_affected: int
    hunks_kept: int

class JsonResult(TypedDict):
    content: str
    transformer: str
    content_type: str
    was_modified: bool
    strategy: str

class CodeResult(TypedDict):
    content: str
    transformer: str
    content_type: str
    language: Literal["python", "javascript", "typescript", "go", "rust", "java", "c", "cpp", "unknown"]
    syntax_valid: bool
    compressed_bodies: int

Kind = Literal["json", "log", "search", "diff", "code", "text"]

class _CompressResultBase(TypedDict):
    content: str
    content_type: Kind
    route: Literal["given", "filename", "content"]
    transformer: str
    modified: bool
    # The keys filed in the given store during the call, in filing order.
    ccr_keys: list[str]

class CompressResult(_CompressResultBase, total=False):
    # The counters of the transformer that ran (none for "text"), as the
    # module function of that kind reports them.
    omitted_lines: int
    files_affected: int
    lines_unparsed: int
    format: str
    warnings_deduplicated: int
    error_templates: int
    error_templates_left_out: int
    hunks_kept: int
    was_modified: bool
    strategy: str
    language: str
    syntax_valid: bool
    compressed_bodies: int

def detect_content_type(content: str) -> ContentTypeResult: ...
def compress_search(
    content: str,
    query: str | None = None,
    max_files: int = 15,
    max_matches_per_file: int = 5,
    max_total_matches: int = 30,
) -> SearchResult: ...
def compress_log(
    content: str,
    context_lines: int = 3,
    max_lines: int = 100,
    min_lines_for_compression: int = 50,
    max_warnings: int = 5,
) -> LogResult: ...
def compress_diff(content: str, context: str = "", context_lines: int = 2) -> DiffResult: ...
def crush_json(content: str, query: str = "", bias: float = 1.0) -> JsonResult: ...
def compress_code(content: str, language: str | None = None, context: str = "") -> CodeResult: ...

class CommandTotals(TypedDict):
    command: str
    runs: int
    failed_runs: int
    bytes_in: int
    bytes_out: int
    tokens_in: int
    tokens_out: int

def content_key(text: str) -> str: ...
def ledger_record(
    store: Union[SqliteStore, str],
    command: Iterable[str],
    started_at: float = 0.0,
    duration_seconds: float = 0.0,
    exit_status: int = 0,
    content_type: str = "text",
    bytes_in: int = 0,
    bytes_out: int = 0,
    tokens_in: int = 0,
    tokens_out: int = 0,
) -> None: ...
def ledger_totals(path: str, since: float = 0.0) -> list[CommandTotals]: ...
def command_name(words: Iterable[str]) -> str: ...
def compress(
    content: str,
    *,
    kind: Union[Kind, Literal["auto"]] = "auto",
    filename: str | None = None,
    query: str = "",
    context: str = "",
    language: str | None = None,
    store: MemoryStore | SqliteStore | None = None,
) -> CompressResult: ...

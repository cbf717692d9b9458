// An SQLite VFS that writes a commit's write-ahead-log frames in one system
// call instead of two per page.
//
// SQLite appends each frame of a commit to the log as two writes, its 24-byte
// header and then the page, at offsets that are not page aligned. For a 1 MB
// text that is over five hundred writes, and each lands in two pages of the
// operating system's cache: measured, it costs the kernel about 2.7 times one
// write of the same bytes. This VFS wraps the default one and, for log files
// only, gathers the frames of a commit in a buffer and writes them at once.
//
// What is gathered: a frame header that is not a commit frame's, then the page
// that follows it, each appended right after the previous one. Everything else
// writes the buffer out first and then goes straight to the file: the commit
// frame's header and page (so that a commit that fails to write fails its own
// write call, and the commit is in the file before SQLite makes it visible to
// other connections), frames written in place of earlier ones, the log's own
// header, and every other operation on the log file (reads, syncs, size,
// truncation). Frames still gathered are never visible: only a commit frame
// makes them part of the database, and it comes after them. Frames still
// gathered when the write transaction ends (the database file's write lock
// is released) belong to a transaction that rolled back: they are dropped,
// never written later over frames another connection may since have
// committed at the same offsets; closing drops them too. A failed write of
// gathered frames fails every later use of the log until the transaction
// ends, so that it cannot commit without them. Frames are gathered only
// while the write lock is seen held: a log whose database file is not this
// VFS's, or is held in exclusive locking mode, is written through. A write pattern SQLite might use in
// another version only loses the gathering, never a frame.
#pragma once

struct sqlite3_vfs;

namespace brevault_port::sqlite {

// The name to open database files with (sqlite3_open_v2's last argument),
// registered on first use; null, which selects SQLite's default VFS, when it
// cannot be registered.
const char* batched_log_vfs_name();

// Registers the same VFS, wrapping `wrapped` instead of the default one,
// under `name` (which must outlive the process's use of SQLite): for tests
// that put a VFS of their own beneath it. False when SQLite refuses it.
bool register_batched_log_vfs(const char* name, sqlite3_vfs* wrapped);

}  // namespace brevault_port::sqlite

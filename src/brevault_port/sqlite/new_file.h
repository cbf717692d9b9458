// Making a new database file that is already in write-ahead-log mode.
//
// SQLite makes a new file at its path and switches it to the log with a
// transaction through a rollback journal, which a power loss in the middle
// must be able to undo: three syncs of the journal and its folder, one of
// the file, and the journal's removal, some 13 ms on a local disk, paid
// by every new store. Made under a name of its own beside the path, the
// file is seen by no one until it is whole, so it needs no journal: one
// sync of the file, its move to the path and one sync of the folder make it
// durable, and a power loss leaves either no file or the whole one.
#pragma once

#include <string>

namespace brevault_port::sqlite {

// Makes an empty database file in write-ahead-log mode at `path` if
// nothing is there. Leaves the path as it is when something is (another
// process's new file included: the move never replaces a file) and when
// any step fails, for SQLite to make the file at the path as usual.
void make_new_file_in_log_mode(const std::string& path);

}  // namespace brevault_port::sqlite

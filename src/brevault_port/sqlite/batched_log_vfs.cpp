#include "brevault_port/sqlite/batched_log_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace brevault_port::sqlite {

namespace {

constexpr const char* kName = "brevault-batched-log";
constexpr int kFrameHeaderBytes = 24;
// Past this size the gathered frames are written out mid-commit: large
// enough that a 1 MB text goes in one write, small enough to keep per
// connection.
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;
// A frame of SQLite's largest page size.
constexpr std::size_t kLargestFrame = 65536 + kFrameHeaderBytes;

// Frames gathered for one write, starting at `offset` of the log.
struct Batch {
  std::vector<char> bytes;
  sqlite3_int64 offset = 0;
  // A frame header was gathered; its page must follow it.
  bool expecting_page = false;
  // Frames are gathered only while the database file's write lock is seen
  // held, so that its release (the end of the transaction) is seen too: a
  // database file that is not this VFS's, or that SQLite holds in exclusive
  // locking mode (no lock calls), has its log written through.
  bool write_lock_held = false;
  // The failure of a write of gathered frames, which SQLite counts as
  // written: every later use of the log fails with it until the transaction
  // ends, so that the transaction cannot commit without them.
  int failure = SQLITE_OK;

  sqlite3_int64 end() const { return offset + static_cast<sqlite3_int64>(bytes.size()); }
  // False, gathering nothing, when memory runs out.
  bool append(sqlite3_int64 at, const void* data, int amount) noexcept {
    try {
      // Room for a whole batch at once: growing copies what is gathered.
      if (bytes.capacity() == 0) bytes.reserve(kBatchBytes + kLargestFrame);
      const auto* first = static_cast<const char*>(data);
      bytes.insert(bytes.end(), first, first + amount);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (bytes.size() == static_cast<std::size_t>(amount)) offset = at;
    return true;
  }
  // At the end of a write transaction whatever is still gathered belongs to
  // a transaction that rolled back (a commit writes out everything before
  // its commit frame): it must never reach the file, where other connections
  // may since have written frames at the same offsets.
  void discard() {
    bytes.clear();
    expecting_page = false;
    failure = SQLITE_OK;
    write_lock_held = false;
  }
};

// A log file: this header, then the default VFS's file object.
struct LogFile {
  sqlite3_file base;
  sqlite3_file* real;
  Batch* batch;
  struct DatabaseLink* database;
};

// A database file is the default VFS's object, with this after it: the log
// whose batch its write transactions end.
struct DatabaseLink {
  Batch* log_batch;
};

constexpr int kRealFileOffset = static_cast<int>((sizeof(LogFile) + 15) / 16 * 16);

// The methods of a database file: the wrapped VFS's, but for the lock calls.
struct DatabaseMethods {
  sqlite3_io_methods methods{};
  const sqlite3_io_methods* wrapped = nullptr;
  // Where a database file's link lies, after the wrapped VFS's object.
  int link_offset = 0;
};

// One registered VFS: its object, the VFS it wraps, and the database files'
// methods (set by the first database file opened).
struct BatchedVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* wrapped = nullptr;
  std::once_flag methods_made;
  DatabaseMethods database_methods;
};

sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) { return static_cast<BatchedVfs*>(vfs->pAppData)->wrapped; }
LogFile& as_log(sqlite3_file* file) { return *reinterpret_cast<LogFile*>(file); }
sqlite3_file& real_file(sqlite3_file* file) { return *as_log(file).real; }
const DatabaseMethods& methods_of(sqlite3_file* database) {
  return *reinterpret_cast<const DatabaseMethods*>(database->pMethods);
}
DatabaseLink& link_of(sqlite3_file* database) {
  return *reinterpret_cast<DatabaseLink*>(reinterpret_cast<char*>(database) + methods_of(database).link_offset);
}

// Bytes 4 to 7 of a frame header hold the database's size after the commit
// in a commit frame, and zero in every other frame.
bool is_commit_header(const void* header) {
  unsigned char size[4];
  std::memcpy(size, static_cast<const char*>(header) + 4, sizeof(size));
  return (size[0] | size[1] | size[2] | size[3]) != 0;
}

// The default VFS writes less than 128 KiB a call (it masks larger sizes):
// the batch goes in pieces that end at 64 KiB boundaries of the file, which
// costs the kernel what one write does.
constexpr sqlite3_int64 kLargestWrite = (sqlite3_int64{1} << 17) - 1;
constexpr sqlite3_int64 kWriteAlignment = sqlite3_int64{1} << 16;

int flush(sqlite3_file* file) {
  Batch& batch = *as_log(file).batch;
  if (batch.failure != SQLITE_OK) return batch.failure;
  sqlite3_file& real = real_file(file);
  int result = SQLITE_OK;
  for (sqlite3_int64 at = batch.offset; at < batch.end() && result == SQLITE_OK;) {
    const sqlite3_int64 end = std::min(batch.end(), (at + kLargestWrite) / kWriteAlignment * kWriteAlignment);
    result = real.pMethods->xWrite(&real, batch.bytes.data() + (at - batch.offset), static_cast<int>(end - at), at);
    at = end;
  }
  batch.bytes.clear();
  batch.expecting_page = false;
  batch.failure = result;
  return result;
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  Batch& batch = *as_log(file).batch;
  if (batch.failure != SQLITE_OK) return batch.failure;
  const bool appends = batch.bytes.empty() || offset == batch.end();
  if (batch.write_lock_held && appends && batch.expecting_page && batch.append(offset, data, amount)) {
    batch.expecting_page = false;
    return batch.bytes.size() >= kBatchBytes ? flush(file) : SQLITE_OK;
  }
  if (batch.write_lock_held && appends && !batch.expecting_page && amount == kFrameHeaderBytes &&
      !is_commit_header(data) && batch.append(offset, data, amount)) {
    batch.expecting_page = true;
    return SQLITE_OK;
  }
  const int flushed = flush(file);
  if (flushed != SQLITE_OK) return flushed;
  sqlite3_file& real = real_file(file);
  return real.pMethods->xWrite(&real, data, amount, offset);
}

int log_close(sqlite3_file* file) {
  LogFile& log = as_log(file);
  if (log.database != nullptr) log.database->log_batch = nullptr;
  delete log.batch;
  log.batch = nullptr;
  sqlite3_file& real = real_file(file);
  return real.pMethods->xClose(&real);
}

int log_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  const int flushed = flush(file);
  if (flushed != SQLITE_OK) return flushed;
  sqlite3_file& real = real_file(file);
  return real.pMethods->xRead(&real, data, amount, offset);
}

int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  const int flushed = flush(file);
  if (flushed != SQLITE_OK) return flushed;
  sqlite3_file& real = real_file(file);
  return real.pMethods->xTruncate(&real, size);
}

int log_sync(sqlite3_file* file, int flags) {
  const int flushed = flush(file);
  if (flushed != SQLITE_OK) return flushed;
  sqlite3_file& real = real_file(file);
  return real.pMethods->xSync(&real, flags);
}

int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  const int flushed = flush(file);
  if (flushed != SQLITE_OK) return flushed;
  sqlite3_file& real = real_file(file);
  return real.pMethods->xFileSize(&real, size);
}

int log_file_control(sqlite3_file* file, int operation, void* argument) {
  sqlite3_file& real = real_file(file);
  return real.pMethods->xFileControl(&real, operation, argument);
}

int log_lock(sqlite3_file* file, int level) {
  sqlite3_file& real = real_file(file);
  return real.pMethods->xLock(&real, level);
}

int log_unlock(sqlite3_file* file, int level) {
  sqlite3_file& real = real_file(file);
  return real.pMethods->xUnlock(&real, level);
}

int log_check_reserved_lock(sqlite3_file* file, int* reserved) {
  sqlite3_file& real = real_file(file);
  return real.pMethods->xCheckReservedLock(&real, reserved);
}

int log_sector_size(sqlite3_file* file) {
  sqlite3_file& real = real_file(file);
  return real.pMethods->xSectorSize(&real);
}

int log_device_characteristics(sqlite3_file* file) {
  sqlite3_file& real = real_file(file);
  return real.pMethods->xDeviceCharacteristics(&real);
}

// Version 1: SQLite never maps a log file in memory nor uses its shared
// memory (that of the database file is used).
const sqlite3_io_methods kLogMethods = {
    1,
    log_close,
    log_read,
    log_write,
    log_truncate,
    log_sync,
    log_file_size,
    log_lock,
    log_unlock,
    log_check_reserved_lock,
    log_file_control,
    log_sector_size,
    log_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// SQLite's write lock on the log is lock 0 of the shared memory.
constexpr int kWriteLock = 0;

int database_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  const int result = methods_of(file).wrapped->xShmLock(file, offset, count, flags);
  Batch* batch = link_of(file).log_batch;
  const bool write_lock = offset <= kWriteLock && kWriteLock < offset + count;
  if (batch == nullptr || !write_lock) return result;
  if (flags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE)) batch->discard();
  if (flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) && result == SQLITE_OK) batch->write_lock_held = true;
  return result;
}

// A database file keeps the default VFS's object and methods, but for the
// lock calls, through which the end of its write transactions is seen.
int open_database(BatchedVfs& batched, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* real = batched.wrapped;
  const int result = real->xOpen(real, name, file, flags, out_flags);
  if (result != SQLITE_OK || file->pMethods == nullptr) return result;
  DatabaseMethods& methods = batched.database_methods;
  std::call_once(batched.methods_made, [&] {
    methods.wrapped = file->pMethods;
    methods.methods = *file->pMethods;
    methods.methods.xShmLock = database_shm_lock;
  });
  if (file->pMethods == methods.wrapped && methods.wrapped->iVersion >= 2 && methods.wrapped->xShmLock != nullptr) {
    file->pMethods = &methods.methods;
    link_of(file).log_batch = nullptr;
  }
  return result;
}

// Every other file but a log is the default VFS's own object and methods.
int open_file(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto& batched = *static_cast<BatchedVfs*>(vfs->pAppData);
  sqlite3_vfs* real = batched.wrapped;
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) return open_database(batched, name, file, flags, out_flags);
  if ((flags & SQLITE_OPEN_WAL) == 0) return real->xOpen(real, name, file, flags, out_flags);
  LogFile& log = as_log(file);
  log.base.pMethods = nullptr;
  log.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealFileOffset);
  log.database = nullptr;
  log.batch = new (std::nothrow) Batch;
  if (log.batch == nullptr) return SQLITE_NOMEM;
  sqlite3_file* database = sqlite3_database_file_object(name);
  if (database != nullptr && database->pMethods == &batched.database_methods.methods) {
    log.database = &link_of(database);
    log.database->log_batch = log.batch;
  }
  const int result = real->xOpen(real, name, log.real, flags, out_flags);
  if (result != SQLITE_OK || log.real->pMethods == nullptr) {
    // SQLite closes a file that failed to open only when it has methods.
    if (log.real->pMethods != nullptr) log.real->pMethods->xClose(log.real);
    if (log.database != nullptr) log.database->log_batch = nullptr;
    delete log.batch;
    log.batch = nullptr;
    return result != SQLITE_OK ? result : SQLITE_CANTOPEN;
  }
  log.base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

// The rest of the VFS is the default one's, called with its own object.
int delete_file(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  return real_vfs(vfs)->xDelete(real_vfs(vfs), name, sync_folder);
}
int access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return real_vfs(vfs)->xAccess(real_vfs(vfs), name, flags, result);
}
int full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return real_vfs(vfs)->xFullPathname(real_vfs(vfs), name, size, out);
}
void* dl_open(sqlite3_vfs* vfs, const char* name) { return real_vfs(vfs)->xDlOpen(real_vfs(vfs), name); }
void dl_error(sqlite3_vfs* vfs, int size, char* message) { real_vfs(vfs)->xDlError(real_vfs(vfs), size, message); }
void (*dl_symbol(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
  return real_vfs(vfs)->xDlSym(real_vfs(vfs), library, symbol);
}
void dl_close(sqlite3_vfs* vfs, void* library) { real_vfs(vfs)->xDlClose(real_vfs(vfs), library); }
int randomness(sqlite3_vfs* vfs, int size, char* out) { return real_vfs(vfs)->xRandomness(real_vfs(vfs), size, out); }
int sleep(sqlite3_vfs* vfs, int microseconds) { return real_vfs(vfs)->xSleep(real_vfs(vfs), microseconds); }
int current_time(sqlite3_vfs* vfs, double* now) { return real_vfs(vfs)->xCurrentTime(real_vfs(vfs), now); }
int last_error(sqlite3_vfs* vfs, int size, char* message) {
  return real_vfs(vfs)->xGetLastError(real_vfs(vfs), size, message);
}
int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return real_vfs(vfs)->xCurrentTimeInt64(real_vfs(vfs), now);
}

sqlite3_vfs* make_vfs(BatchedVfs& batched, sqlite3_vfs* real, const char* name) {
  batched.wrapped = real;
  batched.database_methods.link_offset = (real->szOsFile + 15) / 16 * 16;
  sqlite3_vfs& vfs = batched.vfs;
  vfs.iVersion = std::min(real->iVersion, 2);
  vfs.szOsFile = std::max(kRealFileOffset + real->szOsFile,
                          batched.database_methods.link_offset + static_cast<int>(sizeof(DatabaseLink)));
  vfs.mxPathname = real->mxPathname;
  vfs.zName = name;
  vfs.pAppData = &batched;
  vfs.xOpen = open_file;
  vfs.xDelete = delete_file;
  vfs.xAccess = access;
  vfs.xFullPathname = full_pathname;
  vfs.xDlOpen = dl_open;
  vfs.xDlError = dl_error;
  vfs.xDlSym = dl_symbol;
  vfs.xDlClose = dl_close;
  vfs.xRandomness = randomness;
  vfs.xSleep = sleep;
  vfs.xCurrentTime = current_time;
  vfs.xGetLastError = last_error;
  vfs.xCurrentTimeInt64 = vfs.iVersion >= 2 ? current_time_int64 : nullptr;
  return &vfs;
}

}  // namespace

const char* batched_log_vfs_name() {
  static const char* const name = []() -> const char* {
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    return real != nullptr && register_batched_log_vfs(kName, real) ? kName : nullptr;
  }();
  return name;
}

bool register_batched_log_vfs(const char* name, sqlite3_vfs* wrapped) {
  // Registered for the life of the process, as SQLite keeps a pointer to it.
  auto* batched = new BatchedVfs;
  return sqlite3_vfs_register(make_vfs(*batched, wrapped, name), 0) == SQLITE_OK;
}

}  // namespace brevault_port::sqlite

#include "RegistryStore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "RegistryNames.h"
#include "RegistryTransaction.h"
#include "TrustRule.h"
#include "platform/Errors.h"

// The store's schema (one SQLite database, text in UTF-16 so that names are kept code unit for
// code unit, application_id 0x42524547 "BREG", user_version 2). No custom collation: the stock
// sqlite3 shell checks and queries the file as it is.
//
//   table keys                            one row per key
//   | column     | type                 | meaning                                             |
//   |------------|----------------------|-----------------------------------------------------|
//   | id         | INTEGER PK AUTOINCR. | never reused, so a handle to a deleted key can      |
//   |            |                      | never reach a key created later                     |
//   | parent     | INTEGER              | id of the parent key; NULL for the four roots       |
//   | name       | TEXT                 | the name as created; roots are named                |
//   |            |                      | "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",          |
//   |            |                      | "HKEY_USERS", "HKEY_CURRENT_CONFIG"                 |
//   | folded     | TEXT (BINARY)        | the name with each code unit folded to upper case   |
//   | class      | TEXT                 | the class given when the key was created, or NULL  |
//   | last_write | INTEGER              | FILETIME of the last change (100 ns since 1601 UTC) |
//   UNIQUE(parent, folded): one key per folded name among siblings; its index is also the
//   order in which subkeys are enumerated (the byte order of the folded text).
//
//   table vals                            one row per value
//   | column | type                 | meaning                                                 |
//   |--------|----------------------|---------------------------------------------------------|
//   | id     | INTEGER PRIMARY KEY  | creation order: an overwrite updates the row in place;  |
//   |        |                      | a new row always gets an id above every row that exists |
//   | key    | INTEGER              | id of the key that holds the value                      |
//   | name   | TEXT                 | the name as first created; "" is the default value      |
//   | folded | TEXT (BINARY)        | the name folded as keys.folded                          |
//   | type   | INTEGER              | the REG_ type code, any DWORD                           |
//   | data   | BLOB                 | the bytes exactly as given (never NULL; empty is X'')   |
//   UNIQUE(key, folded); index vals_by_key(key) gives the creation order within a key.
//
// User version 1 had no folded columns and compared `name` with a collation of its own
// (REGNAME). Such a file is read through temporary views until a connection that may write
// opens it; that one rebuilds both tables in one transaction (ids and the AUTOINCREMENT
// counter kept).
//
// A new store holds the roots and HKEY_LOCAL_MACHINE\SOFTWARE\Classes, the key behind
// HKEY_CLASSES_ROOT. The file is in WAL mode with synchronous=FULL: a process that is killed
// loses at most the call it was in. The -wal and -shm files are kept when connections close
// (SQLITE_FCNTL_PERSIST_WAL), so that users who may read the file but not write its folder
// can always read it. The file is created 0644 and its side files take its mode; folders
// the store creates are 0755 (0700 for the per-user default location), whatever the umask.

namespace extinfo::platform::registry {

// One thread's connection. Its mutex is held by its thread through a call, and by the fork
// handlers and CloseAll while they close it; nothing else takes it.
struct Connection {
  std::mutex mutex;
  sqlite3* db = nullptr;
  pid_t owner = 0;
  bool readOnly = false;
  bool immutable = false;  // opened without side files; reopened once a log appears
  std::unordered_map<std::string_view, sqlite3_stmt*> statements;
  std::unordered_map<int, KeyId> roots;
  // The start of the wal-index (-shm file) as SQLite maps it for this connection; valid while
  // the connection is open, which also keeps other processes from truncating the file.
  const unsigned char* shm = nullptr;
  std::optional<ChangeMark> memoMark;  // the mark `memo` was filled under; none: memo unused
  LookupMemo memo;
  // The identity of the file the connection opened: a file put in its place at the path (a
  // restored backup moved over it) is noticed by comparing it with what the path names now.
  dev_t device = 0;
  ino_t inode = 0;
  // Store::BeginBatch: the depth of open batches, whether an inner one ended without commit,
  // and whether the batch's transaction was lost (the connection closed under it by a fork).
  int batchDepth = 0;
  bool batchFailed = false;
  bool batchLost = false;
};

namespace {

constexpr int kApplicationId = 0x42524547;
constexpr int kSchemaVersion = 2;
constexpr auto kBusyRetryFor = std::chrono::milliseconds(kBusyTimeoutMs);
// Past this many remembered lookups the memo starts over.
constexpr std::size_t kMemoLimit = 4096;
constexpr std::size_t kMemoValueLimit = 512;  // bytes: at most 2 MiB of values per thread
// Subkey lists up to this length are remembered whole, each name counting as one lookup;
// longer ones are enumerated from the file.
constexpr std::size_t kMemoSubkeyLimit = 256;
// The size of the wal-index regions SQLite maps (32 KiB in every version with WAL).
constexpr int kShmRegionSize = 32768;

// The columns of the two tables, as a new store creates them and a version 1 store is rebuilt
// with them.
#define EXTINFO_KEYS_COLUMNS \
  "(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name TEXT NOT NULL, folded TEXT NOT NULL," \
  " class TEXT, last_write INTEGER NOT NULL, UNIQUE(parent, folded))"
#define EXTINFO_VALS_COLUMNS \
  "(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL," \
  " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, folded))"

constexpr const char* kCreateSchema =
    "CREATE TABLE keys" EXTINFO_KEYS_COLUMNS ";"
    "CREATE TABLE vals" EXTINFO_VALS_COLUMNS ";"
    "CREATE INDEX vals_by_key ON vals(key);";

// Rebuilds the tables of a user version 1 store in place; run inside one write transaction.
constexpr const char* kMigrateFromVersion1 =
    "CREATE TABLE keys_v2" EXTINFO_KEYS_COLUMNS ";"
    "INSERT INTO keys_v2(id, parent, name, folded, class, last_write)"
    " SELECT id, parent, name, regfold(name), class, last_write FROM main.keys ORDER BY id;"
    "CREATE TABLE vals_v2" EXTINFO_VALS_COLUMNS ";"
    "INSERT INTO vals_v2(id, key, name, folded, type, data)"
    " SELECT id, key, name, regfold(name), type, data FROM main.vals ORDER BY id;"
    "CREATE TEMP TABLE sequence_v1 AS SELECT seq FROM main.sqlite_sequence WHERE name = 'keys';"
    "DROP TABLE main.keys;"
    "DROP TABLE main.vals;"
    "ALTER TABLE keys_v2 RENAME TO keys;"
    "ALTER TABLE vals_v2 RENAME TO vals;"
    "CREATE INDEX vals_by_key ON vals(key);"
    "UPDATE main.sqlite_sequence SET seq = max(seq, (SELECT ifnull(max(seq), 0) FROM temp.sequence_v1))"
    " WHERE name = 'keys';"
    "DROP TABLE temp.sequence_v1;"
    "PRAGMA user_version = 2;";

#undef EXTINFO_KEYS_COLUMNS
#undef EXTINFO_VALS_COLUMNS

// What a connection that may not write reads a user version 1 store through: the unqualified
// table names find these views first.
constexpr const char* kVersion1Views =
    "CREATE TEMP VIEW keys AS SELECT id, parent, name, regfold(name) AS folded, class, last_write FROM main.keys;"
    "CREATE TEMP VIEW vals AS SELECT id, key, name, regfold(name) AS folded, type, data FROM main.vals;";

struct RootRow {
  Root root;
  const char16_t* name;
};
constexpr RootRow kRootRows[] = {
    {Root::LocalMachine, u"HKEY_LOCAL_MACHINE"},
    {Root::CurrentUser, u"HKEY_CURRENT_USER"},
    {Root::Users, u"HKEY_USERS"},
    {Root::CurrentConfig, u"HKEY_CURRENT_CONFIG"},
};

// Raised inside a read transaction when the store changed between the memo's mark and the
// transaction's snapshot after the memo was already consulted: the call starts over.
struct ReadRestart {};

// Text reaches the collation in the machine's UTF-16 byte order, not necessarily aligned.
int CompareRegistryNames(void*, int leftBytes, const void* left, int rightBytes, const void* right) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  const int leftUnits = leftBytes / 2;
  const int rightUnits = rightBytes / 2;
  const int common = leftUnits < rightUnits ? leftUnits : rightUnits;
  for (int i = 0; i < common; ++i) {
    char16_t x;
    char16_t y;
    std::memcpy(&x, a + 2 * i, 2);
    std::memcpy(&y, b + 2 * i, 2);
    x = FoldNameUnit(x);
    y = FoldNameUnit(y);
    if (x != y) return x < y ? -1 : 1;
  }
  if (leftUnits == rightUnits) return 0;
  return leftUnits < rightUnits ? -1 : 1;
}

// regfold(text): the folded form of a name, as the folded columns hold it.
void FoldFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const void* text = sqlite3_value_text16(arguments[0]);
  const int bytes = sqlite3_value_bytes16(arguments[0]);
  if (text == nullptr) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) sqlite3_result_null(context);
    else sqlite3_result_error_nomem(context);
    return;
  }
  try {
    std::u16string name(static_cast<std::size_t>(bytes / 2), u'\0');
    std::memcpy(name.data(), text, name.size() * 2);
    const std::u16string folded = FoldName(name);
    sqlite3_result_text16(context, folded.data(), static_cast<int>(folded.size() * 2), SQLITE_TRANSIENT);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

LONG Win32FromErrno(int error, LONG otherwise) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return otherwise;
  }
}

bool IsReadFailure(int code) {
  return code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ || code == SQLITE_IOERR_SHMMAP ||
         code == SQLITE_IOERR_MMAP;
}

LONG Win32FromSqlite(const StoreFailure& failure, Access access) {
  switch (failure.sqliteCode & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
      return Win32FromErrno(failure.systemError, ERROR_CANTOPEN);
    case SQLITE_IOERR: {
      if (failure.sqliteCode == SQLITE_IOERR_NOMEM) return ERROR_NOT_ENOUGH_MEMORY;
      const LONG fallback =
          IsReadFailure(failure.sqliteCode) || access == Access::Read ? ERROR_CANTREAD : ERROR_CANTWRITE;
      const LONG mapped = Win32FromErrno(failure.systemError, fallback);
      return mapped == ERROR_PATH_NOT_FOUND ? fallback : mapped;
    }
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kBusyError;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

[[noreturn]] void ThrowFailure(sqlite3* db, int code) {
  throw StoreFailure{code, db != nullptr ? sqlite3_system_errno(db) : 0};
}

// Creates the missing folders above `path` with exactly `mode`, whatever the umask; folders
// that exist are left as they are.
LONG CreateParentFolders(const std::string& path, mode_t mode) {
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return ERROR_SUCCESS;
  const std::string folder = path.substr(0, last);
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), mode) == 0) {
      if (::chmod(prefix.c_str(), mode) != 0) return Win32FromErrno(errno, ERROR_CANTOPEN);
    } else if (errno != EEXIST) {
      return Win32FromErrno(errno, ERROR_CANTOPEN);
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Win32FromErrno(errno, ERROR_CANTOPEN);
  if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

// Creates the store file 0644 when it is missing, so that the umask cannot widen or narrow it;
// SQLite gives the side files the mode of the file. A user who may not create it is told by
// the open that follows.
void CreateStoreFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  ::fchmod(fd, 0644);
  ::close(fd);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

}  // namespace

// ---- Statement -------------------------------------------------------------------------------

Statement::~Statement() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void Statement::Fail(int code) const { ThrowFailure(db_, code); }

Statement& Statement::Bind(int index, std::int64_t value) {
  if (const int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK) Fail(rc);
  return *this;
}

Statement& Statement::BindName(int index, std::u16string_view name) {
  // A non-null pointer even for "" so that the empty name binds as text, not NULL.
  static const char16_t kEmpty[] = u"";
  const void* text = name.empty() ? kEmpty : name.data();
  const int rc = sqlite3_bind_text16(statement_, index, text, static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Fail(rc);
  return *this;
}

Statement& Statement::BindFolded(int index, std::u16string_view name) { return BindName(index, FoldName(name)); }

Statement& Statement::BindOptionalName(int index, const std::u16string* name) {
  if (name != nullptr) return BindName(index, *name);
  if (const int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK) Fail(rc);
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const BYTE> bytes) {
  // Empty data binds as a zero-length blob: NULL would violate NOT NULL.
  const int rc = bytes.empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                               : sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Fail(rc);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

std::int64_t Statement::Int64(int column) const { return sqlite3_column_int64(statement_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::u16string Statement::Name(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return {};
  const void* text = sqlite3_column_text16(statement_, column);
  if (text == nullptr) Fail(SQLITE_NOMEM);
  const int bytes = sqlite3_column_bytes16(statement_, column);
  std::u16string name(static_cast<std::size_t>(bytes / 2), u'\0');
  std::memcpy(name.data(), text, name.size() * 2);
  return name;
}

std::span<const BYTE> Statement::Blob(int column) const {
  const void* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (bytes == nullptr || size <= 0) return {};
  return {static_cast<const BYTE*>(bytes), static_cast<std::size_t>(size)};
}

// ---- Session ---------------------------------------------------------------------------------

namespace {

void ExecuteOn(sqlite3* db, const char* sql) {
  if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
    ThrowFailure(db, sqlite3_extended_errcode(db));
}

sqlite3_stmt* CachedStatement(Connection& connection, std::string_view sql) {
  if (const auto found = connection.statements.find(sql); found != connection.statements.end())
    return found->second;
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v3(connection.db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    ThrowFailure(connection.db, rc);
  }
  try {
    connection.statements.emplace(sql, statement);
  } catch (...) {
    sqlite3_finalize(statement);
    throw;
  }
  return statement;
}

// Runs a cached statement that returns no rows (BEGIN, COMMIT, ...): no parsing per call.
void RunCached(Connection& connection, std::string_view sql) {
  Statement(connection.db, CachedStatement(connection, sql)).Run();
}

// The connection's current change mark; none while the -shm file is not mapped.
std::optional<ChangeMark> ReadMark(const Connection& connection) {
  if (connection.shm == nullptr) return std::nullopt;
  ChangeMark mark;
  // Writers rewrite this copy of the header last, after their frames are in the log; a torn
  // read only ever looks like a change, which costs one reload.
  std::atomic_thread_fence(std::memory_order_acquire);
  std::memcpy(mark.data(), connection.shm, kWalIndexHeaderSize);
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint64_t device = connection.device;
  const std::uint64_t inode = connection.inode;
  std::memcpy(mark.data() + kWalIndexHeaderSize, &device, 8);
  std::memcpy(mark.data() + kWalIndexHeaderSize + 8, &inode, 8);
  return mark;
}

void Remember(LookupMemo& memo) {
  if (++memo.entries > kMemoLimit) memo.Clear();
}

}  // namespace

Statement Session::Prepare(std::string_view sql) {
  if (!began_) Begin();
  return Statement(connection_.db, CachedStatement(connection_, sql));
}

KeyId Session::RootKey(Root root) const { return connection_.roots.at(static_cast<int>(root)); }

bool Session::UsesMemo() const { return !write_ && connection_.memoMark.has_value(); }

void Session::Begin() {
  began_ = true;
  // Write transactions began in Store::Run. A read transaction takes its snapshot at its first
  // statement; the memo may serve the rest of the call only if nothing was committed since
  // the mark it was filled under.
  if (write_) return;
  RunCached(connection_, "BEGIN");
  RunCached(connection_, "SELECT 1 FROM sqlite_schema LIMIT 1");
  if (!connection_.memoMark) return;
  if (ReadMark(connection_) == connection_.memoMark) return;
  const bool consulted = connection_.memo.entries != 0;
  connection_.memo.Clear();
  connection_.memoMark.reset();
  if (consulted) throw ReadRestart{};
}

bool Session::KeyExists(KeyId id) {
  if (UsesMemo()) {
    if (const auto found = connection_.memo.keys.find(id); found != connection_.memo.keys.end()) return found->second;
  }
  Statement find = Prepare("SELECT 1 FROM keys WHERE id = ?1");
  find.Bind(1, id);
  const bool exists = find.Step();
  if (UsesMemo()) {
    Remember(connection_.memo);
    connection_.memo.keys.emplace(id, exists);
  }
  return exists;
}

std::optional<KeyId> Session::FindChild(KeyId parent, std::u16string_view name) {
  std::u16string folded = FoldName(name);
  if (UsesMemo()) {
    const auto found = connection_.memo.children.find({parent, folded});
    if (found != connection_.memo.children.end()) return found->second;
  }
  Statement find = Prepare("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  find.Bind(1, parent).BindName(2, folded);
  std::optional<KeyId> child;
  if (find.Step()) child = find.Int64(0);
  if (UsesMemo()) {
    Remember(connection_.memo);
    connection_.memo.children.emplace(std::make_pair(parent, std::move(folded)), child);
  }
  return child;
}

bool Session::FindValue(KeyId key, std::u16string_view name, DWORD& type, std::span<const BYTE>& data) {
  std::u16string folded = FoldName(name);
  if (UsesMemo()) {
    const auto found = connection_.memo.values.find({key, folded});
    if (found != connection_.memo.values.end()) {
      if (!found->second) return false;
      type = found->second->type;
      data = found->second->data;
      return true;
    }
  }
  current_.reset();
  if (!began_) Begin();
  current_.emplace(connection_.db, CachedStatement(connection_, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2"));
  current_->Bind(1, key).BindName(2, folded);
  const bool found = current_->Step();
  if (found) {
    type = static_cast<DWORD>(current_->Int64(0));
    data = current_->Blob(1);
  }
  // Large values are read from the file each time, so that a thread's memo stays small.
  if (UsesMemo() && (!found || data.size() <= kMemoValueLimit)) {
    std::optional<LookupMemo::Value> entry;
    if (found) entry = LookupMemo::Value{type, std::vector<BYTE>(data.begin(), data.end())};
    Remember(connection_.memo);  // before the entry goes in: starting over would drop it
    const auto where = connection_.memo.values.emplace(std::make_pair(key, std::move(folded)), std::move(entry)).first;
    if (found) data = where->second->data;
  }
  return found;
}

const LookupMemo::SubkeyList* Session::HeldSubkeys(KeyId parent) const {
  if (!UsesMemo()) return nullptr;
  const auto found = connection_.memo.subkeys.find(parent);
  if (found == connection_.memo.subkeys.end() || !found->second) return nullptr;
  return &*found->second;
}

const LookupMemo::SubkeyList* Session::MemoSubkeys(KeyId parent) {
  if (!UsesMemo()) return nullptr;
  if (const auto found = connection_.memo.subkeys.find(parent); found != connection_.memo.subkeys.end())
    return found->second ? &*found->second : nullptr;
  Statement list = Prepare("SELECT name, class, last_write FROM keys WHERE parent = ?1 ORDER BY folded LIMIT ?2");
  list.Bind(1, parent).Bind(2, static_cast<std::int64_t>(kMemoSubkeyLimit + 1));
  std::optional<LookupMemo::SubkeyList> subkeys(LookupMemo::SubkeyList{++connection_.memo.subkeyFills, {}});
  while (list.Step()) {
    if (subkeys->entries.size() == kMemoSubkeyLimit) {
      subkeys.reset();
      break;
    }
    subkeys->entries.push_back(LookupMemo::Subkey{list.Name(0), list.Name(1), list.Int64(2)});
  }
  // The transaction's first statement may have found the memo out of date and dropped it.
  if (!UsesMemo()) return nullptr;
  LookupMemo& memo = connection_.memo;
  const std::size_t cost = 1 + (subkeys ? subkeys->entries.size() : 0);
  if (memo.entries + cost > kMemoLimit) memo.Clear();
  memo.entries += cost;
  const auto where = memo.subkeys.emplace(parent, std::move(subkeys)).first;
  return where->second ? &*where->second : nullptr;
}

// ---- Connections -----------------------------------------------------------------------------

namespace {

std::atomic<bool> forkPending{false};

// This process's id, kept here because getpid() is a system call on every call; the fork
// handler of the child renews it.
std::atomic<pid_t> processId{::getpid()};
pid_t ProcessId() { return processId.load(std::memory_order_relaxed); }

// SQLite's busy handler: waits in short steps up to the timeout, but gives up at once when a
// fork is waiting for this connection, so that the caller lets go of it and tries again after.
int WaitWhileBusy(void*, int attempt) {
  if (forkPending.load(std::memory_order_relaxed)) return 0;
  if (attempt >= kBusyTimeoutMs) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

// The wal-index as SQLite itself maps it for the connection (the VFS's xShmMap returns the
// mapping it already holds). Opening the -shm file here instead would be wrong: closing any
// descriptor of a file drops every POSIX lock this process holds on it, SQLite's included.
void MapShm(Connection& connection) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection.db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr)
    return;
  volatile void* region = nullptr;
  const int rc = file->pMethods->xShmMap(file, 0, kShmRegionSize, 0, &region);
  // A user who may only read the -shm file gets SQLite's read-only mapping of it.
  if ((rc == SQLITE_OK || (rc & 0xFF) == SQLITE_READONLY) && region != nullptr)
    connection.shm = static_cast<const unsigned char*>(const_cast<void*>(region));
}

// Closes a connection. `checkpoint` false leaves the log as it is (before a fork: closing is
// then cheap, and no other process's writes are touched). A connection inherited over fork is
// dropped without a call into SQLite: its state belongs to the parent.
void CloseConnection(Connection& connection, bool checkpoint) {
  if (connection.batchDepth > 0) connection.batchLost = true;  // its transaction ends with it
  connection.device = 0;
  connection.inode = 0;
  connection.shm = nullptr;  // SQLite unmaps it when the connection closes
  connection.memo.Clear();
  connection.memoMark.reset();
  connection.roots.clear();
  if (connection.db == nullptr) {
    connection.statements.clear();
    return;
  }
  if (connection.owner == ProcessId()) {
    for (auto& [sql, statement] : connection.statements) sqlite3_finalize(statement);
    if (!checkpoint) sqlite3_db_config(connection.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(connection.db);
  }
  connection.statements.clear();
  connection.db = nullptr;
}

LONG Win32FromFailure(sqlite3* db, int code) {
  return Win32FromSqlite(StoreFailure{code, db != nullptr ? sqlite3_system_errno(db) : 0}, Access::Read);
}

// Creates the schema of an empty file, migrates a user version 1 store (or, without write
// access, puts views over it), and checks that the file is a registry store.
LONG PrepareSchema(Connection& connection) {
  sqlite3* db = connection.db;
  // Takes effect only while the file is still empty; text is then stored as UTF-16.
  ExecuteOn(db, "PRAGMA encoding = 'UTF-16'");

  const auto pragmaValue = [&connection](std::string_view pragma) -> std::int64_t {
    Statement value(connection.db, CachedStatement(connection, pragma));
    return value.Step() ? value.Int64(0) : -1;
  };
  const auto tableCount = [&] { return pragmaValue("SELECT count(*) FROM main.sqlite_schema"); };
  const auto version = [&]() -> std::int64_t {
    if (pragmaValue("PRAGMA application_id") != kApplicationId) return -1;
    return pragmaValue("PRAGMA user_version");
  };
  // A database that is not a registry store of a known layout is left untouched: nothing is
  // written to a file before it is known to be a store or empty.
  const bool empty = tableCount() == 0;
  if (!empty && version() != 1 && version() != kSchemaVersion) return ERROR_REGISTRY_CORRUPT;

  // A file opened read-only cannot change its journal mode; reading it still works.
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xFF) != SQLITE_READONLY) ThrowFailure(db, code);
  }
  ExecuteOn(db, "PRAGMA synchronous = FULL");

  if (empty && !connection.readOnly) {
    ExecuteOn(db, "BEGIN IMMEDIATE");
    try {
      // Another process may have created the store while this one waited for the lock.
      if (tableCount() == 0) {
        ExecuteOn(db, kCreateSchema);
        const std::int64_t now = FileTimeNow();
        const auto insert = [&](std::optional<KeyId> parent, const char16_t* name) {
          Statement row(db, CachedStatement(connection, "INSERT INTO keys(parent, name, folded, last_write)"
                                                        " VALUES(?1, ?2, ?3, ?4) RETURNING id"));
          if (parent) row.Bind(1, *parent);
          row.BindName(2, name).BindFolded(3, name).Bind(4, now).Step();
          return row.Int64(0);
        };
        KeyId machine = 0;
        for (const RootRow& rootRow : kRootRows) {
          const KeyId id = insert(std::nullopt, rootRow.name);
          if (rootRow.root == Root::LocalMachine) machine = id;
        }
        insert(insert(machine, u"SOFTWARE"), u"Classes");
        ExecuteOn(db, "PRAGMA application_id = 1112687943");
        ExecuteOn(db, "PRAGMA user_version = 2");
      }
      ExecuteOn(db, "COMMIT");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  static_assert(kApplicationId == 1112687943, "the literal in the PRAGMA above");
  static_assert(kSchemaVersion == 2, "the literals in the PRAGMAs above");

  if (version() == 1 && !connection.readOnly) {
    ExecuteOn(db, "BEGIN IMMEDIATE");
    try {
      if (version() == 1) ExecuteOn(db, kMigrateFromVersion1);
      ExecuteOn(db, "COMMIT");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    // The statements cached so far were prepared against the old tables.
    for (auto& [sql, statement] : connection.statements) sqlite3_finalize(statement);
    connection.statements.clear();
  }
  const std::int64_t found = version();
  if (found == 1) ExecuteOn(db, kVersion1Views);
  else if (found != kSchemaVersion) return ERROR_REGISTRY_CORRUPT;

  Statement encoding(db, CachedStatement(connection, "PRAGMA encoding"));
  if (!encoding.Step() || encoding.Name(0).rfind(u"UTF-16", 0) != 0) return ERROR_REGISTRY_CORRUPT;
  return ERROR_SUCCESS;
}

LONG LoadRoots(Connection& connection) {
  connection.roots.clear();
  Session session(connection, true);  // outside a transaction: each lookup reads on its own
  for (const RootRow& row : kRootRows) {
    Statement find(connection.db, CachedStatement(connection, "SELECT id FROM keys WHERE parent IS NULL AND folded = ?1"));
    find.BindFolded(1, row.name);
    if (!find.Step()) return ERROR_REGISTRY_CORRUPT;
    connection.roots[static_cast<int>(row.root)] = find.Int64(0);
  }
  KeyId classes = connection.roots[static_cast<int>(Root::LocalMachine)];
  for (const char16_t* name : {u"SOFTWARE", u"Classes"}) {
    const std::optional<KeyId> child = session.FindChild(classes, name);
    if (!child) return ERROR_REGISTRY_CORRUPT;
    classes = *child;
  }
  connection.roots[static_cast<int>(Root::ClassesRoot)] = classes;
  return ERROR_SUCCESS;
}

// Whether the store has a write-ahead log with frames in it.
bool HasLog(const std::string& path) {
  struct stat info {};
  return ::stat((path + "-wal").c_str(), &info) == 0 && info.st_size > 0;
}

// `path` as a URI that opens the file immutable: for readers who may not create the side files
// of a store that has none, which then has all its content in the file itself.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

bool NeedsSideFiles(int code) {
  return code == SQLITE_READONLY_DIRECTORY || code == SQLITE_READONLY_CANTINIT || code == SQLITE_CANTOPEN ||
         (code & 0xFF) == SQLITE_CANTOPEN;
}

LONG OpenConnection(Connection& connection, const std::string& path, bool immutable = false) {
  if (!immutable) CreateStoreFile(path);
  sqlite3* db = nullptr;
  // The path has no link left in it (Store::ResolveLocation); one put there since is refused.
  const int flags = (immutable ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) |
                    SQLITE_OPEN_NOFOLLOW;
  const std::string name = immutable ? ImmutableUri(path) : path;
  if (const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr); rc != SQLITE_OK) {
    const LONG result = Win32FromFailure(db, db != nullptr ? sqlite3_extended_errcode(db) : rc);
    sqlite3_close(db);
    return result;
  }
  connection.db = db;
  connection.owner = ProcessId();
  connection.readOnly = sqlite3_db_readonly(db, "main") == 1;
  connection.immutable = immutable;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  if (sqlite3_create_collation_v2(db, "REGNAME", SQLITE_UTF16, nullptr, CompareRegistryNames, nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "regfold", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr, FoldFunction,
                                 nullptr, nullptr, nullptr) != SQLITE_OK) {
    CloseConnection(connection, true);
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  // While other processes create the store or switch it to WAL, some steps answer
  // SQLITE_BUSY without waiting in the busy handler: they are retried within the timeout.
  const auto deadline = std::chrono::steady_clock::now() + kBusyRetryFor;
  LONG result = ERROR_SUCCESS;
  int lastCode = SQLITE_OK;
  for (;;) {
    try {
      result = PrepareSchema(connection);
      if (result == ERROR_SUCCESS) result = LoadRoots(connection);
    } catch (const StoreFailure& failure) {
      lastCode = failure.sqliteCode;
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      if (IsBusy(failure.sqliteCode) && !forkPending.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      result = Win32FromSqlite(failure, Access::Read);
    } catch (const std::bad_alloc&) {
      result = ERROR_NOT_ENOUGH_MEMORY;
    }
    break;
  }
  if (result != ERROR_SUCCESS) {
    const bool retryImmutable = !immutable && connection.readOnly && NeedsSideFiles(lastCode) && !HasLog(path);
    CloseConnection(connection, true);
    return retryImmutable ? OpenConnection(connection, path, true) : result;
  }
  MapShm(connection);
  return ERROR_SUCCESS;
}

void PrepareFork() { Store::Instance().BeforeFork(); }
void FinishForkInParent() { Store::Instance().AfterFork(); }
void FinishForkInChild() {
  processId.store(::getpid());
  Store::Instance().AfterFork();
}

}  // namespace

// Each thread's connection; closed and forgotten when the thread ends.
struct ConnectionHolder {
  Connection* connection = nullptr;
  ~ConnectionHolder() {
    if (connection != nullptr) Store::Instance().Forget(connection);
  }
};

namespace {
thread_local ConnectionHolder threadConnection;
}  // namespace

// ---- Store -----------------------------------------------------------------------------------

Store& Store::Instance() {
  // Built in static storage, so that the first call cannot fail to allocate, and never
  // destroyed: other libraries may call the registry from their own static destructors.
  alignas(Store) static unsigned char storage[sizeof(Store)];
  static Store* const store = [] {
    Store* made = new (storage) Store();
    // What a fork costs the parent: it waits until no thread of it is inside a registry call
    // (a call waiting for another process's lock gives up its wait and resumes after the
    // fork), and closes every connection without a checkpoint; each thread opens its
    // connection again at its next call (a few hundred microseconds). posix_spawn and
    // system() run no fork handlers and cost nothing.
    ::pthread_atfork(PrepareFork, FinishForkInParent, FinishForkInChild);
    return made;
  }();
  return *store;
}

Connection& Store::ThreadConnection() {
  if (threadConnection.connection != nullptr) return *threadConnection.connection;
  auto made = std::make_unique<Connection>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(made.get());
  }
  threadConnection.connection = made.release();
  return *threadConnection.connection;
}

void Store::Forget(Connection* connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(connections_, connection);
  }
  {
    std::lock_guard<std::mutex> lock(connection->mutex);
    CloseConnection(*connection, true);
  }
  delete connection;
}

LONG Store::ResolveLocation() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!locationResolved_) {
    bool isDefaultLocation = false;
    path_ = ResolveStoreLocation(isDefaultLocation);
    // The per-user default folders are private to the user; folders above a file named
    // explicitly may be shared: readable by all, writable by their owner only.
    folderMode_ = isDefaultLocation ? 0700 : 0755;
    locationResolved_ = true;
  }
  if (path_.empty()) return ERROR_PATH_NOT_FOUND;
  if (!foldersReady_) {
    // Not remembered as failed: the folders may become creatable later.
    if (const LONG created = CreateParentFolders(path_, folderMode_); created != ERROR_SUCCESS) return created;
    // Resolved once the folders exist, so that links among them are followed too; from here on
    // the store is this file, wherever a link on the way is pointed later.
    std::string resolved;
    bool linksTrusted = true;
    if (const LONG followed = ResolveLinks(path_, resolved, linksTrusted); followed != ERROR_SUCCESS) return followed;
    configuredPath_ = std::move(path_);
    path_ = std::move(resolved);
    linksTrusted_ = linksTrusted;
    const std::size_t slash = path_.rfind('/');
    fileName_ = path_.substr(slash + 1);
    folderFd_ = ::open(platform_linux::HoldingFolder(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    foldersReady_ = true;
  }
  return ERROR_SUCCESS;
}

bool Store::StatPath(struct stat& info) const {
  if (folderFd_ >= 0) return ::fstatat(folderFd_, fileName_.c_str(), &info, 0) == 0;
  return ::stat(path_.c_str(), &info) == 0;
}

LONG Store::EnsureLocation() {
  if (ready_.load(std::memory_order_acquire)) return ERROR_SUCCESS;
  if (const LONG located = ResolveLocation(); located != ERROR_SUCCESS) return located;
  ready_.store(true, std::memory_order_release);
  return ERROR_SUCCESS;
}

LONG Store::EnsureOpen(Connection& connection) {
  // A child process after fork never uses a connection it inherited (there are none: the
  // fork handlers closed them all); this guards against a fork that ran no handlers.
  if (connection.db != nullptr && connection.owner != ProcessId()) CloseConnection(connection, false);
  if (connection.db != nullptr && connection.batchDepth == 0) {
    // Another file put at the path (a backup moved over the store, say) is the store from now
    // on: this connection would go on reading and writing the old one, which no other process
    // sees. It closes without a checkpoint, which would write through the side files that now
    // serve the new file.
    struct stat info {};
    if (!StatPath(info) || info.st_dev != connection.device || info.st_ino != connection.inode)
      CloseConnection(connection, false);
  }
  // An immutable view of the file is right only while no writer has started a log.
  if (connection.db != nullptr && connection.immutable && HasLog(path_)) CloseConnection(connection, true);
  if (connection.db != nullptr) return ERROR_SUCCESS;
  return OpenAtPath(connection);
}

LONG Store::OpenAtPath(Connection& connection) {
  // The file's identity is taken before and after the open: when both are the same, the open
  // reached that file and not one moved there meanwhile.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    CreateStoreFile(path_);
    struct stat before {};
    const bool existed = ::stat(path_.c_str(), &before) == 0;
    if (const LONG opened = OpenConnection(connection, path_); opened != ERROR_SUCCESS) return opened;
    struct stat after {};
    if (existed && ::stat(path_.c_str(), &after) == 0 && after.st_dev == before.st_dev &&
        after.st_ino == before.st_ino) {
      connection.device = after.st_dev;
      connection.inode = after.st_ino;
      return ERROR_SUCCESS;
    }
    CloseConnection(connection, false);
    if (attempt == kAttempts) return ERROR_CANTOPEN;
  }
}

LONG Store::Enter(Connection*& connection) {
  try {
    connection = &ThreadConnection();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return EnsureLocation();
}

LONG Store::Run(Access access, OperationRef operation) {
  Connection* connection = nullptr;
  if (const LONG entered = Enter(connection); entered != ERROR_SUCCESS) return entered;
  if (connection->batchDepth > 0) return RunInBatch(*connection, operation);

  const auto deadline = std::chrono::steady_clock::now() + kBusyRetryFor;
  for (;;) {
    std::unique_lock<std::mutex> lock(connection->mutex);
    if (const LONG opened = EnsureOpen(*connection); opened != ERROR_SUCCESS) return opened;
    sqlite3* db = connection->db;
    const auto rollback = [db] {
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    try {
      // A rollback that itself failed (out of memory) leaves a transaction open; end it first.
      rollback();
      if (access == Access::Write) {
        RunCached(*connection, "BEGIN IMMEDIATE");
      } else {
        const std::optional<ChangeMark> mark = ReadMark(*connection);
        if (!mark || mark != connection->memoMark) connection->memo.Clear();
        connection->memoMark = mark;
      }
      Session session(*connection, access == Access::Write);
      const LONG result = operation(session);
      session.Release();
      if (access == Access::Write) RunCached(*connection, result == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
      else if (session.Began()) RunCached(*connection, "COMMIT");
      return result;
    } catch (const ReadRestart&) {
      rollback();
      continue;
    } catch (const StoreFailure& failure) {
      rollback();
      connection->memo.Clear();
      connection->memoMark.reset();
      if (!IsBusy(failure.sqliteCode) || std::chrono::steady_clock::now() >= deadline)
        return Win32FromSqlite(failure, access);
    } catch (const std::bad_alloc&) {
      rollback();
      connection->memo.Clear();
      connection->memoMark.reset();
      return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
      rollback();
      connection->memo.Clear();
      connection->memoMark.reset();
      return ERROR_GEN_FAILURE;
    }
    // Busy: wait with the connection let go, so that a fork can close it meanwhile.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<ChangeMark> Store::CurrentMark() {
  Connection* connection = nullptr;
  if (Enter(connection) != ERROR_SUCCESS) return std::nullopt;
  std::lock_guard<std::mutex> lock(connection->mutex);
  if (EnsureOpen(*connection) != ERROR_SUCCESS) return std::nullopt;
  return ReadMark(*connection);
}

LONG Store::CheckTrusted() {
  if (const LONG located = EnsureLocation(); located != ERROR_SUCCESS) return located;
  if (!linksTrusted_) return ERROR_ACCESS_DENIED;
  // A link on the way pointed elsewhere since: the name no longer leads to the file this process
  // reads, and whoever changed the link decides what the next process reads.
  std::string resolvedNow;
  bool linksTrustedNow = true;
  if (ResolveLinks(configuredPath_, resolvedNow, linksTrustedNow) != ERROR_SUCCESS || resolvedNow != path_ ||
      !linksTrustedNow)
    return ERROR_ACCESS_DENIED;
  // A file or folder someone else may change is not trusted (the platform's one rule).
  const auto trusted = [](const struct stat& info) { return platform_linux::IsTrustedByOwnerAndMode(info); };
  // path_ holds no link: a link found at any of these names now was put there since, and is
  // not followed.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) != 0) return Win32FromErrno(errno, ERROR_FILE_NOT_FOUND);
  if (!S_ISREG(info.st_mode) || !trusted(info)) return ERROR_ACCESS_DENIED;
  for (const char* suffix : {"-wal", "-shm"}) {
    if (::lstat((path_ + suffix).c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || !trusted(info)))
      return ERROR_ACCESS_DENIED;
  }
  if (::lstat(platform_linux::HoldingFolder(path_).c_str(), &info) != 0)
    return Win32FromErrno(errno, ERROR_PATH_NOT_FOUND);
  return S_ISDIR(info.st_mode) && trusted(info) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG Store::BeginBatch() {
  Connection* connection = nullptr;
  if (const LONG entered = Enter(connection); entered != ERROR_SUCCESS) return entered;

  const auto deadline = std::chrono::steady_clock::now() + kBusyRetryFor;
  for (;;) {
    std::unique_lock<std::mutex> lock(connection->mutex);
    if (connection->batchDepth > 0) {
      ++connection->batchDepth;
      return ERROR_SUCCESS;
    }
    if (const LONG opened = EnsureOpen(*connection); opened != ERROR_SUCCESS) return opened;
    sqlite3* db = connection->db;
    try {
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      RunCached(*connection, "BEGIN IMMEDIATE");
      connection->batchDepth = 1;
      connection->batchFailed = false;
      connection->batchLost = false;
      return ERROR_SUCCESS;
    } catch (const StoreFailure& failure) {
      if (!IsBusy(failure.sqliteCode) || std::chrono::steady_clock::now() >= deadline)
        return Win32FromSqlite(failure, Access::Write);
    } catch (const std::bad_alloc&) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LONG Store::EndBatch(bool commit) {
  Connection* connection = threadConnection.connection;
  if (connection == nullptr) return ERROR_INVALID_FUNCTION;
  std::lock_guard<std::mutex> lock(connection->mutex);
  if (connection->batchDepth == 0) return ERROR_INVALID_FUNCTION;
  const bool innerFailed = connection->batchFailed;
  if (!commit) connection->batchFailed = true;
  if (--connection->batchDepth > 0) return ERROR_SUCCESS;
  const bool lost = connection->batchLost;
  connection->batchFailed = false;
  connection->batchLost = false;
  sqlite3* db = connection->db;
  const auto rollback = [db] {
    if (db != nullptr && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  };
  if (lost || db == nullptr) {
    rollback();
    return ERROR_REGISTRY_IO_FAILED;
  }
  if (!commit || innerFailed) {
    rollback();
    return commit ? ERROR_CANCELLED : ERROR_SUCCESS;
  }
  try {
    RunCached(*connection, "COMMIT");
    return ERROR_SUCCESS;
  } catch (const StoreFailure& failure) {
    rollback();
    return Win32FromSqlite(failure, Access::Write);
  } catch (const std::bad_alloc&) {
    rollback();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LONG Store::RunInBatch(Connection& connection, OperationRef operation) {
  std::lock_guard<std::mutex> lock(connection.mutex);
  // A batch whose transaction ended under it (its connection closed by a fork, or SQLite
  // rolled it back after a failure) can no longer give all or nothing: every later call fails.
  if (connection.batchLost || connection.db == nullptr || connection.owner != ProcessId() ||
      sqlite3_get_autocommit(connection.db)) {
    connection.batchLost = true;
    return ERROR_REGISTRY_IO_FAILED;
  }
  // Each call is a savepoint inside the batch, so that a call that fails changes nothing.
  try {
    RunCached(connection, "SAVEPOINT registry_call");
  } catch (const StoreFailure& failure) {
    return Win32FromSqlite(failure, Access::Write);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  LONG result = ERROR_GEN_FAILURE;
  try {
    // Reads see the batch's own changes, which no other connection has seen: no memo.
    Session session(connection, true);
    result = operation(session);
    session.Release();
  } catch (const StoreFailure& failure) {
    result = Win32FromSqlite(failure, Access::Write);
  } catch (const std::bad_alloc&) {
    result = ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    result = ERROR_GEN_FAILURE;
  }
  try {
    if (result != ERROR_SUCCESS) RunCached(connection, "ROLLBACK TO registry_call");
    RunCached(connection, "RELEASE registry_call");
  } catch (...) {
    // What the batch holds is no longer known: it ends without committing anything.
    connection.batchLost = true;
    if (result == ERROR_SUCCESS) result = ERROR_REGISTRY_IO_FAILED;
  }
  return result;
}

void Store::CloseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : connections_) {
    std::lock_guard<std::mutex> hold(connection->mutex);
    CloseConnection(*connection, true);
  }
}

void Store::CloseAndForgetLocation() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : connections_) {
    std::lock_guard<std::mutex> hold(connection->mutex);
    CloseConnection(*connection, true);
  }
  ready_.store(false, std::memory_order_release);
  locationResolved_ = false;
  foldersReady_ = false;
  path_.clear();
  configuredPath_.clear();
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = -1;
  fileName_.clear();
  linksTrusted_ = true;
}

// Lock order: the store's mutex, then connections' mutexes. A thread inside a call holds only
// its connection's mutex and never takes the store's while it does.
void Store::BeforeFork() {
  forkPending.store(true);
  mutex_.lock();
  for (Connection* connection : connections_) {
    connection->mutex.lock();
    CloseConnection(*connection, false);
  }
}

void Store::AfterFork() {
  for (Connection* connection : connections_) connection->mutex.unlock();
  mutex_.unlock();
  forkPending.store(false);
}

namespace {

// Closes this process's connections when the library unloads, so that the write-ahead log is
// folded back into the database file.
struct StoreCloser {
  ~StoreCloser() { Store::Instance().CloseAll(); }
};
StoreCloser closer;

}  // namespace

std::int64_t FileTimeNow() {
  // FILETIME counts 100 ns intervals from 1601-01-01; the Unix epoch is 11644473600 s later.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::int64_t>(now.tv_sec) + 11644473600LL) * 10000000LL + now.tv_nsec / 100;
}

namespace {

// Pushes the parts of `path` onto `pending` so that the first part is at the back.
void PushPathParts(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

LONG ResolveLinks(const std::string& path, std::string& resolved, bool& linksTrusted) {
  // As many links as Linux follows in one path.
  constexpr int kMaxLinks = 40;
  linksTrusted = true;
  std::vector<std::string> pending;
  PushPathParts(path, pending);
  std::string current;  // resolved so far, without links; empty: the root folder
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      current.erase(current.rfind('/') == std::string::npos ? 0 : current.rfind('/'));
      continue;
    }
    std::string next = current + "/" + part;
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      // The store file itself is created at first use.
      if (errno == ENOENT && pending.empty()) {
        current = std::move(next);
        break;
      }
      return Win32FromErrno(errno, ERROR_PATH_NOT_FOUND);
    }
    if (!S_ISLNK(info.st_mode)) {
      current = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return ERROR_CANT_RESOLVE_FILENAME;
    // Whoever may write the folder that holds a link may point it elsewhere.
    struct stat folder {};
    if (::stat(current.empty() ? "/" : current.c_str(), &folder) != 0)
      return Win32FromErrno(errno, ERROR_PATH_NOT_FOUND);
    if (!platform_linux::IsTrustedByOwnerAndMode(folder)) linksTrusted = false;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
      if (length < 0) return Win32FromErrno(errno, ERROR_PATH_NOT_FOUND);
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (!target.empty() && target.front() == '/') current.clear();
    PushPathParts(target, pending);
  }
  resolved = current.empty() ? "/" : current;
  return ERROR_SUCCESS;
}

std::string ResolveStoreLocation(bool& isDefaultLocation) {
  isDefaultLocation = false;
  if (const char* named = std::getenv("BREVANTA_REGISTRY"); named != nullptr && *named != '\0') {
    std::string path = named;
    if (path.front() == '/') return path;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    return std::string(cwd) + "/" + path;
  }
  isDefaultLocation = true;
  // Relative XDG_STATE_HOME values are invalid and ignored, as the base-directory rules say.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::string(state) + "/brevanta/registry.db";
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/.local/state/brevanta/registry.db";
}

}  // namespace extinfo::platform::registry

// ---- RegistryTransaction ---------------------------------------------------------------------

namespace extinfo::platform {

namespace {
HRESULT FromStoreError(LONG error) {
  return error == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : HRESULT_FROM_WIN32(error);
}
}  // namespace

RegistryTransaction::~RegistryTransaction() {
  if (open_) registry::Store::Instance().EndBatch(false);
}

HRESULT RegistryTransaction::Begin() noexcept {
  if (open_) return E_UNEXPECTED;
  const LONG begun = registry::Store::Instance().BeginBatch();
  if (begun != ERROR_SUCCESS) return FromStoreError(begun);
  open_ = true;
  return S_OK;
}

HRESULT RegistryTransaction::Commit() noexcept {
  if (!open_) return E_UNEXPECTED;
  open_ = false;
  const LONG ended = registry::Store::Instance().EndBatch(true);
  return ended == ERROR_SUCCESS ? S_OK : FromStoreError(ended);
}

}  // namespace extinfo::platform

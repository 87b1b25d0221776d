#include "RegistryStore.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "RegistryNames.h"
#include "platform/Errors.h"

// The store's schema (one SQLite database, text in UTF-16 so that names are kept code unit for
// code unit, application_id 0x42524547 "BREG", user_version 1):
//
//   table keys                            one row per key
//   | column     | type                 | meaning                                             |
//   |------------|----------------------|-----------------------------------------------------|
//   | id         | INTEGER PK AUTOINCR. | never reused, so a handle to a deleted key can      |
//   |            |                      | never reach a key created later                     |
//   | parent     | INTEGER              | id of the parent key; NULL for the four roots       |
//   | name       | TEXT COLLATE REGNAME | the name as created; roots are named                |
//   |            |                      | "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",          |
//   |            |                      | "HKEY_USERS", "HKEY_CURRENT_CONFIG"                 |
//   | class      | TEXT                 | the class given when the key was created, or NULL  |
//   | last_write | INTEGER              | FILETIME of the last change (100 ns since 1601 UTC) |
//   UNIQUE(parent, name): one key per folded name among siblings; its index is also the order
//   in which subkeys are enumerated.
//
//   table vals                            one row per value
//   | column | type                 | meaning                                                 |
//   |--------|----------------------|---------------------------------------------------------|
//   | id     | INTEGER PRIMARY KEY  | creation order: an overwrite updates the row in place;  |
//   |        |                      | a new row always gets an id above every row that exists |
//   | key    | INTEGER              | id of the key that holds the value                      |
//   | name   | TEXT COLLATE REGNAME | the name as first created; "" is the default value      |
//   | type   | INTEGER              | the REG_ type code, any DWORD                           |
//   | data   | BLOB                 | the bytes exactly as given (never NULL; empty is X'')   |
//   UNIQUE(key, name); index vals_by_key(key) gives the creation order within a key.
//
// REGNAME compares names code unit by code unit after folding each unit to upper case
// (RegistryNames.h). A new store holds the roots and HKEY_LOCAL_MACHINE\SOFTWARE\Classes, the
// key behind HKEY_CLASSES_ROOT. The file is in WAL mode with synchronous=FULL: a process that
// is killed loses at most the call it was in.

namespace extinfo::platform::registry {
namespace {

constexpr int kApplicationId = 0x42524547;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;
constexpr auto kBusyRetryFor = std::chrono::milliseconds(kBusyTimeoutMs);

constexpr const char* kCreateSchema =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER,"
    " name TEXT NOT NULL COLLATE REGNAME,"
    " class TEXT,"
    " last_write INTEGER NOT NULL,"
    " UNIQUE(parent, name));"
    "CREATE TABLE vals("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE REGNAME,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "CREATE INDEX vals_by_key ON vals(key);";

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
      return ERROR_BUSY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

[[noreturn]] void ThrowFailure(sqlite3* db, int code) {
  throw StoreFailure{code, db != nullptr ? sqlite3_system_errno(db) : 0};
}

// Creates the missing folders above `path` with `mode` (umask applies).
LONG CreateParentFolders(const std::string& path, mode_t mode) {
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return ERROR_SUCCESS;
  const std::string folder = path.substr(0, last);
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return Win32FromErrno(errno, ERROR_CANTOPEN);
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Win32FromErrno(errno, ERROR_CANTOPEN);
  if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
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

Statement Session::Prepare(std::string_view sql) {
  if (const auto found = cache_.find(sql); found != cache_.end()) return Statement(db_, found->second);
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    ThrowFailure(db_, rc);
  }
  cache_.emplace(sql, statement);
  return Statement(db_, statement);
}

// ---- Store -----------------------------------------------------------------------------------

Store& Store::Instance() {
  // Built in static storage, so that the first call cannot fail to allocate, and never
  // destroyed: other libraries may call the registry from their own static destructors.
  alignas(Store) static unsigned char storage[sizeof(Store)];
  static Store* const store = new (storage) Store();
  return *store;
}

void Store::Execute(const char* sql) {
  if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
    ThrowFailure(db_, sqlite3_extended_errcode(db_));
}

LONG Store::Run(Access access, OperationRef operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const LONG opened = EnsureOpen(); opened != ERROR_SUCCESS) return opened;

  const auto deadline = std::chrono::steady_clock::now() + kBusyRetryFor;
  for (;;) {
    try {
      // A rollback that itself failed (out of memory) leaves a transaction open; end it first.
      if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
      Execute(access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN");
      Session session(db_, statements_, roots_);
      const LONG result = operation(session);
      Execute(access == Access::Write && result != ERROR_SUCCESS ? "ROLLBACK" : "COMMIT");
      return result;
    } catch (const StoreFailure& failure) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (IsBusy(failure.sqliteCode) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      return Win32FromSqlite(failure, access);
    } catch (const std::bad_alloc&) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return ERROR_GEN_FAILURE;
    }
  }
}

LONG Store::EnsureOpen() {
  // A child process after fork must not use its parent's connection (SQLite's locks are per
  // process): it opens a connection of its own and leaves the inherited one untouched.
  if (db_ != nullptr && owner_ != ::getpid()) Abandon();
  if (db_ != nullptr) return ERROR_SUCCESS;

  if (!locationResolved_) {
    bool isDefaultLocation = false;
    path_ = ResolveStoreLocation(isDefaultLocation);
    // The per-user default folders are private to the user; folders above a file named
    // explicitly follow the umask.
    folderMode_ = isDefaultLocation ? 0700 : 0777;
    locationResolved_ = true;
  }
  if (path_.empty()) return ERROR_PATH_NOT_FOUND;
  if (!foldersReady_) {
    // Not remembered as failed: the folders may become creatable later.
    if (const LONG created = CreateParentFolders(path_, folderMode_); created != ERROR_SUCCESS) return created;
    foldersReady_ = true;
  }
  return Open();
}

LONG Store::Open() {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (const int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr); rc != SQLITE_OK) {
    const StoreFailure failure{db != nullptr ? sqlite3_extended_errcode(db) : rc,
                               db != nullptr ? sqlite3_system_errno(db) : 0};
    sqlite3_close(db);
    return Win32FromSqlite(failure, Access::Read);
  }
  db_ = db;
  owner_ = ::getpid();
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (sqlite3_create_collation_v2(db_, "REGNAME", SQLITE_UTF16, nullptr, CompareRegistryNames, nullptr) !=
      SQLITE_OK) {
    Close();
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  // While other processes create the store or switch it to WAL, some steps answer
  // SQLITE_BUSY without waiting in the busy handler: they are retried within the timeout.
  const auto deadline = std::chrono::steady_clock::now() + kBusyRetryFor;
  LONG result = ERROR_SUCCESS;
  for (;;) {
    try {
      result = PrepareSchema();
      if (result == ERROR_SUCCESS) result = LoadRoots();
    } catch (const StoreFailure& failure) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (IsBusy(failure.sqliteCode) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      result = Win32FromSqlite(failure, Access::Read);
    } catch (const std::bad_alloc&) {
      result = ERROR_NOT_ENOUGH_MEMORY;
    }
    break;
  }
  if (result != ERROR_SUCCESS) Close();
  return result;
}

LONG Store::PrepareSchema() {
  // Takes effect only while the file is still empty; text is then stored as UTF-16.
  Execute("PRAGMA encoding = 'UTF-16'");

  Session session(db_, statements_, roots_);
  const auto tableCount = [&session] {
    Statement count = session.Prepare("SELECT count(*) FROM sqlite_schema");
    count.Step();
    return count.Int64(0);
  };
  const auto pragmaValue = [&session](std::string_view pragma) -> std::int64_t {
    Statement value = session.Prepare(pragma);
    return value.Step() ? value.Int64(0) : -1;
  };
  // A database that is not a registry store of this layout is left untouched: nothing is
  // written to a file before it is known to be a store or empty.
  const auto isStore = [&] {
    return pragmaValue("PRAGMA application_id") == kApplicationId &&
           pragmaValue("PRAGMA user_version") == kSchemaVersion;
  };
  const bool empty = tableCount() == 0;
  if (!empty && !isStore()) return ERROR_REGISTRY_CORRUPT;

  // A file opened read-only cannot change its journal mode; reading it still works.
  if (sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db_);
    if ((code & 0xFF) != SQLITE_READONLY) ThrowFailure(db_, code);
  }
  Execute("PRAGMA synchronous = FULL");

  if (empty) {
    Execute("BEGIN IMMEDIATE");
    try {
      // Another process may have created the store while this one waited for the lock.
      if (tableCount() == 0) {
        Execute(kCreateSchema);
        const std::int64_t now = FileTimeNow();
        KeyId machine = 0;
        for (const RootRow& row : kRootRows) {
          session.Prepare("INSERT INTO keys(parent, name, last_write) VALUES(NULL, ?1, ?2)")
              .BindName(1, row.name)
              .Bind(2, now)
              .Run();
          if (row.root == Root::LocalMachine) machine = static_cast<KeyId>(sqlite3_last_insert_rowid(db_));
        }
        session.Prepare("INSERT INTO keys(parent, name, last_write) VALUES(?1, ?2, ?3)")
            .Bind(1, machine)
            .BindName(2, u"SOFTWARE")
            .Bind(3, now)
            .Run();
        const KeyId software = static_cast<KeyId>(sqlite3_last_insert_rowid(db_));
        session.Prepare("INSERT INTO keys(parent, name, last_write) VALUES(?1, ?2, ?3)")
            .Bind(1, software)
            .BindName(2, u"Classes")
            .Bind(3, now)
            .Run();
        Execute("PRAGMA application_id = 1112687943");
        Execute("PRAGMA user_version = 1");
      }
      Execute("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    if (!isStore()) return ERROR_REGISTRY_CORRUPT;
  }
  static_assert(kApplicationId == 1112687943, "the literal in the PRAGMA above");
  static_assert(kSchemaVersion == 1, "the literal in the PRAGMA above");

  Statement encoding = session.Prepare("PRAGMA encoding");
  if (!encoding.Step() || encoding.Name(0).rfind(u"UTF-16", 0) != 0) return ERROR_REGISTRY_CORRUPT;
  return ERROR_SUCCESS;
}

LONG Store::LoadRoots() {
  roots_.clear();
  Session session(db_, statements_, roots_);
  for (const RootRow& row : kRootRows) {
    Statement find = session.Prepare("SELECT id FROM keys WHERE parent IS NULL AND name = ?1");
    find.BindName(1, row.name);
    if (!find.Step()) return ERROR_REGISTRY_CORRUPT;
    roots_[static_cast<int>(row.root)] = find.Int64(0);
  }
  KeyId classes = roots_[static_cast<int>(Root::LocalMachine)];
  for (const char16_t* name : {u"SOFTWARE", u"Classes"}) {
    Statement find = session.Prepare("SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    find.Bind(1, classes).BindName(2, name);
    if (!find.Step()) return ERROR_REGISTRY_CORRUPT;
    classes = find.Int64(0);
  }
  roots_[static_cast<int>(Root::ClassesRoot)] = classes;
  return ERROR_SUCCESS;
}

void Store::Abandon() {
  // The statements belong to the abandoned connection; finalizing them would touch it.
  statements_.clear();
  roots_.clear();
  db_ = nullptr;
}

void Store::Close() {
  if (db_ == nullptr) return;
  if (owner_ != ::getpid()) {
    Abandon();
    return;
  }
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  roots_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

namespace {

// Closes this process's connection when the library unloads, so that the write-ahead log is
// folded back into the database file.
struct StoreCloser {
  ~StoreCloser() { Store::Instance().CloseAtUnload(); }
};
StoreCloser closer;

}  // namespace

void Store::CloseAtUnload() {
  std::lock_guard<std::mutex> lock(mutex_);
  Close();
}

void Store::CloseAndForgetLocation() {
  std::lock_guard<std::mutex> lock(mutex_);
  Close();
  locationResolved_ = false;
  foldersReady_ = false;
  path_.clear();
}

std::int64_t FileTimeNow() {
  // FILETIME counts 100 ns intervals from 1601-01-01; the Unix epoch is 11644473600 s later.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::int64_t>(now.tv_sec) + 11644473600LL) * 10000000LL + now.tv_nsec / 100;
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

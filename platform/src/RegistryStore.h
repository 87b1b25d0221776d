#pragma once
// The registry store: one SQLite connection per process to the registry database, with the
// transactions the registry functions run in.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <sys/types.h>

#include "platform/Types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace extinfo::platform::registry {

using KeyId = std::int64_t;

// The predefined roots that are keys of their own in the store. HKEY_CLASSES_ROOT is not one:
// it is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
enum class Root { LocalMachine, CurrentUser, Users, CurrentConfig, ClassesRoot };

// Raised by the statement helpers when SQLite fails; Store::Run turns it into a Win32 code,
// so it never leaves the store.
struct StoreFailure {
  int sqliteCode;
  int systemError;
};

// One prepared statement of the connection's cache, reset and unbound when it goes out of
// scope so that it can be taken again.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int index, std::int64_t value);
  Statement& BindName(int index, std::u16string_view name);
  Statement& BindOptionalName(int index, const std::u16string* name);
  Statement& BindBlob(int index, std::span<const BYTE> bytes);

  // Steps once: true with a row, false when done.
  bool Step();
  // Steps a statement that returns no rows.
  void Run();

  std::int64_t Int64(int column) const;
  bool IsNull(int column) const;
  std::u16string Name(int column) const;
  std::span<const BYTE> Blob(int column) const;

 private:
  [[noreturn]] void Fail(int code) const;

  sqlite3* db_;
  sqlite3_stmt* statement_;
};

// What a registry function sees of the store inside its transaction.
class Session {
 public:
  Session(sqlite3* db, std::unordered_map<std::string_view, sqlite3_stmt*>& cache,
          const std::unordered_map<int, KeyId>& roots)
      : db_(db), cache_(cache), roots_(roots) {}

  // A statement of `sql`, which must be a string literal (the cache is keyed by its address).
  Statement Prepare(std::string_view sql);

  KeyId RootKey(Root root) const { return roots_.at(static_cast<int>(root)); }

 private:
  sqlite3* db_;
  std::unordered_map<std::string_view, sqlite3_stmt*>& cache_;
  const std::unordered_map<int, KeyId>& roots_;
};

enum class Access { Read, Write };

// A non-owning reference to the operation a transaction runs. Unlike std::function it never
// allocates, so handing an operation to the store cannot throw.
class OperationRef {
 public:
  template <class Operation>
  OperationRef(Operation&& operation) noexcept  // NOLINT: implicit, as a callable parameter
      : object_(static_cast<void*>(std::addressof(operation))),
        call_([](void* object, Session& session) -> LONG {
          return (*static_cast<std::remove_reference_t<Operation>*>(object))(session);
        }) {}

  LONG operator()(Session& session) const { return call_(object_, session); }

 private:
  void* object_;
  LONG (*call_)(void*, Session&);
};

// One connection per process, serialised by a mutex, rather than one per thread: SQLite lets
// one writer in at a time anyway and every registry call is short, while connections per
// thread would have to be closed when threads end and would each hold file descriptors and a
// place among the log's readers. One connection also makes the check after fork and the
// reopening simple.
class Store {
 public:
  // The process's store; opened by the first Run, never at library load.
  static Store& Instance();

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs `operation` in one transaction and returns its Win32 result. A Write transaction
  // holds the write lock from its start and is committed before Run returns when the
  // operation returns ERROR_SUCCESS, rolled back otherwise, so a failed call changes nothing.
  // While another process holds the lock, Run retries within the busy timeout. A failure of
  // the store itself (unreadable, corrupt, read-only file) comes back as its Win32 code.
  LONG Run(Access access, OperationRef operation);

  // Closes this process's connection (at unload); a later Run opens it again.
  void CloseAtUnload();
  // Closes this process's connection and forgets where the store is: a later Run reads the
  // location again (CloseRegistryStore).
  void CloseAndForgetLocation();

 private:
  Store() = default;

  LONG EnsureOpen();
  LONG Open();
  LONG PrepareSchema();
  LONG LoadRoots();
  void Abandon();
  void Close();
  void Execute(const char* sql);

  std::mutex mutex_;
  bool locationResolved_ = false;
  bool foldersReady_ = false;
  mode_t folderMode_ = 0777;
  std::string path_;
  sqlite3* db_ = nullptr;
  pid_t owner_ = 0;
  std::unordered_map<std::string_view, sqlite3_stmt*> statements_;
  std::unordered_map<int, KeyId> roots_;
};

// The current time as a FILETIME count (100 ns intervals since 1601-01-01 UTC).
std::int64_t FileTimeNow();

// The registry store file: BREVANTA_REGISTRY when set and not empty, else
// $XDG_STATE_HOME/brevanta/registry.db (an absolute XDG_STATE_HOME only), else
// $HOME/.local/state/brevanta/registry.db. A relative BREVANTA_REGISTRY is taken relative to
// the working folder at the time of the call. Empty when no location can be found.
std::string ResolveStoreLocation(bool& isDefaultLocation);

}  // namespace extinfo::platform::registry

#pragma once
// The registry store: a connection to the registry database per thread, the transactions the
// registry functions run in, and a per-connection memo of lookups that stays valid until
// anyone, in any process, commits a change.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/Types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace extinfo::platform::registry {

using KeyId = std::int64_t;

// The predefined roots that are keys of their own in the store. HKEY_CLASSES_ROOT is not one:
// it is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
enum class Root { LocalMachine, CurrentUser, Users, CurrentConfig, ClassesRoot };

// How long a call waits for another process's lock before it fails with kBusyError. No lock
// of this process is held meanwhile: other threads' calls go on.
inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr LONG kBusyError = 170;  // ERROR_BUSY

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
  // Binds the folded form of `name`: the column names are compared by.
  Statement& BindFolded(int index, std::u16string_view name);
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

// A look at the store's change marker: the wal-index header SQLite keeps in the "-shm" file,
// which every commit of every process rewrites, followed by the identity (device and inode) of
// the file the connection reads. Equal marks: the same file, and nothing was committed between.
//   | offset | size | meaning                                          |
//   |--------|------|--------------------------------------------------|
//   | 0      | 48   | the first copy of the wal-index header           |
//   | 48     | 8    | st_dev of the store file, in the machine's order |
//   | 56     | 8    | st_ino of the store file, in the machine's order |
inline constexpr std::size_t kWalIndexHeaderSize = 48;
using ChangeMark = std::array<unsigned char, kWalIndexHeaderSize + 16>;

// What read transactions of one connection have found, valid while the change mark it was
// filled under stays the same. Lookups that found nothing are remembered too.
struct LookupMemo {
  struct Value {
    DWORD type;
    std::vector<BYTE> data;
  };
  struct PairHash {
    std::size_t operator()(const std::pair<KeyId, std::u16string>& entry) const noexcept {
      return std::hash<std::u16string>()(entry.second) * 31 + std::hash<KeyId>()(entry.first);
    }
  };
  // One subkey as enumeration hands it out, in enumeration order.
  struct Subkey {
    std::u16string name;
    std::u16string keyClass;
    std::int64_t lastWrite;
  };
  std::unordered_map<KeyId, bool> keys;  // key id -> exists
  std::unordered_map<std::pair<KeyId, std::u16string>, std::optional<KeyId>, PairHash> children;  // folded
  std::unordered_map<std::pair<KeyId, std::u16string>, std::optional<Value>, PairHash> values;    // folded
  // A key's subkeys as one fill of the memo read them; `generation` tells fills apart.
  struct SubkeyList {
    std::uint64_t generation;
    std::vector<Subkey> entries;
  };
  // key id -> its subkeys; none: more than the memo keeps, enumerated from the file.
  std::unordered_map<KeyId, std::optional<SubkeyList>> subkeys;
  std::uint64_t subkeyFills = 0;  // never reset: every fill of the connection gets its own number
  std::size_t entries = 0;

  void Clear() {
    keys.clear();
    children.clear();
    values.clear();
    subkeys.clear();
    entries = 0;
  }
};

struct Connection;

// What a registry function sees of the store inside its transaction. A read transaction
// begins lazily, at the first statement: a call that the memo answers never reaches SQLite.
class Session {
 public:
  explicit Session(Connection& connection, bool write) : connection_(connection), write_(write) {}

  // A statement of `sql`, which must be a string literal (the cache is keyed by its address).
  Statement Prepare(std::string_view sql);

  KeyId RootKey(Root root) const;

  // Lookups through the memo (read transactions) or straight from the file (writes).
  bool KeyExists(KeyId id);
  std::optional<KeyId> FindChild(KeyId parent, std::u16string_view name);
  // The value `name` of `key`; false when there is none. `data` points into the memo or the
  // statement and stays valid until the next lookup of this session.
  bool FindValue(KeyId key, std::u16string_view name, DWORD& type, std::span<const BYTE>& data);
  // The subkeys of `parent` in enumeration order, from the memo (filled by one query at the
  // first call); null when the memo does not serve this session or `parent` has more subkeys
  // than it keeps. Valid until the next lookup of this session.
  const LookupMemo::SubkeyList* MemoSubkeys(KeyId parent);
  // The same list when the memo already holds it, without reading the file; null otherwise. A
  // list held means `parent` existed when the memo was filled, under the current change mark.
  const LookupMemo::SubkeyList* HeldSubkeys(KeyId parent) const;

  bool Began() const { return began_; }
  // Lets go of the statement FindValue's data points into (before the transaction ends).
  void Release() { current_.reset(); }

 private:
  void Begin();
  bool UsesMemo() const;

  Connection& connection_;
  bool write_;
  bool began_ = false;
  std::optional<Statement> current_;  // the statement FindValue's data points into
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

// The process's store. Each thread has a connection of its own, so that reads of different
// threads run at once (WAL readers never wait for each other or for a writer) and a call
// waiting for another process's write lock holds up no other thread. Connections are closed
// when their thread ends, before every fork (see RegistryStore.cpp for what that costs) and at unload.
class Store {
 public:
  // The process's store; a thread's connection is opened by its first Run, never at load.
  static Store& Instance();

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs `operation` in one transaction and returns its Win32 result. A Write transaction
  // holds the write lock from its start and is committed before Run returns when the
  // operation returns ERROR_SUCCESS, rolled back otherwise, so a failed call changes nothing.
  // While another process holds the lock, Run waits up to kBusyTimeoutMs, then fails with
  // kBusyError. A failure of the store itself (unreadable, corrupt, read-only file) comes back
  // as its Win32 code.
  LONG Run(Access access, OperationRef operation);

  // The store's change mark as this thread's connection sees it; none when it cannot be seen
  // (then every result must be treated as possibly changed).
  std::optional<ChangeMark> CurrentMark();

  // ERROR_SUCCESS when the store may decide which module a class loads: its file, side files
  // and folder are owned by this user or root and writable by nobody else, and no symbolic link
  // on the way to it sits in a folder someone else may change. ERROR_ACCESS_DENIED otherwise;
  // the store's open failure when it cannot be opened at all.
  LONG CheckTrusted();

  // Makes every registry call of this thread until the matching EndBatch part of one write
  // transaction, so that a process killed in between leaves none of it in the file. Each call
  // inside still changes nothing when it fails; EndBatch(true) commits what the calls did,
  // EndBatch(false) rolls all of it back. Batches nest: only the outermost one commits, and
  // nothing of it when an inner one ended with false. While a batch is open, other threads'
  // and processes' writes wait for it, as for any write transaction. A fork meanwhile (which
  // closes every connection) ends the batch with nothing written: its later calls and
  // EndBatch fail with ERROR_REGISTRY_IO_FAILED.
  LONG BeginBatch();
  LONG EndBatch(bool commit);

  // Closes every connection of this process (at unload); later calls open them again.
  void CloseAll();
  // Closes every connection of this process and forgets where the store is: a later call
  // reads the location again (CloseRegistryStore). Only while no other thread is inside a
  // registry call, since path_ is read without the mutex once the location is resolved.
  void CloseAndForgetLocation();

  // The fork handlers: no SQLite state or lock of the store crosses a fork.
  void BeforeFork();
  void AfterFork();

 private:
  Store() = default;

  Connection& ThreadConnection();
  LONG EnsureOpen(Connection& connection);
  LONG OpenAtPath(Connection& connection);
  LONG EnsureLocation();
  // This thread's connection, with the store's location resolved: what every entry starts with.
  LONG Enter(Connection*& connection);
  LONG ResolveLocation();
  LONG RunInBatch(Connection& connection, OperationRef operation);
  // stat() of what the store's path names now.
  bool StatPath(struct stat& info) const;
  void Forget(Connection* connection);
  friend struct ConnectionHolder;

  std::atomic<bool> ready_{false};  // the location is resolved and path_ fixed from then on
  std::mutex mutex_;  // guards everything below; never held while waiting for SQLite
  bool locationResolved_ = false;
  bool foldersReady_ = false;
  mode_t folderMode_ = 0755;
  // The store file with every symbolic link on the way resolved, once: the file that is
  // checked is the file that is opened, whatever a link is changed to later.
  std::string path_;
  std::string configuredPath_;  // the location as named, before the links were followed
  // The store's folder (an O_PATH descriptor, which holds no lock of the file) and the file's
  // name in it: what the path names now is asked of the folder without walking the path.
  int folderFd_ = -1;
  std::string fileName_;
  bool linksTrusted_ = true;    // no link on the way sits in a folder someone else may change
  std::vector<Connection*> connections_;
};

// The current time as a FILETIME count (100 ns intervals since 1601-01-01 UTC).
std::int64_t FileTimeNow();

// The registry store file: BREVANTA_REGISTRY when set and not empty, else
// $XDG_STATE_HOME/brevanta/registry.db (an absolute XDG_STATE_HOME only), else
// $HOME/.local/state/brevanta/registry.db. A relative BREVANTA_REGISTRY is taken relative to
// the working folder at the time of the call. Empty when no location can be found.
std::string ResolveStoreLocation(bool& isDefaultLocation);

// `path` (absolute) with every symbolic link in it followed, as opening it would: ERROR_SUCCESS
// and the resulting path, whose last part may not exist yet. `linksTrusted` becomes false when
// a link on the way sits in a folder that is not this user's or root's or that group or others
// may write, since whoever may write that folder can point the link elsewhere. ERROR_CANT_RESOLVE_FILENAME for a loop of links.
LONG ResolveLinks(const std::string& path, std::string& resolved, bool& linksTrusted);

}  // namespace extinfo::platform::registry

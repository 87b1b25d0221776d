// The Win32 registry functions over the registry store.
//
// Every function checks its arguments and its handle first, then does its work in one store
// transaction (RegistryStore.h): a function that fails changes nothing, and nothing escapes as
// an exception.

#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/Environment.h"

#include "RegistryHandles.h"
#include "RegistryFaults.h"
#include "RegistryNames.h"
#include "RegistryStore.h"

using namespace extinfo::platform::registry;

namespace {

// ---- Lookups inside a transaction ------------------------------------------------------------

bool KeyExists(Session& session, KeyId id) { return session.KeyExists(id); }

std::optional<KeyId> FindChild(Session& session, KeyId parent, std::u16string_view name) {
  return session.FindChild(parent, name);
}

// The key id behind `open`, or ERROR_KEY_DELETED when someone deleted the key since it was
// opened. The roots always exist.
LONG LiveKey(Session& session, const OpenKey& open, KeyId& id) {
  id = open.KeyIn(session);
  if (open.isRoot) return ERROR_SUCCESS;
  return KeyExists(session, id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The key `names` leads to from the live key `open`.
LONG WalkPath(Session& session, const OpenKey& open, const std::vector<std::u16string_view>& names, KeyId& id) {
  if (const LONG alive = LiveKey(session, open, id); alive != ERROR_SUCCESS) return alive;
  for (const std::u16string_view name : names) {
    const std::optional<KeyId> child = FindChild(session, id, name);
    if (!child) return ERROR_FILE_NOT_FOUND;
    id = *child;
  }
  return ERROR_SUCCESS;
}

void Touch(Session& session, KeyId id) {
  session.Prepare("UPDATE keys SET last_write = ?2 WHERE id = ?1").Bind(1, id).Bind(2, FileTimeNow()).Run();
}

bool HasSubkeys(Session& session, KeyId id) {
  Statement find = session.Prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  find.Bind(1, id);
  return find.Step();
}

std::optional<KeyId> ParentOf(Session& session, KeyId id) {
  Statement find = session.Prepare("SELECT parent FROM keys WHERE id = ?1");
  find.Bind(1, id);
  if (!find.Step() || find.IsNull(0)) return std::nullopt;
  return find.Int64(0);
}

bool IsRootKey(const Session& session, KeyId id) {
  for (const Root root : {Root::LocalMachine, Root::CurrentUser, Root::Users, Root::CurrentConfig})
    if (session.RootKey(root) == id) return true;
  return false;
}

// HKEY_LOCAL_MACHINE\SOFTWARE, the parent of the key behind HKEY_CLASSES_ROOT.
KeyId SoftwareKey(Session& session) {
  return ParentOf(session, session.RootKey(Root::ClassesRoot)).value_or(0);
}

// The roots and the keys HKEY_CLASSES_ROOT stands on cannot be deleted, so that every
// predefined handle keeps naming a key.
bool MayDeleteKey(Session& session, KeyId id) {
  if (IsRootKey(session, id)) return false;
  return id != session.RootKey(Root::ClassesRoot) && id != SoftwareKey(session);
}

// Whether everything below `id` may go: not when HKEY_CLASSES_ROOT's key is below it.
bool MayDeleteBelow(Session& session, KeyId id) {
  return id != session.RootKey(Root::LocalMachine) && id != SoftwareKey(session);
}

// Every key below ?1: the table `tree` of the statements that follow it.
#define EXTINFO_KEYS_BELOW_1                                         \
  "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1" \
  " UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"

// Deletes every key below `id` with their values, in the caller's transaction.
void DeleteDescendants(Session& session, KeyId id) {
  for (const char* sql : {EXTINFO_KEYS_BELOW_1 " DELETE FROM vals WHERE key IN tree",
                          EXTINFO_KEYS_BELOW_1 " DELETE FROM keys WHERE id IN tree"})
    session.Prepare(sql).Bind(1, id).Run();
}

#undef EXTINFO_KEYS_BELOW_1

void DeleteValuesOf(Session& session, KeyId id) {
  session.Prepare("DELETE FROM vals WHERE key = ?1").Bind(1, id).Run();
}

// Deletes the row of the key `id` (its values and subkeys are gone already) and marks its
// parent written.
void DeleteKeyRow(Session& session, KeyId id) {
  const std::optional<KeyId> parent = ParentOf(session, id);
  session.Prepare("DELETE FROM keys WHERE id = ?1").Bind(1, id).Run();
  if (parent) Touch(session, *parent);
}

// ---- Copying results out ---------------------------------------------------------------------

// Copies `name` and its terminator into a buffer of `*capacity` characters; on success
// *capacity becomes the length without the terminator. When it does not fit, nothing is
// copied, *capacity becomes the length the name needs and the result is ERROR_MORE_DATA.
LONG CopyName(const std::u16string& name, LPWSTR buffer, DWORD* capacity) {
  const DWORD length = static_cast<DWORD>(name.size());
  if (*capacity <= length) {
    *capacity = length;
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[length] = u'\0';
  *capacity = length;
  return ERROR_SUCCESS;
}

// Copies value data into (data, *size) as RegQueryValueExW does: a null `data` only reports
// the size; a buffer too small receives nothing and *size becomes the needed size.
LONG CopyData(std::span<const BYTE> stored, LPBYTE data, DWORD* size) {
  const DWORD needed = static_cast<DWORD>(stored.size());
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed != 0) std::memcpy(data, stored.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// A key's class as CopyName copies a name; without a buffer only its length, where asked for.
LONG CopyClass(const std::u16string& keyClass, LPWSTR buffer, DWORD* capacity) {
  if (buffer != nullptr) return CopyName(keyClass, buffer, capacity);
  if (capacity != nullptr) *capacity = static_cast<DWORD>(keyClass.size());
  return ERROR_SUCCESS;
}

void SetFileTime(PFILETIME target, std::int64_t value) {
  if (target == nullptr) return;
  const auto bits = static_cast<std::uint64_t>(value);
  target->dwLowDateTime = static_cast<DWORD>(bits & 0xFFFFFFFFu);
  target->dwHighDateTime = static_cast<DWORD>(bits >> 32);
}

// ---- Shared steps ----------------------------------------------------------------------------

bool IsLocalMachineName(std::u16string_view name) {
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') name.remove_prefix(2);
  if (name.empty() || name == u".") return true;
  const auto equalsIgnoringAsciiCase = [](std::u16string_view wide, std::string_view narrow) {
    if (wide.size() != narrow.size()) return false;
    for (std::size_t i = 0; i < wide.size(); ++i) {
      char16_t a = wide[i];
      char b = narrow[i];
      if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      if (a != static_cast<unsigned char>(b)) return false;
    }
    return true;
  };
  if (equalsIgnoringAsciiCase(name, "localhost")) return true;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  const std::string_view fullName(host);
  // The computer name is the host name's first label; the full name names the machine too.
  const std::string_view shortName = fullName.substr(0, fullName.find('.'));
  return equalsIgnoringAsciiCase(name, fullName) || equalsIgnoringAsciiCase(name, shortName);
}

// The checks every function makes before its work, in this order: the handle names an open
// key, opened with the `required` rights; then the planned fault of the test build.
LONG CheckKey(HKEY hKey, REGSAM required, Access access, OpenKey& open) {
  if (!ResolveHandle(hKey, open)) return ERROR_INVALID_HANDLE;
  if (!open.Allows(required)) return ERROR_ACCESS_DENIED;
  return PlannedFault(access);
}

// Runs `operation(session, id)` in one `access` transaction on the live key `id` behind `open`.
template <typename Operation>
LONG RunOnKey(const OpenKey& open, Access access, Operation operation) {
  return Store::Instance().Run(access, [&](Session& session) -> LONG {
    KeyId id = 0;
    if (const LONG alive = LiveKey(session, open, id); alive != ERROR_SUCCESS) return alive;
    return operation(session, id);
  });
}

// Runs `operation(session, target)` in one write transaction on the key `subKey` names below
// the live key `open`.
template <typename Operation>
LONG ChangeSubkey(const OpenKey& open, LPCWSTR subKey, Operation operation) {
  try {
    std::vector<std::u16string_view> names;
    if (const LONG split = SplitKeyPath(ViewOf(subKey), names); split != ERROR_SUCCESS) return split;
    return Store::Instance().Run(Access::Write, [&](Session& session) -> LONG {
      KeyId target = 0;
      if (const LONG found = WalkPath(session, open, names, target); found != ERROR_SUCCESS) return found;
      return operation(session, target);
    });
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// RegCreateKeyW and RegOpenKeyW given no subkey hand back the caller's own handle.
LONG SameKey(HKEY hKey, PHKEY result) {
  OpenKey open;
  if (!ResolveHandle(hKey, open)) return ERROR_INVALID_HANDLE;
  *result = hKey;
  return ERROR_SUCCESS;
}

LONG OpenExisting(const OpenKey& parent, const std::vector<std::u16string_view>& names, KeyId& id) {
  return Store::Instance().Run(Access::Read,
                               [&](Session& session) -> LONG { return WalkPath(session, parent, names, id); });
}

LONG HandleFor(KeyId id, REGSAM access, PHKEY result) {
  try {
    *result = AddHandle(OpenKey{false, Root::LocalMachine, id, access});
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// The last subkey enumeration step of this thread: which entry of which list (generation 0:
// read from the file) it returned, so that the next index continues there. Handle values are
// never reused, so a step of a closed handle can never be taken for another's.
struct SubkeyStep {
  HKEY handle = nullptr;
  KeyId key = 0;
  DWORD index = 0;
  std::uint64_t generation = 0;
  std::size_t position = 0;
  std::u16string name;

  void Take(HKEY stepHandle, KeyId stepKey, DWORD stepIndex, std::uint64_t stepGeneration, std::size_t stepPosition,
            const std::u16string& stepName) {
    handle = stepHandle;
    key = stepKey;
    index = stepIndex;
    generation = stepGeneration;
    position = stepPosition;
    name.assign(stepName);  // keeps its buffer: no allocation once it has held a long name
  }
};
thread_local SubkeyStep lastSubkeyStep;

}  // namespace

// ---- The registry functions ------------------------------------------------------------------

extern "C" LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                REGSAM samDesired, const SECURITY_ATTRIBUTES*, PHKEY phkResult,
                                LPDWORD lpdwDisposition) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (lpSubKey == nullptr || Reserved != 0) return ERROR_INVALID_PARAMETER;
  constexpr DWORD kKnownOptions = REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE |
                                  REG_OPTION_OPEN_LINK;
  if ((dwOptions & ~kKnownOptions) != 0) return ERROR_INVALID_PARAMETER;
  if ((dwOptions & (REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE)) != 0)
    return ERROR_NOT_SUPPORTED;

  OpenKey parent;
  if (const LONG checked = CheckKey(hKey, 0, Access::Write, parent); checked != ERROR_SUCCESS) return checked;
  try {
    std::vector<std::u16string_view> names;
    if (const LONG split = SplitKeyPath(ViewOf(lpSubKey), names); split != ERROR_SUCCESS) return split;
    const REGSAM access = GrantedAccess(samDesired);

    // Most calls find the key already there: a read transaction does not wait for writers.
    KeyId id = 0;
    LONG result = OpenExisting(parent, names, id);
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    if (result == ERROR_FILE_NOT_FOUND) {
      std::optional<std::u16string> keyClass;
      if (lpClass != nullptr && *lpClass != u'\0') keyClass.emplace(lpClass);
      result = Store::Instance().Run(Access::Write, [&](Session& session) -> LONG {
        KeyId current = 0;
        if (const LONG alive = LiveKey(session, parent, current); alive != ERROR_SUCCESS) return alive;
        disposition = REG_OPENED_EXISTING_KEY;
        const std::int64_t now = FileTimeNow();
        for (const std::u16string_view name : names) {
          if (const std::optional<KeyId> child = FindChild(session, current, name)) {
            current = *child;
            continue;
          }
          if (!parent.Allows(KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
          const bool last = name.data() == names.back().data();
          Touch(session, current);
          Statement insert = session.Prepare(
              "INSERT INTO keys(parent, name, folded, class, last_write) VALUES(?1, ?2, ?3, ?4, ?5) RETURNING id");
          insert.Bind(1, current)
              .BindName(2, name)
              .BindFolded(3, name)
              .BindOptionalName(4, last && keyClass ? &*keyClass : nullptr)
              .Bind(5, now)
              .Step();
          current = insert.Int64(0);
          disposition = REG_CREATED_NEW_KEY;
        }
        id = current;
        return ERROR_SUCCESS;
      });
    }
    if (result != ERROR_SUCCESS) return result;
    if (const LONG made = HandleFor(id, access, phkResult); made != ERROR_SUCCESS) return made;
    if (lpdwDisposition != nullptr) *lpdwDisposition = disposition;
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  if (lpSubKey == nullptr || *lpSubKey == u'\0') return SameKey(hKey, phkResult);
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, phkResult,
                         nullptr);
}

extern "C" LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // There are no symbolic links in the store: REG_OPTION_OPEN_LINK opens the key itself.
  if ((ulOptions & ~REG_OPTION_OPEN_LINK) != 0) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  if (const LONG checked = CheckKey(hKey, 0, Access::Read, parent); checked != ERROR_SUCCESS) return checked;
  try {
    std::vector<std::u16string_view> names;
    if (const LONG split = SplitKeyPath(ViewOf(lpSubKey), names); split != ERROR_SUCCESS) return split;
    KeyId id = 0;
    if (const LONG opened = OpenExisting(parent, names, id); opened != ERROR_SUCCESS) return opened;
    return HandleFor(id, GrantedAccess(samDesired), phkResult);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  if (lpSubKey == nullptr || *lpSubKey == u'\0') return SameKey(hKey, phkResult);
  return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

extern "C" LONG RegCloseKey(HKEY hKey) {
  Root root{};
  if (PredefinedRoot(hKey, root)) return ERROR_SUCCESS;
  return RemoveHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                              LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpClass != nullptr && lpcchClass == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, KEY_ENUMERATE_SUB_KEYS, Access::Read, open); checked != ERROR_SUCCESS)
    return checked;

  EnumCursor step;
  bool fromMemo = false;
  const LONG result = Store::Instance().Run(Access::Read, [&](Session& session) -> LONG {
    // A listing the memo holds is served from it under the same rule as lookups: until anyone
    // commits a change. Held, it also says that the key was alive under the current mark.
    KeyId id = open.KeyIn(session);
    const LookupMemo::SubkeyList* list = session.HeldSubkeys(id);
    if (list == nullptr) {
      if (const LONG alive = LiveKey(session, open, id); alive != ERROR_SUCCESS) return alive;
      list = session.MemoSubkeys(id);
    }
    SubkeyStep& last = lastSubkeyStep;
    const bool continuing = dwIndex > 0 && last.handle == hKey && last.key == id && last.index + 1 == dwIndex;
    // A step after one taken from another list (the store changed in between) or from the file
    // goes on from the name returned last, below, so that a change skips or repeats nothing.
    fromMemo = list != nullptr && (!continuing || last.generation == list->generation);
    if (fromMemo) {
      const std::size_t position = continuing ? last.position + 1 : dwIndex;
      if (position >= list->entries.size()) return ERROR_NO_MORE_ITEMS;
      const LookupMemo::Subkey& found = list->entries[position];
      if (const LONG copied = CopyName(found.name, lpName, lpcchName); copied != ERROR_SUCCESS) return copied;
      if (const LONG copied = CopyClass(found.keyClass, lpClass, lpcchClass); copied != ERROR_SUCCESS) return copied;
      SetFileTime(lpftLastWriteTime, found.lastWrite);
      last.Take(hKey, id, dwIndex, list->generation, position, found.name);
      return ERROR_SUCCESS;
    }
    // Continuing from the name returned last gives what counting from the start would, in
    // one index step instead of dwIndex.
    EnumCursor cursor;
    bool fromCursor = continuing;
    if (continuing) cursor.name = last.name;
    else fromCursor = dwIndex > 0 && FindCursor(hKey, EnumKind::Subkeys, cursor) && cursor.index + 1 == dwIndex &&
                      cursor.key == id;
    Statement child =
        fromCursor ? session.Prepare("SELECT name, class, last_write FROM keys WHERE parent = ?1 AND folded > ?2"
                                     " ORDER BY folded LIMIT 1")
                   : session.Prepare("SELECT name, class, last_write FROM keys WHERE parent = ?1"
                                     " ORDER BY folded LIMIT 1 OFFSET ?2");
    child.Bind(1, id);
    if (fromCursor) child.BindFolded(2, cursor.name);
    else child.Bind(2, dwIndex);
    if (!child.Step()) return ERROR_NO_MORE_ITEMS;
    step.key = id;
    step.index = dwIndex;
    step.name = child.Name(0);
    if (const LONG copied = CopyName(step.name, lpName, lpcchName); copied != ERROR_SUCCESS) return copied;
    if (const LONG copied = CopyClass(child.Name(1), lpClass, lpcchClass); copied != ERROR_SUCCESS) return copied;
    SetFileTime(lpftLastWriteTime, child.Int64(2));
    last.Take(hKey, id, dwIndex, 0, 0, step.name);
    return ERROR_SUCCESS;
  });
  // Steps served from the memo leave no cursor in the handle (the thread's last step serves
  // them): the one a listing starting there finds from an earlier listing is dropped, so that
  // it can never be taken for the step before.
  if (fromMemo) {
    if (dwIndex == 0) SaveCursor(hKey, EnumKind::Subkeys, EnumCursor{});
    return result;
  }
  if (result == ERROR_SUCCESS) SaveCursor(hKey, EnumKind::Subkeys, std::move(step));
  return result;
}

extern "C" LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  DWORD capacity = cchName;
  return RegEnumKeyExW(hKey, dwIndex, lpName, &capacity, nullptr, nullptr, nullptr, nullptr);
}

extern "C" LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                              LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, KEY_QUERY_VALUE, Access::Read, open); checked != ERROR_SUCCESS)
    return checked;

  EnumCursor cursor;
  const bool continuing = dwIndex > 0 && FindCursor(hKey, EnumKind::Values, cursor) && cursor.index + 1 == dwIndex;
  EnumCursor step;
  const LONG result = RunOnKey(open, Access::Read, [&](Session& session, KeyId id) -> LONG {
    const bool fromCursor = continuing && cursor.key == id;
    Statement value =
        fromCursor ? session.Prepare("SELECT name, type, data, id FROM vals WHERE key = ?1 AND id > ?2"
                                     " ORDER BY id LIMIT 1")
                   : session.Prepare("SELECT name, type, data, id FROM vals WHERE key = ?1"
                                     " ORDER BY id LIMIT 1 OFFSET ?2");
    value.Bind(1, id).Bind(2, fromCursor ? cursor.rowId : static_cast<std::int64_t>(dwIndex));
    if (!value.Step()) return ERROR_NO_MORE_ITEMS;
    step.key = id;
    step.index = dwIndex;
    step.rowId = value.Int64(3);
    const LONG named = CopyName(value.Name(0), lpValueName, lpcchValueName);
    if (lpType != nullptr) *lpType = static_cast<DWORD>(value.Int64(1));
    const std::span<const BYTE> data = value.Blob(2);
    if (named != ERROR_SUCCESS) {
      if (lpcbData != nullptr) *lpcbData = static_cast<DWORD>(data.size());
      return named;
    }
    return CopyData(data, lpData, lpcbData);
  });
  if (result == ERROR_SUCCESS) SaveCursor(hKey, EnumKind::Values, std::move(step));
  return result;
}

extern "C" LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                 LPDWORD lpcbData) {
  if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, KEY_QUERY_VALUE, Access::Read, open); checked != ERROR_SUCCESS)
    return checked;
  const std::u16string_view name = ViewOf(lpValueName);

  return RunOnKey(open, Access::Read, [&](Session& session, KeyId id) -> LONG {
    DWORD type = REG_NONE;
    std::span<const BYTE> data;
    if (!session.FindValue(id, name, type, data)) return ERROR_FILE_NOT_FOUND;
    if (lpType != nullptr) *lpType = type;
    return CopyData(data, lpData, lpcbData);
  });
}

extern "C" LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                               DWORD cbData) {
  if (Reserved != 0) return ERROR_INVALID_PARAMETER;
  if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
  const std::u16string_view name = ViewOf(lpValueName);
  if (name.size() > REG_MAX_VALUE_NAME_LENGTH) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, KEY_SET_VALUE, Access::Write, open); checked != ERROR_SUCCESS) return checked;
  const std::span<const BYTE> data(lpData, lpData == nullptr ? 0 : cbData);

  return RunOnKey(open, Access::Write, [&](Session& session, KeyId id) -> LONG {
    // An overwrite keeps the row, and with it the value's place and the case of its name.
    session
        .Prepare(
            "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data")
        .Bind(1, id)
        .BindName(2, name)
        .BindFolded(3, name)
        .Bind(4, dwType)
        .BindBlob(5, data)
        .Run();
    Touch(session, id);
    return ERROR_SUCCESS;
  });
}

extern "C" LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, KEY_SET_VALUE, Access::Write, open); checked != ERROR_SUCCESS) return checked;
  const std::u16string_view name = ViewOf(lpValueName);

  return RunOnKey(open, Access::Write, [&](Session& session, KeyId id) -> LONG {
    Statement remove = session.Prepare("DELETE FROM vals WHERE key = ?1 AND folded = ?2 RETURNING id");
    remove.Bind(1, id).BindFolded(2, name);
    if (!remove.Step()) return ERROR_FILE_NOT_FOUND;
    remove.Run();
    Touch(session, id);
    return ERROR_SUCCESS;
  });
}

extern "C" LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, 0, Access::Write, open); checked != ERROR_SUCCESS) return checked;
  return ChangeSubkey(open, lpSubKey, [&](Session& session, KeyId target) -> LONG {
    // Windows answers a key that still has subkeys with access denied, not with
    // ERROR_KEY_HAS_CHILDREN.
    if (!MayDeleteKey(session, target) || HasSubkeys(session, target)) return ERROR_ACCESS_DENIED;
    DeleteValuesOf(session, target);
    DeleteKeyRow(session, target);
    return ERROR_SUCCESS;
  });
}

extern "C" LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  REGSAM required = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
  if (lpSubKey == nullptr) required |= KEY_SET_VALUE;
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, required, Access::Write, open); checked != ERROR_SUCCESS) return checked;
  // One transaction: a process killed in the middle never leaves half a tree.
  return ChangeSubkey(open, lpSubKey, [&](Session& session, KeyId target) -> LONG {
    if (!MayDeleteBelow(session, target)) return ERROR_ACCESS_DENIED;
    if (lpSubKey != nullptr && !MayDeleteKey(session, target)) return ERROR_ACCESS_DENIED;
    DeleteDescendants(session, target);
    DeleteValuesOf(session, target);
    if (lpSubKey == nullptr) {
      Touch(session, target);
      return ERROR_SUCCESS;
    }
    DeleteKeyRow(session, target);
    return ERROR_SUCCESS;
  });
}

extern "C" LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                 LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                 LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                 LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (lpClass != nullptr && lpcchClass == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (const LONG checked = CheckKey(hKey, KEY_QUERY_VALUE, Access::Read, open); checked != ERROR_SUCCESS)
    return checked;

  return RunOnKey(open, Access::Read, [&](Session& session, KeyId id) -> LONG {
    Statement key = session.Prepare("SELECT class, last_write FROM keys WHERE id = ?1");
    key.Bind(1, id);
    if (!key.Step()) return ERROR_KEY_DELETED;
    if (const LONG copied = CopyClass(key.Name(0), lpClass, lpcchClass); copied != ERROR_SUCCESS) return copied;
    SetFileTime(lpftLastWriteTime, key.Int64(1));

    // Text is UTF-16 in the file, so a name's length in bytes is twice its length in units.
    Statement subkeys = session.Prepare(
        "SELECT count(*), ifnull(max(length(CAST(name AS BLOB))), 0),"
        " ifnull(max(length(CAST(class AS BLOB))), 0) FROM keys WHERE parent = ?1");
    subkeys.Bind(1, id).Step();
    if (lpcSubKeys != nullptr) *lpcSubKeys = static_cast<DWORD>(subkeys.Int64(0));
    if (lpcbMaxSubKeyLen != nullptr) *lpcbMaxSubKeyLen = static_cast<DWORD>(subkeys.Int64(1) / 2);
    if (lpcbMaxClassLen != nullptr) *lpcbMaxClassLen = static_cast<DWORD>(subkeys.Int64(2) / 2);

    Statement values = session.Prepare(
        "SELECT count(*), ifnull(max(length(CAST(name AS BLOB))), 0), ifnull(max(length(data)), 0)"
        " FROM vals WHERE key = ?1");
    values.Bind(1, id).Step();
    if (lpcValues != nullptr) *lpcValues = static_cast<DWORD>(values.Int64(0));
    if (lpcbMaxValueNameLen != nullptr) *lpcbMaxValueNameLen = static_cast<DWORD>(values.Int64(1) / 2);
    if (lpcbMaxValueLen != nullptr) *lpcbMaxValueLen = static_cast<DWORD>(values.Int64(2));
    if (lpcbSecurityDescriptor != nullptr) *lpcbSecurityDescriptor = 0;
    return ERROR_SUCCESS;
  });
}

extern "C" LONG RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (!IsLocalMachineName(ViewOf(lpMachineName))) return ERROR_BAD_NETPATH;
  Root root{};
  if (!PredefinedRoot(hKey, root)) return ERROR_INVALID_HANDLE;
  try {
    *phkResult = AddHandle(OpenKey{true, root, 0, KEY_ALL_ACCESS});
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" LONG RegLoadMUIStringW(HKEY, LPCWSTR, LPWSTR, DWORD, LPDWORD, DWORD, LPCWSTR) {
  return ERROR_NOT_SUPPORTED;
}

// ---- RegGetValueW ----------------------------------------------------------------------------

namespace {

DWORD TypeFlag(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
  }
}

// Reads a whole value; retries when it grows between the size query and the read.
LONG ReadWholeValue(HKEY key, LPCWSTR name, DWORD& type, std::vector<BYTE>& data) {
  for (;;) {
    DWORD size = 0;
    if (const LONG sized = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size); sized != ERROR_SUCCESS)
      return sized;
    data.resize(size);
    const LONG read = RegQueryValueExW(key, name, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS) return read;
    data.resize(size);
    return ERROR_SUCCESS;
  }
}

// Strings come out whole: an odd trailing byte is padded and a missing terminator added
// (a multi-string ends with an empty string).
void TerminateString(DWORD type, std::vector<BYTE>& data) {
  if (data.size() % 2 != 0) data.push_back(0);
  const auto endsWithZeroUnit = [&data](std::size_t fromEnd) {
    return data.size() >= 2 * fromEnd && data[data.size() - 2 * fromEnd] == 0 &&
           data[data.size() - 2 * fromEnd + 1] == 0;
  };
  if (!endsWithZeroUnit(1)) data.resize(data.size() + 2, 0);
  if (type == REG_MULTI_SZ && data.size() > 2 && !endsWithZeroUnit(2)) data.resize(data.size() + 2, 0);
}

// The value's text with %NAME% references replaced from the environment, terminated.
std::vector<BYTE> ExpandEnvironment(const std::vector<BYTE>& data) {
  std::u16string text(data.size() / 2, u'\0');
  std::memcpy(text.data(), data.data(), text.size() * 2);
  if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
  const std::u16string expanded = ExpandEnvironmentText(text);
  std::vector<BYTE> result((expanded.size() + 1) * 2, 0);
  std::memcpy(result.data(), expanded.data(), expanded.size() * 2);
  return result;
}

LONG GetValue(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
              LPDWORD pcbData) {
  HKEY key = hkey;
  HKEY opened = nullptr;
  if (lpSubKey != nullptr && *lpSubKey != u'\0') {
    if (const LONG rc = RegOpenKeyExW(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &opened); rc != ERROR_SUCCESS) return rc;
    key = opened;
  }
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  const LONG read = ReadWholeValue(key, lpValue, type, data);
  if (opened != nullptr) RegCloseKey(opened);
  if (read != ERROR_SUCCESS) return read;

  const DWORD allowed = dwFlags & RRF_RT_ANY;
  if ((TypeFlag(type) & allowed) == 0) return ERROR_UNSUPPORTED_TYPE;
  if (type == REG_BINARY && (allowed == RRF_RT_DWORD || allowed == RRF_RT_QWORD) &&
      data.size() != (allowed == RRF_RT_DWORD ? 4u : 8u))
    return ERROR_DATATYPE_MISMATCH;

  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) TerminateString(type, data);
  if (type == REG_EXPAND_SZ && (dwFlags & RRF_NOEXPAND) == 0) {
    data = ExpandEnvironment(data);
    type = REG_SZ;
  }
  if (pdwType != nullptr) *pdwType = type;
  return CopyData(data, static_cast<LPBYTE>(pvData), pcbData);
}

}  // namespace

extern "C" LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                             PVOID pvData, LPDWORD pcbData) {
  if ((dwFlags & RRF_RT_ANY) == 0) return ERROR_INVALID_PARAMETER;
  if (pvData != nullptr && pcbData == nullptr) return ERROR_INVALID_PARAMETER;
  // Asking for REG_EXPAND_SZ by name means asking for it unexpanded, which RRF_NOEXPAND says.
  if ((dwFlags & RRF_RT_REG_EXPAND_SZ) != 0 && (dwFlags & RRF_RT_ANY) != RRF_RT_ANY && (dwFlags & RRF_NOEXPAND) == 0)
    return ERROR_INVALID_PARAMETER;
  const DWORD capacity = pcbData != nullptr ? *pcbData : 0;
  LONG result = ERROR_NOT_ENOUGH_MEMORY;
  try {
    result = GetValue(hkey, lpSubKey, lpValue, dwFlags, pdwType, pvData, pcbData);
  } catch (const std::bad_alloc&) {
  }
  if (result != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) != 0 && pvData != nullptr && capacity != 0)
    std::memset(pvData, 0, capacity);
  return result;
}

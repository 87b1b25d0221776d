#pragma once
// Open key handles: what an HKEY stands for.

#include <string>

#include "RegistryStore.h"
#include "platform/Registry.h"

namespace extinfo::platform::registry {

// The key an HKEY names and the access it was opened with. A handle to a predefined root
// (the root itself, or one from RegConnectRegistryW) names the root, whose key id is only
// known once the store is open.
struct OpenKey {
  bool isRoot = false;
  Root root = Root::LocalMachine;
  KeyId id = 0;
  REGSAM access = 0;

  KeyId KeyIn(const Session& session) const { return isRoot ? session.RootKey(root) : id; }
  bool Allows(REGSAM rights) const { return (access & rights) == rights; }
};

// The root a predefined HKEY stands for; false for every other value.
bool PredefinedRoot(HKEY key, Root& root);

// The key behind a handle: a predefined root (all access) or a handle this process opened and
// has not closed. False for anything else, closed handles included: handle values are never
// reused, so a stale handle can never reach another key.
bool ResolveHandle(HKEY key, OpenKey& open);

// A new handle for `open`. Throws std::bad_alloc.
HKEY AddHandle(const OpenKey& open);

// Closes a handle this process opened; false when it is not one.
bool RemoveHandle(HKEY key);

// Where an enumeration through a handle stands: the entry last returned at `index`, so that
// asking for index + 1 continues from it instead of counting from the start.
struct EnumCursor {
  KeyId key = 0;
  DWORD index = 0;
  std::u16string name;    // subkeys: the name last returned (they are ordered by name)
  std::int64_t rowId = 0; // values: the row last returned (they are ordered by row)
};
enum class EnumKind { Subkeys, Values };

// The cursor left by the last enumeration step through `key`; false when there is none.
bool FindCursor(HKEY key, EnumKind kind, EnumCursor& cursor);
// Remembers a step; for a handle that is not open it is dropped.
void SaveCursor(HKEY key, EnumKind kind, EnumCursor cursor);

// The access a handle is given for what was asked: generic rights mapped to key rights,
// MAXIMUM_ALLOWED to every right, the WOW64 view flags dropped (there is one view).
REGSAM GrantedAccess(REGSAM desired);

}  // namespace extinfo::platform::registry

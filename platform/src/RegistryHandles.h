#pragma once
// Open key handles: what an HKEY stands for.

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

// The access a handle is given for what was asked: generic rights mapped to key rights,
// MAXIMUM_ALLOWED to every right, the WOW64 view flags dropped (there is one view).
REGSAM GrantedAccess(REGSAM desired);

}  // namespace extinfo::platform::registry

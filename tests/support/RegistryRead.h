#pragma once
// Reading the registry store the way the tests check it: keys, string values, names, and a
// snapshot of everything for before/after comparisons.

#include <compare>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace extinfo::test {

// root\path opened for reading; an empty holder when it cannot be opened.
UniqueHKey OpenForReading(HKEY root, const std::u16string& path);
bool KeyExists(HKEY root, const std::u16string& path);
// The REG_SZ value `name` (u"" for the default value) of root\path; nullopt when the key or
// the value is missing or the value is of another type.
std::optional<std::u16string> ReadString(HKEY root, const std::u16string& path, const std::u16string& name);
// The names of the subkeys and of the values of root\path, in enumeration order; empty when
// the key is missing.
std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path);
std::vector<std::u16string> ValueNames(HKEY root, const std::u16string& path);

// One value of a key as the registry holds it.
struct RegistryValue {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;

  friend auto operator<=>(const RegistryValue&, const RegistryValue&) = default;
};
// Every value of an open key with its data, and the names of its subkeys, in enumeration order.
std::vector<RegistryValue> ValuesOf(HKEY key);
std::vector<std::u16string> SubkeyNamesOf(HKEY key);

// Every key and value of the store as lines "ROOT\path" and "ROOT\path|name|type|hex data",
// for before/after comparisons. Key paths and names are upper-cased (names compare without case).
std::set<std::string> RegistrySnapshot();
// The same lines for one key's tree only, "<rootName>\<path>..." (empty when the key is missing).
std::set<std::string> RegistrySnapshotOf(HKEY root, const char* rootName, const std::u16string& path);
// Lines of `after` that `before` lacks ("+ ") and the other way round ("- "), one per line.
std::string SnapshotDifference(const std::set<std::string>& before, const std::set<std::string>& after);

}  // namespace extinfo::test

#include "support/RegistryRead.h"

#include <cstdio>
#include <utility>

#include "support/Utf8.h"

namespace extinfo::test {
namespace {

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "SZ";
    case REG_EXPAND_SZ:
      return "EXPAND_SZ";
    case REG_BINARY:
      return "BINARY";
    case REG_DWORD:
      return "DWORD";
    case REG_MULTI_SZ:
      return "MULTI_SZ";
    default:
      return "OTHER";
  }
}

// Changes ASCII letters only. The bytes of other characters in UTF-8 lie above 'z' and stay as
// they are.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

void Walk(HKEY key, const std::string& path, std::set<std::string>& lines) {
  // The key gets a line of its own, so that one without values still shows in a snapshot.
  lines.insert(path);
  for (const RegistryValue& value : ValuesOf(key)) {
    std::string hex;
    char digits[3];
    for (BYTE byte : value.data) {
      std::snprintf(digits, sizeof digits, "%02x", byte);
      hex += digits;
    }
    lines.insert(path + "|" + Upper(Utf8(value.name)) + "|" + TypeName(value.type) + "|" + hex);
  }
  for (const std::u16string& child : SubkeyNamesOf(key)) {
    // The holder closes each subkey after its branch is walked. A subkey that cannot be opened
    // adds no line.
    const UniqueHKey sub = OpenForReading(key, child);
    if (sub.get() != nullptr) Walk(sub.get(), path + "\\" + Upper(Utf8(child)), lines);
  }
}

}  // namespace

std::vector<RegistryValue> ValuesOf(HKEY key) {
  std::vector<RegistryValue> values;
  for (DWORD index = 0;; ++index) {
    WCHAR name[16384];
    DWORD nameLength = 16384;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first call passes no data buffer and only learns the size of the data; the second
    // fetches it.
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    // One byte more, so that even an empty value's data has an address to be written to.
    std::vector<BYTE> data(bytes + 1);
    // The first call replaced the capacity with the length of the name: for "Path" it left 4, too
    // little for the name and its terminator.
    nameLength = 16384;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
    // Drops the spare byte, so that data has exactly the stored length.
    data.resize(bytes);
    values.push_back({std::u16string(name, nameLength), type, std::move(data)});
  }
  return values;
}

std::vector<std::u16string> SubkeyNamesOf(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    // Key names have at most 255 characters, which leaves room for the terminator.
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

UniqueHKey OpenForReading(HKEY root, const std::u16string& path) {
  UniqueHKey key;
  // A failed open owns nothing, whatever it left in the holder.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) static_cast<void>(key.release());
  return key;
}

bool KeyExists(HKEY root, const std::u16string& path) { return static_cast<bool>(OpenForReading(root, path)); }

std::optional<std::u16string> ReadString(HKEY root, const std::u16string& path, const std::u16string& name) {
  const UniqueHKey key = OpenForReading(root, path);
  if (key.get() == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  // The size is in bytes and counts a stored terminator: "ab" stored with one takes 6 bytes, so 3
  // units here, and 2 after the trimming below.
  std::u16string text(bytes / sizeof(char16_t), u'\0');
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  text.resize(bytes / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path) {
  const UniqueHKey key = OpenForReading(root, path);
  // A missing key gives the same empty list as a key without subkeys.
  return key ? SubkeyNamesOf(key.get()) : std::vector<std::u16string>();
}

std::vector<std::u16string> ValueNames(HKEY root, const std::u16string& path) {
  std::vector<std::u16string> names;
  const UniqueHKey key = OpenForReading(root, path);
  if (!key) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

std::set<std::string> RegistrySnapshot() {
  std::set<std::string> lines;
  const std::pair<HKEY, const char*> roots[] = {
      {HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}, {HKEY_USERS, "HKU"}, {HKEY_CURRENT_CONFIG, "HKCC"}};
  for (const auto& [root, name] : roots) Walk(root, name, lines);
  return lines;
}

std::set<std::string> RegistrySnapshotOf(HKEY root, const char* rootName, const std::u16string& path) {
  std::set<std::string> lines;
  const UniqueHKey key = OpenForReading(root, path);
  if (key) Walk(key.get(), std::string(rootName) + (path.empty() ? "" : "\\" + Upper(Utf8(path))), lines);
  return lines;
}

// A changed value gives two lines, since its data is part of the line: a DWORD going from 1 to 2
// shows "+ ...|02000000" and "- ...|01000000". Equal snapshots give an empty text.
std::string SnapshotDifference(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::string text;
  for (const std::string& line : after)
    if (before.count(line) == 0) text += "+ " + line + "\n";
  for (const std::string& line : before)
    if (after.count(line) == 0) text += "- " + line + "\n";
  return text;
}

}  // namespace extinfo::test

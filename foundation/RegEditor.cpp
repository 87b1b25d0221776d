#include "foundation/RegEditor.h"

#include <memory>
#include <utility>
#include <vector>

#include "foundation/RegEditorImp.h"

namespace {

constexpr DWORD kNameBufferLength = 512;          // subkey and value names, with the terminator
constexpr DWORD kValueNameBufferLength = 16384;   // the longest value name and its terminator
constexpr int kMaxTreeDepth = 512;                // the registry's own limit on key nesting

// Null stands for an unknown root number; the open helpers and DeleteKeyTree turn it into a plain
// failure before any registry call.
HKEY PredefinedKey(int root) {
  switch (root) {
    case TRegEditor::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case TRegEditor::CurrentConfig:
      return HKEY_CURRENT_CONFIG;
    case TRegEditor::CurrentUser:
      return HKEY_CURRENT_USER;
    case TRegEditor::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case TRegEditor::Users:
      return HKEY_USERS;
    default:
      return nullptr;
  }
}

const WCHAR* OrEmpty(const WCHAR* text) { return text != nullptr ? text : u""; }

int TextLength(const WCHAR* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// A key opened through the editor's registry layer, closed through it again.
class OpenedKey {
 public:
  // Holds a reference to the registry layer, which must outlive this object because the destructor
  // closes through it.
  explicit OpenedKey(TRegEditorImp& imp) : imp(imp) {}
  OpenedKey(TRegEditorImp& imp, HKEY key) : imp(imp), key(key) {}
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  // Leaves the source null, so one handle is closed once. CountKeys depends on this: its vector
  // moves the open keys when it grows.
  OpenedKey(OpenedKey&& other) noexcept : imp(other.imp), key(std::exchange(other.key, nullptr)) {}
  ~OpenedKey() { Close(); }

  HKEY Get() const { return key; }
  // Closes what was held first, so an output never leaks a handle.
  PHKEY Put() {
    Close();
    return &key;
  }
  void Close() {
    // The null test and the reset below make repeated calls harmless, such as Put followed by the
    // destructor.
    if (key != nullptr) imp.CloseKey(key);
    key = nullptr;
  }

 private:
  TRegEditorImp& imp;
  HKEY key = nullptr;
};

// Builds the path of a subkey: "Software\A" and "B" give "Software\A\B".
TStringEx JoinKeyPath(const WCHAR* path, const WCHAR* name) {
  TStringEx joined = TStringEx::AddTrailingBackslash(TStringEx(path));
  joined += name;
  return joined;
}

// Whether `inner` is `outer` or lies below it (key names compare without regard to case).
bool IsSameOrBelow(const WCHAR* outer, const WCHAR* inner) {
  const TStringEx outerPath(outer);
  const TStringEx innerPath(inner);
  // An empty outer path is the root itself, and everything under that root lies below it.
  if (outerPath.IsEmpty()) return true;
  if (innerPath.CompareNoCase(outerPath.c_str()) == 0) return true;
  // The trailing backslash makes the prefix end at a whole key name: "A\Bc" starts with "A\B" but
  // not with "A\B\", so it counts as a neighbour and not as a subkey.
  return innerPath.StartsWithNoCase(TStringEx::AddTrailingBackslash(outerPath).c_str());
}

struct ValueRecord {
  TStringEx name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Names of every subkey of an open key, in enumeration order.
bool SubKeyNames(TRegEditorImp& imp, HKEY key, std::vector<TStringEx>& names) {
  names.clear();
  WCHAR name[kNameBufferLength];
  for (DWORD index = 0;; ++index) {
    DWORD length = kNameBufferLength;
    const LONG rc = imp.EnumKey(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    names.emplace_back(name, static_cast<int>(length));
  }
}

// Every value of an open key with its type and data.
bool ReadAllValues(TRegEditorImp& imp, HKEY key, std::vector<ValueRecord>& values) {
  values.clear();
  DWORD maxDataSize = 0;
  if (imp.QueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxDataSize,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  std::unique_ptr<WCHAR[]> name(new WCHAR[kValueNameBufferLength]);
  std::vector<BYTE> data(maxDataSize > 0 ? maxDataSize : 1);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = kValueNameBufferLength;
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG rc = imp.EnumValue(key, index, name.get(), &nameLength, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    ValueRecord record;
    record.name = TStringEx(name.get(), static_cast<int>(nameLength));
    record.type = type;
    record.data.assign(data.begin(), data.begin() + size);
    values.push_back(std::move(record));
  }
}

// Queries a string value into `text` as ReadString describes, for one string type.
bool ReadStringOfType(TRegEditorImp& imp, HKEY key, const WCHAR* valueName, DWORD wantedType, TStringEx& text) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  LONG rc = imp.QueryValue(key, valueName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && size != 0 && type == wantedType) {
    text.Allocate(size / 2 + 1);
    DWORD read = text.GetCapacity() * static_cast<DWORD>(sizeof(WCHAR));
    rc = imp.QueryValue(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(text.GetBuffer()), &read);
    if (rc == ERROR_SUCCESS && read != 0 && type == wantedType) {
      // Stored data need not end with a terminator, and an odd size leaves half a
      // character: the text ends after the last whole character read, within the buffer.
      const DWORD lastIndex = text.GetCapacity() - 1;
      const DWORD end = read / 2 < lastIndex ? read / 2 : lastIndex;
      text.GetBuffer()[end] = 0;
      return true;
    }
  }
  text.Empty();
  return rc == ERROR_SUCCESS;
}

// Reads a value of one type into the caller's buffer, as ReadBinary describes.
bool ReadIntoBuffer(TRegEditorImp& imp, HKEY key, const WCHAR* valueName, DWORD wantedType, BYTE* buffer,
                    DWORD& size) {
  DWORD type = REG_NONE;
  DWORD valueSize = 0;
  if (imp.QueryValue(key, valueName, nullptr, &type, nullptr, &valueSize) != ERROR_SUCCESS) {
    size = 0;
    return false;
  }
  if (type != wantedType || size < valueSize) return true;
  DWORD read = size;
  if (imp.QueryValue(key, valueName, nullptr, &type, buffer, &read) != ERROR_SUCCESS) {
    size = 0;
    return false;
  }
  size = read;
  return true;
}

}  // namespace

// The open step of every operation, held by the editor's operations through this helper.
class TRegEditorAccess {
 public:
  enum class Mode { Open, Create };

  // Opens (or creates) `path` below the root: locally, or under the machine's connected root,
  // which is closed again at once.
  static bool OpenKey(TRegEditor& editor, int root, const WCHAR* path, REGSAM access, Mode mode, OpenedKey& key) {
    const HKEY predefined = PredefinedKey(root);
    if (predefined == nullptr) return false;
    TRegEditorImp& imp = *editor.imp;
    if (!editor.IsRemote()) return OpenBelow(imp, predefined, path, access, mode, key);
    OpenedKey connected(imp);
    if (imp.ConnectRegistry(editor.machineName.c_str(), predefined, connected.Put()) !=
        ERROR_SUCCESS)
      return false;
    return OpenBelow(imp, connected.Get(), path, access, mode, key);
  }

  // The local registry only, whatever machine the editor names.
  static bool OpenLocalKey(TRegEditor& editor, int root, const WCHAR* path, REGSAM access, Mode mode,
                           OpenedKey& key) {
    // Skips the IsRemote test that OpenKey makes; CanRead, CanWrite and MergeKey come this way.
    const HKEY predefined = PredefinedKey(root);
    if (predefined == nullptr) return false;
    return OpenBelow(*editor.imp, predefined, path, access, mode, key);
  }

  static bool OpenBelow(TRegEditorImp& imp, HKEY base, const WCHAR* path, REGSAM access, Mode mode,
                        OpenedKey& key) {
    LONG rc = 0;
    if (mode == Mode::Create)
      rc = imp.CreateKey(base, OrEmpty(path), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key.Put(), nullptr);
    else
      rc = imp.OpenKey(base, OrEmpty(path), 0, access, key.Put());
    return rc == ERROR_SUCCESS;
  }
};

namespace {

using Mode = TRegEditorAccess::Mode;

// The number of subkeys or of values of `key` into `count`; `count` unchanged on failure.
enum class Counted { SubKeys, Values };
bool CountOf(TRegEditorImp& imp, HKEY key, Counted counted, DWORD& count) {
  DWORD found = 0;
  DWORD* const subKeys = counted == Counted::SubKeys ? &found : nullptr;
  DWORD* const values = counted == Counted::Values ? &found : nullptr;
  if (imp.QueryInfoKey(key, nullptr, nullptr, nullptr, subKeys, nullptr, nullptr, values, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    return false;
  count = found;
  return true;
}

// The name one enumeration step writes into a buffer of kNameBufferLength characters.
template <typename Step>
bool ReadEnumeratedName(TStringEx& name, Step step) {
  WCHAR buffer[kNameBufferLength];
  DWORD length = kNameBufferLength;
  if (step(buffer, &length) != ERROR_SUCCESS) return false;
  name.Assign(buffer, static_cast<int>(length));
  return true;
}

}  // namespace

// Uses the standard registry layer; the other constructor lets the caller supply one.
TRegEditor::TRegEditor(int defaultRoot, const WCHAR* machineName)
    : TRegEditor(defaultRoot, machineName, std::make_unique<TRegEditorImp>()) {}

// In the initialisers the names mean the parameters, so the remote flag is taken from the raw
// pointer: null and "" both mean the local machine. A null imp is replaced by a standard one,
// because the operations dereference the member without a test.
TRegEditor::TRegEditor(int defaultRoot, const WCHAR* machineName, std::unique_ptr<TRegEditorImp> imp)
    : defaultRoot(defaultRoot),
      remote(machineName != nullptr && machineName[0] != 0 ? TRUE : FALSE),
      machineName(machineName),
      imp(imp ? std::move(imp) : std::make_unique<TRegEditorImp>()) {}

// Defined here, where RegEditorImp.h has made TRegEditorImp a complete type, as std::unique_ptr
// needs in order to delete it.
TRegEditor::~TRegEditor() = default;

// --- reading --------------------------------------------------------------------------------

bool TRegEditor::EnumSubKey(int root, const WCHAR* path, DWORD index, TStringEx& name) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  return ReadEnumeratedName(name, [&](WCHAR* buffer, DWORD* length) {
    return imp->EnumKey(key.Get(), index, buffer, length, nullptr, nullptr, nullptr, nullptr);
  });
}

bool TRegEditor::EnumValueName(int root, const WCHAR* path, DWORD index, TStringEx& name) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  return ReadEnumeratedName(name, [&](WCHAR* buffer, DWORD* length) {
    return imp->EnumValue(key.Get(), index, buffer, length, nullptr, nullptr, nullptr, nullptr);
  });
}

// If the key can't be opened, text keeps its old content; if the value is missing, text is
// emptied. Both return false. A value that is not REG_SZ gives an empty text and true, so a caller
// who must tell it from an empty string needs GetValueType.
bool TRegEditor::ReadString(int root, const WCHAR* path, const WCHAR* valueName, TStringEx& text) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  return ReadStringOfType(*imp, key.Get(), valueName, REG_SZ, text);
}

// Accepts REG_EXPAND_SZ alone and returns the text as stored, with references such as %PATH% left
// unexpanded.
bool TRegEditor::ReadExpandString(int root, const WCHAR* path, const WCHAR* valueName, TStringEx& text) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  return ReadStringOfType(*imp, key.Get(), valueName, REG_EXPAND_SZ, text);
}

bool TRegEditor::ReadMUIString(int root, const WCHAR* path, const WCHAR* valueName, TStringEx& text,
                               const WCHAR* directory) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  DWORD size = 0;
  LONG rc = imp->LoadMUIString(key.Get(), valueName, nullptr, 0, &size, 0, directory);
  if (rc == ERROR_MORE_DATA && size != 0) {
    text.Allocate(size / 2 + 1);
    const DWORD bufferSize = text.GetCapacity() * static_cast<DWORD>(sizeof(WCHAR));
    rc = imp->LoadMUIString(key.Get(), valueName, text.GetBuffer(), bufferSize, &size, 0, directory);
    // Keep the text terminated within its buffer whatever size came back.
    if (rc == ERROR_SUCCESS) text.GetBuffer()[text.GetCapacity() - 1] = 0;
  }
  if (rc != ERROR_SUCCESS || size == 0) text.Empty();
  return rc == ERROR_SUCCESS;
}

bool TRegEditor::ReadDword(int root, const WCHAR* path, const WCHAR* valueName, DWORD& value) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = sizeof(data);
  if (imp->QueryValue(key.Get(), valueName, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) !=
      ERROR_SUCCESS)
    return false;
  if (type == REG_DWORD && size == sizeof(data)) value = data;
  return true;
}

bool TRegEditor::ReadBool(int root, const WCHAR* path, const WCHAR* valueName, bool& flag) {
  // The preset 0 makes a value of another type that fits in four bytes read as false. Any stored
  // DWORD other than 0, such as 2, reads as true.
  DWORD value = 0;
  if (!ReadDword(root, path, valueName, value)) return false;
  flag = value != 0;
  return true;
}

// On entry size is the capacity of buffer in bytes, and after a copy it is the number of bytes
// read. A key that can't be opened sets it to 0, just as a failed query does in ReadIntoBuffer.
bool TRegEditor::ReadBinary(int root, const WCHAR* path, const WCHAR* valueName, BYTE* buffer, DWORD& size) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) {
    size = 0;
    return false;
  }
  return ReadIntoBuffer(*imp, key.Get(), valueName, REG_BINARY, buffer, size);
}

// Here too size counts bytes and not characters: a buffer of 100 WCHARs is passed as 200. The
// strings arrive as stored, with no terminator added.
bool TRegEditor::ReadMultiString(int root, const WCHAR* path, const WCHAR* valueName, WCHAR* buffer,
                                 DWORD& size) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) {
    size = 0;
    return false;
  }
  return ReadIntoBuffer(*imp, key.Get(), valueName, REG_MULTI_SZ, reinterpret_cast<BYTE*>(buffer), size);
}

bool TRegEditor::GetValueSize(int root, const WCHAR* path, const WCHAR* valueName, DWORD& size) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  DWORD valueSize = 0;
  if (imp->QueryValue(key.Get(), valueName, nullptr, nullptr, nullptr, &valueSize) !=
      ERROR_SUCCESS)
    return false;
  size = valueSize;
  return true;
}

bool TRegEditor::GetValueType(int root, const WCHAR* path, const WCHAR* valueName, int& type) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  DWORD registryType = REG_NONE;
  if (imp->QueryValue(key.Get(), valueName, nullptr, &registryType, nullptr, nullptr) !=
      ERROR_SUCCESS)
    return false;
  switch (registryType) {
    case REG_DWORD:
      type = TypeDword;
      return true;
    case REG_SZ:
      type = TypeString;
      return true;
    case REG_BINARY:
      type = TypeBinary;
      return true;
    case REG_MULTI_SZ:
      type = TypeMultiString;
      return true;
    case REG_EXPAND_SZ:
      type = TypeExpandString;
      return true;
    default:
      return false;
  }
}

bool TRegEditor::GetSubKeyCount(int root, const WCHAR* path, DWORD& count) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  return CountOf(*imp, key.Get(), Counted::SubKeys, count);
}

bool TRegEditor::GetValueCount(int root, const WCHAR* path, DWORD& count) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  return CountOf(*imp, key.Get(), Counted::Values, count);
}

bool TRegEditor::CountKeys(int root, const WCHAR* path, DWORD& count) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, key)) return false;
  // The empty path makes the other overload open this same key again under a handle of its own,
  // which then becomes the bottom of its stack.
  return CountKeys(key.Get(), u"", count);
}

bool TRegEditor::CountKeys(HKEY key, const WCHAR* subPath, DWORD& count) {
  OpenedKey top(*imp);
  if (!TRegEditorAccess::OpenBelow(*imp, key, subPath, KEY_READ, Mode::Open, top)) return false;
  // Depth-first over the tree with an explicit stack of open keys and their next index.
  struct Level {
    OpenedKey key;
    DWORD next;
  };
  std::vector<Level> stack;
  stack.push_back({std::move(top), 0});
  DWORD total = 1;
  WCHAR name[kNameBufferLength];
  while (!stack.empty()) {
    Level& level = stack.back();
    DWORD length = kNameBufferLength;
    const LONG rc = imp->EnumKey(level.key.Get(), level.next, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      stack.pop_back();
      continue;
    }
    if (rc != ERROR_SUCCESS) return false;
    ++level.next;
    OpenedKey child(*imp);
    if (!TRegEditorAccess::OpenBelow(*imp, level.key.Get(), name, KEY_READ, Mode::Open, child)) return false;
    ++total;
    stack.push_back({std::move(child), 0});
  }
  count = total;
  return true;
}

// Tests by opening the key for reading on the local registry, even when the editor names another
// machine.
bool TRegEditor::CanRead(int root, const WCHAR* path) {
  OpenedKey key(*imp);
  return TRegEditorAccess::OpenLocalKey(*this, root, path, KEY_READ, Mode::Open, key);
}

// Tests by opening with write access in Create mode, so a path that doesn't exist yet is created
// by the test and remains afterwards.
bool TRegEditor::CanWrite(int root, const WCHAR* path) {
  OpenedKey key(*imp);
  return TRegEditorAccess::OpenLocalKey(*this, root, path, KEY_WRITE, Mode::Create, key);
}

// --- writing --------------------------------------------------------------------------------

bool TRegEditor::CreateKey(int root, const WCHAR* path) {
  // Succeeds for a key that exists already. The handle is closed on return, and the key itself
  // stays.
  OpenedKey key(*imp);
  return TRegEditorAccess::OpenKey(*this, root, path, KEY_ALL_ACCESS, Mode::Create, key);
}

namespace {

// Deletes base\path with everything below it, deepest keys first.
bool DeleteTreeBelow(TRegEditorImp& imp, HKEY base, const WCHAR* path, int depth) {
  if (depth > kMaxTreeDepth) return false;
  {
    OpenedKey key(imp);
    if (!TRegEditorAccess::OpenBelow(imp, base, path, KEY_ALL_ACCESS, Mode::Open, key)) return false;
    std::vector<TStringEx> children;
    if (!SubKeyNames(imp, key.Get(), children)) return false;
    for (const TStringEx& child : children)
      if (!DeleteTreeBelow(imp, key.Get(), child.c_str(), depth + 1)) return false;
  }
  return imp.DeleteKey(base, path) == ERROR_SUCCESS;
}

}  // namespace

bool TRegEditor::DeleteKeyTree(int root, const WCHAR* path) {
  // Deleting "" would mean the root itself, which no caller may remove.
  if (path == nullptr || path[0] == 0) return false;
  const HKEY predefined = PredefinedKey(root);
  if (predefined == nullptr) return false;
  if (!IsRemote()) return DeleteTreeBelow(*imp, predefined, path, 0);
  OpenedKey connected(*imp);
  if (imp->ConnectRegistry(machineName.c_str(), predefined, connected.Put()) != ERROR_SUCCESS)
    return false;
  return DeleteTreeBelow(*imp, connected.Get(), path, 0);
}

bool TRegEditor::DeleteValue(int root, const WCHAR* path, const WCHAR* valueName) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_SET_VALUE, Mode::Open, key)) return false;
  return imp->DeleteValue(key.Get(), valueName) == ERROR_SUCCESS;
}

bool TRegEditor::WriteString(int root, const WCHAR* path, const WCHAR* valueName, const WCHAR* text) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_SET_VALUE, Mode::Create, key)) return false;
  const WCHAR* value = OrEmpty(text);
  const DWORD size = (static_cast<DWORD>(TextLength(value)) + 1) * static_cast<DWORD>(sizeof(WCHAR));
  return imp->SetValue(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size) ==
         ERROR_SUCCESS;
}

bool TRegEditor::WriteExpandString(int root, const WCHAR* path, const WCHAR* valueName, const BYTE* bytes,
                                   DWORD size) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_SET_VALUE, Mode::Create, key)) return false;
  static const WCHAR kEmpty[1] = {0};
  if (bytes == nullptr || size == 0) {
    bytes = reinterpret_cast<const BYTE*>(kEmpty);
    size = sizeof(kEmpty);
  }
  return imp->SetValue(key.Get(), valueName, 0, REG_EXPAND_SZ, bytes, size) == ERROR_SUCCESS;
}

bool TRegEditor::WriteDword(int root, const WCHAR* path, const WCHAR* valueName, DWORD value) {
  // Starts different from `value`, so only a stored DWORD equal to it skips the write.
  DWORD current = ~value;
  if (ReadDword(root, path, valueName, current) && current == value) return true;
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_SET_VALUE, Mode::Create, key)) return false;
  return imp->SetValue(key.Get(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
         ERROR_SUCCESS;
}

// Stored as DWORD 1 or 0, so an unchanged flag causes no write, as in WriteDword.
bool TRegEditor::WriteBool(int root, const WCHAR* path, const WCHAR* valueName, bool flag) {
  return WriteDword(root, path, valueName, flag ? 1u : 0u);
}

namespace {

bool WriteOrDelete(TRegEditorImp& imp, HKEY key, const WCHAR* valueName, DWORD type, const BYTE* bytes,
                   DWORD size) {
  if (valueName == nullptr || valueName[0] == 0) return true;
  if (bytes == nullptr) return imp.DeleteValue(key, valueName) == ERROR_SUCCESS;
  return imp.SetValue(key, valueName, 0, type, bytes, size) == ERROR_SUCCESS;
}

}  // namespace

// The key is opened or created before name and bytes are looked at, so it exists afterwards even
// when WriteOrDelete has nothing to do.
bool TRegEditor::WriteBinary(int root, const WCHAR* path, const WCHAR* valueName, const BYTE* bytes, DWORD size) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_WRITE, Mode::Create, key)) return false;
  return WriteOrDelete(*imp, key.Get(), valueName, REG_BINARY, bytes, size);
}

// The size is in bytes, and the text is stored unchanged, so it has to contain the terminator of
// each string and the final empty one.
bool TRegEditor::WriteMultiString(int root, const WCHAR* path, const WCHAR* valueName, const WCHAR* text,
                                  DWORD size) {
  OpenedKey key(*imp);
  if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_WRITE, Mode::Create, key)) return false;
  return WriteOrDelete(*imp, key.Get(), valueName, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text), size);
}

// --- copying --------------------------------------------------------------------------------

bool TRegEditor::CopyValue(int root, const WCHAR* path, const WCHAR* valueName, int toRoot, const WCHAR* toPath,
                           const WCHAR* toName) {
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  {
    OpenedKey source(*imp);
    if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, source)) return false;
    DWORD size = 0;
    if (imp->QueryValue(source.Get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return false;
    if (type != REG_DWORD && type != REG_SZ && type != REG_BINARY) return false;
    data.resize(size > 0 ? size : 1);
    DWORD read = size;
    if (imp->QueryValue(source.Get(), valueName, nullptr, &type, data.data(), &read) !=
        ERROR_SUCCESS)
      return false;
    data.resize(read);
  }
  OpenedKey target(*imp);
  if (!TRegEditorAccess::OpenKey(*this, toRoot, toPath, KEY_SET_VALUE, Mode::Create, target)) return false;
  return imp->SetValue(target.Get(), toName, 0, type, data.data(), static_cast<DWORD>(data.size())) ==
         ERROR_SUCCESS;
}

bool TRegEditor::CopyKey(int root, const WCHAR* path, int toRoot, const WCHAR* toPath, bool recursive) {
  // A target inside the source tree would be copied into itself without end.
  if (recursive && PredefinedKey(root) == PredefinedKey(toRoot) && IsSameOrBelow(OrEmpty(path), OrEmpty(toPath)))
    return false;
  std::vector<ValueRecord> values;
  std::vector<TStringEx> children;
  {
    OpenedKey source(*imp);
    if (!TRegEditorAccess::OpenKey(*this, root, path, KEY_READ, Mode::Open, source)) return false;
    if (!ReadAllValues(*imp, source.Get(), values)) return false;
    if (recursive && !SubKeyNames(*imp, source.Get(), children)) return false;
  }
  {
    OpenedKey target(*imp);
    if (!TRegEditorAccess::OpenKey(*this, toRoot, toPath, KEY_ALL_ACCESS, Mode::Create, target)) return false;
    for (const ValueRecord& value : values)
      if (imp->SetValue(target.Get(), value.name.c_str(), 0, value.type, value.data.data(),
                        static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS)
        return false;
  }
  for (const TStringEx& child : children)
    if (!CopyKey(root, JoinKeyPath(path, child.c_str()).c_str(), toRoot, JoinKeyPath(toPath, child.c_str()).c_str(),
                 true))
      return false;
  return true;
}

namespace {

// Copies into `target` the values of `source` it lacks, then merges every subkey the same way.
bool MergeBelow(TRegEditorImp& imp, HKEY source, HKEY target, BYTE* buffer, DWORD bufferSize, int depth) {
  if (depth > kMaxTreeDepth) return false;
  std::unique_ptr<WCHAR[]> name(new WCHAR[kValueNameBufferLength]);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = kValueNameBufferLength;
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG rc = imp.EnumValue(source, index, name.get(), &nameLength, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return false;
    // Only a value the target lacks is copied; any other failure to look fails the merge.
    DWORD existingSize = 0;
    rc = imp.QueryValue(target, name.get(), nullptr, nullptr, nullptr, &existingSize);
    if (rc == ERROR_SUCCESS) continue;
    if (rc != ERROR_FILE_NOT_FOUND) return false;
    // The caller's buffer when the value fits, a temporary one otherwise.
    std::vector<BYTE> temporary;
    BYTE* data = buffer;
    if (buffer == nullptr || size > bufferSize) {
      temporary.resize(size > 0 ? size : 1);
      data = temporary.data();
    }
    DWORD read = size;
    rc = imp.QueryValue(source, name.get(), nullptr, &type, data, &read);
    if (rc != ERROR_SUCCESS) return false;
    if (imp.SetValue(target, name.get(), 0, type, data, read) != ERROR_SUCCESS) return false;
  }
  std::vector<TStringEx> children;
  if (!SubKeyNames(imp, source, children)) return false;
  for (const TStringEx& child : children) {
    OpenedKey childSource(imp);
    OpenedKey childTarget(imp);
    if (!TRegEditorAccess::OpenBelow(imp, source, child.c_str(), KEY_READ, Mode::Open, childSource)) return false;
    if (!TRegEditorAccess::OpenBelow(imp, target, child.c_str(), KEY_ALL_ACCESS, Mode::Create, childTarget))
      return false;
    if (!MergeBelow(imp, childSource.Get(), childTarget.Get(), buffer, bufferSize, depth + 1)) return false;
  }
  return true;
}

}  // namespace

bool TRegEditor::MergeKey(int root, const WCHAR* path, const WCHAR* toPath, const std::function<void()>& done,
                          BYTE* buffer, DWORD bufferSize) {
  // Merging a tree into a key inside it would never end.
  if (IsSameOrBelow(OrEmpty(path), OrEmpty(toPath))) return false;
  bool merged = false;
  {
    OpenedKey source(*imp);
    OpenedKey target(*imp);
    // The chain stops at the first failure, so the target key is not created when the source can't
    // be opened. Both keys belong to the same local root.
    merged = TRegEditorAccess::OpenLocalKey(*this, root, path, KEY_READ, Mode::Open, source) &&
             TRegEditorAccess::OpenLocalKey(*this, root, toPath, KEY_ALL_ACCESS, Mode::Create, target) &&
             MergeBelow(*imp, source.Get(), target.Get(), buffer, bufferSize, 0);
  }
  // Runs after both keys are closed, whether the merge succeeded or returned false, but not when
  // the paths were refused at the start. An empty function is skipped.
  if (done) done();
  return merged;
}

#pragma once
// TRegEditor: one registry operation per call, on the local registry or a named machine's.
//
// Every operation names a root by code, opens (or creates) the key below it for that one
// call, performs it and closes the key again; nothing is kept open between calls. Every
// registry call goes through a TRegEditorImp, so tests and callers can put their own below it.
//
// Root codes:
//   0 HKEY_CLASSES_ROOT   1 HKEY_CURRENT_CONFIG   2 HKEY_CURRENT_USER
//   3 HKEY_LOCAL_MACHINE  4 HKEY_USERS            other: no key, every operation fails
//
// Value type codes of GetValueType:
//   1 REG_DWORD  2 REG_SZ  3 REG_BINARY  4 REG_MULTI_SZ  5 REG_EXPAND_SZ

#include <functional>
#include <memory>

#include "foundation/StringEx.h"
#include "platform/Registry.h"

class TRegEditorImp;
class TRegEditorAccess;

class TRegEditor {
 public:
  enum Root : int {
    ClassesRoot = 0,
    CurrentConfig = 1,
    CurrentUser = 2,
    LocalMachine = 3,
    Users = 4,
  };
  enum ValueType : int {
    TypeDword = 1,
    TypeString = 2,
    TypeBinary = 3,
    TypeMultiString = 4,
    TypeExpandString = 5,
  };

  // An empty or null machine name means the local registry.
  explicit TRegEditor(int defaultRoot = LocalMachine, const WCHAR* machineName = nullptr);
  // Takes `imp` over (for a registry layer of the caller's own).
  TRegEditor(int defaultRoot, const WCHAR* machineName, std::unique_ptr<TRegEditorImp> imp);
  virtual ~TRegEditor();
  TRegEditor(const TRegEditor&) = delete;
  TRegEditor& operator=(const TRegEditor&) = delete;

  int GetDefaultRoot() const { return defaultRoot; }
  bool IsRemote() const { return remote != 0; }
  const TStringEx& GetMachineName() const { return machineName; }
  TRegEditorImp& GetImp() { return *imp; }

  // --- reading ------------------------------------------------------------------------------
  // Name of the subkey / value at `index` (up to 511 characters); `name` unchanged on failure.
  bool EnumSubKey(int root, const WCHAR* path, DWORD index, TStringEx& name);
  bool EnumValueName(int root, const WCHAR* path, DWORD index, TStringEx& name);
  // True exactly when the last registry call succeeded: a value of another type or of size 0
  // gives true with `text` null; a missing value or key gives false. `text` is null after any
  // failure once the key was opened.
  bool ReadString(int root, const WCHAR* path, const WCHAR* valueName, TStringEx& text);
  // The same for REG_EXPAND_SZ; no expansion is done.
  bool ReadExpandString(int root, const WCHAR* path, const WCHAR* valueName, TStringEx& text);
  bool ReadMUIString(int root, const WCHAR* path, const WCHAR* valueName, TStringEx& text,
                     const WCHAR* directory);
  // `value` is written only for an existing REG_DWORD value.
  bool ReadDword(int root, const WCHAR* path, const WCHAR* valueName, DWORD& value);
  // `flag` = value != 0 after a successful ReadDword (false for a value of another type).
  bool ReadBool(int root, const WCHAR* path, const WCHAR* valueName, bool& flag);
  // `size` is the buffer's capacity in bytes on entry, the bytes read on return. A value of
  // another type, or one larger than the buffer, gives true with nothing read and `size`
  // unchanged; a failed registry call gives false with `size` 0.
  bool ReadBinary(int root, const WCHAR* path, const WCHAR* valueName, BYTE* buffer, DWORD& size);
  bool ReadMultiString(int root, const WCHAR* path, const WCHAR* valueName, WCHAR* buffer, DWORD& size);
  bool GetValueSize(int root, const WCHAR* path, const WCHAR* valueName, DWORD& size);
  // One of the value type codes; false for any other registry type.
  bool GetValueType(int root, const WCHAR* path, const WCHAR* valueName, int& type);
  bool GetSubKeyCount(int root, const WCHAR* path, DWORD& count);
  bool GetValueCount(int root, const WCHAR* path, DWORD& count);
  // Keys in the tree of `root`\`path`, the key itself included.
  bool CountKeys(int root, const WCHAR* path, DWORD& count);
  // The same below a key the caller holds open (`subPath` "" for the key itself).
  bool CountKeys(HKEY key, const WCHAR* subPath, DWORD& count);
  // Whether the key can be opened for reading / created for writing (local registry only).
  bool CanRead(int root, const WCHAR* path);
  bool CanWrite(int root, const WCHAR* path);

  // --- writing ------------------------------------------------------------------------------
  bool CreateKey(int root, const WCHAR* path);
  // Deletes every subkey depth-first, then the key.
  bool DeleteKeyTree(int root, const WCHAR* path);
  bool DeleteValue(int root, const WCHAR* path, const WCHAR* valueName);
  // REG_SZ of (length + 1) * 2 bytes; a null text stores "".
  bool WriteString(int root, const WCHAR* path, const WCHAR* valueName, const WCHAR* text);
  // REG_EXPAND_SZ of `size` bytes; null data or size 0 stores "".
  bool WriteExpandString(int root, const WCHAR* path, const WCHAR* valueName, const BYTE* bytes, DWORD size);
  // Nothing is written when the value already holds `value`.
  bool WriteDword(int root, const WCHAR* path, const WCHAR* valueName, DWORD value);
  bool WriteBool(int root, const WCHAR* path, const WCHAR* valueName, bool flag);
  // Null data deletes the value; an empty value name writes nothing and returns whether the
  // key could be created.
  bool WriteBinary(int root, const WCHAR* path, const WCHAR* valueName, const BYTE* bytes, DWORD size);
  bool WriteMultiString(int root, const WCHAR* path, const WCHAR* valueName, const WCHAR* text, DWORD size);

  // A DWORD, string or binary value; other types fail.
  bool CopyValue(int root, const WCHAR* path, const WCHAR* valueName, int toRoot, const WCHAR* toPath,
                 const WCHAR* toName);
  // Creates the target, copies every value and, when recursive, every subkey tree.
  bool CopyKey(int root, const WCHAR* path, int toRoot, const WCHAR* toPath, bool recursive);
  // Local only, both under `root`: copies into `toPath` only the values it lacks, recursing
  // into subkeys; `buffer` is used for values that fit. `done` runs at the end when given.
  bool MergeKey(int root, const WCHAR* path, const WCHAR* toPath, const std::function<void()>& done,
                BYTE* buffer, DWORD bufferSize);

 private:
  friend class TRegEditorAccess;

  int defaultRoot;
  BOOL remote;
  TStringEx machineName;
  std::unique_ptr<TRegEditorImp> imp;
};

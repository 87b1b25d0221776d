#pragma once
// The parser of registry scripts: replacement, tokens and the tree of entries. Nothing here
// touches the registry; the registrar runs the tree once the whole script has parsed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registrar.h"
#include "platform/Registry.h"
#include "platform/Types.h"

namespace registrar {

// A value as the script gives it, already in its registry byte form.
struct ValueData {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

enum class EntryKind {
  Key,        // [ForceRemove|NoRemove] name [= value] [{ ... }]
  Value,      // [NoRemove] val name = value
  DeleteKey,  // Delete name
};

struct Entry {
  EntryKind kind = EntryKind::Key;
  std::u16string name;
  bool noRemove = false;
  bool forceRemove = false;
  bool hasValue = false;  // a key's default value, or a value entry's data
  ValueData value;
  std::vector<Entry> children;  // keys only
};

struct RootTree {
  HKEY root = nullptr;
  std::vector<Entry> entries;
};

struct ParsedScript {
  std::vector<RootTree> trees;
};

// Nesting deeper than this is refused (the parser and the registrar recurse once per level).
inline constexpr std::size_t kMaxDepth = 64;

// Whether two names are equal with the ASCII letters folded to capitals (key names, root names
// and keywords of a script compare so; other characters compare as they stand).
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Parses `script` with `replacements`; on success fills `parsed`.
RegistrarParseResult ParseScript(std::u16string_view script, const std::vector<RegistrarReplacement>& replacements,
                                 ParsedScript& parsed);

}  // namespace registrar

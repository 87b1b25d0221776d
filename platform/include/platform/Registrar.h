#pragma once
// The registrar: runs a registry script (the .rgs language) in register or unregister mode.
//
// Script language (keywords without regard to case):
//   script     := { root-tree }
//   root-tree  := root '{' { key-entry } '}'
//   root       := HKCR | HKCU | HKLM | HKU | HKCC, or HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
//                 HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG
//   key-entry  := [ForceRemove | NoRemove] name [ '=' value ] [ '{' { key-entry | val-entry } '}' ]
//               | Delete name
//   val-entry  := [NoRemove] val name '=' value
//   value      := s 'text' | d 'number' | b 'hex-bytes' | m 'text\0text'
//   name       := 'quoted name' (a quote inside doubled: '') | bare-name ({GUID}, Programmable, ...)
// A bare name ends at a blank, '=', a quote or a brace. A '{' that a '}' closes before any blank,
// quote, '=' or other '{' starts a bare name such as {18f2be0f-...}; any other '{' opens a block,
// so a block is written with a blank after its '{' (as scripts always are).
// A key's '= value' is its default value. d data is decimal, or hexadecimal after &H; b data is
// pairs of hexadecimal digits; m data is a list of strings separated by \0. In names and data,
// %NAME% is replaced from the replacement map, %% is one percent sign, and an unknown %NAME% is an
// error. A replacement value has its single quotes doubled before it is put into the script, so a
// value such as a path with an apostrophe stays one string and can never add entries.
//
// Register mode opens or creates every key, sets the values the script names and leaves
// everything else alone; ForceRemove deletes the existing key tree first; Delete deletes a key
// tree. Unregister mode works from the leaves up: a value is deleted unless marked NoRemove; a key
// is deleted once its listed children are processed, unless it is marked NoRemove or still holds
// subkeys the script does not list; a missing key is skipped.
//
// The whole script is parsed before the registry is touched, so a script with an error changes
// nothing. Registration stops at its first failing step and returns its HRESULT.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/Types.h"

struct RegistrarReplacement {
  std::u16string name;   // without the percent signs, e.g. u"MODULE"
  std::u16string value;  // as it reads, before quotes are doubled
};

enum class RegistrarStatus {
  Ok,
  UnexpectedEnd,         // the script ends inside a tree, a quoted string or a replacement
  UnknownRoot,           // a tree starts with a name that is not a root key
  ExpectedOpenBrace,     // a root name is not followed by '{'
  ExpectedName,          // a key or value name is missing
  ExpectedEquals,        // 'val Name' without '= value'
  ExpectedType,          // the value type is not s, d, b or m
  ExpectedQuotedData,    // the value data is not a quoted string
  BadNumber,             // d data that is not a decimal or &H hexadecimal 32-bit number
  BadBinary,             // b data that is not pairs of hexadecimal digits
  UnknownReplacement,    // %NAME% that the replacement map does not hold
  MisplacedValue,        // 'val' directly under a root
  MisplacedModifier,     // NoRemove/ForceRemove before 'Delete', or ForceRemove before 'val'
  EmptyName,             // a key name that is empty
  TooDeep,               // keys nested deeper than the registrar accepts (64 levels)
  UnexpectedToken,       // anything else where an entry or a closing brace belongs
};

// The outcome of parsing a script: where the first error is and what it is.
struct RegistrarParseResult {
  RegistrarStatus status = RegistrarStatus::Ok;
  std::size_t offset = 0;  // code unit offset into the script (after replacement) of the error
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in code units
  std::u16string description;

  bool ok() const { return status == RegistrarStatus::Ok; }
};

class EXTINFO_EXPORT Registrar {
 public:
  Registrar();
  ~Registrar();
  Registrar(const Registrar&) = delete;
  Registrar& operator=(const Registrar&) = delete;

  // Adds or replaces a replacement (names compare without regard to case). E_INVALIDARG for a
  // null or empty name or a null value.
  HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item);
  HRESULT ClearReplacements();

  // Runs the script. DISP_E_EXCEPTION for a script that does not parse (nothing changed),
  // otherwise S_OK or the HRESULT of the first registry operation that failed.
  HRESULT RegisterScript(std::u16string_view script);
  HRESULT UnregisterScript(std::u16string_view script);

  // Parses the script without touching the registry.
  RegistrarParseResult Check(std::u16string_view script) const;

 private:
  std::vector<RegistrarReplacement> replacements_;
};

#pragma once
// Names and paths of the registry store: how key and value names compare, and how a key path
// splits into names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace extinfo::platform::registry {

// The upper-case form of one UTF-16 code unit: the simple upper-case mapping of the Unicode
// character database over the BMP (surrogates map to themselves), as Windows folds names.
char16_t FoldNameUnit(char16_t unit);

// `name` with every code unit folded: the form the store compares and indexes names by.
std::u16string FoldName(std::u16string_view name);

// Orders names code unit by code unit after folding each unit; a name that is a prefix of
// the other comes first. 0 means the names are the same name.
int CompareNames(std::u16string_view left, std::u16string_view right);

// The length of a terminated string, 0 for null.
std::u16string_view ViewOf(LPCWSTR text);

// Splits a key path relative to an open key into its key names.
// Rules (those of Windows):
//  1. '\' separates names; '/' is an ordinary character.
//  2. An empty path names the key itself (no names); one trailing '\' is ignored.
//  3. A leading '\' or an empty name inside the path is ERROR_BAD_PATHNAME.
//  4. A name longer than REG_MAX_KEY_NAME_LENGTH characters is ERROR_INVALID_PARAMETER.
// The views point into `path`.
LONG SplitKeyPath(std::u16string_view path, std::vector<std::u16string_view>& names);

}  // namespace extinfo::platform::registry

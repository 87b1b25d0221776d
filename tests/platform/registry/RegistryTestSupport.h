#pragma once
// Helpers of the registry tests: a key holder, child processes, and direct looks at the file.

#include <functional>
#include <string>

#include "platform/Registry.h"
#include "support/ChildProcess.h"
#include "support/Utf8.h"

namespace extinfo::test {

// Creates (or opens) `path` below `root` with every access; fails the test when it cannot.
HKEY CreateKey(HKEY root, const std::u16string& path);

// Stores a REG_SZ value with its terminator.
LONG SetString(HKEY key, const char16_t* name, const std::u16string& text);

// Reads a REG_SZ value written by SetString; empty when it is missing.
std::u16string GetString(HKEY key, const char16_t* name);

// The names of the subkeys of `key` in enumeration order, joined with '|'.
std::u16string SubkeyNames(HKEY key);
// The names of the values of `key` in enumeration order, joined with '|'.
std::u16string ValueNames(HKEY key);

// Runs the sqlite3 shell on `database` with one statement; its standard output.
std::string Sqlite3Shell(const std::string& database, const std::string& sql);

// "ok" when SQLite's integrity check passes on the file, run by a plain connection that knows
// nothing of the store, else its complaint.
std::string IntegrityCheck(const std::string& database);

using extinfo::test::Utf8;

}  // namespace extinfo::test

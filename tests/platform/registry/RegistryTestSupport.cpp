/*
 * Wraps the registry calls in short forms for tests, and looks at the store file without going
 * through them. Handles made here belong to the caller. The readers and listers return plain
 * strings, while the two database helpers use the sqlite3 program or a read-only connection, so
 * they report what is really in the file.
 */
#include "RegistryTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace extinfo::test {

HKEY CreateKey(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  const LONG rc =
      RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // The check is not fatal: on failure the null key is still returned to the caller.
  EXPECT_EQ(rc, ERROR_SUCCESS) << Utf8(path);
  return key;
}

LONG SetString(HKEY key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and counts the terminator: "Hi" gives (2 + 1) * 2 = 6.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

std::u16string GetString(HKEY key, const char16_t* name) {
  char16_t buffer[512] = {};
  // One unit is held back from the zeroed buffer, so the text ends even if the stored data has no
  // terminator. Data over 1022 bytes makes the query fail and reads as empty.
  DWORD size = sizeof buffer - sizeof(char16_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return {};
  return std::u16string(buffer);
}

std::u16string SubkeyNames(HKEY key) {
  std::u16string joined;
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    DWORD length = 256;
    const LONG rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      return joined;
    }
    if (index != 0) joined += u'|';
    joined.append(name, length);
  }
}

std::u16string ValueNames(HKEY key) {
  std::u16string joined;
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    DWORD length = 256;
    const LONG rc = RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      return joined;
    }
    if (index != 0) joined += u'|';
    joined.append(name, length);
  }
}

std::string Sqlite3Shell(const std::string& database, const std::string& sql) {
  // The SQL stands in double quotes for the shell, so it may contain single quotes but no double
  // quotes, dollar signs or backticks. Error output is merged in, so comparing with "" also
  // detects failures.
  const std::string command = "sqlite3 -batch '" + database + "' \"" + sql + "\" 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  ::pclose(pipe);
  return output;
}

std::string IntegrityCheck(const std::string& database) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it must be closed too.
    sqlite3_close(db);
    return "cannot open";
  }
  std::string result;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!result.empty()) result += "\n";
      result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
  } else {
    result = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

}  // namespace extinfo::test

// Module snapshots and the lookup of a module's own exports.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Bstr.h"
#include "platform/Synchronization.h"
#include "platform/ToolHelp.h"

namespace {

// Checks that a module snapshot lists what the process has loaded, that wrong arguments and
// handles are refused, and that an export lookup stays inside one module. PlatformModule finds the
// platform library from the address of one of its functions and leaves the reference count alone,
// so its callers have nothing to free. Snapshot copies the entries into a vector and closes the
// handle, so the tests work on data that outlives it.
HMODULE PlatformModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&SysAllocString), &module);
  return module;
}

std::vector<MODULEENTRY32W> Snapshot() {
  std::vector<MODULEENTRY32W> entries;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  // EXPECT is used here because the fatal ASSERT forms only compile in functions that return void.
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32W entry{};
  // The size must be set before the first call, which refuses an entry of another size with
  // ERROR_BAD_LENGTH.
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
    entries.push_back(entry);
  // This tells a walk that reached the end from one that failed midway. It is read before
  // CloseHandle, which could change the last error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(CloseHandle(snapshot));
  return entries;
}

TEST(ModuleSnapshot, ListsTheExecutableFirstAndEveryLoadedLibraryWithNameAndPath) {
  const std::vector<MODULEENTRY32W> entries = Snapshot();
  // The executable and the platform library make at least two entries. The fatal check also guards
  // the access to entries[0].
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].hModule, GetModuleHandleW(nullptr));
  const HMODULE platform = PlatformModule();
  bool found = false;
  for (const MODULEENTRY32W& entry : entries) {
    EXPECT_NE(entry.szModule[0], 0);
    EXPECT_EQ(entry.szExePath[0], u'/');
    // Other modules only need a name and an absolute path; the platform library is also compared
    // with what the module functions report.
    if (entry.hModule != platform) continue;
    found = true;
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(platform, path, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(entry.szExePath), std::u16string(path));
    EXPECT_EQ(std::u16string(path).substr(std::u16string(path).rfind(u'/') + 1), std::u16string(entry.szModule));
    EXPECT_TRUE(IsLibraryModuleName(entry.szModule));
    EXPECT_EQ(entry.modBaseAddr, reinterpret_cast<BYTE*>(platform));
    EXPECT_GT(entry.modBaseSize, 0u);
  }
  // Without this check the test would pass even if the platform library were missing from the
  // list.
  EXPECT_TRUE(found);
}

TEST(ModuleSnapshot, WrongSizesFlagsAndHandlesAreRefused) {
  EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 1), INVALID_HANDLE_VALUE) << "another process";
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry - 2;
  EXPECT_FALSE(Module32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  // The right size is put back so that the later failures can only come from the handle.
  entry.dwSize = sizeof entry;
  EXPECT_EQ(WaitForSingleObject(snapshot, 0), WAIT_FAILED) << "a snapshot is no mutex";
  EXPECT_TRUE(CloseHandle(snapshot));
  EXPECT_FALSE(Module32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_FALSE(Module32FirstW(mutex, &entry)) << "a mutex is no snapshot";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(mutex);
}

TEST(ModuleSnapshot, LibraryNamesAreSharedObjectNames) {
  struct Case {
    const char16_t* name;
    bool library;
  };
  // The suffix ".so" must follow a name and either end it or be followed by a dot and a version.
  // So "libc.so.6" counts, while "notes.sock" and a bare ".so" do not.
  const Case cases[] = {{u"ExtensionInfo.so", true},  {u"libc.so.6", true},      {u"libfoo.so.1.2", true},
                        {u"program", false},          {u"notes.sock", false},     {u"so", false},
                        {u".so", false},              {u"archive.a", false},      {u"ExtensionInfo.dll", false}};
  for (const Case& c : cases) EXPECT_EQ(IsLibraryModuleName(c.name), c.library);
  EXPECT_FALSE(IsLibraryModuleName(nullptr));
}

TEST(GetProcAddress, FindsOnlyTheModulesOwnExports) {
  const HMODULE platform = PlatformModule();
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(GetProcAddress(platform, "SysAllocString"), reinterpret_cast<void*>(&SysAllocString));
  SetLastError(0);
  // A plain dlsym on a library handle also searches that library's dependencies and would find
  // malloc there, so the lookup has to check which module owns the symbol.
  EXPECT_EQ(GetProcAddress(platform, "malloc"), nullptr) << "the C library's, not the platform's";
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

}  // namespace

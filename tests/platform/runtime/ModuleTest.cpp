// Module handles and their absolute canonical file names.

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Bstr.h"
#include "platform/FileNames.h"
#include "platform/Module.h"
#include "support/TestProcess.h"

namespace {

// Checks how module handles are found by address, by name and by loading, and that the file name
// of a handle is absolute with its links resolved. Expected paths come from realpath and dladdr,
// not from the functions under test. Module references and the switch that hides the executable's
// name belong to the whole process, so tests give back what they take. The variable here serves
// only for its address, which lies in the executable.
int g_addressInThisExecutable = 0;

// Gives an empty string when the path cannot be resolved, so a caller should rule that out before
// comparing names.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The length comes from the return value, so a failed call, which returns 0, gives an empty
// string. A name that does not fit in 4096 units with its terminator would come back cut.
std::u16string FileNameOf(HMODULE module) {
  WCHAR buffer[4096];
  const DWORD length = GetModuleFileNameW(module, buffer, 4096);
  return std::u16string(buffer, length);
}

// With the from-address flag, the name parameter carries an address instead of text. The count
// stays unchanged, so the handle must not be passed to FreeLibrary on account of this call.
HMODULE FromAddress(const void* address) {
  HMODULE module = nullptr;
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(address), &module));
  return module;
}

// The real file of the platform library, found independently of the code under test.
std::string PlatformLibraryFile() {
  Dl_info info{};
  ::dladdr(reinterpret_cast<void*>(&SysAllocString), &info);
  // The loader reports the path it was given, which may be relative or a link, so it is resolved
  // before use.
  return RealPath(info.dli_fname);
}

TEST(Module, ExecutableNameIsTheCanonicalProcessImage) {
  const std::string expected = RealPath("/proc/self/exe");
  // A failed realpath and a failed name lookup both give empty text and would compare equal, so
  // this is ruled out first.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(FileNameToNative(FileNameOf(nullptr)), expected);
  EXPECT_EQ(FromAddress(&g_addressInThisExecutable), GetModuleHandleW(nullptr));
  EXPECT_EQ(FileNameOf(FromAddress(&g_addressInThisExecutable)), FileNameOf(nullptr));
}

TEST(Module, PlatformLibraryNameIsAbsoluteAndCanonical) {
  const HMODULE platform = FromAddress(reinterpret_cast<const void*>(&SysAllocString));
  ASSERT_NE(platform, nullptr);
  EXPECT_NE(platform, GetModuleHandleW(nullptr));
  const std::string name = FileNameToNative(FileNameOf(platform));
  EXPECT_EQ(name, PlatformLibraryFile());
  EXPECT_EQ(name.front(), '/');
  EXPECT_EQ(RealPath(name), name) << "no symbolic link left";
  EXPECT_EQ(FromAddress(reinterpret_cast<const void*>(&CoTaskMemFree)), platform)
      << "every address of a module leads to its one handle";
}

TEST(Module, LoadingThroughALinkGivesTheSameModuleAndItsRealName) {
  const std::string real = PlatformLibraryFile();
  const std::string link = extinfo::test::MakeTempSubfolder("module") + "/link-to-platform.so";
  std::filesystem::create_symlink(real, link);
  const std::u16string linkName = FileNameFromNative(link);
  // The link is a second path to a file that is already loaded, so no second module appears. The
  // call still raises the reference count, and the FreeLibrary at the end lowers it.
  const HMODULE loaded = LoadLibraryW(linkName.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded, FromAddress(reinterpret_cast<const void*>(&SysAllocString)));
  EXPECT_EQ(FileNameToNative(FileNameOf(loaded)), real);
  EXPECT_EQ(GetProcAddress(loaded, "SysAllocString"), reinterpret_cast<void*>(&SysAllocString));
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(loaded, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(loaded));
}

// A small uninstrumented system library, copied so that the copy is a module of its own.
constexpr const char* kSmallLibrary = "/lib/x86_64-linux-gnu/libutil.so.1";

TEST(Module, LoadedByARelativePathTheNameStaysAbsoluteAfterTheFolderChanges) {
  if (::access(kSmallLibrary, R_OK) != 0) GTEST_SKIP() << "no " << kSmallLibrary << " to copy";
  const std::string folder = extinfo::test::MakeTempSubfolder("relative");
  std::filesystem::copy_file(kSmallLibrary, folder + "/copy.so");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const HMODULE loaded = LoadLibraryW(u"./copy.so");
  // The folder is restored before the fatal check, so a failed load does not leave the following
  // tests in the temporary folder. It also means the name is asked for when "./copy.so" no longer
  // leads to the file.
  std::filesystem::current_path(previous);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(FileNameToNative(FileNameOf(loaded)), RealPath(folder + "/copy.so"));
  // The base name alone is enough to find a loaded module.
  EXPECT_EQ(GetModuleHandleW(u"copy.so"), loaded);
  EXPECT_TRUE(FreeLibrary(loaded));
}

TEST(Module, ShortBufferGetsACutTerminatedName) {
  const std::u16string full = FileNameOf(nullptr);
  // The full name must be longer than the buffer, or nothing would be cut.
  ASSERT_GT(full.size(), 5u);
  WCHAR buffer[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  SetLastError(0);
  // Five units hold four characters and the terminator: "/usr/bin/x" would become "/usr". On a cut
  // the result is the buffer size, not the number of characters, and the unit after the fifth
  // keeps its marker.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buffer), full.substr(0, 4));
  EXPECT_EQ(buffer[5], u'#');
}

TEST(Module, UnknownHandlesAndNamesAreNotFound) {
  WCHAR buffer[64];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(std::uintptr_t{0x10}), buffer, 64), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A non-null start value shows that a failed lookup sets the output to null.
  HMODULE module = reinterpret_cast<HMODULE>(std::uintptr_t{1});
  EXPECT_FALSE(GetModuleHandleExW(0, u"no-such-module.so", &module));
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryW(u"/no/such/library.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Module, AnUnavailableExecutableNameFailsOnlyTheExecutablesLookups) {
  // The names and handles are collected first, since the executable's name cannot be read while
  // the switch is on.
  const std::u16string executable = FileNameOf(nullptr);
  const std::u16string executableBaseName = executable.substr(executable.rfind(u'/') + 1);
  const HMODULE executableHandle = GetModuleHandleW(nullptr);
  const HMODULE platform = FromAddress(reinterpret_cast<const void*>(&SysAllocString));
  const std::u16string platformName = FileNameOf(platform);

  // Until the switch is turned back, results are only stored. A fatal check in between would leave
  // the test with the name still unavailable for the tests after it.
  SetExecutableFileNameUnavailable(TRUE);
  WCHAR buffer[64] = {u'#'};
  SetLastError(0);
  const DWORD byNull = GetModuleFileNameW(nullptr, buffer, 64);
  // Each error is saved at once, because the next call may replace it.
  const DWORD byNullError = GetLastError();
  SetLastError(0);
  const DWORD byHandle = GetModuleFileNameW(executableHandle, buffer, 64);
  const DWORD byHandleError = GetLastError();
  // Finding the executable by name needs its file name, so this fails, while the null lookup below
  // needs no name and still gives the handle.
  const HMODULE byName = GetModuleHandleW(executableBaseName.c_str());
  const HMODULE stillTheHandle = GetModuleHandleW(nullptr);
  const std::u16string platformNameMeanwhile = FileNameOf(platform);
  SetExecutableFileNameUnavailable(FALSE);

  EXPECT_EQ(byNull, 0u);
  EXPECT_EQ(byNullError, ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(byHandle, 0u);
  EXPECT_EQ(byHandleError, ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(byName, nullptr);
  EXPECT_EQ(stillTheHandle, executableHandle);
  EXPECT_EQ(platformNameMeanwhile, platformName);
  EXPECT_EQ(FileNameOf(nullptr), executable) << "the lookup is restored";
}

// Both the bare file name and the full path lead to the handle found by address.
TEST(Module, HandleByFileNameMatchesTheLoadedModule) {
  const std::string real = PlatformLibraryFile();
  const std::u16string baseName = FileNameFromNative(real.substr(real.rfind('/') + 1));
  EXPECT_EQ(GetModuleHandleW(baseName.c_str()), FromAddress(reinterpret_cast<const void*>(&SysAllocString)));
  EXPECT_EQ(GetModuleHandleW(FileNameFromNative(real).c_str()),
            FromAddress(reinterpret_cast<const void*>(&SysAllocString)));
}

TEST(Module, ReferencesRaisedAreLoweredOnceEach) {
  HMODULE module = nullptr;
  // Without the unchanged-count flag the call takes one reference, which the first FreeLibrary
  // gives back. The second call fails although the library stays loaded. A reference left over
  // from another test in this process would make it succeed.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&SysAllocString),
                                 &module));
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(module)) << "no reference left to lower";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Module, PinTogetherWithUnchangedCountIsRefused) {
  HMODULE module = nullptr;
  // Pinning changes how long a module stays loaded, which contradicts leaving its count alone, so
  // the two flags together are refused.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  nullptr, &module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetModuleHandleExW(0, nullptr, nullptr));
}

}  // namespace

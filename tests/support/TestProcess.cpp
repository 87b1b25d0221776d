/*
 * Gives the test process a temporary folder with a unique name and answers questions about the
 * system it runs on. The folder is made at the first call of ProcessTempFolder, and
 * MakeTempSubfolder builds numbered folders inside it. Deleting the folder is left to the caller.
 */
#include "support/TestProcess.h"

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include <random>
#else
#include <unistd.h>
#endif

namespace extinfo::test {
namespace {

#if defined(_WIN32)
// The system's temporary folder, with '/' as on Linux (the Windows file functions take both).
std::string MakeProcessFolder() {
  std::string base = std::filesystem::temp_directory_path().generic_string();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base + "/extinfo-test-" + std::to_string(random());
    std::error_code error;
    // False also when the name is already taken, so a folder of another process is never shared;
    // the next attempt draws a new number.
    if (std::filesystem::create_directory(path, error)) return path;
  }
  throw std::runtime_error("cannot create the test folder");
}
#else
std::string MakeProcessFolder() {
  std::string base;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
    base = tmp;
  else
    base = "/tmp";
  std::string pattern = base + "/extinfo-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable string and
  // is itself the result.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create the test folder");
  return pattern;
}
#endif

}  // namespace

const std::string& ProcessTempFolder() {
  // Initialized once, even when several threads make the first call.
  static const std::string folder = MakeProcessFolder();
  return folder;
}

std::string MakeTempSubfolder(const std::string& hint) {
  static std::atomic<int> counter{0};
  // One counter serves all hints, so "a" and then "b" give a-0 and b-1.
  std::string path = ProcessTempFolder() + "/" + hint + "-" + std::to_string(counter++);
  std::filesystem::create_directories(path);
  return path;
}

bool RunningUnderWine() {
#if defined(_WIN32)
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::u16string LocalComputerName() {
#if defined(_WIN32)
  wchar_t name[256] = {};
  DWORD length = 256;
  if (!::GetComputerNameW(name, &length)) return {};
  return std::u16string(name, name + length);
#else
  char name[256] = {};
  // One byte less than the zeroed buffer, so that a name cut short still ends in a terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return std::u16string(name, name + std::strlen(name));
#endif
}

}  // namespace extinfo::test

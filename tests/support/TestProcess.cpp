#include "support/TestProcess.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace extinfo::test {
namespace {

std::string MakeProcessFolder() {
  std::string base;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
    base = tmp;
  else
    base = "/tmp";
  std::string pattern = base + "/extinfo-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create the test folder");
  return pattern;
}

}  // namespace

const std::string& ProcessTempFolder() {
  static const std::string folder = MakeProcessFolder();
  return folder;
}

std::string MakeTempSubfolder(const std::string& hint) {
  static std::atomic<int> counter{0};
  std::string path = ProcessTempFolder() + "/" + hint + "-" + std::to_string(counter++);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace extinfo::test

#include "support/RegistryStorePerCase.h"

#include <atomic>
#include <cstdlib>

#include "platform/RegistryStoreFile.h"
#include "support/TestProcess.h"

namespace extinfo::test {

std::string UseFreshRegistryStore() {
  static std::atomic<int> counter{0};
  const std::string path = ProcessTempFolder() + "/registry-" + std::to_string(counter++) + ".db";
  CloseRegistryStore();
  ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
  return path;
}

void RegistryStorePerCase::OnTestStart(const testing::TestInfo&) { UseFreshRegistryStore(); }

// Closed here rather than left for the next case, so that a case's file is complete (its
// write-ahead log folded back) once the case is over.
void RegistryStorePerCase::OnTestEnd(const testing::TestInfo&) { CloseRegistryStore(); }

std::string CaseRegistryFile() {
  const char* path = std::getenv("BREVANTA_REGISTRY");
  return path == nullptr ? std::string() : std::string(path);
}

}  // namespace extinfo::test

#include "support/RegistryStorePerCase.h"

#include <atomic>
#include <cstdlib>

#include "platform/RegistryStoreFile.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

namespace extinfo::test {

std::string UseFreshRegistryStore() {
  static std::atomic<int> counter{0};
  const std::string path = ProcessTempFolder() + "/registry-" + std::to_string(counter++) + ".db";
  CloseRegistryStore();
  ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
  return path;
}

// A peer process (see ChildProcess.h) works on its starter's store instead of a fresh one.
void RegistryStorePerCase::OnTestStart(const testing::TestInfo&) {
  if (const std::string shared = PeerRegistryStore(); !shared.empty()) {
    CloseRegistryStore();
    ::setenv("BREVANTA_REGISTRY", shared.c_str(), 1);
    return;
  }
  UseFreshRegistryStore();
}

// Closed here rather than left for the next case, so that a case's file is complete (its
// write-ahead log folded back) once the case is over.
void RegistryStorePerCase::OnTestEnd(const testing::TestInfo&) { CloseRegistryStore(); }

std::string CaseRegistryFile() {
  const char* path = std::getenv("BREVANTA_REGISTRY");
  return path == nullptr ? std::string() : std::string(path);
}

}  // namespace extinfo::test

#pragma once
// A registry store file of its own for every test case, so that no case sees the keys another
// case wrote, whatever order the cases run in and however many run in one process.
//
// The shared test main installs RegistryStorePerCase for every test binary. Before each case it
// points BREVANTA_REGISTRY at a new file in the process's folder and closes the platform's
// connection, so that the case's first registry call opens the new file; after the case it
// closes the connection again. A peer process of a case (see ChildProcess.h) is pointed at its
// starter's store instead. A case that moves BREVANTA_REGISTRY itself gets its own choice
// for the rest of the case.

#include <string>

#include <gtest/gtest.h>

namespace extinfo::test {

class RegistryStorePerCase : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& info) override;
  void OnTestEnd(const testing::TestInfo& info) override;
};

// Points the process at a new, not yet created store file (and closes the current store); the
// file's path. The per-case listener calls it; a case may call it again for a second fresh store.
std::string UseFreshRegistryStore();

}  // namespace extinfo::test

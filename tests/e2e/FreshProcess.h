#pragma once
// Test bodies that need a process of their own (the manager reads its catalogue once per
// process) run again, alone, in a new process of the same program, so that the binary passes
// when run directly, in any order, as well as one case per process under CTest.
//
//   TEST_F(Fixture, Name) {
//     E2E_IN_FRESH_PROCESS();
//     ...the body, in the new process...
//   }
//
// The new process gets a registry store of its own from the test main. A peer process, started
// by a body that is itself in a fresh process, shares that body's store instead, for tests of
// two processes on one store; the body tells the two apart with IsPeerProcess().

#include <string>

namespace e2e {

// True in a process started by RunCurrentTestInNewProcess.
bool InFreshProcess();
// True in a peer process (a fresh process on its starter's registry store).
bool IsPeerProcess();
// To be called first in a fixture's SetUp, before the registry is used: points a peer process
// at its starter's store.
void PrepareFreshProcess();
// Runs the current test alone in a new process of this program; its exit status (0: passed).
int RunCurrentTestInNewProcess(bool asPeer);

// The sample helpers component of the build tree.
std::string HelpersComponentPath();

}  // namespace e2e

#define E2E_IN_FRESH_PROCESS()                                       \
  do {                                                               \
    if (!::e2e::InFreshProcess()) {                                  \
      ASSERT_EQ(::e2e::RunCurrentTestInNewProcess(false), 0);        \
      return;                                                        \
    }                                                                \
  } while (false)

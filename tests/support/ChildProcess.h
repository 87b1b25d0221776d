#pragma once
// Child processes for test cases: a forked copy of the test process, or a fresh process of the
// test binary for a case that must start with nothing loaded (the manager reads its catalogue
// once per process, a module once loaded stays loaded).

#include <functional>
#include <string>

namespace extinfo::test {

// Runs `body` in a forked child and returns its exit status (or 128 + signal; -1 when no child
// could be made). The child leaves with _exit, so it never runs the parent's exit handlers.
int RunInChild(const std::function<int()>& body);

// For the first statement of a case that needs a fresh process:
//   if (RerunInFreshProcess()) return;
// In the test's own process it starts the test binary again with only this case selected,
// waits, and fails the case when the new process does not pass (its output shows why); then it
// returns true. In that new process it returns false and the case's body runs there. The new
// process gets a registry store of its own, as every case does; a fixture's SetUp runs in both.
bool RerunInFreshProcess();

// True in the fresh process started for the running case (also in a peer process), for a
// fixture whose SetUp belongs to that process only.
bool InFreshProcess();

// For tests of two processes on one registry store: from a body running in its fresh process,
// starts the test binary again with only this case selected, on this case's registry store
// rather than one of its own; waits and returns the new process's exit status (0: passed; -1
// when it could not be started). The body tells the two apart with IsPeerProcess().
int RunPeerProcess();

// True in a process started by RunPeerProcess.
bool IsPeerProcess();

// The registry store a peer process shares with its starter; empty in any other process. The
// per-case store listener uses it instead of a fresh store.
std::string PeerRegistryStore();

}  // namespace extinfo::test

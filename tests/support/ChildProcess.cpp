#include "support/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace extinfo::test {
namespace {

// Names the case a fresh process was started for; set only in that process.
constexpr const char* kFreshCaseVariable = "EXTINFO_FRESH_PROCESS_CASE";
// The registry store a peer process shares with its starter; set only in a peer process.
constexpr const char* kPeerStoreVariable = "EXTINFO_PEER_REGISTRY";

int ExitStatus(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string RunningCaseName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return {};
  return std::string(info->test_suite_name()) + "." + info->name();
}

bool HasName(const char* entry, const char* variable) {
  const std::size_t length = std::strlen(variable);
  return std::strncmp(entry, variable, length) == 0 && entry[length] == '=';
}

// Starts the test binary again with only the running case selected and waits for it: its exit
// status (-1 when it could not be waited for), or nullopt with a failure added when it could not
// be started. `peerStore` non-empty: the new process works on that store (see PeerRegistryStore).
std::optional<int> RunCaseInNewProcess(const std::string& peerStore) {
  const std::string name = RunningCaseName();

  // The environment of this process, with the case named and without a report file that the
  // new process would overwrite.
  std::vector<std::string> markers{std::string(kFreshCaseVariable) + "=" + name};
  if (!peerStore.empty()) markers.push_back(std::string(kPeerStoreVariable) + "=" + peerStore);
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (HasName(*entry, "GTEST_OUTPUT") || HasName(*entry, kFreshCaseVariable) || HasName(*entry, kPeerStoreVariable))
      continue;
    environment.push_back(*entry);
  }
  for (std::string& marker : markers) environment.push_back(marker.data());
  environment.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + name;
  char* arguments[] = {program.data(), filter.data(), nullptr};
  std::fflush(nullptr);
  pid_t child = 0;
  if (const int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data());
      error != 0) {
    ADD_FAILURE() << "cannot start a new process for " << name << ": " << std::strerror(error);
    return std::nullopt;
  }
  return ExitStatus(child);
}

}  // namespace

int RunInChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return ExitStatus(child);
}

bool InFreshProcess() {
  const char* fresh = std::getenv(kFreshCaseVariable);
  return fresh != nullptr && RunningCaseName() == fresh;
}

bool RerunInFreshProcess() {
  if (InFreshProcess()) return false;
  const std::optional<int> status = RunCaseInNewProcess({});
  if (status) {
    EXPECT_EQ(*status, 0) << RunningCaseName() << " failed in its fresh process (its output is above)";
  }
  return true;
}

int RunPeerProcess() {
  const char* store = std::getenv("BREVANTA_REGISTRY");
  if (store == nullptr || *store == '\0') {
    ADD_FAILURE() << "a peer process needs the case's registry store, and BREVANTA_REGISTRY is not set";
    return -1;
  }
  return RunCaseInNewProcess(store).value_or(-1);
}

bool IsPeerProcess() { return !PeerRegistryStore().empty(); }

std::string PeerRegistryStore() {
  const char* store = std::getenv(kPeerStoreVariable);
  if (store == nullptr || !InFreshProcess()) return {};
  return store;
}

}  // namespace extinfo::test

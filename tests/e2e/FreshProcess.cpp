/*
 * Starts the running test again in a child process of the same program and turns the way it ended
 * into one number. Two environment variables carry the state across: one marks the child as fresh,
 * the other also hands a peer its starter's registry store. The child reads them back through the
 * query functions, and a peer must call PrepareFreshProcess before it uses the registry.
 */
#include "FreshProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace e2e {
namespace {

constexpr const char* kFreshVariable = "EXTINFO_E2E_FRESH_PROCESS";
constexpr const char* kPeerRegistryVariable = "EXTINFO_E2E_PEER_REGISTRY";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so a peer started without a store path does not see itself as
  // a peer.
  return value != nullptr && *value != '\0';
}

}  // namespace

bool InFreshProcess() { return IsSet(kFreshVariable); }
bool IsPeerProcess() { return IsSet(kPeerRegistryVariable); }

void PrepareFreshProcess() {
  if (IsPeerProcess()) ::setenv("BREVANTA_REGISTRY", std::getenv(kPeerRegistryVariable), 1);
}

int RunCurrentTestInNewProcess(bool asPeer) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

  // The environment of this process without the two markers, then the markers wanted.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Comparing with the "=" included keeps variables whose names merely begin like a marker.
    if (text.rfind(std::string(kFreshVariable) + "=", 0) == 0) continue;
    if (text.rfind(std::string(kPeerRegistryVariable) + "=", 0) == 0) continue;
    variables.push_back(text);
  }
  variables.push_back(std::string(kFreshVariable) + "=1");
  if (asPeer) {
    const char* store = std::getenv("BREVANTA_REGISTRY");
    variables.push_back(std::string(kPeerRegistryVariable) + "=" + (store != nullptr ? store : ""));
  }
  std::vector<char*> environment;
  // These pointers refer into the strings, so variables must not change from here until the spawn.
  for (std::string& text : variables) environment.push_back(text.data());
  environment.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filterArgument = filter;
  char* arguments[] = {program.data(), filterArgument.data(), nullptr};
  // Writes out buffered output first, so that it appears before the child's.
  std::fflush(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  // A crash becomes a non-zero status too: signal 11 gives 139.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string HelpersComponentPath() { return EXTINFO_E2E_HELPERS_COMPONENT; }

}  // namespace e2e

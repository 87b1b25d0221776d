#include "support/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace extinfo::test {
namespace {

// Names the case a fresh process was started for; set only in that process.
constexpr const char* kFreshCaseVariable = "EXTINFO_FRESH_PROCESS_CASE";

int ExitStatus(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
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

bool RerunInFreshProcess() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (const char* fresh = std::getenv(kFreshCaseVariable); fresh != nullptr && name == fresh) return false;

  // The environment of this process, with the case named and without a report file that the
  // new process would overwrite.
  const std::string marker = std::string(kFreshCaseVariable) + "=" + name;
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "GTEST_OUTPUT=", 13) == 0 || std::strncmp(*entry, kFreshCaseVariable, std::strlen(kFreshCaseVariable)) == 0)
      continue;
    environment.push_back(*entry);
  }
  environment.push_back(const_cast<char*>(marker.c_str()));
  environment.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + name;
  char* arguments[] = {program.data(), filter.data(), nullptr};
  std::fflush(nullptr);
  pid_t child = 0;
  if (const int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data());
      error != 0) {
    ADD_FAILURE() << "cannot start a fresh process for " << name << ": " << std::strerror(error);
    return true;
  }
  EXPECT_EQ(ExitStatus(child), 0) << name << " failed in its fresh process (its output is above)";
  return true;
}

}  // namespace extinfo::test

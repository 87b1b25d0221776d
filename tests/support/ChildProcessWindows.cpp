// Fresh and peer processes of a test case on Windows: the test program started again with
// CreateProcessW, with only the running case selected. There is no fork here, so RunInChild has
// no Windows form; a case that needs it stays in the Linux build. The registry is the system's
// on Windows, so a peer process shares it with its starter as a matter of course.

#include "support/ChildProcess.h"

#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/Processes.h"

namespace extinfo::test {
namespace {

// Names the case a fresh process was started for; set only in that process.
constexpr const char16_t* kFreshCaseVariable = u"EXTINFO_FRESH_PROCESS_CASE";
// Set only in a peer process.
constexpr const char16_t* kPeerVariable = u"EXTINFO_PEER_PROCESS";

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::optional<std::u16string> Variable(const char16_t* name) {
  WCHAR value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  if (length == 0 || length >= 1024) return std::nullopt;
  return std::u16string(value, length);
}

// Sets a variable of this process's environment for the scope of the object (null: removes
// it), so that a process started meanwhile inherits it.
class ScopedVariable {
 public:
  ScopedVariable(const char16_t* name, const char16_t* value) : name_(name), before_(Variable(name)) {
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, before_ ? before_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char16_t* name_;
  std::optional<std::u16string> before_;
};

std::string RunningCaseName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return {};
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Starts the test program again with only the running case selected and waits for it: its exit
// code, or nullopt with a failure added when it could not be started.
std::optional<int> RunCaseInNewProcess(bool peer) {
  const std::string name = RunningCaseName();
  WCHAR program[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
  // Case names hold no blanks or quotes, so the filter needs no quoting of its own.
  std::u16string commandLine = u"\"" + std::u16string(program, length) + u"\" --gtest_filter=" + Wide(name);

  const ScopedVariable fresh(kFreshCaseVariable, Wide(name).c_str());
  const ScopedVariable peerMark(kPeerVariable, peer ? u"1" : nullptr);
  const ScopedVariable report(u"GTEST_OUTPUT", nullptr);  // the new process would overwrite it
  std::fflush(nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start a new process for " << name << " (error " << GetLastError() << ")";
    return std::nullopt;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL known = GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!known) return -1;
  return static_cast<int>(code);
}

}  // namespace

bool InFreshProcess() {
  const std::optional<std::u16string> fresh = Variable(kFreshCaseVariable);
  return fresh && *fresh == Wide(RunningCaseName());
}

bool RerunInFreshProcess() {
  if (InFreshProcess()) return false;
  const std::optional<int> status = RunCaseInNewProcess(false);
  if (status) {
    EXPECT_EQ(*status, 0) << RunningCaseName() << " failed in its fresh process (its output is above)";
  }
  return true;
}

int RunPeerProcess() { return RunCaseInNewProcess(true).value_or(-1); }

bool IsPeerProcess() { return InFreshProcess() && Variable(kPeerVariable).has_value(); }

// The peer shares the system's registry; there is no store file to name.
std::string PeerRegistryStore() { return IsPeerProcess() ? std::string("the system registry") : std::string(); }

}  // namespace extinfo::test

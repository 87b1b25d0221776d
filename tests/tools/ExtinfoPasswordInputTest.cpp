// extinfo encrypt reads the password from standard input and refuses input that is no password
// before any call is made.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <ostream>

#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

struct InputCase {
  const char* name;
  std::string input;
  std::string message;
};

// Cases are named in test output by their name alone.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class BadPassword : public testing::TestWithParam<InputCase> {};

TEST_P(BadPassword, IsAUsageErrorAndReachesNoModule) {
  // Unregistered: a call into the module would fail with status 1 instead.
  const ToolInstallation installation("bad-password", false);
  const ToolResult result = installation.Run({"encrypt"}, GetParam().input);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "extinfo: " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Extinfo, BadPassword,
    testing::Values(InputCase{"Empty", "", "no password on standard input"},
                    InputCase{"OnlyALineEnd", "\n", "no password on standard input"},
                    InputCase{"OnlyCrLf", "\r\n", "no password on standard input"},
                    InputCase{"InvalidUtf8", "pass\xC3\x28word\n", "the password is not valid UTF-8"},
                    InputCase{"TruncatedSequence", "caf\xC3", "the password is not valid UTF-8"},
                    InputCase{"EncodedSurrogate", "\xED\xA0\x80", "the password is not valid UTF-8"},
                    InputCase{"OverlongEncoding", "\xC0\xAF", "the password is not valid UTF-8"},
                    InputCase{"OneByteOver64KiB", std::string(64 * 1024 + 1, 'a'), "the password is longer than 64 KiB"},
                    InputCase{"Over64KiBBeforeTheLineEnd", std::string(64 * 1024 + 1, 'a') + "\n",
                              "the password is longer than 64 KiB"},
                    InputCase{"FarOver64KiB", std::string(1024 * 1024, 'a'), "the password is longer than 64 KiB"}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

struct AcceptedCase {
  const char* name;
  std::string input;
};

// Cases are named in test output by their name alone.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class AcceptedPassword : public testing::TestWithParam<AcceptedCase> {};

// Accepted input goes on to the module: unregistered, the call fails there, with status 1.
TEST_P(AcceptedPassword, ReachesTheModule) {
  const ToolInstallation installation("accepted-password", false);
  const ToolResult result = installation.Run({"encrypt"}, GetParam().input);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("REGDB_E_CLASSNOTREG"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Extinfo, AcceptedPassword,
    testing::Values(AcceptedCase{"WithLineEnd", "secret\n"}, AcceptedCase{"WithoutLineEnd", "secret"},
                    AcceptedCase{"NonAscii", "P\xC3\xA4sswort \xE2\x82\xAC \xF0\x9F\x94\x91\r\n"},
                    AcceptedCase{"Exactly64KiBAndCrLf", std::string(64 * 1024, 'a') + "\r\n"},
                    AcceptedCase{"SecondLineKept", "one\ntwo\n"}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// Reads what the terminal shows until `wanted` appears, the child closes it or a second passes
// without output.
std::string ReadTerminal(int terminal, const std::string& wanted) {
  std::string shown;
  char buffer[256];
  pollfd poller{terminal, POLLIN, 0};
  while (shown.find(wanted) == std::string::npos && ::poll(&poller, 1, 1000) > 0) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  return shown;
}

TEST(PasswordOnATerminal, IsPromptedForOnStandardErrorAndNotEchoed) {
  const ToolInstallation installation("terminal-password", false);
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("BREVANTA_REGISTRY", installation.Registry().c_str(), 1);
    ::execl(EXTINFO_TOOL, EXTINFO_TOOL, "encrypt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string prompt = ReadTerminal(terminal, "Password: ");
  EXPECT_NE(prompt.find("Password: "), std::string::npos) << prompt;
  ASSERT_EQ(::write(terminal, "hunter2\n", 8), 8);
  const std::string rest = ReadTerminal(terminal, "REGDB_E_CLASSNOTREG");
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);
  // The password was taken (the call then fails in the unregistered store) and never shown.
  EXPECT_NE(rest.find("REGDB_E_CLASSNOTREG"), std::string::npos) << rest;
  EXPECT_EQ((prompt + rest).find("hunter2"), std::string::npos) << prompt << rest;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// Ctrl-C at the prompt ends the program, and the terminal it leaves behind echoes again: the shell
// that gets it back must not be silent.
TEST(PasswordOnATerminal, AnInterruptAtThePromptLeavesTheTerminalEchoing) {
  const ToolInstallation installation("terminal-interrupt", false);
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ctrl-C as on a user's terminal: a test started in the background of a script inherits
    // SIGINT ignored, and the program would then wait at its prompt for ever.
    ::signal(SIGINT, SIG_DFL);
    ::setenv("BREVANTA_REGISTRY", installation.Registry().c_str(), 1);
    ::execl(EXTINFO_TOOL, EXTINFO_TOOL, "encrypt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string prompt = ReadTerminal(terminal, "Password: ");
  ASSERT_NE(prompt.find("Password: "), std::string::npos) << prompt;
  termios atPrompt{};
  ASSERT_EQ(::tcgetattr(terminal, &atPrompt), 0);
  EXPECT_EQ(atPrompt.c_lflag & ECHO, 0u) << "echo is off while the password is typed";
  ASSERT_EQ(::kill(child, SIGINT), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  termios afterwards{};
  ASSERT_EQ(::tcgetattr(terminal, &afterwards), 0);
  ::close(terminal);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the interrupt still ends the program";
  EXPECT_NE(afterwards.c_lflag & ECHO, 0u);
}

}  // namespace
}  // namespace extinfo::test

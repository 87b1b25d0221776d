// The debugger output, the process console and the message box: what a capture sees, and where
// the text goes without one.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Debugging.h"

namespace {

// Follows debug text, console text and message boxes to where they end up, with and without a
// capture. In the captured tests, callbacks append what they receive to a Recorder owned by the
// fixture, and TearDown removes the capture before that Recorder is destroyed. The uncaptured
// tests run in child processes and judge them by exit code and standard error. The terminal tests
// give a child its own pseudo-terminal, type at its prompt and read the box's answer from its exit
// status.
struct Recorder {
  std::vector<std::u16string> debug, console, boxes;
  std::vector<UINT> types;
  int answer = IDRETRY;
};

// The capture holds a plain pointer to recorder, which must therefore outlive its installation.
// The lambdas capture nothing, so that they convert to function pointers, and find the recorder
// again through the context argument.
DiagnosticCapture CaptureInto(Recorder& recorder, int visible) {
  DiagnosticCapture capture{};
  capture.context = &recorder;
  capture.debugOutput = [](void* c, LPCWSTR text) { static_cast<Recorder*>(c)->debug.emplace_back(text); };
  capture.console = [](void* c, LPCWSTR text) { static_cast<Recorder*>(c)->console.emplace_back(text); };
  capture.messageBox = [](void* c, LPCWSTR text, LPCWSTR caption, UINT type) {
    auto* r = static_cast<Recorder*>(c);
    // Caption and text are joined with a bar, so one string shows that the two were not swapped.
    r->boxes.push_back(std::u16string(caption) + u"|" + text);
    r->types.push_back(type);
    return r->answer;
  };
  capture.windowStationVisible = visible;
  return capture;
}

class Captured : public ::testing::Test {
 protected:
  void Install(int visible) {
    const DiagnosticCapture capture = CaptureInto(recorder, visible);
    SetDiagnosticCapture(&capture);
  }
  // Runs before the fixture's members are destroyed, so no callback can reach a dead recorder, and
  // later tests start without a capture.
  void TearDown() override { SetDiagnosticCapture(nullptr); }
  Recorder recorder;
};

TEST_F(Captured, EveryChannelReachesTheCaptureInsteadOfTheTerminal) {
  Install(-1);
  OutputDebugStringW(u"debug text");
  // Null text must not reach the capture; the one-element list compared below would show an extra
  // entry.
  OutputDebugStringW(nullptr);
  EXPECT_EQ(_cputws(u"console text"), 0);
  EXPECT_EQ(_cputws(nullptr), -1);
  // IDRETRY is the recorder's preset answer and differs from the IDIGNORE given without an answer
  // function, so it shows that the callback's result is passed on.
  EXPECT_EQ(MessageBoxW(nullptr, u"question", u"Caption", MB_ABORTRETRYIGNORE), IDRETRY);
  EXPECT_EQ(recorder.debug, (std::vector<std::u16string>{u"debug text"}));
  EXPECT_EQ(recorder.console, (std::vector<std::u16string>{u"console text"}));
  EXPECT_EQ(recorder.boxes, (std::vector<std::u16string>{u"Caption|question"}));
  EXPECT_EQ(recorder.types, (std::vector<UINT>{MB_ABORTRETRYIGNORE}));
}

TEST_F(Captured, ABoxWithAnOwnerWindowFails) {
  Install(1);
  SetLastError(0);
  // The owner is an invented handle. The call has to fail before the callback is asked, which the
  // empty list confirms.
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(std::uintptr_t{0x10}), u"q", u"c", MB_OK), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(Captured, WithoutAnAnswerFunctionTheBoxAnswersIgnore) {
  DiagnosticCapture capture = CaptureInto(recorder, 1);
  capture.messageBox = nullptr;
  SetDiagnosticCapture(&capture);
  EXPECT_EQ(MessageBoxW(nullptr, u"q", u"c", MB_ABORTRETRYIGNORE), IDIGNORE);
}

TEST_F(Captured, TheWindowStationFlagsSayWhetherItIsVisible) {
  for (int visible : {0, 1}) {
    Install(visible);
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    ASSERT_TRUE(GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &needed));
    EXPECT_EQ(needed, sizeof flags);
    EXPECT_EQ(flags.dwFlags & WSF_VISIBLE, visible != 0 ? WSF_VISIBLE : 0u);
  }
  USEROBJECTFLAGS flags{};
  EXPECT_FALSE(GetUserObjectInformationW(GetProcessWindowStation(), 2, &flags, sizeof flags, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Four bytes are fewer than the structure needs, so the call must refuse rather than fill part
  // of it.
  EXPECT_FALSE(GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, 4, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetUserObjectInformationW(nullptr, UOI_FLAGS, &flags, sizeof flags, nullptr));
}

// Without a capture: each case runs in a fresh child (the environment switch is read once),
// detached from any terminal.
class Uncaptured : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary anew for each death test instead of only forking,
  // so a child does not inherit an environment switch that was already read.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The first child must show the text on standard error. The second writes only "done" itself, and
// the anchored pattern fails if anything else appears before or after it.
TEST_F(Uncaptured, DebugOutputGoesToStandardErrorOnlyWhenAskedFor) {
  EXPECT_EXIT(
      {
        ::setsid();
        ::setenv("BREVANTA_DEBUG_OUTPUT", "1", 1);
        OutputDebugStringW(u"to the debugger");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "to the debugger");
  EXPECT_EXIT(
      {
        ::setsid();
        ::unsetenv("BREVANTA_DEBUG_OUTPUT");
        OutputDebugStringW(u"to the debugger");
        std::fputs("done", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^done$");
}

// The child reports through its exit code: 0 only if the box answered IDIGNORE and the window
// station is not visible. The pattern also fixes the order, console text before the notification.
TEST_F(Uncaptured, WithoutATerminalTheConsoleIsStandardErrorAndTheBoxANotificationAnsweredIgnore) {
  EXPECT_EXIT(
      {
        ::setsid();  // no controlling terminal from here on
        _cputws(u"console line;");
        const int answer = MessageBoxW(nullptr, u"Assertion text", u"Assertion Failed", MB_ABORTRETRYIGNORE);
        USEROBJECTFLAGS flags{};
        GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, nullptr);
        std::_Exit(answer == IDIGNORE && (flags.dwFlags & WSF_VISIBLE) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "console line;Assertion Failed: Assertion text");
}

// A child on a terminal of its own (a pseudo-terminal whose foreground it is, or a background
// job on it): the box asks on the terminal only in the foreground.
struct TerminalRun {
  std::string shown;  // what the child wrote to the terminal
  // Stays -1 if the fork fails or the child does not exit normally.
  int answer = -1;    // the child's MessageBoxW result
};

// The child takes the box's answer as its exit status, which is enough because the answers are
// small numbers. The parent collects the output and sends typed once the prompt is visible. Both
// child branches end in _Exit, so a child never returns into the test runner.
TerminalRun RunOnTerminal(bool background, const char* typed) {
  TerminalRun run;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (background) {
      // The session leader's group is the terminal's foreground: the job is a grandchild in a
      // process group of its own.
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        std::_Exit(MessageBoxW(nullptr, u"Line 12 failed", u"Assertion Failed", MB_ABORTRETRYIGNORE));
      }
      int status = 0;
      ::waitpid(job, &status, 0);
      // Hands the job's answer on to the parent; 255 marks a job that did not exit normally.
      std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
    }
    std::_Exit(MessageBoxW(nullptr, u"Line 12 failed", u"Assertion Failed", MB_ABORTRETRYIGNORE));
  }
  if (child < 0) return run;
  bool answered = false;
  char buffer[512];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has gone
    run.shown.append(buffer, static_cast<std::size_t>(got));
    // Searches all the text so far, because one read may end in the middle of the prompt. answered
    // keeps the input from being sent again when the question is repeated.
    if (!answered && run.shown.find("[A]bort") != std::string::npos) {
      answered = ::write(master, typed, std::strlen(typed)) > 0;
    }
  }
  // Reached only after reading has ended, so the child was never left waiting on a full terminal
  // while the parent waited for it.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  if (WIFEXITED(status)) run.answer = WEXITSTATUS(status);
  return run;
}

TEST(MessageBoxOnATerminal, TheForegroundProcessIsAskedUntilItAnswers) {
  // x is no valid choice, so the box must ask again and take r from the second line, which gives
  // IDRETRY.
  const TerminalRun run = RunOnTerminal(false, "x\nr\n");
  EXPECT_EQ(run.answer, IDRETRY) << run.shown;
  EXPECT_NE(run.shown.find("Assertion Failed"), std::string::npos);
  EXPECT_NE(run.shown.find("Line 12 failed"), std::string::npos);
}

TEST(MessageBoxOnATerminal, ABackgroundJobIsNotAskedAndIgnores) {
  // The input would be typed only if the prompt appeared, so in the expected run it is never sent.
  const TerminalRun run = RunOnTerminal(true, "a\n");
  EXPECT_EQ(run.answer, IDIGNORE) << run.shown;
  EXPECT_EQ(run.shown.find("[A]bort"), std::string::npos) << "no question on the terminal";
  EXPECT_NE(run.shown.find("Assertion Failed: Line 12 failed"), std::string::npos) << "the notification on standard error";
}

}  // namespace

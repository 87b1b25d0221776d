// The debugger output, the process console and the message box: what a capture sees, and where
// the text goes without one.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Debugging.h"

namespace {

struct Recorder {
  std::vector<std::u16string> debug, console, boxes;
  std::vector<UINT> types;
  int answer = IDRETRY;
};

DiagnosticCapture CaptureInto(Recorder& recorder, int visible) {
  DiagnosticCapture capture{};
  capture.context = &recorder;
  capture.debugOutput = [](void* c, LPCWSTR text) { static_cast<Recorder*>(c)->debug.emplace_back(text); };
  capture.console = [](void* c, LPCWSTR text) { static_cast<Recorder*>(c)->console.emplace_back(text); };
  capture.messageBox = [](void* c, LPCWSTR text, LPCWSTR caption, UINT type) {
    auto* r = static_cast<Recorder*>(c);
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
  void TearDown() override { SetDiagnosticCapture(nullptr); }
  Recorder recorder;
};

TEST_F(Captured, EveryChannelReachesTheCaptureInsteadOfTheTerminal) {
  Install(-1);
  OutputDebugStringW(u"debug text");
  OutputDebugStringW(nullptr);
  EXPECT_EQ(_cputws(u"console text"), 0);
  EXPECT_EQ(_cputws(nullptr), -1);
  EXPECT_EQ(MessageBoxW(nullptr, u"question", u"Caption", MB_ABORTRETRYIGNORE), IDRETRY);
  EXPECT_EQ(recorder.debug, (std::vector<std::u16string>{u"debug text"}));
  EXPECT_EQ(recorder.console, (std::vector<std::u16string>{u"console text"}));
  EXPECT_EQ(recorder.boxes, (std::vector<std::u16string>{u"Caption|question"}));
  EXPECT_EQ(recorder.types, (std::vector<UINT>{MB_ABORTRETRYIGNORE}));
}

TEST_F(Captured, ABoxWithAnOwnerWindowFails) {
  Install(1);
  SetLastError(0);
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
  EXPECT_FALSE(GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, 4, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetUserObjectInformationW(nullptr, UOI_FLAGS, &flags, sizeof flags, nullptr));
}

// Without a capture: each case runs in a fresh child (the environment switch is read once),
// detached from any terminal.
class Uncaptured : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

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

}  // namespace

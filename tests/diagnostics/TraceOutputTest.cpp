// Duration displays and entry/exit lines on the debugger output, and the put-string hook.

#include <regex>

#include <gtest/gtest.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/ComputingTimeDisplay.h"
#include "diagnostics/Console.h"
#include "diagnostics/TimeZone.h"
#include "platform/Synchronization.h"

namespace {

using diagnostics_test::Narrow;
using diagnostics_test::PlatformCapture;

// Lower-case digits without leading zeros, as the duration lines print the thread id after "0x".
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Counts the dashes that show the nesting depth. The line must contain ": ". With no dashes the
// scan starts at the space before "Dur" and gives 0.
std::size_t DashesOf(const std::string& line) {
  // "0x<id>: <dashes> Dur..."
  const std::size_t start = line.find(": ") + 2;
  std::size_t end = start;
  while (end < line.size() && line[end] == '-') ++end;
  return end - start;
}

TEST(ComputingTimeDisplay, EntryAndExitLinesCarryTheThreadIdLabelAndDuration) {
  PlatformCapture capture;
  { TComputingTimeDisplay display(u"Load"); }
  ASSERT_EQ(capture.debugOutput.size(), 2u);
  const std::string id = Hex(GetCurrentThreadId());
  EXPECT_EQ(Narrow(capture.debugOutput[0]), "0x" + id + ":  Dur(0): Load \r\n");
  // The measured time varies, so only its form is checked: two numbers joined by a comma, as in
  // "0,12 ms".
  const std::regex exitLine("^0x" + id + ":  Dur\\([0-9]+,[0-9]+ ms\\): Load Exit \r\n$");
  EXPECT_TRUE(std::regex_match(Narrow(capture.debugOutput[1]), exitLine)) << Narrow(capture.debugOutput[1]);
}

// A display without a label does not count as a nesting level either, so it cannot shift the
// indent of others.
TEST(ComputingTimeDisplay, ANullLabelWritesNothing) {
  PlatformCapture capture;
  const int depth = TComputingTimeDisplay::NestingDepth();
  {
    TComputingTimeDisplay display(nullptr);
    EXPECT_EQ(TComputingTimeDisplay::NestingDepth(), depth);
  }
  EXPECT_TRUE(capture.debugOutput.empty());
}

TEST(ComputingTimeDisplay, NestedDisplaysIndentByDepthUpToFortyNineDashes) {
  PlatformCapture capture;
  {
    // Popping from the back ends the innermost display first, as nested scopes would. 52 entries
    // and 52 exits make the 104 lines.
    std::vector<std::unique_ptr<TComputingTimeDisplay>> displays;
    for (int i = 0; i < 52; ++i) displays.push_back(std::make_unique<TComputingTimeDisplay>(u"Step"));
    EXPECT_EQ(TComputingTimeDisplay::NestingDepth(), 52);
    while (!displays.empty()) displays.pop_back();
  }
  EXPECT_EQ(TComputingTimeDisplay::NestingDepth(), 0);
  ASSERT_EQ(capture.debugOutput.size(), 104u);
  // An entry line shows the depth before its own display is counted: the first has 0 dashes, the
  // 49th has 48, and from the 50th on the cap of 49 holds.
  const std::size_t expectedEntry[] = {0, 1, 2, 48, 49, 49, 49};
  const std::size_t entryIndex[] = {0, 1, 2, 48, 49, 50, 51};
  for (std::size_t i = 0; i < std::size(entryIndex); ++i)
    EXPECT_EQ(DashesOf(Narrow(capture.debugOutput[entryIndex[i]])), expectedEntry[i]) << "entry " << entryIndex[i] + 1;
  // Exit lines: the depth after leaving, the innermost first (51, capped to 49, ... then 0).
  EXPECT_EQ(DashesOf(Narrow(capture.debugOutput[52])), 49u);
  EXPECT_EQ(DashesOf(Narrow(capture.debugOutput[103])), 0u);
  EXPECT_EQ(DashesOf(Narrow(capture.debugOutput[102])), 1u);
}

// The line starts at the minutes, so the hour 9 does not appear. The thread id is decimal here,
// unlike the hexadecimal one of the duration lines.
TEST(TraceInOut, WritesTheLocalTimeThreadNameAndDirection) {
  diagnostics_test::UtcZone utc;
  diagnostics_test::SetFakeUniversalTime(2026, 3, 5, 9, 5, 3, 7);
  TTimeZoneSupport_SetClock(&diagnostics_test::FakeUniversalClock);
  PlatformCapture capture;
  TraceInOut(u"Connect", true, 3);
  TraceInOut(u"Connect", false, 4);
  // Restored before the assertions, as a failing ASSERT would leave the fake clock in place for
  // later tests.
  TTimeZoneSupport_SetClock(nullptr);
  const std::string id = std::to_string(GetCurrentThreadId());
  ASSERT_EQ(capture.debugOutput.size(), 2u);
  EXPECT_EQ(Narrow(capture.debugOutput[0]), "Time :05:03.007 - TID : " + id + " - Connect (IN 3 )\r\n");
  EXPECT_EQ(Narrow(capture.debugOutput[1]), "Time :05:03.007 - TID : " + id + " - Connect (OUT 4 )\r\n");
}

// The hook is a plain function without state of its own, so the texts go to a global, cleared
// before use.
std::vector<std::u16string> g_putStrings;
void RecordPutString(const WCHAR* text) { g_putStrings.emplace_back(text); }

// Text put while no hook is set is dropped, not held back: "lost" does not turn up once the hook
// is there. Null removes the hook.
TEST(PutString, ReachesTheHookOnlyWhileOneIsSet) {
  g_putStrings.clear();
  PutString(u"lost");
  SetPutStringHook(&RecordPutString);
  PutString(u"kept");
  SetPutStringHook(nullptr);
  PutString(u"lost again");
  EXPECT_EQ(g_putStrings, (std::vector<std::u16string>{u"kept"}));
}

}  // namespace

// The module console: its prefixes in every combination, its listener and its log file.

#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/Console.h"
#include "diagnostics/ModuleExports.h"
#include "diagnostics/TimeZone.h"
#include "platform/FileNames.h"
#include "platform/Synchronization.h"
#include "support/TestProcess.h"

namespace {

using diagnostics_test::ConsoleScope;
using diagnostics_test::Narrow;
using diagnostics_test::ReadUtf16File;

using diagnostics_test::ThisProgramName;

// The id is filled up with zeros to five digits and a longer one is kept whole: 42 gives "00042 -
// " and 123456 gives "123456 - ". The file name conversion serves here merely to widen plain
// ASCII.
std::u16string ThreadPrefix(DWORD id) {
  char text[32];
  std::snprintf(text, sizeof text, "%05u - ", id);
  return FileNameFromNative(text);
}

// The module clock stands at 2026-03-05 09:05:03.007 UTC and the zone is UTC for one test.
class FixedLocalTime {
 public:
  // The time is set before the clock is installed, so the module cannot read an older fake time
  // through it.
  FixedLocalTime() {
    diagnostics_test::SetFakeUniversalTime(2026, 3, 5, 9, 5, 3, 7);
    TTimeZoneSupport_SetClock(&diagnostics_test::FakeUniversalClock);
  }
  ~FixedLocalTime() { TTimeZoneSupport_SetClock(nullptr); }

 private:
  // As a member it is built before the constructor body and destroyed after the destructor body,
  // so the zone is UTC for as long as the fake clock is installed.
  diagnostics_test::UtcZone utc;
};

TEST(Console, EachCombinationOfPrefixesComposesInItsOrder) {
  FixedLocalTime time;
  // The three low bits of options stand for thread id, time stamp and module name. With 5, for
  // example, the text is the thread id, the program name and then the value, without a time.
  for (int options = 0; options < 8; ++options) {
    const bool threadId = (options & 1) != 0;
    const bool timeStamp = (options & 2) != 0;
    const bool module = (options & 4) != 0;
    // A new scope in each pass starts with an empty listener, so exactly one text is expected
    // every time.
    ConsoleScope console(threadId, timeStamp, module);
    ModuleConsole()->Print(u"value %d of %s", 42, u"text");
    std::u16string expected;
    if (threadId) expected += ThreadPrefix(GetCurrentThreadId());
    if (timeStamp) expected += u"09h05:03.007 - ";
    if (module) expected += ThisProgramName() + u" - ";
    expected += u"value 42 of text";
    ASSERT_EQ(console.listener.texts.size(), 1u) << options;
    EXPECT_EQ(console.listener.texts[0], expected) << "options " << options;
  }
}

TEST(Console, WithEveryOptionOffTheTextIsExactlyTheCallersAndPrintLineEndsIt) {
  ConsoleScope console(false, false, false);
  ModuleConsole()->Print(u"abc");
  ModuleConsole()->PrintLine(u"%s=%d", u"n", 5);
  EXPECT_EQ(console.listener.texts, (std::vector<std::u16string>{u"abc", u"n=5\r\n"}));
}

TEST(Console, AThreadIdPrefixIsFiveDigitsWide) {
  ConsoleScope console(true, false, false);
  std::thread([] { ModuleConsole()->Print(u"x"); }).join();
  ModuleConsole()->Print(u"y");
  ASSERT_EQ(console.listener.texts.size(), 2u);
  const std::regex prefix("^[0-9]{5,} - [xy]$");
  for (const std::u16string& text : console.listener.texts) EXPECT_TRUE(std::regex_match(Narrow(text), prefix)) << Narrow(text);
  EXPECT_EQ(console.listener.texts[1], ThreadPrefix(GetCurrentThreadId()) + u"y");
  // The last character of the second text is swapped from y to x, so that only the prefixes can
  // make the two differ. The main thread is still running, so the other thread cannot have been
  // given its id.
  EXPECT_NE(console.listener.texts[0], console.listener.texts[1].substr(0, console.listener.texts[1].size() - 1) + u"x")
      << "the other thread has its own id";
}

TEST(Console, TheDefaultTimeStampIsTheLocalTimeOfDay) {
  FixedLocalTime time;
  Module_SetConsoleListener(nullptr);
  diagnostics_test::CapturingListener listener;
  // Only the listener: the options stay as the module starts (time stamp on).
  ASSERT_TRUE(ModuleConsole()->PrintsTimeStamp());
  Module_SetConsoleListener(&listener);
  ModuleConsole()->Print(u"started");
  // The listener is a local object, so it has to be detached before the test returns and destroys
  // it.
  Module_SetConsoleListener(nullptr);
  EXPECT_EQ(listener.texts, (std::vector<std::u16string>{u"09h05:03.007 - started"}));
}

TEST(Console, WithoutListenerOrLogPrintingHasNoEffectAndDoesNotFail) {
  diagnostics_test::PlatformCapture capture;
  Module_SetConsoleListener(nullptr);
  ModuleConsole()->PrintLine(u"nobody hears %s", u"this");
  Report(u"nor %d", 1);
  EXPECT_TRUE(capture.console.empty()) << "the console text goes to the listener and the log only";
  EXPECT_TRUE(capture.debugOutput.empty());
}

// Unlike the assertion report, which is cut at 1023 units, a console text of 5000 units must
// arrive complete and in a single call.
TEST(Console, LongPartsAreComposedWhole) {
  ConsoleScope console(true, false, false);
  const std::u16string part(5000, u'p');
  ModuleConsole()->Print(u"%s", part.c_str());
  ASSERT_EQ(console.listener.texts.size(), 1u);
  EXPECT_EQ(console.listener.texts[0], ThreadPrefix(GetCurrentThreadId()) + part);
}

TEST(Console, ALogReceivesEveryLineWithALineEndAndAnEndMarkWhenClosed) {
  FixedLocalTime time;
  ConsoleScope console(false, false, false);
  // The folder "logs" does not exist yet; opening the log has to create it.
  const std::string folder = extinfo::test::MakeTempSubfolder("console-log") + "/logs/";
  TConsole* moduleConsole = ModuleConsole();
  ASSERT_TRUE(moduleConsole->OpenLog(TStringEx(FileNameFromNative(folder + "Trace").c_str())));
  moduleConsole->Print(u"one");
  moduleConsole->PrintLine(u"two");
  EXPECT_TRUE(moduleConsole->CloseLog());
  EXPECT_FALSE(moduleConsole->CloseLog()) << "nothing open any more";
  const std::filesystem::path file = folder + "Trace2026-03-05_000.log";
  ASSERT_TRUE(std::filesystem::exists(file));
  // The log adds a line end to every text it receives. "one" therefore gets its only one, "two"
  // gets a second after that of PrintLine, and the end mark, a line feed and 0x1A, is followed by
  // one as well.
  EXPECT_EQ(ReadUtf16File(file), u"\uFEFFone\r\ntwo\r\n\r\n\n\x1A\r\n");
  // The listener gets the texts as printed, without the log's added line ends or end mark.
  EXPECT_EQ(console.listener.texts, (std::vector<std::u16string>{u"one", u"two\r\n"}));
}

}  // namespace

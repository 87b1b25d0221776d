// Failure reports: the checked mutex wait, the one-line assertion report and the assertion box.

#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/Assertions.h"
#include "diagnostics/ModuleLogFile.h"
#include "foundation/FileSystem.h"
#include "platform/FileNames.h"
#include "platform/Synchronization.h"
#include "support/TestProcess.h"

namespace {

using diagnostics_test::ConsoleScope;
using diagnostics_test::Narrow;
using diagnostics_test::PlatformCapture;

// The clash needs a second thread, because a mutex can be taken again by the thread that already
// owns it. join() finishes the wait before result is read, and result starts as true so that the
// false must come from the wait itself.
TEST(MutexWait, AZeroWaitOnAMutexHeldByAnotherThreadFailsQuietly) {
  ConsoleScope console(false, false, false);
  TMutexHolder mutex(TMutex_Create());
  ASSERT_TRUE(TMutex_Wait(mutex.get(), 0));
  bool result = true;
  std::thread([&] { result = TMutex_Wait(mutex.get(), 0); }).join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(console.listener.texts.empty()) << "a time-out is no failure to report";
  EXPECT_TRUE(TMutex_Release(mutex.get()));
}

TEST(MutexWait, AnAbandonedMutexIsReportedAndOwnedByTheWaiter) {
  ConsoleScope console(false, false, false);
  TMutexHolder mutex(TMutex_Create());
  std::thread([&] { TMutex_Wait(mutex.get(), 0); }).join();  // ends holding it
  // An abandoned wait is not a failed call and sets no error of its own, so a known value is
  // planted first and must come back in the report. The numbers there are hexadecimal: 80 is
  // WAIT_ABANDONED and 57 is this value.
  SetLastError(0x57);
  // False does not mean "not acquired" here: the wait reports the abandonment, yet this thread now
  // owns the mutex and has to release it.
  EXPECT_FALSE(TMutex_Wait(mutex.get(), 1000));
  EXPECT_EQ(console.listener.texts, (std::vector<std::u16string>{u"TMutex_Wait: Return Code (80) Last Error (57)\n"}));
  bool other = true;
  std::thread([&] { other = TMutex_Wait(mutex.get(), 0); }).join();
  EXPECT_FALSE(other) << "the waiter owns it";
  EXPECT_TRUE(TMutex_Release(mutex.get()));
  // The second release fails because the wait took the mutex exactly once.
  EXPECT_FALSE(TMutex_Release(mutex.get()));
}

TEST(MutexWait, AClosedOrInvalidHandleIsReportedWithTheFailureAndLastError) {
  ConsoleScope console(false, false, false);
  TMutex closed = TMutex_Create();
  ASSERT_TRUE(TMutex_Close(closed));
  // A handle already closed, a null one and a number that was never handed out must all fail
  // alike. The wait fails at once on them, so the infinite time-out does not hang the test.
  const TMutex handles[] = {closed, nullptr, reinterpret_cast<TMutex>(static_cast<std::uintptr_t>(0x1234))};
  for (TMutex handle : handles) {
    console.listener.texts.clear();
    EXPECT_FALSE(TMutex_Wait(handle, TMutexInfinite));
    // ffffffff is WAIT_FAILED and 6 is ERROR_INVALID_HANDLE. The list was cleared for this handle,
    // so the comparison also proves that there is one report per wait.
    EXPECT_EQ(console.listener.texts, (std::vector<std::u16string>{u"TMutex_Wait: Return Code (ffffffff) Last Error (6)\n"}));
  }
}

// The callback is a plain function without a context argument, so the texts it receives are
// gathered in a global that SetUp empties before each test.
std::vector<std::u16string> g_callbackTexts;
void RecordReport(const WCHAR* text) { g_callbackTexts.emplace_back(text); }

class Reports : public ::testing::Test {
 protected:
  void SetUp() override { g_callbackTexts.clear(); }
  // Callback, time stamp flag and module log belong to the whole process. They are reset here and
  // not in the test bodies, because a failed ASSERT leaves a body early.
  void TearDown() override {
    SetModuleOutputCallback(nullptr);
    SetModuleReportTimeStamp(false);
    ModuleLog_Close();
  }
};

TEST_F(Reports, WithoutACallbackTheReportReachesTheProcessConsole) {
  PlatformCapture capture;
  EXPECT_EQ(ReportAssertion(u"count > 0", u"Parser.cpp", 42), 0);
  EXPECT_EQ(capture.console, (std::vector<std::u16string>{u"Assertion failed: count > 0, file Parser.cpp, line 42\n"}));
}

TEST_F(Reports, WithACallbackTheConsoleReceivesNothing) {
  PlatformCapture capture;
  EXPECT_TRUE(SetModuleOutputCallback(&RecordReport));
  EXPECT_EQ(ReportAssertion(u"p != nullptr", u"File.cpp", 7), 0);
  EXPECT_TRUE(capture.console.empty());
  EXPECT_EQ(g_callbackTexts, (std::vector<std::u16string>{u"Assertion failed: p != nullptr, file File.cpp, line 7\n"}));
}

TEST_F(Reports, TheTimeStampFlagPrefixesTheHexadecimalThreadIdAndTheClock) {
  SetModuleOutputCallback(&RecordReport);
  SetModuleReportTimeStamp(true);
  ReportAssertion(u"x", u"f", 1);
  char id[16];
  std::snprintf(id, sizeof id, "%x", GetCurrentThreadId());
  ASSERT_EQ(g_callbackTexts.size(), 1u);
  // The thread id is printed without padding, and the clock value may be negative, hence the
  // optional minus sign. For thread 0x1a2c a matching report starts "1a2c 12345 Assertion failed:
  // x".
  const std::regex form(std::string("^") + id + " -?[0-9]+ Assertion failed: x, file f, line 1\n$");
  EXPECT_TRUE(std::regex_match(Narrow(g_callbackTexts[0]), form)) << Narrow(g_callbackTexts[0]);
}

TEST_F(Reports, ALongReportIsCutToTheBuffer) {
  SetModuleOutputCallback(&RecordReport);
  const std::u16string expression(5000, u'e');
  ReportAssertion(expression.c_str(), u"f", 1);
  ASSERT_EQ(g_callbackTexts.size(), 1u);
  // The opening "Assertion failed: " takes 18 units, so 1005 of the 5000 letters remain; the file,
  // the line and the closing line feed are cut off.
  EXPECT_EQ(g_callbackTexts[0].size(), 1023u);
  // Searching backwards from position 0 can match only at the start, which makes this a "starts
  // with" check.
  EXPECT_EQ(g_callbackTexts[0].rfind(u"Assertion failed: eee", 0), 0u);
}

TEST_F(Reports, AnOpenModuleLogReceivesEveryReport) {
  SetModuleOutputCallback(&RecordReport);
  const std::string folder = extinfo::test::MakeTempSubfolder("report-log") + "/";
  ASSERT_TRUE(ModuleLog_Open(TStringEx(FileNameFromNative(folder + "Reports.log").c_str())));
  ReportAssertion(u"a", u"b", 3);
  EXPECT_TRUE(ModuleLog_Close());
  std::vector<std::filesystem::path> files;
  // The day in the file name comes from the running clock, so the folder is listed and the name is
  // matched against a pattern instead of being spelled out.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("^Reports_[0-9]{3}_000\\.log$")))
      << files[0];
  // The byte-order mark, the 25-character time line, the report and the end mark.
  const std::u16string text = diagnostics_test::ReadUtf16File(files[0]);
  ASSERT_EQ(text.size(), 1u + 25u + 36u + 2u);
  EXPECT_EQ(text[0], u'\uFEFF');
  EXPECT_EQ(text.substr(26), u"Assertion failed: a, file b, line 3\n\n\x1A");
}

TEST(AskAssertion, ANullExpressionOrFileGivesZeroWithoutABox) {
  // The prepared answer is Retry, which would give 2 if a box did appear, so the zeros below
  // cannot come from an answered box.
  PlatformCapture capture(1, IDRETRY);
  EXPECT_EQ(AskAssertion(nullptr, u"f", 1), 0);
  EXPECT_EQ(AskAssertion(u"x", nullptr, 1), 0);
  EXPECT_TRUE(capture.boxes.empty());
}

TEST(AskAssertion, TheAnswerMapsToTwoForRetryOneForIgnoreAndZeroOtherwise) {
  struct Case {
    int answer;
    int result;
  };
  // IDOK belongs to no button of this box, and 0 is what the system returns when it cannot show a
  // box; both count as Abort.
  const Case cases[] = {{IDRETRY, 2}, {IDIGNORE, 1}, {IDABORT, 0}, {IDOK, 0}, {0, 0}};
  for (const Case& c : cases) {
    PlatformCapture capture(1, c.answer);
    EXPECT_EQ(AskAssertion(u"x", u"f", 1), c.result) << c.answer;
  }
}

TEST(AskAssertion, TheBoxNamesProcessModuleFileLineAndExpression) {
  PlatformCapture capture(1, IDIGNORE);
  AskAssertion(u"size == 4", u"Streamer.cpp", 118);
  ASSERT_EQ(capture.boxes.size(), 1u);
  const std::u16string process = diagnostics_test::ThisProgramPath();
  const std::u16string module = ThisModuleFilePath(true).c_str();
  EXPECT_EQ(capture.boxes[0].text, u"Assertion failed!\r\n\r\nProcess: " + process + u"\r\nModule: " + module +
                                       u"\r\nFile: Streamer.cpp\r\nLine: 118\r\n\r\nExpression: size == 4");
  EXPECT_EQ(capture.boxes[0].caption, u"Assertion Failed");
  EXPECT_EQ(capture.boxes[0].type, MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

// MB_SERVICE_NOTIFICATION lets a process without a visible desktop put its box on the active one.
// The other flags stay as they are, and the answer is still mapped as usual, Ignore to 1.
TEST(AskAssertion, WithoutAVisibleWindowStationTheBoxIsAlsoAServiceNotification) {
  PlatformCapture capture(0, IDIGNORE);
  EXPECT_EQ(AskAssertion(u"x", u"f", 1), 1);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].type,
            MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_SERVICE_NOTIFICATION);
}

}  // namespace

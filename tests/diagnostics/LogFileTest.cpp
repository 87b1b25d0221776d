// Rotating log files: the daily, line-counted TLogFileEx and the module log file.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/LogFileEx.h"
#include "diagnostics/ModuleLogFile.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "support/TestProcess.h"

namespace {

namespace fs = std::filesystem;
using diagnostics_test::FakeUniversalClock;
using diagnostics_test::FixedZone;
using diagnostics_test::ReadUtf16File;
using diagnostics_test::SetFakeUniversalTime;

TStringEx Wide(const std::string& path) { return TStringEx(FileNameFromNative(path).c_str()); }

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no defined order; sorting lets the tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A zone one hour east of UTC on the fake clock, so local midnight is 23:00 UTC.
const TTimeZone kZone(FixedZone(60), &FakeUniversalClock);

TEST(LogFileEx, AfterMaxLinesTheNextLineStartsTheNextFileOfTheDay) {
  SetFakeUniversalTime(2026, 3, 5, 10, 0, 0, 0);
  const std::string folder = extinfo::test::MakeTempSubfolder("log-lines") + "/";
  // The limit is two lines. "one" and "two" fill index 000, and the change of file happens when
  // "three" is written.
  TLogFileEx log(Wide(folder + "Trace"), 2, kZone);
  ASSERT_TRUE(log.Reopen(true, true));
  EXPECT_TRUE(log.WriteLine(u"one", true));
  EXPECT_TRUE(log.WriteLine(u"two", true));
  EXPECT_TRUE(log.WriteLine(u"three", true));
  log.Close();
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Trace2026-03-05_000.log", "Trace2026-03-05_001.log"}));
  // Each file begins with its own byte-order mark. Closing adds nothing after the last line; the
  // end mark seen in the console's log is not written by this class.
  EXPECT_EQ(ReadUtf16File(folder + "Trace2026-03-05_000.log"), u"\uFEFFone\r\ntwo\r\n");
  EXPECT_EQ(ReadUtf16File(folder + "Trace2026-03-05_001.log"), u"\uFEFFthree\r\n");
}

TEST(LogFileEx, TheFirstLineAfterLocalMidnightStartsTheNewDateAtIndexZero) {
  SetFakeUniversalTime(2026, 3, 5, 22, 59, 59, 0);  // 23:59:59 local
  const std::string folder = extinfo::test::MakeTempSubfolder("log-midnight") + "/";
  // The limit of 1000 lines is far away, so the change of file below can only be due to the date.
  TLogFileEx log(Wide(folder + "Trace"), 1000, kZone);
  ASSERT_TRUE(log.Reopen(true, true));
  // An index of the old day is taken already, so the old day goes on at _001.
  log.Close();
  // Index 000 exists from the first opening, so this one takes 001. Only with an index above zero
  // can the test show that the new date starts again at 000.
  ASSERT_TRUE(log.Reopen(true, true));
  EXPECT_TRUE(log.WriteLine(u"before", true));
  // Nothing but the clock moves here. The log notices the new local day when the next line is
  // written, and that line already goes into the new file.
  SetFakeUniversalTime(2026, 3, 5, 23, 0, 1, 0);  // 00:00:01 on 6 March, local
  EXPECT_TRUE(log.WriteLine(u"after", true));
  log.Close();
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Trace2026-03-05_000.log", "Trace2026-03-05_001.log",
                                                       "Trace2026-03-06_000.log"}));
  EXPECT_EQ(ReadUtf16File(folder + "Trace2026-03-05_001.log"), u"\uFEFFbefore\r\n");
  EXPECT_EQ(ReadUtf16File(folder + "Trace2026-03-06_000.log"), u"\uFEFFafter\r\n");
}

TEST(LogFileEx, MissingFoldersAreCreatedAndExistingFilesAreSkipped) {
  SetFakeUniversalTime(2026, 12, 31, 12, 0, 0, 0);
  const std::string folder = extinfo::test::MakeTempSubfolder("log-folders") + "/a/b/";
  fs::create_directories(folder);
  // This file takes index 000, so the log has to pass over it and use 001 without touching it.
  std::ofstream(folder + "Run2026-12-31_000.log") << "earlier";
  TLogFileEx log(Wide(folder + "Run"), 10, kZone);
  ASSERT_TRUE(log.Reopen(true, true));
  EXPECT_EQ(log.FileIndex(), 1);
  // With false as the second argument no line end is added, so the file holds just the mark and
  // "x".
  EXPECT_TRUE(log.WriteLine(u"x", false));
  log.Close();
  EXPECT_EQ(ReadUtf16File(folder + "Run2026-12-31_001.log"), u"\uFEFFx");

  // These folders, unlike the ones above, are not made beforehand. Reopen has to create both
  // levels, and the file is there before any line is written.
  const std::string deeper = extinfo::test::MakeTempSubfolder("log-create") + "/new/deeper/";
  TLogFileEx created(Wide(deeper + "Run"), 10, kZone);
  ASSERT_TRUE(created.Reopen(true, true));
  EXPECT_TRUE(fs::exists(deeper + "Run2026-12-31_000.log"));
}

TEST(LogFileEx, AClosedLogOrAnEmptyTextWritesNothing) {
  SetFakeUniversalTime(2026, 3, 5, 10, 0, 0, 0);
  const std::string folder = extinfo::test::MakeTempSubfolder("log-closed") + "/";
  TLogFileEx log(Wide(folder + "Trace"), 2, kZone);
  // Constructing the log opens nothing: the write is refused and the folder stays empty until
  // Reopen is called.
  EXPECT_FALSE(log.WriteLine(u"never", true));
  EXPECT_TRUE(FilesIn(folder).empty());
  ASSERT_TRUE(log.Reopen(true, true));
  // Empty and null texts are refused even though the log is open, and neither counts towards the
  // line limit.
  EXPECT_FALSE(log.WriteLine(u"", true));
  EXPECT_FALSE(log.WriteLine(nullptr, true));
  EXPECT_EQ(log.LinesWritten(), 0);
}

TEST(LogFileEx, CharactersAFileNameMustNotHoldAreRemovedFromTheDatePart) {
  // A base name ending in a separator takes the date as the whole file name; an invalid date
  // (a zone that cannot be converted) still gives a clean name.
  SetFakeUniversalTime(2026, 3, 5, 10, 0, 0, 0);
  TIME_ZONE_INFORMATION broken = FixedZone(0);
  // With month 13 the local time cannot be worked out, so the date has no valid fields.
  broken.StandardDate.wMonth = 13;  // a daylight rule naming no month
  broken.DaylightDate.wMonth = 3;
  const std::string folder = extinfo::test::MakeTempSubfolder("log-clean") + "/";
  TLogFileEx log(Wide(folder), 10, TTimeZone(broken, &FakeUniversalClock));
  ASSERT_TRUE(log.Reopen(true, true));
  log.Close();
  // Year, month and day are each -1 and are joined by dashes, which gives "-1--1--1". The base
  // adds nothing to the name, as it ends in the separator.
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"-1--1--1_000.log"}));
}

// A regular file stands where a folder of the log's path must be, so the folder can never be
// created: the open fails cleanly and everything after it is harmless.
struct BlockedPath {
  const char* base;  // below the blocking file "blocked"
  // Shown with a failed expectation, to tell which of the cases it was.
  const char* what;
};
// In the first case the blocking file stands where the last folder should be; in the second it
// stands higher up, so creating the folders has to fail on the way down.
const BlockedPath kBlockedPaths[] = {{"blocked/Trace", "the log's own folder is a file"},
                                     {"blocked/sub/deeper/Trace", "a parent folder is a file"}};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(LogFileEx, AFolderThatCannotBeCreatedFailsTheOpenAndLaterWritesAreHarmless) {
  SetFakeUniversalTime(2026, 3, 5, 10, 0, 0, 0);
  for (const BlockedPath& c : kBlockedPaths) {
    const std::string folder = extinfo::test::MakeTempSubfolder("log-blocked") + "/";
    std::ofstream(folder + "blocked") << "not a folder";
    TLogFileEx log(Wide(folder + c.base), 2, kZone);
    // The error is cleared first, so that the code checked after Reopen is one that Reopen left
    // behind.
    SetLastError(0);
    EXPECT_FALSE(log.Reopen(true, true)) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << c.what;
    EXPECT_FALSE(log.IsOpen()) << c.what;
    EXPECT_TRUE(log.GetPath().IsEmpty()) << c.what << ": a failed open stores no path";
    EXPECT_FALSE(log.WriteLine(u"lost", true)) << c.what;
    // The second attempt shows that the first left no half-open state behind: it is refused in the
    // same way and still counts no line.
    EXPECT_FALSE(log.Reopen(true, true)) << c.what << ": a second try fails the same way";
    EXPECT_FALSE(log.WriteLine(u"lost", true)) << c.what;
    EXPECT_EQ(log.LinesWritten(), 0) << c.what;
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"blocked"})) << c.what;
    // The blocking file must keep its content, so neither the open nor the refused writes may have
    // gone into it.
    EXPECT_EQ(ReadBytes(folder + "blocked"), "not a folder") << c.what;
  }
}

TEST(LogFileEx, ARolloverIntoAFolderThatCannotBeCreatedClosesTheLogAndKeepsItsPath) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows does not remove the folder of a file that is open, so an open log's folder cannot be "
                  "replaced by a file";
#endif
  // The folder of an open log is replaced by a file; the next file cannot be made.
  SetFakeUniversalTime(2026, 3, 5, 10, 0, 0, 0);
  const std::string root = extinfo::test::MakeTempSubfolder("log-blocked-rollover") + "/";
  const std::string folder = root + "logs/";
  // With a limit of one line, "one" fills the file and the next write must open another.
  TLogFileEx log(Wide(folder + "Trace"), 1, kZone);
  ASSERT_TRUE(log.Reopen(true, true));
  // A copy is kept, because the log's own path is what the test compares after the failed change
  // of file.
  const std::u16string firstPath = log.GetPath().c_str();
  EXPECT_TRUE(log.WriteLine(u"one", true));
  // Here an open file can be deleted along with its folder, so the log still counts as open and
  // discovers the obstacle only when it changes files.
  fs::remove_all(folder);
  std::ofstream(root + "logs") << "not a folder";
  // A new day as well, so the next file's name differs from the stored one.
  SetFakeUniversalTime(2026, 3, 5, 23, 0, 1, 0);

  // The line is lost: the log neither falls back to the old file nor stays open.
  EXPECT_FALSE(log.WriteLine(u"two", true));
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(std::u16string(log.GetPath().c_str()), firstPath) << "the failed open left the stored path as it was";
  // A closed log does not open itself again on a write, which is why Reopen is called explicitly
  // once the obstacle is gone.
  EXPECT_FALSE(log.WriteLine(u"three", true));
  EXPECT_EQ(FilesIn(root), (std::vector<std::string>{"logs"}));
  EXPECT_EQ(ReadBytes(root + "logs"), "not a folder");

  // Once the way is clear the log can start again.
  fs::remove(root + "logs");
  ASSERT_TRUE(log.Reopen(true, true));
  EXPECT_TRUE(log.WriteLine(u"four", true));
  log.Close();
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Trace2026-03-06_000.log"}));
  // Only "four" is there; the lines refused in the meantime are not made up for.
  EXPECT_EQ(ReadUtf16File(folder + "Trace2026-03-06_000.log"), u"\uFEFFfour\r\n");
}

// --- the module log file ---------------------------------------------------------------------

TEST(ModuleLogFile, AFolderThatIsAFileFailsTheOpenAndLaterWritesAreHarmless) {
  SetFakeUniversalTime(2026, 3, 5, 10, 0, 0, 0);
  for (const BlockedPath& c : kBlockedPaths) {
    const std::string folder = extinfo::test::MakeTempSubfolder("module-log-blocked") + "/";
    std::ofstream(folder + "blocked") << "not a folder";
    const TStringEx base = Wide(folder + c.base);
    TModuleLogFile log(base, 2, kZone);
    EXPECT_FALSE(log.Open()) << c.what;
    // The object reports the failure and stays closed, so the write and the close after it return
    // false as well.
    EXPECT_FALSE(log.handle.IsOpen()) << c.what;
    EXPECT_FALSE(log.Write(u"lost\n")) << c.what;
    EXPECT_FALSE(log.Close()) << c.what;

    // The module-wide log the same way, under the module mutex.
    EXPECT_FALSE(ModuleLog_Open(base)) << c.what;
    // The module-wide functions keep one shared log, so a failed open must leave it closed, or it
    // would affect later tests.
    EXPECT_FALSE(ModuleLog_IsOpen()) << c.what;
    EXPECT_FALSE(ModuleLog_Write(u"lost\n")) << c.what;
    EXPECT_FALSE(ModuleLog_Close()) << c.what;

    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"blocked"})) << c.what;
    EXPECT_EQ(ReadBytes(folder + "blocked"), "not a folder") << c.what;
  }
}

// Just the ending ".log" is cut off, in either case; "Trace.logs" does not end in it and stays
// whole. The day is 31 for January, 28 for February and 4 full days of March, 63 in all.
TEST(ModuleLogFile, ABaseNameEndingInLogInAnyCaseLosesItBeforeDayAndIndex) {
  struct Case {
    const char* base;
    const char* file;
  };
  // 5 March 2026 is day 63 of the year (counted from 0).
  const Case cases[] = {{"Trace.LOG", "Trace_063_000.log"}, {"Trace.log", "Trace_063_000.log"},
                        {"Trace", "Trace_063_000.log"}, {"Trace.logs", "Trace.logs_063_000.log"}};
  SetFakeUniversalTime(2026, 3, 5, 10, 0, 0, 0);
  for (const Case& c : cases) {
    const std::string folder = extinfo::test::MakeTempSubfolder("module-log") + "/";
    TModuleLogFile log(Wide(folder + c.base), 100, kZone);
    ASSERT_TRUE(log.Open()) << c.base;
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{c.file})) << c.base;
  }
}

TEST(ModuleLogFile, AFileStartsWithTheByteOrderMarkAndTheCtimeLine) {
  SetFakeUniversalTime(2026, 3, 5, 8, 7, 9, 0);  // Thursday, 09:07:09 local
  const std::string folder = extinfo::test::MakeTempSubfolder("module-log-head") + "/";
  TModuleLogFile log(Wide(folder + "Run"), 100, kZone);
  ASSERT_TRUE(log.Open());
  EXPECT_TRUE(log.Write(u"Assertion failed: x, file f, line 1\n"));
  // An empty text is refused and leaves no trace in the file compared below.
  EXPECT_FALSE(log.Write(u""));
  EXPECT_TRUE(log.Close());
  EXPECT_FALSE(log.Close());
  // The time line has the layout of ctime: a day below 10 is padded with a space, and a line feed
  // ends the line. The clock's 08:07:09 UTC appears as 09:07:09 because the zone is one hour east.
  // The close adds the line feed and 0x1A at the end.
  EXPECT_EQ(ReadUtf16File(folder + "Run_063_000.log"),
            u"\uFEFFThu Mar  5 09:07:09 2026\nAssertion failed: x, file f, line 1\n\n\x1A");
}

TEST(ModuleLogFile, LinesWithALineFeedCountAndTheNextFileTakesTheNextFreeIndex) {
  SetFakeUniversalTime(2026, 1, 1, 10, 0, 0, 0);  // day 0
  const std::string folder = extinfo::test::MakeTempSubfolder("module-log-rotate") + "/";
  // Index 000 is taken before the log opens, so its own files start at 001.
  std::ofstream(folder + "Run_000_000.log") << "taken";
  TModuleLogFile log(Wide(folder + "Run"), 2, kZone);
  ASSERT_TRUE(log.Open());
  EXPECT_TRUE(log.Write(u"a\n"));
  // This text has no line feed and does not count. If it did, the limit of two would be reached
  // here and "b" would land in the next file.
  EXPECT_TRUE(log.Write(u"no line feed "));
  EXPECT_TRUE(log.Write(u"b\n"));  // the second line: the file is full
  EXPECT_TRUE(log.Write(u"c\n"));
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Run_000_000.log", "Run_000_001.log", "Run_000_002.log"}));
  const std::u16string head = u"\uFEFFThu Jan  1 11:00:00 2026\n";
  // A file left because it is full gets no end mark; only the one that is open at the close does.
  EXPECT_EQ(ReadUtf16File(folder + "Run_000_001.log"), head + u"a\nno line feed b\n");
  EXPECT_EQ(ReadUtf16File(folder + "Run_000_002.log"), head + u"c\n\n\x1A");
}

}  // namespace

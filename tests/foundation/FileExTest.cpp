// File objects: the open modes, directory refusal, sharing, reading and writing, positions,
// and the text lines of TIOFile with their byte-order mark.

#include "foundation/FileEx.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/IOFile.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "support/TestProcess.h"

namespace {

using Bytes = std::vector<BYTE>;
using testing::ElementsAreArray;

// Drives TFileEx and TIOFile against real files in a temporary folder. Create and Content go
// through the standard streams in binary mode, so preparing a file and checking its bytes do not
// rely on the classes under test, while Path gives those classes the same name as UTF-16. The
// parameterized suites derive from this fixture and run one body over a table of rows, with OpenIn
// turning a row's mode into the actual call. Where a last error matters, many cases first set a
// known value and read the result right after the call, before another call can replace it.
class Files : public testing::Test {
 protected:
  void SetUp() override { folder = extinfo::test::MakeTempSubfolder("files"); }

  std::string Native(const char* name) const { return folder + "/" + name; }
  TStringEx Path(const char* name) const {
    std::u16string wide = FileNameFromNative(Native(name));
    return TStringEx(wide.c_str());
  }
  // The stream is a temporary that is flushed and closed at the end of the statement, so no handle
  // of the test's own is left to disturb the sharing checks.
  void Create(const char* name, const std::string& content) const {
    std::ofstream(Native(name), std::ios::binary) << content;
  }
  // A file that is missing reads as empty, just like one without content, so cases that must tell
  // these apart ask std::filesystem::exists.
  Bytes Content(const char* name) const {
    std::ifstream in(Native(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

  std::string folder;
};

// --- open modes ------------------------------------------------------------------------------

enum class Mode { ExistingRead, ExistingWrite, CreateNew, CreateAlways, OpenAlwaysAppend };

// The two flags of Open choose how the file is made: false and false insist on a new file, true
// and true empty an existing one, true and false keep it and append. OpenExisting never creates
// and reads only, unless its second argument is true.
bool OpenIn(TFileEx& file, Mode mode, const TStringEx& path) {
  switch (mode) {
    case Mode::ExistingRead: return file.OpenExisting(path);
    case Mode::ExistingWrite: return file.OpenExisting(path, true);
    case Mode::CreateNew: return file.Open(path, false, false);
    case Mode::CreateAlways: return file.Open(path, true, true);
    case Mode::OpenAlwaysAppend: return file.Open(path, true, false);
  }
  // Reached only by a value outside the enumeration, since each listed mode returns from the
  // switch.
  return false;
}

// One row of the open-mode table. A null content means that the file must not exist afterwards,
// which differs from an empty text.
struct OpenModeCase {
  const char* name;
  Mode mode;
  bool exists;           // "old" is in the file before the open
  bool opens;
  DWORD error;           // the last error when it does not open
  const char* content;   // the file after writing "new" (or untouched when it does not open)
};

class OpenModes : public Files, public testing::WithParamInterface<OpenModeCase> {};

// Opens, writes three bytes and compares the whole file. The fresh object shows both outcomes: a
// successful open stores the path, a failed one leaves no handle and no path.
TEST_P(OpenModes, OpenOrFailAsTheModeSays) {
  const OpenModeCase& c = GetParam();
  if (c.exists) Create("f", "old");
  TFileEx file;

  // Clears the last error so that the code read after a failure comes from this open.
  SetLastError(0);
  bool opened = OpenIn(file, c.mode, Path("f"));
  // Fatal on a mismatch, because the two branches below presume the outcome the row names.
  ASSERT_EQ(opened, c.opens);
  if (!opened) {
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(file.HasHandle());
    EXPECT_TRUE(file.GetPath().IsEmpty());
  } else {
    EXPECT_TRUE(file.GetPath() == Path("f"));
    DWORD written = 0;
    bool writes = file.Write("new", 3, written);
    // ExistingRead is the one mode whose handle refuses the write; CreateNew can write although
    // both its flags are false.
    EXPECT_EQ(writes, c.mode != Mode::ExistingRead);
    EXPECT_TRUE(file.Close());
  }
  if (c.content == nullptr) {
    EXPECT_FALSE(std::filesystem::exists(Native("f")));
  } else {
    EXPECT_THAT(Content("f"), ElementsAreArray(BytesOf(c.content)));
  }
}

// "old" and "new" are equally long, so ExistingWriteOnExisting gives "new" by overwriting from
// position 0, while OpenAlwaysAppends writes at the end and gives "oldnew". The failing rows check
// that an existing "old" is untouched and that a missing file is not created.
INSTANTIATE_TEST_SUITE_P(
    FileEx, OpenModes,
    testing::Values(
        OpenModeCase{"ExistingReadOnExisting", Mode::ExistingRead, true, true, 0, "old"},
        OpenModeCase{"ExistingReadOnMissing", Mode::ExistingRead, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        OpenModeCase{"ExistingWriteOnExisting", Mode::ExistingWrite, true, true, 0, "new"},
        OpenModeCase{"ExistingWriteOnMissing", Mode::ExistingWrite, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        OpenModeCase{"CreateNewOnMissing", Mode::CreateNew, false, true, 0, "new"},
        OpenModeCase{"CreateNewOnExisting", Mode::CreateNew, true, false, ERROR_FILE_EXISTS, "old"},
        OpenModeCase{"CreateAlwaysOnMissing", Mode::CreateAlways, false, true, 0, "new"},
        OpenModeCase{"CreateAlwaysTruncates", Mode::CreateAlways, true, true, 0, "new"},
        OpenModeCase{"OpenAlwaysOnMissing", Mode::OpenAlwaysAppend, false, true, 0, "new"},
        OpenModeCase{"OpenAlwaysAppends", Mode::OpenAlwaysAppend, true, true, 0, "oldnew"}),
    [](const testing::TestParamInfo<OpenModeCase>& info) { return info.param.name; });

class DirectoryRefusal : public Files, public testing::WithParamInterface<Mode> {};

// A folder has to be refused in the same way by each listed mode, with access denied and without a
// handle left behind.
TEST_P(DirectoryRefusal, AFolderIsNotOpenedAsAFile) {
  std::filesystem::create_directory(Native("sub"));
  TFileEx file;
  SetLastError(0);
  EXPECT_FALSE(OpenIn(file, GetParam(), Path("sub")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(file.HasHandle());
  EXPECT_FALSE(file.IsOpen());
}

// CreateNew is not in this list: in the open-mode table a name already taken gives it
// ERROR_FILE_EXISTS, not the error expected here.
INSTANTIATE_TEST_SUITE_P(FileEx, DirectoryRefusal,
                         testing::Values(Mode::ExistingRead, Mode::ExistingWrite, Mode::CreateAlways,
                                         Mode::OpenAlwaysAppend));

#if !defined(_WIN32)
// (Linux only: a Windows file system has no FIFOs.)
// A FIFO under a file name would hold the open, or every read, until another program writes to
// it; such a name is refused at once, as a folder is (the test would hang otherwise).
class FifoRefusal : public Files, public testing::WithParamInterface<Mode> {};

TEST_P(FifoRefusal, APipeIsNotOpenedAsAFile) {
  // Mode 0600 lets the owner read and write, so the refusal below comes from the kind of file and
  // not from its permissions.
  ASSERT_EQ(::mkfifo(Native("pipe.cam").c_str(), 0600), 0);
  TFileEx file;
  SetLastError(0);
  EXPECT_FALSE(OpenIn(file, GetParam(), Path("pipe.cam")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(file.HasHandle());
  EXPECT_FALSE(file.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(FileEx, FifoRefusal,
                         testing::Values(Mode::ExistingRead, Mode::ExistingWrite, Mode::CreateAlways,
                                         Mode::OpenAlwaysAppend));
#endif

// Pairs a mode with the presence of the file. Every row is an open that succeeds, so the last
// error here is information and not a failure.
struct ExistenceReportCase {
  const char* name;
  Mode mode;
  bool exists;
  DWORD error;  // the last error after the successful open
};

class ExistenceReport : public Files, public testing::WithParamInterface<ExistenceReportCase> {};

// As on Windows, an open-or-create tells by the last error whether the file was there.
TEST_P(ExistenceReport, TheLastErrorTellsWhetherTheFileWasThere) {
  const ExistenceReportCase& c = GetParam();
  if (c.exists) Create("f", "old");
  TFileEx file;
  // A non-zero start value proves that a plain success also resets the last error, since
  // ERROR_SUCCESS could not show up otherwise.
  SetLastError(12345);
  ASSERT_TRUE(OpenIn(file, c.mode, Path("f")));
  EXPECT_EQ(GetLastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    FileEx, ExistenceReport,
    testing::Values(ExistenceReportCase{"CreateAlwaysNew", Mode::CreateAlways, false, ERROR_SUCCESS},
                    ExistenceReportCase{"CreateAlwaysExisting", Mode::CreateAlways, true, ERROR_ALREADY_EXISTS},
                    ExistenceReportCase{"OpenAlwaysNew", Mode::OpenAlwaysAppend, false, ERROR_SUCCESS},
                    ExistenceReportCase{"OpenAlwaysExisting", Mode::OpenAlwaysAppend, true, ERROR_ALREADY_EXISTS},
                    ExistenceReportCase{"CreateNew", Mode::CreateNew, false, ERROR_SUCCESS},
                    ExistenceReportCase{"Existing", Mode::ExistingRead, true, ERROR_SUCCESS}),
    [](const testing::TestParamInfo<ExistenceReportCase>& info) { return info.param.name; });

#if !defined(_WIN32)
// (Not in the Windows build: mingw-w64's C++ library makes no symbolic links.)
TEST_F(Files, ADanglingSymbolicLinkIsCreatedThrough) {
  // The link exists but its target does not, so an existence test on the target and one on the
  // link would disagree.
  std::filesystem::create_symlink(Native("target"), Native("link"));
  TFileEx file;
  // The open has to follow the link and create the target, not fail because the name is taken.
  ASSERT_TRUE(file.Open(Path("link"), true, false));
  EXPECT_TRUE(std::filesystem::exists(Native("target")));
}
#endif

// An empty path and an object that is already open are turned down by the object itself. The value
// 12345 must survive both, so a caller cannot learn the reason from GetLastError in these two
// cases.
TEST_F(Files, RefusalsOfTheObjectItselfLeaveTheLastErrorAlone) {
  TFileEx file;
  SetLastError(12345);
  EXPECT_FALSE(file.Open(TStringEx(), true, true));
  EXPECT_EQ(GetLastError(), 12345u);
  ASSERT_TRUE(file.Open(Path("a"), true, true));
  SetLastError(12345);
  EXPECT_FALSE(file.OpenExisting(Path("a")));
  EXPECT_EQ(GetLastError(), 12345u);
}

// A missing parent folder gives ERROR_PATH_NOT_FOUND, whereas a missing file in an existing folder
// gives ERROR_FILE_NOT_FOUND in the open-mode table.
TEST_F(Files, AMissingFolderIsPathNotFound) {
  TFileEx file;
  EXPECT_FALSE(file.OpenExisting(Path("nowhere/f")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(file.Open(Path("nowhere/f"), true, true));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, AFailedOpenKeepsTheStoredPath) {
  Create("a", "x");
  TFileEx file;
  ASSERT_TRUE(file.OpenExisting(Path("a")));
  ASSERT_TRUE(file.Close());
  // The path is replaced by a successful open alone, so after this failure the object still names
  // "a" and the call without arguments opens it again.
  EXPECT_FALSE(file.OpenExisting(Path("missing")));
  EXPECT_TRUE(file.GetPath() == Path("a"));
  EXPECT_TRUE(file.OpenExisting());  // the stored path again
}

// One object holds one file at a time. The second open is refused whether its target exists or
// not, and the first file stays open under its own path.
TEST_F(Files, OpenFailsWhileAFileIsOpenAndForAnEmptyPath) {
  Create("a", "x");
  TFileEx file;
  EXPECT_FALSE(file.Open(TStringEx(), true, true));
  ASSERT_TRUE(file.Open(Path("b"), true, true));
  EXPECT_FALSE(file.Open(Path("c"), true, true));
  EXPECT_FALSE(file.OpenExisting(Path("a")));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.GetPath() == Path("b"));
  // The refusal must come before the system is asked, or an empty "c" would have been created.
  EXPECT_FALSE(std::filesystem::exists(Native("c")));
}

TEST_F(Files, TheOpenFlagFollowsOpenAndClose) {
  TFileEx file;
  ASSERT_TRUE(file.Open(Path("a"), true, true));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  // Closing a second time reports failure instead of passing silently.
  EXPECT_FALSE(file.Close());
  // Reopen takes the path kept from the last successful open, so it works after Close without
  // naming the file again.
  EXPECT_TRUE(file.Reopen(true, false));
  EXPECT_TRUE(file.IsOpen());
}

TEST_F(Files, FileNamesCrossToTheSystemAsUtf8) {
  TFileEx file;
  std::u16string name = FileNameFromNative(folder) + u"/caf\u00E9 \u65E5.txt";
  ASSERT_TRUE(file.Open(TStringEx(name.c_str()), true, true));
#if defined(_WIN32)
  // Windows takes the UTF-16 name itself.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(name)));
#else
  // The expected UTF-8 bytes: U+00E9 becomes C3 A9 and U+65E5 becomes E6 97 A5.
  EXPECT_TRUE(std::filesystem::exists(folder + "/caf\xC3\xA9 \xE6\x97\xA5.txt"));
#endif
}

// --- sharing -----------------------------------------------------------------------------------

TEST_F(Files, AWriterThatDoesNotShareWriteKeepsOtherWritersOut) {
  Create("a", "x");
  TFileEx writer;
  // This form of Open lets others read but not write while the file is held.
  ASSERT_TRUE(writer.Open(Path("a"), true, false));

  TFileEx reader, second;
  EXPECT_TRUE(reader.OpenExisting(Path("a")));
  EXPECT_FALSE(second.OpenExisting(Path("a"), true));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // An open that empties the file must be refused before it truncates; truncating first would
  // destroy the holder's data, which the content check below would show.
  EXPECT_FALSE(second.Open(Path("a"), true, true));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_THAT(Content("a"), ElementsAreArray(BytesOf("x")));  // the refused truncation did nothing

  writer.Close();
  // The same request that failed above succeeds once the writer has closed. The reader that is
  // still open does not stand in the way.
  EXPECT_TRUE(second.OpenExisting(Path("a"), true));
}

// The open does not block, whatever the name suggests: the writers close only when this function
// ends, so waiting for them would hang. It returns false with a sharing violation.
TEST_F(Files, AnOpenThatDoesNotShareWriteWaitsForExistingWritersToGo) {
  Create("a", "x");
  TFileEx sharedWriter, other;
  ASSERT_TRUE(sharedWriter.OpenExisting(Path("a"), true));
  EXPECT_TRUE(other.OpenExisting(Path("a"), true));  // both share read and write
  TFileEx exclusive;
  EXPECT_FALSE(exclusive.Open(Path("a"), true, false));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(exclusive.IsOpen());
}

// --- reading, writing, positions ---------------------------------------------------------------

TEST_F(Files, ReadsWhatWasWrittenAndReportsTheEndWithZeroBytes) {
  TFileEx file;
  ASSERT_TRUE(file.Open(Path("a"), true, true));
  DWORD count = 0;
  ASSERT_TRUE(file.Write("hello", 5, count));
  EXPECT_EQ(count, 5u);
  // Writing left the position at 5, the end of the file, so reading needs to go back to the start.
  ASSERT_TRUE(file.Seek(0, TFileEx::SeekBegin));
  char buffer[16] = {};
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, count));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::string(buffer, count), "hello");
  // The end of the file is a successful read of zero bytes. A loop has to stop on the count and
  // not on a false result.
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, count));
  EXPECT_EQ(count, 0u);
}

// The size is the open file's: a file put in its place under the same name changes nothing.
TEST_F(Files, TheSizeIsTheOpenFilesEvenWhenThePathNamesAnotherByNow) {
  Create("a", "12345");
  TFileEx file;
  ASSERT_TRUE(file.OpenExisting(Path("a"), false));
  ULONGLONG size = 0;
  ASSERT_TRUE(file.GetSize(&size));
  EXPECT_EQ(size, 5u);
#if !defined(_WIN32)  // (Windows renames nothing over a file opened without delete sharing.)
  Create("b", "123");
  std::filesystem::rename(Native("b"), Native("a"));
  ASSERT_TRUE(file.GetSize(&size));
  EXPECT_EQ(size, 5u);
#endif
  EXPECT_FALSE(file.GetSize(nullptr));
}

TEST_F(Files, WritingThroughAReadOnlyOpenIsAccessDenied) {
  Create("a", "abc");
  TFileEx file;
  ASSERT_TRUE(file.OpenExisting(Path("a")));
  // Starts at 7 so that the zero checked below must have been written by the failed call.
  DWORD count = 7;
  EXPECT_FALSE(file.Write("x", 1, count));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
}

// Holds a plain function pointer, so the lambdas in the table cannot capture anything and get the
// file as their argument.
struct ReadOnlyRefusalCase {
  const char* name;
  bool (*operation)(TFileEx& file);
};

class ReadOnlyRefusal : public Files, public testing::WithParamInterface<ReadOnlyRefusalCase> {};

// A file opened for reading only is changed by none of the writing operations, each of which
// reports access denied, and the content stays as it was.
TEST_P(ReadOnlyRefusal, IsAccessDeniedAndLeavesTheFileAlone) {
  Create("a", "abc");
  TFileEx file;
  ASSERT_TRUE(file.OpenExisting(Path("a")));
  // Position 1 lies inside the three bytes, so a truncation that slipped through would leave "a"
  // and be caught by the content check.
  ASSERT_TRUE(file.Seek(1, TFileEx::SeekBegin));
  SetLastError(0);
  EXPECT_FALSE(GetParam().operation(file));
  // Under Wine only the error code of Truncate goes unchecked; the false result and the unchanged
  // content are still required.
  if (extinfo::test::RunningUnderWine() && std::string(GetParam().name) == "Truncate") {
    std::cout << "Wine ends a file through a read-only handle with error " << GetLastError()
              << " instead of ERROR_ACCESS_DENIED; not checked\n";
  } else {
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  file.Close();
  EXPECT_THAT(Content("a"), ElementsAreArray(BytesOf("abc")));
}

INSTANTIATE_TEST_SUITE_P(
    FileEx, ReadOnlyRefusal,
    testing::Values(ReadOnlyRefusalCase{"Write",
                                        [](TFileEx& file) {
                                          DWORD count = 0;
                                          return file.Write("x", 1, count);
                                        }},
                    ReadOnlyRefusalCase{"Truncate", [](TFileEx& file) { return file.Truncate(); }},
                    ReadOnlyRefusalCase{"Flush", [](TFileEx& file) { return file.Flush(); }}),
    [](const testing::TestParamInfo<ReadOnlyRefusalCase>& info) { return info.param.name; });

// Follows one position through a ten-byte file: 3 before the end is 7, and 2 back from there is 5.
// The failed seeks must leave it at 5, because the truncation then cuts the file to its first five
// bytes, "01234".
TEST_F(Files, SeekPositionAndTruncate) {
  Create("a", "0123456789");
  TFileEx file;
  ASSERT_TRUE(file.OpenExisting(Path("a"), true));
  LONGLONG position = -1;
  INT position32 = -1;

  ASSERT_TRUE(file.Seek(-3, TFileEx::SeekEnd));
  ASSERT_TRUE(file.GetPosition(&position));
  EXPECT_EQ(position, 7);
  ASSERT_TRUE(file.Seek32(-2, TFileEx::SeekCurrent));
  ASSERT_TRUE(file.GetPosition32(&position32));
  EXPECT_EQ(position32, 5);

  // 5 - 6 would be -1, so the seek is refused and the position does not move.
  EXPECT_FALSE(file.Seek(-6, TFileEx::SeekCurrent));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // 3 is none of the three origins. This is reported as an invalid parameter even though the
  // distance is zero.
  EXPECT_FALSE(file.Seek(0, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(file.GetPosition(nullptr));
  EXPECT_FALSE(file.GetPosition32(nullptr));

  ASSERT_TRUE(file.Truncate());
  ASSERT_TRUE(file.Flush());
  file.Close();
  EXPECT_THAT(Content("a"), ElementsAreArray(BytesOf("01234")));
}

// One seek on a ten-byte file. The error column is read only for rows whose seek fails, so it is 0
// in the others.
struct SeekCase {
  const char* name;
  LONGLONG start;     // the position before the seek (a 64-bit seek from the start)
  bool thirtyTwoBit;  // Seek32 instead of Seek
  LONGLONG distance;
  DWORD origin;
  bool moves;
  LONGLONG position;  // after the seek: the new one, or `start` when it failed
  DWORD error;        // when it failed
};

class Seeking : public Files, public testing::WithParamInterface<SeekCase> {};

// A ten-byte file. A seek that fails leaves the position where it was.
TEST_P(Seeking, MovesOrFailsWithoutMoving) {
  const SeekCase& c = GetParam();
  Create("a", "0123456789");
  TFileEx file;
  ASSERT_TRUE(file.OpenExisting(Path("a")));
  // The start may lie far past the ten bytes, at 4 GiB for some rows; seeking there is allowed and
  // does not make the file grow.
  ASSERT_TRUE(file.Seek(c.start, TFileEx::SeekBegin));

  SetLastError(0);
  // The narrowing is harmless for the rows that use Seek32, whose distances lie between -11 and 2.
  bool moved = c.thirtyTwoBit ? file.Seek32(static_cast<LONG>(c.distance), c.origin)
                              : file.Seek(c.distance, c.origin);
  EXPECT_EQ(moved, c.moves);
  if (!moved) {
    EXPECT_EQ(GetLastError(), c.error);
  }
  LONGLONG position = -1;
  ASSERT_TRUE(file.GetPosition(&position));
  EXPECT_EQ(position, c.position);
}

// FourGiB is 2^32, the first position that no longer fits in 32 unsigned bits. LargestPosition is
// 2^63 - 1, the highest a LONGLONG holds.
constexpr LONGLONG FourGiB = 0x100000000LL;
constexpr LONGLONG LargestPosition = 0x7FFFFFFFFFFFFFFFLL;

// From the end, -4 gives 10 - 4 = 6, 5 gives 15, and -11 would give -1 and fails. The largest
// distance added to 10 overflows, which is an invalid parameter and not a negative seek. For
// Seek32 the resulting position decides: from 4 GiB - 2, a step of 1 lands on the last value that
// fits, while a step of 2 is refused. From 4 GiB + 5, going back 1 is still too high and going
// back 6 succeeds.
INSTANTIATE_TEST_SUITE_P(
    FileEx, Seeking,
    testing::Values(
        SeekCase{"FromTheEnd", 3, false, -4, TFileEx::SeekEnd, true, 6, 0},
        SeekCase{"PastTheEnd", 3, false, 5, TFileEx::SeekEnd, true, 15, 0},
        SeekCase{"BeforeTheStartFromTheEnd", 3, false, -11, TFileEx::SeekEnd, false, 3, ERROR_NEGATIVE_SEEK},
        SeekCase{"BeforeTheStartFromHere", 3, false, -4, TFileEx::SeekCurrent, false, 3, ERROR_NEGATIVE_SEEK},
        SeekCase{"BeforeTheStartFromTheStart", 3, false, -1, TFileEx::SeekBegin, false, 3, ERROR_NEGATIVE_SEEK},
        SeekCase{"UnknownOrigin", 3, false, 0, 3, false, 3, ERROR_INVALID_PARAMETER},
        SeekCase{"BeyondTheLargestPosition", 3, false, LargestPosition, TFileEx::SeekEnd, false, 3,
                 ERROR_INVALID_PARAMETER},
        SeekCase{"PastFourGiB", 3, false, FourGiB, TFileEx::SeekCurrent, true, FourGiB + 3, 0},
        SeekCase{"ThirtyTwoBitFromTheEnd", 3, true, -10, TFileEx::SeekEnd, true, 0, 0},
        SeekCase{"ThirtyTwoBitBeforeTheStart", 3, true, -11, TFileEx::SeekEnd, false, 3, ERROR_NEGATIVE_SEEK},
        SeekCase{"ThirtyTwoBitToTheLastPositionItHolds", FourGiB - 2, true, 1, TFileEx::SeekCurrent, true,
                 FourGiB - 1, 0},
        SeekCase{"ThirtyTwoBitPastWhatItHolds", FourGiB - 2, true, 2, TFileEx::SeekCurrent, false, FourGiB - 2,
                 ERROR_INVALID_PARAMETER},
        SeekCase{"ThirtyTwoBitStayingBeyondFourGiB", FourGiB + 5, true, -1, TFileEx::SeekCurrent, false,
                 FourGiB + 5, ERROR_INVALID_PARAMETER},
        SeekCase{"ThirtyTwoBitBackBelowFourGiB", FourGiB + 5, true, -6, TFileEx::SeekCurrent, true, FourGiB - 1,
                 0}),
    [](const testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

TEST_F(Files, EveryOperationFailsWithoutAnOpenFile) {
  TFileEx file;
  char buffer[4];
  DWORD count = 9;
  LONGLONG position = 0;
  INT position32 = 0;
  EXPECT_FALSE(file.Read(buffer, 4, count));
  EXPECT_FALSE(file.Write(buffer, 4, count));
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.Seek(0, TFileEx::SeekBegin));
  EXPECT_FALSE(file.Seek32(0, TFileEx::SeekBegin));
  EXPECT_FALSE(file.GetPosition(&position));
  EXPECT_FALSE(file.GetPosition32(&position32));
  ULONGLONG size = 0;
  EXPECT_FALSE(file.GetSize(&size));
  EXPECT_FALSE(file.Truncate());
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// --- TIOFile ---------------------------------------------------------------------------------

struct MarkCase {
  const char* name;
  bool exists;
  bool write;
  bool truncate;
  bool raw;
  const char* before;  // content before (when it exists)
  Bytes after;         // content right after the open
};

class ByteOrderMark : public Files, public testing::WithParamInterface<MarkCase> {};

TEST_P(ByteOrderMark, IsWrittenOnlyToANewOrTruncatedFile) {
  const MarkCase& c = GetParam();
  if (c.exists) Create("log", c.before);
  TIOFile file;
  // Nothing is written between the open and the close, so the bytes compared afterwards are those
  // the open itself put there.
  ASSERT_TRUE(c.raw ? file.OpenRaw(Path("log"), c.write, c.truncate) : file.Open(Path("log"), c.write, c.truncate));
  file.Close();
  EXPECT_THAT(Content("log"), ElementsAreArray(c.after));
}

// FF FE is the UTF-16 little-endian byte-order mark. ExistingAppended keeps "ab" unmarked although
// the file has no mark: adding one at the end would place it in the middle of the text.
INSTANTIATE_TEST_SUITE_P(
    IOFile, ByteOrderMark,
    testing::Values(MarkCase{"NewByCreateNew", false, false, false, false, "", {0xFF, 0xFE}},
                    MarkCase{"NewByCreateAlways", false, true, true, false, "", {0xFF, 0xFE}},
                    MarkCase{"NewByOpenAlways", false, true, false, false, "", {0xFF, 0xFE}},
                    MarkCase{"ExistingAppended", true, true, false, false, "ab", {'a', 'b'}},
                    MarkCase{"ExistingTruncated", true, true, true, false, "ab", {0xFF, 0xFE}},
                    MarkCase{"RawNew", false, true, true, true, "", {}},
                    MarkCase{"RawTruncated", true, true, true, true, "ab", {}}),
    [](const testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

// The open fails before the mark is due, so the two bytes already in the file must stay alone.
TEST_F(Files, ACreateNewOfAnExistingFileFailsAndWritesNoMark) {
  Create("log", "ab");
  TIOFile file;
  EXPECT_FALSE(file.Open(Path("log"), false, false));
  EXPECT_THAT(Content("log"), ElementsAreArray(BytesOf("ab")));
}

#if !defined(_WIN32)
// (Linux only: the file size limit of a process.)
// Files may grow by one byte only while it lives, so that the mark cannot be written whole.
class OneByteFileSizeLimit {
 public:
  OneByteFileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &saved);
    // Lowers the soft limit alone. The hard limit is kept, so the destructor can raise the soft
    // one again without special rights.
    rlimit limited = saved;
    limited.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &limited);
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  }
  ~OneByteFileSizeLimit() {
    // Puts back both the limit and the signal handler, as either one would otherwise stay changed
    // for the rest of the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
  }

 private:
  rlimit saved{};
  void (*previousHandler)(int) = nullptr;
};

TEST_F(Files, AMarkThatCannotBeWrittenFailsTheOpenAndKeepsTheEarlierPath) {
  Create("earlier", "x");
  TIOFile file;
  // Gives the object a stored path, so that the failure below has something it could wrongly
  // overwrite.
  ASSERT_TRUE(file.OpenExisting(Path("earlier")));
  ASSERT_TRUE(file.Close());
  {
    // The mark takes two bytes and the limit allows one. It applies to the whole process, so the
    // inner block lifts it before the results are checked and reported.
    OneByteFileSizeLimit limit;
    EXPECT_FALSE(file.Open(Path("log"), true, true));
  }
  // The file itself could be opened, but a mark that is not written whole undoes the open: no
  // handle remains and the path is still the earlier one.
  EXPECT_FALSE(file.HasHandle());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.GetPath() == Path("earlier"));
}
#endif

// Each UTF-16 unit is stored low byte first: U+00E9 as E9 00 and U+20AC as AC 20. The line end is
// two units, and the false flag leaves it out after the second text.
TEST_F(Files, WriteLineWritesUtf16LittleEndianWithAnOptionalLineEnd) {
  TIOFile file;
  ASSERT_TRUE(file.Open(Path("log"), true, true));
  EXPECT_TRUE(file.WriteLine(u"A\u00E9", true));
  EXPECT_TRUE(file.WriteLine(u"\u20AC", false));
  file.Close();
  EXPECT_THAT(Content("log"), ElementsAreArray(Bytes{0xFF, 0xFE, 'A', 0, 0xE9, 0, '\r', 0, '\n', 0, 0xAC, 0x20}));
}

TEST_F(Files, WriteLineUtf8WritesUtf8WithCrLf) {
  TIOFile file;
  ASSERT_TRUE(file.OpenRaw(Path("log"), true, true));
  // U+1F600 is a surrogate pair in UTF-16 and has to be joined into one character of four bytes,
  // F0 9F 98 80, instead of being converted half by half.
  EXPECT_TRUE(file.WriteLineUtf8(u"A\u00E9\U0001F600", true));
  EXPECT_TRUE(file.WriteLineUtf8(u"\xD800!", false));  // an unpaired surrogate
  file.Close();
  EXPECT_THAT(Content("log"), ElementsAreArray(Bytes{'A', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, '\r', '\n',
                                                     0xEF, 0xBF, 0xBD, '!'}));
}

TEST_F(Files, EmptyOrNullTextAndAClosedFileWriteNothing) {
  TIOFile file;
  EXPECT_FALSE(file.WriteLine(u"x", true));
  EXPECT_FALSE(file.WriteLineUtf8(u"x", true));
  // Opened raw, so the file starts without a mark and an empty result at the end proves that no
  // call wrote a byte.
  ASSERT_TRUE(file.OpenRaw(Path("log"), true, true));
  // The request for a line end does not help: empty text writes no CR LF either, so a blank line
  // cannot be produced this way.
  EXPECT_FALSE(file.WriteLine(u"", true));
  EXPECT_FALSE(file.WriteLine(nullptr, true));
  EXPECT_FALSE(file.WriteLineUtf8(u"", true));
  EXPECT_FALSE(file.WriteLineUtf8(nullptr, false));
  file.Close();
  EXPECT_TRUE(Content("log").empty());
}

TEST_F(Files, ReopenOfATIOFileStartsATruncatedFileWithTheMark) {
  TIOFile file;
  ASSERT_TRUE(file.Open(Path("log"), true, true));
  ASSERT_TRUE(file.WriteLine(u"x", false));
  file.Close();
  // Reopening without truncation continues after the first text and adds no second mark, which
  // gives one mark followed by x and y.
  ASSERT_TRUE(file.Reopen(true, false));
  ASSERT_TRUE(file.WriteLine(u"y", false));
  file.Close();
  EXPECT_THAT(Content("log"), ElementsAreArray(Bytes{0xFF, 0xFE, 'x', 0, 'y', 0}));
  // Truncation removes the old mark together with the text, so the open has to write a new one.
  ASSERT_TRUE(file.Reopen(true, true));
  file.Close();
  EXPECT_THAT(Content("log"), ElementsAreArray(Bytes{0xFF, 0xFE}));
}

}  // namespace

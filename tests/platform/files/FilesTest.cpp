// The Win32 file functions: share modes, dispositions, checked handles, access rules, positions,
// attributes, folder identity, folder creation and folder searches with wildcards.

#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "platform/FileNames.h"
#include "support/TestProcess.h"

namespace {

// Runs the Win32-style file calls against real files in temporary folders and compares each
// result, and for most failures the last error, with what Windows gives. Paths are built as native
// strings and pass through one conversion before a call; the standard library prepares files and
// checks the outcome, so the calls under test are not judged by themselves alone. Share modes,
// dispositions and search patterns are tables whose rows become separate tests, while the rest are
// single scenarios. Since the last error is shared by successive calls, a test that depends on it
// usually sets a known value first and reads the result straight after the call.
std::u16string Wide(const std::string& native) { return FileNameFromNative(native); }

// The stream is a temporary, so the file is flushed and closed by the end of the statement and
// cannot get in the way of a later open that shares nothing. An existing file is emptied first.
void MakeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, just like an empty one, so a caller that
// must tell them apart checks for existence itself.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A link to a folder; false (saying why) in the Windows build, whose C++ library cannot make
// one.
bool MakeFolderLink(const std::string& target, const std::string& link) {
#if defined(_WIN32)
  std::cout << "mingw-w64's C++ library makes no symbolic links; " << link << " to " << target << " is not made\n";
  return false;
#else
  // This overload throws when the link cannot be made, so on this platform a failure ends the test
  // instead of returning false.
  std::filesystem::create_directory_symlink(target, link);
  return true;
#endif
}

// Owns a handle for the length of a test, whatever the open returned.
struct Opened {
  // Takes over the handle without checking it. The test must then assert valid() before relying on
  // it.
  explicit Opened(HANDLE value) : handle(value) {}
  ~Opened() {
    if (valid()) CloseHandle(handle);
  }
  // A copy would close the same handle a second time when it is destroyed.
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE; null is refused as well, so neither value
  // reaches CloseHandle.
  bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  // Open to change on purpose: a test that closes the handle early must put INVALID_HANDLE_VALUE
  // here, or the destructor closes it again.
  HANDLE handle;
};

// The flags are added to the normal attribute, which is how FILE_FLAG_BACKUP_SEMANTICS gets
// through for folders. The result is a bare handle that the caller has to own.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, flags | FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD ShareNone = 0;
constexpr DWORD ShareR = FILE_SHARE_READ;
constexpr DWORD ShareW = FILE_SHARE_WRITE;
constexpr DWORD ShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// --- share modes -----------------------------------------------------------------------------

struct ShareCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters and digits.
  const char* name;
  DWORD firstAccess, firstShare;
  DWORD secondAccess, secondShare;
  bool secondOpens;
};

class ShareModes : public testing::TestWithParam<ShareCase> {};

// The second open succeeds only when each open's access is in the other's share mode.
TEST_P(ShareModes, TheSecondOpenMeetsTheFirstOnesAccessAndShare) {
  const ShareCase& c = GetParam();
  const std::string path = extinfo::test::MakeTempSubfolder("share") + "/f";
  MakeFile(path, "x");
  // Stays open until the test ends, so the second open really meets a live handle.
  Opened first(Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING));
  ASSERT_TRUE(first.valid());
  SetLastError(0);
  Opened second(Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING));
  EXPECT_EQ(second.valid(), c.secondOpens);
  // The error is compared for refusals alone; for a successful open the table makes no statement
  // about it.
  if (!c.secondOpens) {
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
}

// Both directions must hold. With first W sharing W and second RW sharing RW, the first's write is
// allowed by the second, but the second's read is missing from the first's share mode, so it is
// refused. With first R sharing W and second W sharing R, each access is covered by the other side
// and both open, although neither shares its own kind of access. An access of 0 asks for nothing
// and so fits even a share mode of 0.
INSTANTIATE_TEST_SUITE_P(
    Files, ShareModes,
    testing::Values(ShareCase{"ReadersSharingReadMeet", R, ShareR, R, ShareR, true},
                    ShareCase{"AReaderThatSharesNothingKeepsReadersOut", R, ShareNone, R, ShareRW, false},
                    ShareCase{"AWriterNotSharingReadKeepsReadersOut", W, ShareW, RW, ShareRW, false},
                    ShareCase{"AReaderNotSharingReadLetsAWriteOnlyOpenIn", R, ShareW, W, ShareR, true},
                    ShareCase{"AReaderSharingWriteLetsAWriterIn", R, ShareW, W, ShareRW, true},
                    ShareCase{"AWriterKeepsOutAnOpenThatDoesNotShareWrite", W, ShareRW, R, ShareR, false},
                    ShareCase{"AWriterSharingReadOnlyKeepsWritersOut", RW, ShareR, W, ShareRW, false},
                    ShareCase{"WritersSharingBothMeet", RW, ShareRW, RW, ShareRW, true},
                    ShareCase{"NoAccessMeetsAnything", 0, ShareNone, 0, ShareNone, true}),
    [](const testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

// --- dispositions ----------------------------------------------------------------------------

struct DispositionCase {
  const char* name;
  DWORD disposition;
  // Whether the file is made beforehand, with the content "old".
  bool exists;
  bool opens;
  DWORD error;          // the last error after the open, success or not
  const char* content;  // the file afterwards ("-" when there is none)
};

class Dispositions : public testing::TestWithParam<DispositionCase> {};

// Checks three things for one open: whether it gave a handle, the last error it left, and what the
// file holds afterwards. The content shows whether the disposition kept, emptied or left alone
// what was there.
TEST_P(Dispositions, OpenOrFailAndReportWhetherTheFileWasThere) {
  const DispositionCase& c = GetParam();
  const std::string path = extinfo::test::MakeTempSubfolder("disposition") + "/f";
  if (c.exists) MakeFile(path, "old");
  // A value no row expects, so that a successful open must be seen to set the last error itself.
  // If the call left it alone, the rows expecting ERROR_SUCCESS would find 12345.
  SetLastError(12345);
  Opened file(Open(path, RW, ShareR, c.disposition));
  EXPECT_EQ(file.valid(), c.opens);
  EXPECT_EQ(GetLastError(), c.error);
  // The file is closed before its content is read. The exchange happens before the close and
  // leaves the owner with INVALID_HANDLE_VALUE, so its destructor does nothing more.
  if (file.valid()) CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE));
  // The "-" keeps a missing file apart from an empty one, which Content alone would both report as
  // "".
  EXPECT_EQ(std::filesystem::exists(path) ? Content(path) : std::string("-"), c.content);
}

// Each of the five dispositions meets a missing and an existing file, and 9 lies outside their
// range. ERROR_ALREADY_EXISTS is no failure here: CREATE_ALWAYS and OPEN_ALWAYS return a valid
// handle and use it to say the file was there. CREATE_NEW on an existing file does fail, and with
// a different code, ERROR_FILE_EXISTS.
INSTANTIATE_TEST_SUITE_P(
    Files, Dispositions,
    testing::Values(
        DispositionCase{"CreateNewMakesAFile", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        DispositionCase{"CreateNewRefusesAnExistingOne", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        DispositionCase{"CreateAlwaysMakesAFile", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        DispositionCase{"CreateAlwaysEmptiesAnExistingOne", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        DispositionCase{"OpenExistingRefusesAMissingOne", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        DispositionCase{"OpenExistingKeepsTheContent", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        DispositionCase{"OpenAlwaysMakesAFile", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        DispositionCase{"OpenAlwaysKeepsAnExistingOne", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        DispositionCase{"TruncateExistingRefusesAMissingOne", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
                        "-"},
        DispositionCase{"TruncateExistingEmptiesTheFile", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        DispositionCase{"AnUnknownDispositionIsRefused", 9, false, false, ERROR_INVALID_PARAMETER, "-"}),
    [](const testing::TestParamInfo<DispositionCase>& info) { return std::string(info.param.name); });

// --- handles ---------------------------------------------------------------------------------

// The Linux back end never gives a handle value out twice, so a stale handle is always caught.
// Windows reuses handle values: there a stale handle may name a later object.
TEST(FileHandles, AClosedHandleIsInvalidForEveryCallAndNeverNamesALaterFile) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows reuses handle values; the check is the Linux back end's";
#endif
  const std::string folder = extinfo::test::MakeTempSubfolder("handles");
  // Held as a bare handle because the test closes it itself and then goes on using the stale
  // value; an owner would close it once more at the end.
  HANDLE file = Open(folder + "/a", RW, ShareR, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(file));

  // Opened after the close, which is the moment at which a reused handle value would show up.
  Opened later(Open(folder + "/b", RW, ShareR, CREATE_NEW));
  ASSERT_TRUE(later.valid());
  EXPECT_NE(later.handle, file);

  BYTE byte = 0;
  // Starts at 7 so that the zero expected below must have been written by the failing read.
  DWORD moved = 7;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(file, &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(moved, 0u);
  SetLastError(0);
  EXPECT_FALSE(WriteFile(file, &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A file handle is no search.
  SetLastError(0);
  EXPECT_FALSE(FindClose(later.handle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  WIN32_FIND_DATAW data{};
  // The pattern matches at least the two files made above, so the search has to open.
  HANDLE search = FindFirstFileW(Wide(folder + "/*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(search));
  // A search handle goes stale in the same way as a file handle once FindClose has taken it.
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What counts is the access asked for at the open, not what the file itself would permit: the same
// file refuses writes through one handle and reads through the other. Flushing and setting the end
// both count as writing.
TEST(FileHandles, ReadingWritingFlushingAndEndingNeedTheRightAccess) {
  const std::string path = extinfo::test::MakeTempSubfolder("access") + "/f";
  MakeFile(path, "data");
  BYTE buffer[4] = {};
  DWORD moved = 0;
  {
    Opened reader(Open(path, R, ShareRW, OPEN_EXISTING));
    ASSERT_TRUE(reader.valid());
    SetLastError(0);
    EXPECT_FALSE(WriteFile(reader.handle, "x", 1, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(FlushFileBuffers(reader.handle));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(SetEndOfFile(reader.handle));
    // Wine differs in the error code alone; that the call fails is checked above on every
    // platform.
    if (extinfo::test::RunningUnderWine()) {
      std::cout << "Wine ends a file through a read-only handle with error " << GetLastError()
                << " instead of ERROR_ACCESS_DENIED; not checked\n";
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
  }
  {
    Opened writer(Open(path, W, ShareRW, OPEN_EXISTING));
    ASSERT_TRUE(writer.valid());
    SetLastError(0);
    EXPECT_FALSE(ReadFile(writer.handle, buffer, sizeof buffer, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(FlushFileBuffers(writer.handle));
    LARGE_INTEGER two{};
    two.QuadPart = 2;
    // SetEndOfFile cuts at the current position, so moving to 2 first turns "data" into "da".
    ASSERT_TRUE(SetFilePointerEx(writer.handle, two, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(writer.handle));
  }
  // Read after the block has closed the writer. The result also shows that the refused calls on
  // the reader changed nothing.
  EXPECT_EQ(Content(path), "da");
}

TEST(FileHandles, ReadsAndWritesMoveTheWholeRequestUntilTheEnd) {
  const std::string path = extinfo::test::MakeTempSubfolder("io") + "/f";
  Opened file(Open(path, RW, ShareR, CREATE_NEW));
  ASSERT_TRUE(file.valid());
  // More than 65,536 bytes, so a transfer that stopped early or a count held in 16 bits would show
  // in the checks below.
  const std::string text(100000, 'z');
  DWORD moved = 0;
  ASSERT_TRUE(WriteFile(file.handle, text.data(), static_cast<DWORD>(text.size()), &moved, nullptr));
  EXPECT_EQ(moved, text.size());
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file.handle, &size));
  EXPECT_EQ(size.QuadPart, 100000);

  LARGE_INTEGER back{};
  back.QuadPart = -10;
  LARGE_INTEGER position{};
  // A negative distance from the end is allowed as long as the result is not before the start:
  // 100000 - 10 = 99990.
  ASSERT_TRUE(SetFilePointerEx(file.handle, back, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 99990);
  std::vector<BYTE> buffer(64);
  ASSERT_TRUE(ReadFile(file.handle, buffer.data(), 64, &moved, nullptr));
  // 64 bytes are asked for but 10 remain, so the read succeeds with a short count and leaves the
  // position at the end.
  EXPECT_EQ(moved, 10u);
  ASSERT_TRUE(ReadFile(file.handle, buffer.data(), 64, &moved, nullptr));
  EXPECT_EQ(moved, 0u);  // the end: success with nothing read
}

TEST(FileHandles, ASeekBeforeTheStartOrPastTheLargestPositionFailsWithoutMoving) {
  const std::string path = extinfo::test::MakeTempSubfolder("seek") + "/f";
  MakeFile(path, "0123456789");
  Opened file(Open(path, R, ShareRW, OPEN_EXISTING));
  ASSERT_TRUE(file.valid());
  LARGE_INTEGER distance{};
  distance.QuadPart = 4;
  // Position 4 is the starting point for every case below and must still hold after each of them.
  ASSERT_TRUE(SetFilePointerEx(file.handle, distance, nullptr, FILE_BEGIN));

  struct Case {
    LONGLONG distance;
    DWORD method;
    DWORD error;
  };
  // From position 4, -5 gives -1; from the end at 10, -11 gives -1; from the start, -1 is already
  // negative. Method 3 is past the last valid one, FILE_END, and is refused even though a distance
  // of 0 would move nothing.
  for (const Case& c : {Case{-5, FILE_CURRENT, ERROR_NEGATIVE_SEEK}, Case{-11, FILE_END, ERROR_NEGATIVE_SEEK},
                        Case{-1, FILE_BEGIN, ERROR_NEGATIVE_SEEK},
                        // The sum wraps round to a negative position.
                        Case{0x7FFFFFFFFFFFFFFFLL, FILE_CURRENT, ERROR_NEGATIVE_SEEK},
                        Case{0, 3, ERROR_INVALID_PARAMETER}}) {
    distance.QuadPart = c.distance;
    SetLastError(0);
    EXPECT_FALSE(SetFilePointerEx(file.handle, distance, nullptr, c.method)) << c.distance;
    EXPECT_EQ(GetLastError(), c.error) << c.distance;
    LARGE_INTEGER now{};
    distance.QuadPart = 0;
    // Moving by 0 from the current position reads the position without changing it. The distance
    // must be set back to 0 first, as the variable still holds the case's value.
    ASSERT_TRUE(SetFilePointerEx(file.handle, distance, &now, FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, 4) << c.distance;
  }
}

TEST(FileHandles, TheTypeTellsAFileFromADevice) {
  const std::string path = extinfo::test::MakeTempSubfolder("type") + "/f";
  Opened file(Open(path, RW, ShareR, CREATE_NEW));
  ASSERT_TRUE(file.valid());
  EXPECT_EQ(GetFileType(file.handle), FILE_TYPE_DISK);
#if defined(_WIN32)
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  // The null device can be opened like a file on both platforms, but is reported as a character
  // device.
  Opened null(Open(device, R, ShareRW, OPEN_EXISTING));
  ASSERT_TRUE(null.valid());
  EXPECT_EQ(GetFileType(null.handle), FILE_TYPE_CHAR);
  SetLastError(0);
  // FILE_TYPE_UNKNOWN can also be the answer for a valid handle, so the last error is what shows
  // that this one was refused.
  EXPECT_EQ(GetFileType(nullptr), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// --- attributes, identity, folders -----------------------------------------------------------

TEST(FileAttributes, FilesFoldersAndMissingNames) {
  const std::string folder = extinfo::test::MakeTempSubfolder("attributes");
  MakeFile(folder + "/f", "12345");
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Wide(folder + "/f").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  // A FILETIME counts 100-nanosecond steps from 1601, so its high half grows by one about every
  // 430 seconds and cannot be zero for a file just written.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_NE(GetFileAttributesW(Wide(folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  SetLastError(0);
  // When the folder exists and the last name does not, the error is "file not found"; two lines of
  // checks further on, a missing folder on the way gives "path not found". Callers can tell the
  // two apart.
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/missing/f").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  SetLastError(0);
  // An empty name must fail with some error; which one is left open.
  EXPECT_EQ(GetFileAttributesW(u""), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

// Identity is the volume serial number with the two halves of the file index. Comparing these
// three tells whether two names lead to the same folder, however they are spelled.
TEST(FileAttributes, AFolderOpensOnlyForLookingAtAndALinkSharesItsIdentity) {
  const std::string folder = extinfo::test::MakeTempSubfolder("identity");
  std::filesystem::create_directories(folder + "/a");
  std::filesystem::create_directories(folder + "/b");
  const bool linked = MakeFolderLink(folder + "/a", folder + "/link");

  SetLastError(0);
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, even for reading.
  Opened asFile(Open(folder + "/a", R, ShareRW, OPEN_EXISTING));
  EXPECT_FALSE(asFile.valid());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Uses EXPECT checks because gtest's ASSERT ones return without a value, which a function
  // returning a vector cannot do. After a failed open the fields stay zero and the failure is
  // already recorded.
  auto identity = [&](const char* name) {
    // An access of 0 is enough to ask for information. The open follows a link to its target,
    // which is why the link yields the target's identity.
    Opened handle(Open(folder + "/" + name, 0, ShareRW | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(handle.valid()) << name;
    EXPECT_TRUE(GetFileInformationByHandle(handle.handle, &info)) << name;
    EXPECT_NE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << name;
    return std::vector<DWORD>{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  };
  // Two separate opens, each closed before the comparison, so the identity must belong to the
  // folder and not to the handle.
  EXPECT_EQ(identity("a"), identity("a"));
  EXPECT_NE(identity("a"), identity("b"));
  if (linked) {
    EXPECT_EQ(identity("a"), identity("link"));
  }

  Opened folderHandle(Open(folder + "/a", 0, ShareRW, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  ASSERT_TRUE(folderHandle.valid());
  BYTE byte = 0;
  DWORD moved = 0;
  // The backup flag lets the folder be opened, but the handle was given no read access, so reading
  // is refused.
  EXPECT_FALSE(ReadFile(folderHandle.handle, &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Folders, CreateDirectoryMakesOneLevelAndNamesWhatStopsIt) {
  const std::string folder = extinfo::test::MakeTempSubfolder("mkdir");
  EXPECT_TRUE(CreateDirectoryW(Wide(folder + "/new").c_str(), nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/new"));
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryW(Wide(folder + "/new").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetLastError(0);
  // The missing parent is not created along the way: one call makes one level.
  EXPECT_FALSE(CreateDirectoryW(Wide(folder + "/missing/new").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// --- folder searches -------------------------------------------------------------------------

std::vector<std::u16string> Search(const std::string& pattern, DWORD& error) {
  // Collects the names in the order the search gives them. The list is empty when the search could
  // not start, and the error then says why.
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data{};
  SetLastError(0);
  HANDLE search = FindFirstFileW(Wide(pattern).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return names;
  }
  // FindFirstFileW has already filled in the first entry, so it must be stored before
  // FindNextFileW overwrites it.
  do names.push_back(data.cFileName);
  while (FindNextFileW(search, &data));
  // Taken before FindClose, which may change the last error. After a complete listing it is
  // ERROR_NO_MORE_FILES.
  error = GetLastError();
  FindClose(search);
  return names;
}

struct PatternCase {
  const char* name;
  const char* pattern;
  // In the exact order expected, since the whole list is compared.
  std::vector<std::u16string> found;
  DWORD error;  // after the last entry, or of the failed search
};

class SearchPatterns : public testing::TestWithParam<PatternCase> {};

// Folder: a.cam  B.cam  b2.CAM  c  sub/ ; listed "." and ".." first, then by upper-case name.
TEST_P(SearchPatterns, ListMatchingNamesInFolderOrder) {
  const PatternCase& c = GetParam();
  const std::string folder = extinfo::test::MakeTempSubfolder("patterns");
  // Made in an order that is not the sorted one, so a listing in order of creation would fail.
  for (const char* name : {"c", "b2.CAM", "a.cam", "B.cam"}) MakeFile(folder + "/" + name, "");
  std::filesystem::create_directories(folder + "/sub");
  DWORD error = 0;
  EXPECT_EQ(Search(folder + "/" + c.pattern, error), c.found);
  EXPECT_EQ(error, c.error);
}

// Order goes by the upper-case names: B.CAM comes before B2.CAM because '.' sorts before '2'.
// "*.*" also finds names without a dot, such as "c", while "?.cam" leaves out b2.CAM with its two
// characters before the dot. An existing folder with no match gives ERROR_FILE_NOT_FOUND; a folder
// that is not there gives ERROR_PATH_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Files, SearchPatterns,
    testing::Values(
        PatternCase{"Star", "*", {u".", u"..", u"a.cam", u"B.cam", u"b2.CAM", u"c", u"sub"}, ERROR_NO_MORE_FILES},
        PatternCase{"StarDotStarIsEveryName", "*.*", {u".", u"..", u"a.cam", u"B.cam", u"b2.CAM", u"c", u"sub"},
                    ERROR_NO_MORE_FILES},
        PatternCase{"ExtensionWithoutRegardToCase", "*.cam", {u"a.cam", u"B.cam", u"b2.CAM"}, ERROR_NO_MORE_FILES},
        PatternCase{"QuestionMarkIsOneUnit", "?.cam", {u"a.cam", u"B.cam"}, ERROR_NO_MORE_FILES},
        PatternCase{"PrefixStar", "b*", {u"B.cam", u"b2.CAM"}, ERROR_NO_MORE_FILES},
        PatternCase{"ExactName", "SUB", {u"sub"}, ERROR_NO_MORE_FILES},
        PatternCase{"NothingMatches", "*.xml", {}, ERROR_FILE_NOT_FOUND},
        PatternCase{"AMissingFolder", "missing/*", {}, ERROR_PATH_NOT_FOUND}),
    [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

TEST(FolderSearch, FoldersAndLinksToFoldersAreMarkedAsFolders) {
  const std::string folder = extinfo::test::MakeTempSubfolder("marks");
  std::filesystem::create_directories(folder + "/dir");
  MakeFile(folder + "/file", "abc");
  const bool linked = MakeFolderLink(folder + "/dir", folder + "/dirlink");
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(Wide(folder + "/*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::u16string, bool>> entries;
  do {
    // Copied out at once, because the next step of the search reuses the same data.
    entries.emplace_back(data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    if (std::u16string(data.cFileName) == u"file") {
      EXPECT_EQ(data.nFileSizeLow, 3u);
      EXPECT_EQ(data.nFileSizeHigh, 0u);
      EXPECT_NE(data.ftLastWriteTime.dwLowDateTime | data.ftLastWriteTime.dwHighDateTime, 0u);
    }
  } while (FindNextFileW(search, &data));
  EXPECT_TRUE(FindClose(search));
  std::vector<std::pair<std::u16string, bool>> expected{{u".", true}, {u"..", true}, {u"dir", true}};
  // The link goes between "dir" and "file" to keep the sorted order: DIR, DIRLINK, FILE.
  if (linked) expected.emplace_back(u"dirlink", true);
  expected.emplace_back(u"file", false);
  EXPECT_EQ(entries, expected);
}

// --- holders ---------------------------------------------------------------------------------

// A close function that counts, for the holders' validity policy.
int g_handlesClosed = 0;
// Closes nothing, which lets the test use made-up handle values without passing them to the
// system.
BOOL WINAPI CountingClose(HANDLE) {
  ++g_handlesClosed;
  return TRUE;
}
using CountingFileHandle = UniqueHandle<HANDLE, &CountingClose, NullOrInvalidHandleValue{}>;

// What a failed open or search answers is taken as it is: INVALID_HANDLE_VALUE and null are both
// "no handle", are never closed, and an empty holder holds INVALID_HANDLE_VALUE, as a failed
// open leaves a variable.
TEST(FileHolders, InvalidHandleValueAndNullAreNoHandleAndAreNeverClosed) {
  // The counter is global, so it is set back before counting.
  g_handlesClosed = 0;
  // The cast gives both entries the type HANDLE, which the braced list needs to have a single
  // element type.
  for (HANDLE none : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    CountingFileHandle holder(none);
    EXPECT_FALSE(holder);
    holder.reset(none);
    *holder.put() = none;
    EXPECT_FALSE(holder);
  }
  EXPECT_EQ(g_handlesClosed, 0);
  CountingFileHandle empty;
  EXPECT_EQ(empty.get(), INVALID_HANDLE_VALUE);
  {
    // 8 is a made-up value that is neither null nor INVALID_HANDLE_VALUE, so the holder must treat
    // it as a real handle.
    CountingFileHandle held(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(8)));
    EXPECT_TRUE(held);
    EXPECT_EQ(held.release(), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(8)));
    EXPECT_EQ(held.get(), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(g_handlesClosed, 0) << "release() gives the handle up";
  { CountingFileHandle held(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(8))); }
  // The one close comes from the holder in the block above, which still owned its handle when it
  // was destroyed.
  EXPECT_EQ(g_handlesClosed, 1);
}

TEST(FileHolders, AFailedOpenOrSearchLeavesTheHolderEmptyWithTheErrorOfTheCall) {
  const std::string folder = extinfo::test::MakeTempSubfolder("holders");
  {
    // The last error is read after the holder has been built from the failed open, so building it
    // and testing it must leave the error alone.
    UniqueFileHandle file(Open(folder + "/missing", R, ShareR, OPEN_EXISTING));
    EXPECT_FALSE(file);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  WIN32_FIND_DATAW data{};
  {
    // The folder is still empty of matching names, so the search fails to start and the holder
    // receives INVALID_HANDLE_VALUE.
    UniqueFindHandle search(FindFirstFileW(Wide(folder + "/*.none").c_str(), &data));
    EXPECT_FALSE(search);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  // A handle that was opened is closed by its holder: the file can then be opened without sharing.
  {
    UniqueFileHandle file(Open(folder + "/held", RW, ShareNone, CREATE_NEW));
    ASSERT_TRUE(file);
  }
  // Were the first handle still open, this would fail with a sharing violation, because that
  // handle shared nothing.
  UniqueFileHandle again(Open(folder + "/held", RW, ShareNone, OPEN_EXISTING));
  EXPECT_TRUE(again);
}

}  // namespace

#include "foundation/FileSystem.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileNames.h"
#include "support/ScopedState.h"
#include "support/TestProcess.h"

namespace {

// Gives the comparison macros a value to compare by content; two raw char16_t pointers would be
// compared by address.
std::u16string Text(const TStringEx& s) { return s.c_str(); }

// Uses the same conversion as Listed applies to the root, so the prefix of a found path matches
// unit for unit.
TStringEx Wide(const std::string& native) {
  const std::u16string wide = FileNameFromNative(native);
  return TStringEx(wide.c_str(), static_cast<int>(wide.size()));
}

// The parent folder must already exist, because ofstream creates only the file. The stream closes
// on return, so the full size is on disk before the next call looks at it.
void MakeFile(const std::filesystem::path& path, std::size_t size = 0) {
  std::ofstream file(path, std::ios::binary);
  file << std::string(size, 'x');
}

// Makes results independent of where the temporary folder lies, and keeps their order. With root
// "/t/tree", the path "/t/tree/a.cam" becomes "/a.cam"; the leading slash stays because root has
// no trailing one.
std::vector<std::u16string> Listed(const TStringExList& list, const std::string& root) {
  const std::u16string prefix = FileNameFromNative(root);
  std::vector<std::u16string> relative;
  for (const TStringEx& path : list) {
    std::u16string text = path.c_str();
    // A path that does not begin with root is kept whole, so it shows up as a mismatch in the
    // comparison.
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
#if defined(_WIN32)
    // The search joins with the system's separator; the expected lists are written with '/'.
    std::replace(text.begin(), text.end(), u'\\', u'/');
#endif
    relative.push_back(text);
  }
  return relative;
}

// A small tree of camera and driver files:
//   a.cam  B.cam2  _x.cam2  unit.cam.bak  cams.cam/  sub/{x.cam2, deeper/y.cam2}
class FindFilesTree : public testing::Test {
 protected:
  // Runs before each TEST_F on a new fixture object. The names cover a match at the end, in the
  // middle (unit.cam.bak), on a folder (cams.cam) and below a folder that does not match itself
  // (sub).
  void SetUp() override {
    root = extinfo::test::MakeTempSubfolder("tree");
    MakeFile(root + "/a.cam");
    MakeFile(root + "/B.cam2");
    MakeFile(root + "/_x.cam2");
    MakeFile(root + "/unit.cam.bak");
    std::filesystem::create_directories(root + "/cams.cam");
    std::filesystem::create_directories(root + "/sub/deeper");
    MakeFile(root + "/sub/x.cam2");
    MakeFile(root + "/sub/deeper/y.cam2");
  }

  // Held without a trailing separator; tests append "/..." to it and Listed relies on that.
  std::string root;
};

TEST_F(FindFilesTree, ListsEachFolderInNtfsOrderWithNestedEntriesInPlace) {
  TStringExList results;
  // The pattern may occur anywhere in a name, so ".cam" also finds B.cam2 and unit.cam.bak. The
  // folder sub is not listed, but its matches appear where sub itself would sort, between cams.cam
  // and unit.cam.bak.
  ASSERT_TRUE(FindFiles(Wide(root), TStringEx(u".cam"), true, results));
  // Upper-case folding puts letters before '_' (0x5F), as NTFS sorts.
  EXPECT_EQ(Listed(results, root), (std::vector<std::u16string>{u"/a.cam", u"/B.cam2", u"/cams.cam",
                                                                u"/sub/deeper/y.cam2", u"/sub/x.cam2", u"/unit.cam.bak",
                                                                u"/_x.cam2"}));
}

TEST_F(FindFilesTree, WithoutRecursionOnlyTheFolderItself) {
  TStringExList results;
  // The folder is given with a trailing separator here. Listed strips root without it, so a
  // doubled separator would show as "//B.cam2" and fail.
  ASSERT_TRUE(FindFiles(Wide(root + "/"), TStringEx(u".cam2"), false, results));
  EXPECT_EQ(Listed(results, root), (std::vector<std::u16string>{u"/B.cam2", u"/_x.cam2"}));
}

TEST_F(FindFilesTree, DotEntriesAreListedAndMatchedLikeAnyName) {
  TStringExList results;
  // The pattern "." is plain text, not a wildcard: deeper has no dot in its name and is left out,
  // while "." and ".." qualify.
  ASSERT_TRUE(FindFiles(Wide(root + "/sub"), TStringEx(u"."), false, results));
  EXPECT_EQ(Listed(results, root), (std::vector<std::u16string>{u"/sub/.", u"/sub/..", u"/sub/x.cam2"}));
}

// Left out by what the listing says of each entry: the folder cams.cam, "." and "..".
TEST_F(FindFilesTree, FilesOnlyLeavesOutFoldersAndDotEntries) {
  TStringExList results;
  ASSERT_TRUE(FindFiles(Wide(root), TStringEx(u".cam"), true, results, TFoundEntries::FilesOnly));
  EXPECT_EQ(Listed(results, root), (std::vector<std::u16string>{u"/a.cam", u"/B.cam2", u"/sub/deeper/y.cam2",
                                                                u"/sub/x.cam2", u"/unit.cam.bak", u"/_x.cam2"}));
  ASSERT_TRUE(FindFiles(Wide(root + "/sub"), TStringEx(u"."), false, results, TFoundEntries::FilesOnly));
  EXPECT_EQ(Listed(results, root), (std::vector<std::u16string>{u"/sub/x.cam2"}));
}

TEST_F(FindFilesTree, MatchingIsCaseSensitive) {
  TStringExList results;
  // Only the sort order ignores case; the match does not. Finding nothing is still a success, with
  // an empty list.
  ASSERT_TRUE(FindFiles(Wide(root), TStringEx(u".CAM"), true, results));
  EXPECT_TRUE(results.empty());
}

#if !defined(_WIN32)
// (Linux only: symbolic links, which mingw-w64's C++ library cannot make, and a backslash inside a name)
TEST_F(FindFilesTree, AFolderLinkedFromInsideItselfIsNotEnteredAgain) {
  // A relative link target is resolved from the folder holding the link, so up leads back to sub.
  // Following it while already inside sub would repeat deeper/up without end.
  ASSERT_EQ(::symlink("..", (root + "/sub/deeper/up").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/sub").c_str(), (root + "/link").c_str()), 0);
  TStringExList results;
  ASSERT_TRUE(FindFiles(Wide(root), TStringEx(u"y.cam2"), true, results));
  // Through the link to sub (a folder the search is not inside at that point) and directly.
  EXPECT_EQ(Listed(results, root),
            (std::vector<std::u16string>{u"/link/deeper/y.cam2", u"/sub/deeper/y.cam2"}));
}

// A link to a folder is a folder to the search; a link to a file, or to nothing, is a file.
TEST_F(FindFilesTree, FilesOnlyTellsLinksByWhatTheyLeadTo) {
  ASSERT_EQ(::symlink((root + "/sub").c_str(), (root + "/folder.lnk").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/a.cam").c_str(), (root + "/file.lnk").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/missing").c_str(), (root + "/dangling.lnk").c_str()), 0);
  TStringExList results;
  ASSERT_TRUE(FindFiles(Wide(root), TStringEx(u".lnk"), false, results, TFoundEntries::FilesOnly));
  EXPECT_EQ(Listed(results, root), (std::vector<std::u16string>{u"/dangling.lnk", u"/file.lnk"}));
}

// A backslash is an ordinary character in a POSIX file name, so "odd\" is a valid folder name that
// merely looks as if it ended in a separator.
TEST_F(FindFilesTree, ASubFolderIsEnteredWithOneSeparatorWhateverItsNameEndsWith) {
  std::filesystem::create_directories(root + "/sub/odd\\");
  MakeFile(root + "/sub/odd\\/z.cam2");
  TStringExList results;
  ASSERT_TRUE(FindFiles(Wide(root + "/sub"), TStringEx(u"z.cam2"), true, results));
  // Taking the final backslash for a separator would give "/sub/odd\z.cam2", which names no file.
  // The existence check below confirms that the joined path really leads to the file.
  EXPECT_EQ(Listed(results, root), (std::vector<std::u16string>{u"/sub/odd\\/z.cam2"}));
  for (const TStringEx& path : results) EXPECT_TRUE(PathExists(path));
}
#endif

TEST(FindFiles, LettersOfEveryFoldedScriptSortByTheirCapitals) {
  // Each name is a letter plus "a" or "b". Small e acute (0xE9) is above its capital (0xC9), so
  // unfolded order would put the second name first; once both fold to 0xC9, "a" before "b"
  // decides. In the row with small alpha with tonos the folded letters themselves differ, 0x0386
  // against 0x0392.
  struct Case {
    const char16_t* first;  // sorts first once folded, although its own code unit is larger
    const char16_t* second;
  };
  const Case cases[] = {
      {u"\u00e9a", u"\u00c9b"},  // Latin-1
      {u"\u0101a", u"\u0100b"},  // Latin Extended-A
      {u"\u013aa", u"\u0139b"},  // ... in the run 0x139-0x148, whose pairs start on an odd code
      {u"\u017aa", u"\u0179b"},  // ... and in the run 0x179-0x17E
      {u"\u03b2a", u"\u0392b"},  // Greek
      {u"\u03c2a", u"\u03a3b"},  // final sigma folds to Sigma, as the medial one does
      {u"\u03aca", u"\u0392b"},  // Greek with tonos: its capital 0x0386 comes before Beta
      {u"\u03cea", u"\u038fb"},
      {u"\u0431a", u"\u0411b"},  // Cyrillic
      {u"\u0463a", u"\u0462b"},  // Cyrillic beyond the basic letters
      {u"\u04c2a", u"\u04c1b"},
      {u"\u04d1a", u"\u04d0b"},
  };
  for (const Case& c : cases) {
    // The first code unit is enough to pick out this row, since no other case begins with the
    // final sigma.
    if (extinfo::test::RunningUnderWine() && c.first[0] == u'\u03c2') {
      std::cout << "Wine does not fold the final sigma to Sigma as NTFS does; not checked\n";
      continue;
    }
    // Each pair gets its own folder, so the expected list holds exactly these two names.
    const std::string folder = extinfo::test::MakeTempSubfolder("fold");
    const std::u16string first = std::u16string(c.first) + u".x";
    const std::u16string second = std::u16string(c.second) + u".x";
    // Named in UTF-16 through the C++ library, which gives each system its own form of the name.
    MakeFile(std::filesystem::path(FileNameFromNative(folder) + u"/" + second));
    // Created after the name that should sort second, so returning entries in creation order would
    // not match the expectation.
    MakeFile(std::filesystem::path(FileNameFromNative(folder) + u"/" + first));
    TStringExList results;
    ASSERT_TRUE(FindFiles(Wide(folder), TStringEx(u".x"), false, results));
    EXPECT_EQ(Listed(results, folder), (std::vector<std::u16string>{u"/" + first, u"/" + second}));
    std::filesystem::remove_all(folder);
  }
}

TEST(FindFiles, MissingEmptyAndNonFolderArguments) {
  // The list starts with a leftover entry, and is given one again before each later call, to show
  // that the search empties it on failure as well as on success.
  TStringExList results{TStringEx(u"stale")};
  EXPECT_FALSE(FindFiles(TStringEx(), TStringEx(u".cam2"), true, results));
  EXPECT_TRUE(results.empty());
  results.push_back(TStringEx(u"stale"));
  EXPECT_FALSE(FindFiles(Wide(extinfo::test::ProcessTempFolder() + "/missing"), TStringEx(u".cam2"), true, results));
  EXPECT_TRUE(results.empty());

  const std::string empty = extinfo::test::MakeTempSubfolder("empty");
  results.push_back(TStringEx(u"stale"));
  // An existing folder without matches succeeds, unlike the missing folder above; the return value
  // is what tells the two apart.
  EXPECT_TRUE(FindFiles(Wide(empty), TStringEx(u".cam2"), true, results));
  EXPECT_TRUE(results.empty());
}

#if !defined(_WIN32)
// (Linux only: POSIX permissions, and names that are bytes rather than UTF-16)
// Runs `body` where permissions are enforced: as the caller when it is not root, otherwise in a
// child process that gives root up. Returns body's exit status.
int RunWithoutPrivileges(const std::function<int()>& body) {
  // Permission bits do not restrain root, so a root caller would be able to list the locked
  // folders and the tests would prove nothing.
  if (::geteuid() != 0) return body();
  // A process that gives root up cannot take it back, so that happens in a child. Failures
  // recorded by test macros there would not reach the parent, which is why bodies report through
  // their return value.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group must change first, because after setuid the process no longer has the right to
    // change it. The child leaves through _exit so that it does not run the parent's exit handlers
    // or flush copied output buffers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal yields 101, distinct from 100 for a failed change of user and from
  // the small codes the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(FindFiles, ASubFolderThatCannotBeListedFailsTheWholeSearch) {
  const std::string root = extinfo::test::MakeTempSubfolder("locked");
  MakeFile(root + "/a.cam2");
  std::filesystem::create_directories(root + "/locked");
  MakeFile(root + "/locked/b.cam2");
  MakeFile(root + "/z.cam2");
  // The unprivileged child must reach the root folder; the locked folder it must not list.
  const extinfo::test::ScopedFileMode processFolder(extinfo::test::ProcessTempFolder(), 0755);
  const extinfo::test::ScopedFileMode rootFolder(root, 0755);
  // Applied after b.cam2 is made, since an ordinary user could not create a file in a folder with
  // mode 0.
  const extinfo::test::ScopedFileMode locked(root + "/locked", 0);

  // Each failing step returns its own number, so the status in the failure message tells which
  // expectation broke.
  const int status = RunWithoutPrivileges([&root] {
    TStringExList results;
    if (FindFiles(Wide(root), TStringEx(u".cam2"), true, results)) return 1;
    // Matches found before the failure, such as a.cam2, must not be left behind as a partial
    // result.
    if (!results.empty()) return 2;
    // Without recursion the locked folder is not read, so the search succeeds.
    if (!FindFiles(Wide(root), TStringEx(u".cam2"), false, results)) return 3;
    // The two are a.cam2 and z.cam2; the folder name "locked" does not contain the pattern.
    return results.size() == 2 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}

TEST(FindFiles, ASubFolderOfAFolderThatCanBeListedButNotEnteredFailsTheWholeSearch) {
  const std::string root = extinfo::test::MakeTempSubfolder("untraversable");
  MakeFile(root + "/a.cam2");
  std::filesystem::create_directories(root + "/sub");
  MakeFile(root + "/sub/b.cam2");
  const extinfo::test::ScopedFileMode processFolder(extinfo::test::ProcessTempFolder(), 0755);
  // Names can be read, but nothing below can be reached.
  const extinfo::test::ScopedFileMode rootFolder(root, 0644);

  const int status = RunWithoutPrivileges([&root] {
    TStringExList results;
    if (FindFiles(Wide(root), TStringEx(u".cam2"), true, results)) return 1;
    if (!results.empty()) return 2;
    // Listing names needs only read permission on the folder, so the flat search still works and
    // finds a.cam2 alone.
    if (!FindFiles(Wide(root), TStringEx(u".cam2"), false, results)) return 3;
    return results.size() == 1 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}

TEST(FindFiles, NamesThatAreNotUtf8RoundTrip) {
  const std::string root = extinfo::test::MakeTempSubfolder("bytes");
  // The byte 0xE9 opens a three-byte UTF-8 sequence, but a dot follows, so the name is not valid
  // UTF-8. The conversion to UTF-16 must keep enough to produce the same byte again.
  MakeFile(root + "/caf\xE9.cam2", 3);
  TStringExList results;
  ASSERT_TRUE(FindFiles(Wide(root), TStringEx(u".cam2"), false, results));
  // Stops the test here if nothing was found, because the checks below read the first entry.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(PathExists(results.front()));
  DWORD low = 0;
  DWORD high = 0;
  // Reading back the three bytes written shows that the converted name opens this very file.
  EXPECT_TRUE(QueryFileSize(results.front(), low, high));
  EXPECT_EQ(low, 3u);
}
#endif

// --- attributes -----------------------------------------------------------------------------

TEST(FileAttributes, ExistenceFoldersAndSizes) {
  const std::string root = extinfo::test::MakeTempSubfolder("attributes");
  MakeFile(root + "/file.dll", 1234);
  std::filesystem::create_directories(root + "/folder");
  // Here `sized` is the expected return value of QueryFileSize, which is false for folders as well
  // as for missing and empty paths.
  struct Case {
    std::string path;
    bool exists;
    bool directory;
    bool sized;
    DWORD low;
  };
  const Case cases[] = {
      {root + "/file.dll", true, false, true, 1234},
      {root + "/folder", true, true, false, 0},
      {root + "/folder/", true, true, false, 0},
      {root + "/missing.dll", false, false, false, 0},
      {"", false, false, false, 0},
  };
  for (const Case& c : cases) {
    const TStringEx path = Wide(c.path);
    EXPECT_EQ(PathExists(path), c.exists) << c.path;
    EXPECT_EQ(IsDirectory(path), c.directory) << c.path;
    // Starting from 77, a value no case expects, shows that both halves are written on every
    // outcome: a failed query must set them to zero.
    DWORD low = 77;
    DWORD high = 77;
    EXPECT_EQ(QueryFileSize(path, low, high), c.sized) << c.path;
    EXPECT_EQ(low, c.low) << c.path;
    EXPECT_EQ(high, 0u) << c.path;
  }
}

#if !defined(_WIN32)
// (Linux only: case-sensitive names and sparse files through POSIX calls)
TEST(FileAttributes, RelativePathsResolveAgainstTheCurrentFolder) {
  const std::string root = extinfo::test::MakeTempSubfolder("relative");
  MakeFile(root + "/Driver.dll");
  const extinfo::test::ScopedWorkingFolder inRoot(root);
  // A bare file name can be found only because the working folder was switched to root first.
  EXPECT_TRUE(PathExists(TStringEx(u"Driver.dll")));
  EXPECT_FALSE(PathExists(TStringEx(u"driver.dll")));  // file names are case-sensitive here
}

TEST(FileAttributes, SizesBeyondFourGigabytesUseTheHighHalf) {
  const std::string path = extinfo::test::MakeTempSubfolder("large") + "/sparse.bin";
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Extending with ftruncate sets the length without writing 5 GiB of data. The outcome is stored
  // so that the descriptor is closed before the test may be skipped.
  const bool sized = ::ftruncate(fd, (5LL << 30) + 7) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "the file system cannot hold a sparse 5 GiB file";
  DWORD low = 0;
  DWORD high = 0;
  EXPECT_TRUE(QueryFileSize(Wide(path), low, high));
  // 5 GiB is one whole 4 GiB unit plus 1 GiB, so the high half is 1 and the low half is 2^30 plus
  // the 7 extra bytes.
  EXPECT_EQ(high, 1u);
  EXPECT_EQ(low, (1u << 30) + 7);
}
#endif

// --- splitting ------------------------------------------------------------------------------

TEST(PathParts, FolderAndFileNameSplitOnBothSeparators) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
    const char16_t* nameWithExtension;
  };
  // The cut falls after the last separator of either kind, and the folder keeps that separator.
  // The extension starts at the last dot of the name alone: "unit.tar.gz" gives "unit.tar", the
  // dot in "v1.2" is ignored, and ".hidden" is all extension, leaving an empty name.
  const Case cases[] = {
      {u"C:\\a\\b.cam", u"C:\\a\\", u"b", u"b.cam"},
      {u"/opt/brevanta/unit.tar.gz", u"/opt/brevanta/", u"unit.tar", u"unit.tar.gz"},
      {u"/opt/mixed\\seps/file.cam2", u"/opt/mixed\\seps/", u"file", u"file.cam2"},
      {u"noextension", u"", u"noextension", u"noextension"},
      {u"folder/", u"folder/", u"", u""},
      {u"/opt/v1.2/name", u"/opt/v1.2/", u"name", u"name"},
      {u"/opt/.hidden", u"/opt/", u"", u".hidden"},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    const TStringEx path(c.path);
    EXPECT_EQ(Text(FolderOfPath(path)), c.folder);
    EXPECT_EQ(Text(FileNameOfPath(path, false)), c.name);
    EXPECT_EQ(Text(FileNameOfPath(path, true)), c.nameWithExtension);
  }
}

#if !defined(_WIN32)
// (Linux only: the executable found through /proc)
// --- this module ----------------------------------------------------------------------------

std::string ExecutablePath() {
  char path[PATH_MAX] = {};
  // readlink does not add a terminating null, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  // A failed read gives -1 and thus an empty string.
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(ThisModule, IsTheImageThatLinksTheLibrary) {
  // The library is linked into this test program, so the program is "this module".
  const std::string executable = ExecutablePath();
  ASSERT_FALSE(executable.empty());
  EXPECT_TRUE(ThisModuleFilePath(true) == Wide(executable));
  EXPECT_TRUE(ThisModuleFilePath(false) == Wide(std::filesystem::path(executable).filename().string()));
  const TStringEx folder = ThisModuleFolder();
  // parent_path drops the final separator while ThisModuleFolder keeps it, hence the added slash.
  EXPECT_TRUE(folder == Wide(std::filesystem::path(executable).parent_path().string() + "/"));
  EXPECT_EQ(folder.GetAt(folder.GetLength() - 1), u'/');
}

TEST(ThisModule, ModuleFilePathOfTheExecutableAndOfNoModule) {
  const std::string executable = ExecutablePath();
  // A null handle stands for the executable itself.
  EXPECT_TRUE(ModuleFilePath(nullptr, true) == Wide(executable));
  EXPECT_TRUE(ModuleFilePath(nullptr, false) == Wide(std::filesystem::path(executable).filename().string()));
  // The address of a variable lies inside the program's image but is not a module handle; the
  // result must be empty rather than the path of the image around it.
  static int notAModule = 0;
  EXPECT_TRUE(ModuleFilePath(reinterpret_cast<HMODULE>(&notAModule), true).IsEmpty());
}
#endif

// --- file names and folders -----------------------------------------------------------------

TEST(FileNames, CleaningRemovesInvalidCharactersDotsAndDeviceNames) {
  struct Case {
    const char16_t* name;
    const char16_t* cleaned;
  };
  // Spaces and apostrophes go along with the characters a file system refuses. Dots are trimmed
  // only at the ends, so the one before "log" stays. A device name empties the result only when it
  // is the whole remaining name in any letter case, so COM10 and CON.log survive.
  const Case cases[] = {
      {u"Trace2026-03-05_000.log", u"Trace2026-03-05_000.log"},
      {u"a?b\"c/d\\e<f>g*h|i:j'k l", u"abcdefghijkl"},
      {u"..name..", u"name"},
      {u". . .", u""},
      {u"CON", u""},
      {u"con", u""},
      {u"Clock$", u""},
      {u"COM1", u""},
      {u"lpt9", u""},
      {u"COM10", u"COM10"},
      {u"CON.log", u"CON.log"},
      {u"C:ON", u""},  // becomes CON once the colon is gone
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(CleanFileName(TStringEx(c.name))), c.cleaned);
  // Called directly, the check ignores case but needs the full name: "nul" is reserved, "null" is
  // not.
  EXPECT_TRUE(IsReservedDeviceName(TStringEx(u"nul")));
  EXPECT_FALSE(IsReservedDeviceName(TStringEx(u"null")));
  EXPECT_TRUE(IsInvalidFileNameChar(u'|'));
  EXPECT_FALSE(IsInvalidFileNameChar(u'-'));
}

// Success means that the folder exists afterwards, whether or not this call made it. A trailing
// separator is accepted.
TEST(Folders, CreateFolderTreeMakesEveryMissingParent) {
  const std::string root = extinfo::test::MakeTempSubfolder("folders");
  EXPECT_TRUE(CreateFolderTree(Wide(root + "/a/b/c/")));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
  EXPECT_TRUE(CreateFolderTree(Wide(root + "/a/b/c")));  // already there
  EXPECT_TRUE(CreateFolderTree(Wide(root + "\\a\\d")));  // either separator
  // On Linux this also shows that the path was split at the backslashes, not used as one long name
  // containing them.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/a/d"));

  // A plain file stands in the way both as a parent and as the final folder; its existence must
  // not be taken for that of a folder.
  MakeFile(root + "/file");
  EXPECT_FALSE(CreateFolderTree(Wide(root + "/file/below")));
  EXPECT_FALSE(CreateFolderTree(Wide(root + "/file")));
  EXPECT_FALSE(CreateFolderTree(TStringEx()));
}

}  // namespace

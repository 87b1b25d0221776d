// The store file: where it lives, when it is made, what another reader sees in it, and how it
// behaves when it is damaged, read-only, shared by processes and threads, or its writer is killed.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/RegistryStoreFile.h"
#include "support/TestProcess.h"
#include "RegistryTestSupport.h"

namespace {

using extinfo::test::CreateKey;
using extinfo::test::GetString;
using extinfo::test::RunInChild;
using extinfo::test::SetString;

namespace fs = std::filesystem;

// Typed as LONG, the type the registry calls return, so that both sides of a gtest comparison
// agree.
constexpr LONG kSuccess = ERROR_SUCCESS;

// A file that cannot be opened reads as empty text. Comparing the result with known, non-empty
// bytes then fails instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder has to exist already, and a failed write is not reported here.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each char becomes one UTF-16 unit, which is right for ASCII only; bytes above 0x7F would not be
// decoded as UTF-8.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// prefix followed by the decimal digits of n.
std::u16string Numbered(std::u16string prefix, long long n) {
  // The prefix is taken by value, so the caller's string stays as it was. Numbered(u"K", 12) gives
  // "K12".
  prefix += Wide(std::to_string(n));
  return prefix;
}

// Writes one probe key into whatever store the calling child process finds; 0 when it worked.
int WriteProbe() {
  // The result doubles as a child's exit status. Every failure gives 1 whatever its error code, so
  // callers that expect a refusal compare with 1 and check the exact code by another call.
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"LocationProbe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 1;
  RegCloseKey(key);
  return 0;
}

// The match is on the shell's whole output, so exactly one row must come back. Error text is part
// of that output and counts as "no". The explicit BINARY collation makes the comparison exact
// whatever collation the column declares.
bool StoreHoldsProbe(const std::string& path) {
  return extinfo::test::Sqlite3Shell(path, "SELECT name FROM keys WHERE name = 'LocationProbe' COLLATE BINARY") == "LocationProbe\n";
}

// Lets a child give up root, so that file permissions bind it as they bind every user.
// A child that cannot (a user namespace without the mapping) exits with kCannotDropRoot.
constexpr int kCannotDropRoot = 77;
// The order matters: groups and group id go first, because after setuid the process no longer has
// the privilege to change them. Call it before the first registry call, so that the store is
// opened with the reduced rights.
bool DropRoot() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

TEST(RegistryStore, FileIsCreatedOnFirstUseNotWhenTheLibraryLoads) {
  // The checks need a process in which nothing has used the registry yet; when this returns true,
  // the body is not run here.
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::string path = extinfo::test::ProcessRegistryFile();
  // Without this check a file left by earlier use would make the later existence check
  // meaningless.
  ASSERT_FALSE(fs::exists(path));
  UniqueHKey classes;
  // An open for reading is enough to create the store, with SOFTWARE\Classes already in it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes", 0, KEY_READ, classes.put()), kSuccess);
  EXPECT_TRUE(fs::exists(path));
  // SQLite records WAL mode in the database file itself, so a separate shell process reports it
  // too.
  EXPECT_EQ(extinfo::test::Sqlite3Shell(path, "PRAGMA journal_mode"), "wal\n");
}

// One environment and the place where the store must then appear. Null and "" are different
// inputs: null removes the variable, while "" sets it to empty text.
struct LocationCase {
  const char* label;
  const char* registry;  // BREVANTA_REGISTRY below the case folder; null: unset
  const char* state;     // XDG_STATE_HOME below the case folder ("rel:" prefix: relative); null: unset
  const char* expected;  // where the store must appear, below the case folder
};

// Each row runs in its own child, because a process settles the location at its first registry
// call and could not try a second row. The child also keeps the changed environment away from this
// process.
TEST(RegistryStore, LocationComesFromTheEnvironmentAtFirstUse) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const LocationCase cases[] = {
      {"named file with missing folders", "named/deep/er/reg.db", "state", "named/deep/er/reg.db"},
      {"empty name counts as unset", "", "state", "state/brevanta/registry.db"},
      {"state folder", nullptr, "state", "state/brevanta/registry.db"},
      {"home folder", nullptr, nullptr, "home/.local/state/brevanta/registry.db"},
      {"relative state folder is ignored", nullptr, "rel:state", "home/.local/state/brevanta/registry.db"},
  };
  for (const LocationCase& c : cases) {
    // A new folder for each row, so that a store made by an earlier row cannot satisfy a later
    // one.
    const std::string folder = extinfo::test::MakeTempSubfolder("location");
    const int status = RunInChild([&] {
      // The joined path is a temporary that lives until the end of the statement, and setenv
      // copies the text, so nothing dangles.
      if (c.registry == nullptr) ::unsetenv("BREVANTA_REGISTRY");
      else ::setenv("BREVANTA_REGISTRY", c.registry[0] == '\0' ? "" : (folder + "/" + c.registry).c_str(), 1);
      // For "rel:state", skipping four characters leaves "state", a relative path. XDG_STATE_HOME
      // is then set but not absolute, and the store must fall back to HOME.
      if (c.state == nullptr) ::unsetenv("XDG_STATE_HOME");
      else if (std::string(c.state).rfind("rel:", 0) == 0) ::setenv("XDG_STATE_HOME", c.state + 4, 1);
      else ::setenv("XDG_STATE_HOME", (folder + "/" + c.state).c_str(), 1);
      ::setenv("HOME", (folder + "/home").c_str(), 1);
      return WriteProbe();
    });
    EXPECT_EQ(status, 0) << c.label;
    const std::string expected = folder + "/" + c.expected;
    EXPECT_TRUE(StoreHoldsProbe(expected)) << c.label;
    // The per-user default folder is created private to the user.
    if (c.registry == nullptr || c.registry[0] == '\0') {
      // Only the default places are held to this mode; the folders made for a file named by
      // BREVANTA_REGISTRY are not checked. The mask 0777 drops the file type bits from st_mode.
      struct stat info {};
      ASSERT_EQ(::stat(fs::path(expected).parent_path().c_str(), &info), 0) << c.label;
      EXPECT_EQ(info.st_mode & 0777, 0700u) << c.label;
    }
  }
  // The children's stores all went elsewhere, and the parent made no registry call of its own, so
  // its default file must still be absent.
  EXPECT_FALSE(fs::exists(extinfo::test::ProcessRegistryFile()));
}

TEST(RegistryStore, LocationIsReadOnceAndRelativeNamesUseTheFolderOfThatTime) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::string folder = extinfo::test::MakeTempSubfolder("once");
  // Results 10 and 11 mean that the set-up failed; 1 and 2 mean that a registry call did.
  const int status = RunInChild([&] {
    if (::chdir(folder.c_str()) != 0) return 10;
    ::setenv("BREVANTA_REGISTRY", "first.db", 1);
    // This first use fixes the location: "first.db" is resolved against the current folder, giving
    // first.db inside the test folder.
    if (WriteProbe() != 0) return 1;
    ::setenv("BREVANTA_REGISTRY", (folder + "/second.db").c_str(), 1);
    // Leaving the folder makes a later lookup of the relative name point to another place, so a
    // store that resolved it again would miss the file.
    if (::chdir("/") != 0) return 11;
    UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"AfterTheChange"));
    return key.get() != nullptr ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(StoreHoldsProbe(folder + "/first.db"));
  // The key created after both changes must be in the first file, which shows that neither the new
  // variable nor the new working folder was taken up.
  EXPECT_EQ(extinfo::test::Sqlite3Shell(folder + "/first.db", "SELECT count(*) FROM keys WHERE name = 'AfterTheChange' COLLATE BINARY"),
            "1\n");
  EXPECT_FALSE(fs::exists(folder + "/second.db"));
}

TEST(RegistryStore, Sqlite3ShellReadsWhatAWriteStored) {
  UniqueHKey key(CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brevanta\\Probe"));
  ASSERT_EQ(SetString(key.get(), u"Name", u"Hi"), kSuccess);
  // The four bytes differ so that the byte order shows: on a little-endian machine the stored data
  // reads 04030201. The string "Hi" is stored as 4800 6900 0000, with its terminator, under type 1
  // (REG_SZ); the number has type 4 (REG_DWORD).
  const DWORD number = 0x01020304;
  ASSERT_EQ(RegSetValueExW(key.get(), u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), kSuccess);

  // Read while this process still holds the store open: the shell sees committed writes.
  EXPECT_EQ(extinfo::test::Sqlite3Shell(extinfo::test::ProcessRegistryFile(),
                                        "SELECT k.name, v.name, v.type, hex(v.data) FROM vals v JOIN keys k ON k.id = "
                                        "v.key WHERE k.name = 'Probe' ORDER BY v.id"),
            "Probe|Name|1|480069000000\nProbe|Number|4|04030201\n");
  // Going from the key to its parent shows that each part of the path is a row of its own, linked
  // by the parent's id.
  EXPECT_EQ(extinfo::test::Sqlite3Shell(extinfo::test::ProcessRegistryFile(),
                                        "SELECT p.name FROM keys p JOIN keys c ON c.parent = p.id WHERE c.name = "
                                        "'Probe' COLLATE BINARY"),
            "Brevanta\n");
}

// The bytes serve twice: they are written to the file first and compared with it after the calls.
struct DamagedFile {
  const char* label;
  std::string bytes;
};

TEST(RegistryStore, DamagedOrForeignFileGivesRegistryCorruptAndIsLeftUntouched) {
  if (extinfo::test::RerunInFreshProcess()) return;
  // The literal has 15 characters; the length 16 takes in its terminating zero, which is part of
  // SQLite's file signature.
  std::string badHeader("SQLite format 3", 16);
  // Fills the file up to 4096 bytes, so the signature is right but everything after it is junk.
  badHeader += std::string(4096 - 16, '\x7F');
  const DamagedFile cases[] = {
      {"text junk", std::string(3000, 'j') + "not a database"},
      {"database header over junk pages", badHeader},
  };
  for (const DamagedFile& c : cases) {
    const std::string path = extinfo::test::MakeTempSubfolder("damaged") + "/registry.db";
    WriteFile(path, c.bytes);
    // The child's result names the first call that answered wrongly. Several calls are made in one
    // process because the error must be given again on later calls, not just on the first.
    const int status = RunInChild([&] {
      ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key) != ERROR_REGISTRY_CORRUPT) return 1;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
          ERROR_REGISTRY_CORRUPT)
        return 2;
      const DWORD one = 1;
      if (RegSetValueExW(HKEY_CURRENT_USER, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4) !=
          ERROR_REGISTRY_CORRUPT)
        return 3;
      // Closing a predefined root must succeed even though the store behind it cannot be used.
      if (RegCloseKey(HKEY_CURRENT_USER) != ERROR_SUCCESS) return 4;
      return 0;
    });
    EXPECT_EQ(status, 0) << c.label;
    // Compared inside EXPECT_TRUE, so that a failure does not print thousands of raw bytes.
    EXPECT_TRUE(ReadFile(path) == c.bytes) << c.label << ": the file was changed";
  }

  // A sound SQLite database of someone else's is not a registry store either.
  const std::string foreign = extinfo::test::MakeTempSubfolder("foreign") + "/other.db";
  // The table is called keys, like one of the store's own, so the presence of that name alone must
  // not pass for a registry store. The statements print nothing on success, hence the empty
  // string.
  ASSERT_EQ(extinfo::test::Sqlite3Shell(foreign, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1)"), "");
  const std::string before = ReadFile(foreign);
  const int status = RunInChild([&] {
    ::setenv("BREVANTA_REGISTRY", foreign.c_str(), 1);
    // WriteProbe only tells that the write failed; the second call pins down the error code.
    return WriteProbe() == 1 && RegSetValueExW(HKEY_CURRENT_USER, u"v", 0, REG_NONE, nullptr, 0) ==
                                    ERROR_REGISTRY_CORRUPT
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ReadFile(foreign) == before) << "the foreign database was changed";
}

// Makes a store with one key and value in a child process that then ends normally.
std::string MakeFinishedStore(const std::string& hint) {
  const std::string folder = extinfo::test::MakeTempSubfolder(hint);
  const std::string path = folder + "/registry.db";
  const int status = RunInChild([&] {
    ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
    // The store holds the key Kept with the value v = "value", which the tests on file permissions
    // look for.
    UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Kept"));
    if (SetString(key.get(), u"v", u"value") != ERROR_SUCCESS) return 1;
    // std::exit does not run the destructors of local objects, so the handle has to be closed by
    // hand before it.
    key.reset();
    std::exit(0);  // a normal exit closes the store and folds the log back into the file
  });
  EXPECT_EQ(status, 0);
  // Other users must reach the folder; the file's own mode is what the tests vary.
  ::chmod(extinfo::test::ProcessTempFolder().c_str(), 0755);
  ::chmod(folder.c_str(), 0777);
  return path;
}

TEST(RegistryStore, ReadOnlyFileIsReadableAndRefusesEveryWrite) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::string path = MakeFinishedStore("readonly");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Taken after the store was closed and before the child opens it, so any difference later comes
  // from the child.
  const std::string before = ReadFile(path);

  // Results 1 to 7 tell which step went wrong, and kCannotDropRoot lies outside that range so that
  // the parent can tell a skip from a failure.
  const int status = RunInChild([&] {
    if (!DropRoot()) return kCannotDropRoot;
    ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
    UniqueHKey key;
    // Opening with KEY_ALL_ACCESS still succeeds on a read-only file; the refusal comes with the
    // write itself, not with the access asked for.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Kept", 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return 1;
    if (GetString(key.get(), u"v") != u"value") return 2;
    if (SetString(key.get(), u"v", u"changed") != ERROR_ACCESS_DENIED) return 3;
    if (RegDeleteValueW(key.get(), u"v") != ERROR_ACCESS_DENIED) return 4;
    UniqueHKey child;
    if (RegCreateKeyExW(key.get(), u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr) !=
        ERROR_ACCESS_DENIED)
      return 5;
    if (RegDeleteTreeW(HKEY_CURRENT_USER, u"Kept") != ERROR_ACCESS_DENIED) return 6;
    // The refused writes, the tree deletion included, must leave the value readable through the
    // same handle.
    if (GetString(key.get(), u"v") != u"value") return 7;
    return 0;
  });
  // Root ignores the mode bits, so without the drop the writes could succeed and the test would
  // prove nothing.
  if (status == kCannotDropRoot) GTEST_SKIP() << "file permissions do not bind root, and root cannot be given up here";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ReadFile(path) == before) << "the read-only file was changed";
}

TEST(RegistryStore, UnreadableFileGivesAccessDenied) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::string path = MakeFinishedStore("unreadable");
  // Mode 0 takes reading away from the owner as well, so the test also holds when it is started by
  // an ordinary user.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const int status = RunInChild([&] {
    if (!DropRoot()) return kCannotDropRoot;
    ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
    UniqueHKey key;
    // Unlike the read-only case, even opening a key for reading must be refused here.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Kept", 0, KEY_READ, key.put()) != ERROR_ACCESS_DENIED) return 1;
    if (WriteProbe() != 1) return 2;
    return 0;
  });
  if (status == kCannotDropRoot) GTEST_SKIP() << "file permissions do not bind root, and root cannot be given up here";
  EXPECT_EQ(status, 0);
}

TEST(RegistryStore, FolderThatCannotBeCreatedGivesAWin32Error) {
  if (extinfo::test::RerunInFreshProcess()) return;
  // A regular file stands where the path needs a folder, so nothing can be created below it,
  // whoever runs the test.
  const std::string blocker = extinfo::test::MakeTempSubfolder("blocked") + "/file";
  WriteFile(blocker, "a file where a folder should be");
  const int status = RunInChild([&] {
    ::setenv("BREVANTA_REGISTRY", (blocker + "/sub/registry.db").c_str(), 1);
    UniqueHKey key;
    // The failure must arrive as a Win32 path error, not as ERROR_REGISTRY_CORRUPT, which is for
    // files that exist but hold something else.
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, key.put()) == ERROR_PATH_NOT_FOUND ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// Every child waits on `gate` so that all of them write at the same time.
int WriteManyKeys(int process, int count, int gate) {
  char ready = 0;
  // Nothing is ever written to the pipe. The read returns 0 once every write end is closed, which
  // is the signal to start; only a negative result is an error.
  if (::read(gate, &ready, 1) < 0) return 30;
  const std::u16string base = Numbered(u"Concurrent\\P", process);
  for (int i = 0; i < count; ++i) {
    const std::u16string path = base + Numbered(u"\\K", i);
    HKEY key = nullptr;
    // One call creates the missing parents too, so the children also compete to create the shared
    // key Concurrent.
    if (const LONG created =
            RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        created != ERROR_SUCCESS) {
      std::fprintf(stderr, "process %d key %d: RegCreateKeyExW gave %d\n", process, i, static_cast<int>(created));
      return 1;
    }
    // Distinct for every process and key while count stays below 100000: process 2 with key 7
    // stores 200007. A value that landed in the wrong key is therefore noticed.
    const DWORD value = static_cast<DWORD>(process * 100000 + i);
    const LONG set = RegSetValueExW(key, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    DWORD back = 0;
    DWORD size = 4;
    const LONG read = RegQueryValueExW(key, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size);
    // Closed before the results are looked at, so that the early returns below do not leave the
    // handle open.
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) {
      std::fprintf(stderr, "process %d key %d: RegSetValueExW gave %d\n", process, i, static_cast<int>(set));
      return 2;
    }
    if (read != ERROR_SUCCESS || back != value) return 3;
  }
  return 0;
}

TEST(RegistryStore, ProcessesWritingAtOnceAllSeeEveryWrite) {
  constexpr int kProcesses = 4;
  constexpr int kKeys = 60;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must close its own copy of the write end, or its read would never see the end of
    // the pipe. _exit keeps it from running the exit handlers it inherited from the parent.
    if (child == 0) {
      ::close(gate[1]);
      ::_exit(WriteManyKeys(p, kKeys, gate[0]));
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate: every child's read returns
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that was killed by a signal fails here as well as one that returned an error number.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  for (int p = 0; p < kProcesses; ++p) {
    UniqueHKey parent;
    const std::u16string base = Numbered(u"Concurrent\\P", p);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, KEY_READ, parent.put()), kSuccess);
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(parent.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              kSuccess);
    // The exact count rules out both lost keys and keys created twice by processes racing each
    // other.
    EXPECT_EQ(subkeys, static_cast<DWORD>(kKeys));
    for (int i = 0; i < kKeys; ++i) {
      DWORD value = 0;
      DWORD size = 4;
      UniqueHKey key;
      ASSERT_EQ(RegOpenKeyExW(parent.get(), Numbered(u"K", i).c_str(), 0, KEY_READ, key.put()),
                kSuccess);
      ASSERT_EQ(RegQueryValueExW(key.get(), u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                kSuccess);
      EXPECT_EQ(value, static_cast<DWORD>(p * 100000 + i));
    }
  }
  EXPECT_EQ(extinfo::test::IntegrityCheck(extinfo::test::ProcessRegistryFile()), "ok");
}

// The killed writer: each round creates a three-level tree in one call, stores a value in it,
// deletes the previous round's tree, and then reports the round as done through `report`.
[[noreturn]] void WriteUntilKilled(int report) {
  // Exit codes 1 to 5 name the step that failed; in a good run the loop ends only when the process
  // is killed.
  for (std::uint32_t round = 0;; ++round) {
    const std::u16string tree = Numbered(u"Killed\\T", round);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (tree + u"\\a\\b").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      ::_exit(1);
    const LONG set = RegSetValueExW(key, u"round", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round), 4);
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) ::_exit(2);
    // The log entry is written before the round is reported, so a round the parent has heard of
    // must be found in the log.
    UniqueHKey log(CreateKey(HKEY_CURRENT_USER, u"Killed\\Log"));
    if (RegSetValueExW(log.get(), Numbered(u"R", round).c_str(), 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&round), 4) != ERROR_SUCCESS)
      ::_exit(3);
    // The old tree goes only after the new one is complete. From the first round on there is thus
    // at least one tree, and never more than two.
    if (round > 0 &&
        RegDeleteTreeW(HKEY_CURRENT_USER, Numbered(u"Killed\\T", round - 1).c_str()) != ERROR_SUCCESS)
      ::_exit(4);
    // Four bytes are far below the size up to which pipe writes are atomic, so the parent reads
    // whole round numbers.
    if (::write(report, &round, sizeof round) != sizeof round) ::_exit(5);
  }
}

TEST(RegistryStore, WriterKilledMidWayLosesNoCompletedWriteAndLeavesNoPartialTree) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    WriteUntilKilled(pipeEnds[1]);
  }
  ::close(pipeEnds[1]);

  // Signed and wider than the round number, so that -1 can mean "nothing reported yet".
  std::int64_t lastDone = -1;
  std::uint32_t round = 0;
  while (lastDone < 40 && ::read(pipeEnds[0], &round, sizeof round) == sizeof round) lastDone = round;
  // Sent while the writer is still looping, so it can strike at any step of a round. Waiting for
  // round 40 makes sure that there is a history to check.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // The child is reaped before the pipe is drained: after that no further report can arrive, and
  // the drain finds the last round that was reported.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << status;
  while (::read(pipeEnds[0], &round, sizeof round) == sizeof round) lastDone = round;
  ::close(pipeEnds[0]);
  ASSERT_GE(lastDone, 40);

  EXPECT_EQ(extinfo::test::IntegrityCheck(extinfo::test::ProcessRegistryFile()), "ok");

  // Every reported round is in the log; at most the round in flight follows it.
  UniqueHKey log;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Killed\\Log", 0, KEY_READ, log.put()), kSuccess);
  DWORD logged = 0;
  ASSERT_EQ(RegQueryInfoKeyW(log.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &logged, nullptr,
                             nullptr, nullptr, nullptr),
            kSuccess);
  // Rounds count from 0. With lastDone = 57 there are 58 reported entries, and a kill between
  // logging round 58 and reporting it leaves 59.
  EXPECT_GE(logged, static_cast<DWORD>(lastDone + 1));
  EXPECT_LE(logged, static_cast<DWORD>(lastDone + 2));
  for (std::int64_t r = 0; r <= lastDone; ++r) {
    DWORD value = 0;
    DWORD size = 4;
    ASSERT_EQ(RegQueryValueExW(log.get(), Numbered(u"R", r).c_str(), nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              kSuccess)
        << r;
    EXPECT_EQ(value, static_cast<DWORD>(r));
  }

  // Trees are whole or absent: each one left has both levels below it.
  UniqueHKey killed;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Killed", 0, KEY_READ, killed.put()), kSuccess);
  int trees = 0;
  for (DWORD index = 0;; ++index) {
    char16_t name[64];
    // Set again on each pass, because the call replaces it with the length of the name it
    // returned.
    DWORD length = 64;
    const LONG rc = RegEnumKeyExW(killed.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, kSuccess);
    // Log is a sibling of the trees and has no levels below it.
    if (std::u16string(name) == u"Log") continue;
    ++trees;
    UniqueHKey leaf;
    // Opening the deepest key shows that the whole chain exists; a tree cut short during creation
    // or deletion would fail here.
    EXPECT_EQ(RegOpenKeyExW(killed.get(), (std::u16string(name) + u"\\a\\b").c_str(), 0, KEY_READ, leaf.put()),
              kSuccess);
  }
  // Two trees remain when the kill fell between creating a round's tree and deleting the one
  // before it, otherwise one.
  EXPECT_GE(trees, 1);
  EXPECT_LE(trees, 2);
}

// Puts a copy of the store in its place, as an administrator restoring or compacting it does:
// the stock shell's backup, moved over the file; with `dropSideFiles`, the old file's log and
// index go too, as they no longer belong to the file at the path.
void ReplaceByBackup(const std::string& path, bool dropSideFiles) {
  // Placed beside the original, so the rename stays within one file system and swaps the file in a
  // single step.
  const std::string copy = path + ".new";
  // The backup is made through SQLite, so it includes committed data that is still in the log. A
  // failed ASSERT leaves only this function; a caller that must stop has to check for failures
  // itself.
  ASSERT_EQ(extinfo::test::Sqlite3Shell(path, ".backup '" + copy + "'"), "");
  ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
  if (!dropSideFiles) return;
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
}

// Text that is not a number, such as an error message, counts as 0. The name is pasted into the
// SQL and must not contain quotes.
int CountKeysNamed(const std::string& path, const std::string& name) {
  return std::atoi(extinfo::test::Sqlite3Shell(path, "SELECT count(*) FROM keys WHERE name = '" + name +
                                                          "' COLLATE BINARY").c_str());
}

// The two ways of replacing the file, which differ only in whether the old -wal and -shm files
// stay beside the new one.
struct Replacement {
  const char* label;
  bool dropSideFiles;
};
constexpr Replacement kReplacements[] = {
    {"backup moved over the file", false},
    {"backup moved over the file, old side files removed", true},
};

TEST(RegistryStore, WritesAfterTheFileWasReplacedLandInTheFileAtThePath) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::string folder = extinfo::test::MakeTempSubfolder("replaced");
  for (const Replacement& r : kReplacements) {
    // Each way gets a file of its own, so the second does not start from side files left by the
    // first.
    const std::string path = folder + "/" + (r.dropSideFiles ? "dropped.db" : "kept.db");
    const int status = RunInChild([&] {
      ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
      UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Replaced"));
      if (SetString(key.get(), u"v", u"before") != ERROR_SUCCESS) return 10;
      ReplaceByBackup(path, r.dropSideFiles);
      // Through a handle opened before (the copy holds the same keys) and through a new one.
      if (SetString(key.get(), u"v", u"after") != ERROR_SUCCESS) return 1;
      UniqueHKey created(CreateKey(HKEY_CURRENT_USER, u"CreatedAfterTheReplacement"));
      if (GetString(key.get(), u"v") != u"after") return 2;
      // Both handles are closed before the store that they belong to.
      key.reset();
      created.reset();
      CloseRegistryStore();  // what the process wrote is folded into whichever file it wrote
      // A failed ASSERT in ReplaceByBackup is recorded only in this child, so it is passed on as
      // exit status 11.
      return testing::Test::HasFailure() ? 11 : 0;
    });
    EXPECT_EQ(status, 0) << r.label;
    // Writes that went on into the replaced file would be lost with it, as no path leads there any
    // more, and the count would be 0.
    EXPECT_EQ(CountKeysNamed(path, "CreatedAfterTheReplacement"), 1) << r.label;
    EXPECT_EQ(extinfo::test::Sqlite3Shell(path, "SELECT hex(data) FROM vals WHERE name = 'v' COLLATE BINARY"),
              "610066007400650072000000\n")  // "after" in UTF-16LE with its terminator
        << r.label;
    EXPECT_EQ(extinfo::test::IntegrityCheck(path), "ok") << r.label;
  }
}

TEST(RegistryStore, AReaderSeesWhatOtherProcessesWriteToAFileMovedOverTheStore) {
  for (const Replacement& r : kReplacements) {
    const std::string path = extinfo::test::ProcessRegistryFile();
    // On the second pass the key exists already and is opened again; the value is then set back to
    // "first".
    UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"ReadAcross"));
    ASSERT_EQ(SetString(key.get(), u"v", u"first"), kSuccess);
    ASSERT_EQ(GetString(key.get(), u"v"), u"first");
    ASSERT_EQ(GetString(key.get(), u"v"), u"first");  // answered from what the first read found
    ReplaceByBackup(path, r.dropSideFiles);
    // Processes started after the replacement (spawned: a fork would close this process's
    // connections and so hide what a long-running reader sees) write to the new file.
    for (const char* text : {"second", "third"}) {
      std::string hex;
      for (const char* c = text; *c != '\0'; ++c) {
        char unit[8];
        // One UTF-16LE unit for each ASCII character: 's' is 0x73 and becomes 7300. The "0000"
        // added in the statement is the terminator.
        std::snprintf(unit, sizeof unit, "%02X00", static_cast<unsigned char>(*c));
        hex += unit;
      }
      // The change goes around the registry functions, so this process can learn of it only by
      // looking at the file.
      ASSERT_EQ(extinfo::test::Sqlite3Shell(path, "UPDATE vals SET data = CAST(X'" + hex + "0000' AS BLOB)"
                                                  " WHERE name = 'v' COLLATE BINARY"),
                "");
      // The first text shows that the reader moved to the new file, the second that it keeps
      // following changes there and does not answer from what it read last.
      EXPECT_EQ(GetString(key.get(), u"v"), Wide(text)) << r.label;
    }
  }
}

TEST(RegistryStore, ForkedChildUsesHandlesOpenedBeforeTheFork) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"BeforeFork"));
  ASSERT_EQ(SetString(key.get(), u"parent", u"p"), kSuccess);
  const int status = RunInChild([&] {
    // The child uses the inherited handle without opening the key again.
    if (GetString(key.get(), u"parent") != u"p") return 1;
    return SetString(key.get(), u"child", u"c") == ERROR_SUCCESS ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  // What the child wrote must be visible to the parent through the handle they both hold.
  EXPECT_EQ(GetString(key.get(), u"child"), u"c");
  EXPECT_EQ(SetString(key.get(), u"after", u"a"), kSuccess) << "the parent's connection still works";
}

TEST(RegistryStore, ThreadsShareHandlesAndTheStore) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 25;
  UniqueHKey shared(CreateKey(HKEY_CURRENT_USER, u"Threads"));
  // Atomic because all threads add to it; the total is checked once, after they have ended.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        // Names such as T3K7 are unique to one thread and step, so no thread overwrites another's
        // key or value.
        const std::u16string name = Numbered(u"T", t) + Numbered(u"K", i);
        HKEY key = nullptr;
        if (RegCreateKeyExW(shared.get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
          ++failures;
          // Without a key there is nothing to close, so the rest of the step is skipped.
          continue;
        }
        if (SetString(shared.get(), name.c_str(), name) != ERROR_SUCCESS) ++failures;
        if (GetString(shared.get(), name.c_str()) != name) ++failures;
        if (RegCloseKey(key) != ERROR_SUCCESS) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  DWORD subkeys = 0;
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(shared.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr),
            kSuccess);
  // 8 threads with 25 names each must leave 200 subkeys, and the same number of values on the
  // shared key.
  EXPECT_EQ(subkeys, static_cast<DWORD>(kThreads * kKeys));
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kKeys));
}

}  // namespace

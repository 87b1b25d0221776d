// The store shared by processes, threads and users: forks at any moment, a writer waiting for
// another process's lock, readers who may not write, stores others may write, stock tools,
// stores of the previous layout, and writers killed in the middle.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/Registry.h"
#include "support/TestProcess.h"
#include "RegistryTestSupport.h"

namespace {

using extinfo::test::CreateKey;
using extinfo::test::GetString;
using extinfo::test::RerunInFreshProcess;
using extinfo::test::RunInChild;
using extinfo::test::SetString;
using extinfo::test::Sqlite3Shell;

// Runs the registry from several processes, threads and users at once and checks that acknowledged
// writes survive and that no caller hangs or sees stale data. The tests fork children directly or
// through RunInChild, report progress over pipes, and turn each child's exit code into an
// expectation, so the small return codes name the step that failed. Some children point
// BREVANTA_REGISTRY at a store of their own before their first registry call. SQLite and its shell
// work on the same files from outside, to hold locks, to write the previous layout and to check
// the result.
constexpr LONG kSuccess = ERROR_SUCCESS;
// An exit code apart from the small numbers the children use for failed steps, so that a test can
// skip or pass over a check instead of failing it.
constexpr int kCannotDropRoot = 77;

// Widens byte by byte, which is right only for ASCII prefixes. Numbered("W", 12) gives u"W12".
std::u16string Numbered(const char* prefix, long long n) {
  const std::string text = prefix + std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

LONG SetNumber(HKEY key, const std::u16string& name, DWORD value) {
  // The bytes passed are those of the parameter itself, which lives until the call returns.
  return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Any error gives false, whether the value is missing, the key deleted or the data longer than 4
// bytes. The stored type is not checked, so `value` should be used only after true.
bool GetNumber(HKEY key, const std::u16string& name, DWORD& value) {
  DWORD size = 4;
  return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
         ERROR_SUCCESS;
}

// Gives up root in a child, so that file permissions bind it as they bind every user.
bool DropRoot() {
  if (::geteuid() != 0) return true;
  // The order matters: groups and group ids go first, because a process that has given up its user
  // id may no longer change them. The real, effective and saved ids are all replaced, so the child
  // cannot return to root.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0;
}

// Waits up to `limit` for `child`; kills it when it takes longer. Its status, or -1 on timeout.
int WaitWithin(pid_t child, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG returns 0 while the child runs, so this polls every 2 ms rather than block past the
    // limit.
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  // By now the child has been killed and reaped, so a timeout leaves no process behind. A wait
  // status is not negative, so -1 cannot be mistaken for one.
  return -1;
}

// The shell ends each row with a line break, which is why the expected texts end in "\n".
std::string ShellLine(const std::string& sql) { return Sqlite3Shell(extinfo::test::ProcessRegistryFile(), sql); }

// ---- fork -----------------------------------------------------------------------------------

// A parent that used the registry forks a child that keeps writing while the parent exits.
// The parent's exit closes its connection; the child's acknowledged writes must all survive.
TEST(RegistrySharing, ChildWritingWhileItsParentExitsLosesNothing) {
  if (RerunInFreshProcess()) return;
  constexpr int kWrites = 300;
  // The pipe carries the index of each write that was reported as successful, and so outlives the
  // processes that made the writes.
  int acknowledged[2];
  ASSERT_EQ(::pipe(acknowledged), 0);
  // Three processes take part: the test, the parent run here, and the writer which that parent
  // forks.
  const int parentStatus = RunInChild([&] {
    ::close(acknowledged[0]);
    UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Fork\\Writes"));
    // Using the registry before the fork makes sure that the writer inherits a connection already
    // in use, which is the case under test.
    if (SetNumber(key.get(), u"parent", 1) != ERROR_SUCCESS) return 1;
    const pid_t writer = ::fork();
    if (writer < 0) return 2;
    if (writer == 0) {
      for (int i = 0; i < kWrites; ++i) {
        // The index goes into the pipe only after the write succeeded, so every number read back
        // stands for a write that must be found. The 300 numbers take 1200 bytes and fit into the
        // pipe, so the writer need not wait for a reader.
        if (SetNumber(key.get(), Numbered("W", i), static_cast<DWORD>(i)) != ERROR_SUCCESS) ::_exit(3);
        if (::write(acknowledged[1], &i, sizeof i) != sizeof i) ::_exit(4);
      }
      ::_exit(0);
    }
    // A short delay lets the writer begin, so that the exit falls among its 300 writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::exit(0);  // a normal exit, with the library's unload, while the writer writes
  });
  ::close(acknowledged[1]);
  // The parent is gone and the test has closed its own write end, so the writer holds the last
  // one. Reading to the end of the pipe therefore also waits for the writer, which is not the
  // test's child and cannot be waited for directly.
  EXPECT_EQ(parentStatus, 0);
  int last = -1;
  int index = 0;
  while (::read(acknowledged[0], &index, sizeof index) == sizeof index) last = index;
  ::close(acknowledged[0]);  // the writer has ended: its end of the pipe is closed
  // With all 300 writes acknowledged the last index is 299. The test stops on anything else, and
  // the message gives the last write that got through.
  ASSERT_EQ(last, kWrites - 1) << "the writer failed after write " << last;

  EXPECT_EQ(ShellLine("PRAGMA integrity_check"), "ok\n");
  UniqueHKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Fork\\Writes", 0, KEY_READ, key.put()), kSuccess);
  // A good integrity check does not show that rows are missing, so each acknowledged write is read
  // back on its own.
  for (int i = 0; i <= last; ++i) {
    DWORD value = 0;
    ASSERT_TRUE(GetNumber(key.get(), Numbered("W", i), value)) << "acknowledged write " << i << " is lost";
    EXPECT_EQ(value, static_cast<DWORD>(i));
  }
}

// Children forked while other threads are inside registry calls must not inherit a held lock.
TEST(RegistrySharing, ChildrenForkedWhileThreadsAreInsideCallsUseTheRegistryAtOnce) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Fork\\Busy"));
  ASSERT_EQ(SetNumber(key.get(), u"n", 0), kSuccess);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (DWORD n = 0; !stop.load(); ++n) {
        DWORD value = 0;
        GetNumber(key.get(), u"n", value);
        // Threads 0 and 2 read and write, 1 and 3 only read, so a fork can land in either kind of
        // call.
        if (t % 2 == 0) SetNumber(key.get(), Numbered("T", t), n);
      }
    });
  }
  int stuck = 0;
  int failed = 0;
  for (int c = 0; c < 20; ++c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // Only the forking thread exists in the child. A lock held by one of the other threads at this
    // moment would stay locked there for ever unless the library deals with it around the fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DWORD value = 0;
      // Both a read and a write are tried, since they may need different locks. The value name
      // differs per child, so each write can be checked afterwards.
      const bool ok = GetNumber(key.get(), u"n", value) && SetNumber(key.get(), Numbered("Child", c), 1) == ERROR_SUCCESS;
      ::_exit(ok ? 0 : 1);
    }
    // A child stuck on an inherited lock would never return, so the limit turns a hang into a
    // count that the test can report.
    const int status = WaitWithin(child, std::chrono::seconds(1));
    if (status == -1) ++stuck;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  // The threads loop until they see this, so it has to be set before the joins.
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(stuck, 0) << "children whose first call did not return within a second";
  EXPECT_EQ(failed, 0);
  // The children's exit codes say that their writes were accepted; this shows that the writes also
  // reached the store which the parent reads.
  for (int c = 0; c < 20; ++c) {
    DWORD value = 0;
    EXPECT_TRUE(GetNumber(key.get(), Numbered("Child", c), value)) << c;
  }
}

// ---- another process holding the lock ---------------------------------------------------------

struct HolderCase {
  const char* label;
  const char* hold;      // what the other process runs and keeps open
  bool readsAtOnce;      // whether a read meanwhile answers at once
};

// Runs `hold` on the store in a child with SQLite itself and keeps it until told to stop.
pid_t HoldStore(const char* hold, int& release) {
  // One pipe tells the caller that the lock is held, the other tells the child to let go.
  int ready[2];
  int stop[2];
  if (::pipe(ready) != 0 || ::pipe(stop) != 0) return -1;
  const std::string path = extinfo::test::ProcessRegistryFile();
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) ::_exit(1);
    if (sqlite3_exec(db, hold, nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(2);
    char byte = 1;
    // The byte is sent only after the statements have succeeded, so when HoldStore returns a
    // process id the lock is already in place.
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    // The child holds a copy of the write end of this pipe too, so closing the caller's end would
    // not wake it. The caller has to send a byte.
    if (::read(stop[0], &byte, 1) < 0) ::_exit(4);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char byte = 0;
  // The caller's copy of the write end is closed above, so if the child fails early the read ends
  // with 0 instead of blocking, and -1 is returned.
  if (::read(ready[0], &byte, 1) != 1) return -1;
  ::close(ready[0]);
  // The caller now owns this descriptor: it must write a byte to it, close it and wait for the
  // child.
  release = stop[1];
  return child;
}

TEST(RegistrySharing, AWriteWaitingForAnotherProcessHoldsUpNoOtherThread) {
  const HolderCase cases[] = {
      {"write lock", "BEGIN IMMEDIATE; UPDATE keys SET last_write = last_write WHERE id = 1", true},
      {"exclusive locking mode", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM keys", false},
  };
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Busy"));
  ASSERT_EQ(SetNumber(key.get(), u"n", 7), kSuccess);
  for (const HolderCase& c : cases) {
    int release = -1;
    const pid_t holder = HoldStore(c.hold, release);
    ASSERT_GT(holder, 0) << c.label;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    LONG written = kSuccess;
    Clock::duration writeTook{};
    std::thread writer([&] {
      written = SetNumber(key.get(), u"n", 8);
      writeTook = Clock::now() - start;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The reader uses a key it has not read before, so that it must reach the file.
    UniqueHKey other;
    const auto readStart = Clock::now();
    const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, u"Busy", 0, KEY_READ, other.put());
    DWORD value = 0;
    const bool read = opened == kSuccess && GetNumber(other.get(), u"n", value);
    const auto readTook = Clock::now() - readStart;
    writer.join();

    char byte = 1;
    EXPECT_EQ(::write(release, &byte, 1), 1);
    ::close(release);
    int status = 0;
    ::waitpid(holder, &status, 0);

    EXPECT_EQ(written, ERROR_BUSY) << c.label;
    // The store's busy timeout is five seconds: the write waited for it, and not for ever.
    EXPECT_GE(writeTook, std::chrono::milliseconds(4500)) << c.label;
    EXPECT_LT(writeTook, std::chrono::seconds(20)) << c.label;
    if (c.readsAtOnce) {
      EXPECT_TRUE(read) << c.label;
      EXPECT_EQ(value, 7u) << c.label;
      EXPECT_LT(readTook, std::chrono::seconds(1)) << c.label << ": the read waited behind the write";
    } else {
      EXPECT_EQ(opened, ERROR_BUSY) << c.label;
    }
    EXPECT_EQ(SetNumber(key.get(), u"n", 7), kSuccess) << c.label << ": once the holder is gone, writes work";
  }
}

// ---- users ------------------------------------------------------------------------------------

// Makes a store in a new folder with a child running under `mask`, which then ends normally:
// afterwards no process has the store open.
std::string MakeClosedStore(const std::string& hint, mode_t mask) {
  // Other users must reach the store's folder through the test's own folder.
  ::chmod(extinfo::test::ProcessTempFolder().c_str(), 0755);
  // The "store" folder is only named here, so the registry has to create it along with the file,
  // and ModeOf can then check the modes it gave them.
  const std::string path = extinfo::test::MakeTempSubfolder(hint) + "/store/registry.db";
  // The umask and the environment belong to the whole process, so they are changed in a child and
  // leave the test's own untouched.
  const int status = RunInChild([&] {
    ::umask(mask);
    ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
    UniqueHKey key(CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brevanta\\Shared"));
    if (SetString(key.get(), u"Name", u"shared") != ERROR_SUCCESS) return 1;
    for (int i = 0; i < 20; ++i) {
      // Sub0 to Sub19 each hold their own number; the test for users who may only read expects
      // exactly these twenty.
      UniqueHKey child(CreateKey(key.get(), Numbered("Sub", i)));
      if (SetNumber(child.get(), u"n", static_cast<DWORD>(i)) != ERROR_SUCCESS) return 2;
    }
    // std::exit does not run the destructors of local variables, so the handle is closed here by
    // hand.
    key.reset();
    // A normal exit runs the exit handlers and static destructors, so the library can close its
    // connection, unlike after _exit or a signal.
    std::exit(0);
  });
  EXPECT_EQ(status, 0);
  return path;
}

// A file that is missing gives 0, which matches none of the expected modes, so a side file that
// was not kept fails the check. The mask drops the file type: 0100644 becomes 0644.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(RegistrySharing, StoreFilesAndFoldersGetTheirModesWhateverTheUmask) {
  if (RerunInFreshProcess()) return;
  // A umask of 0 removes no bits and so shows modes that are too open, while 077 would take away
  // the read rights of others. Equal results for all three mean that the modes do not depend on
  // the umask.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const std::string path = MakeClosedStore("modes", mask);
    const std::string folder = std::filesystem::path(path).parent_path();
    EXPECT_EQ(ModeOf(folder), 0755u) << "umask " << mask;
    EXPECT_EQ(ModeOf(path), 0644u) << "umask " << mask;
    // The side files stay after the last connection closed, with the file's mode.
    EXPECT_EQ(ModeOf(path + "-wal"), 0644u) << "umask " << mask;
    EXPECT_EQ(ModeOf(path + "-shm"), 0644u) << "umask " << mask;
  }
}

TEST(RegistrySharing, AUserWhoMayOnlyReadReadsAStoreNobodyHasOpen) {
  if (RerunInFreshProcess()) return;
  const std::string path = MakeClosedStore("readers", 022);
  const int status = RunInChild([&] {
    // Root is given up before the first registry call, so the store is opened with the rights of
    // an ordinary user from the start.
    if (!DropRoot()) return kCannotDropRoot;
    ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brevanta\\Shared", 0, KEY_READ, key.put()) != ERROR_SUCCESS)
      return 1;
    if (GetString(key.get(), u"Name") != u"shared") return 2;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS ||
        subkeys != 20)
      return 3;
    for (int i = 0; i < 20; ++i) {
      UniqueHKey child;
      // 99 lies outside the numbers 0 to 19, so a value that was never filled in cannot pass.
      DWORD value = 99;
      if (RegOpenKeyExW(key.get(), Numbered("Sub", i).c_str(), 0, KEY_READ, child.put()) != ERROR_SUCCESS) return 4;
      if (!GetNumber(child.get(), u"n", value) || value != static_cast<DWORD>(i)) return 5;
    }
    // Writes, and only writes, are refused.
    if (SetString(key.get(), u"Name", u"changed") != ERROR_ACCESS_DENIED) return 6;
    UniqueHKey created;
    if (RegCreateKeyExW(key.get(), u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, created.put(), nullptr) !=
        ERROR_ACCESS_DENIED)
      return 7;
    // The last read shows that the refused writes neither changed the value nor left the
    // connection unusable.
    return GetString(key.get(), u"Name") == u"shared" ? 0 : 8;
  });
  // Without root to give up to another user the check would prove nothing, so the test is reported
  // as skipped.
  if (status == kCannotDropRoot) GTEST_SKIP() << "root cannot be given up here";
  EXPECT_EQ(status, 0);
}

// ---- activation and who may write the store ---------------------------------------------------

constexpr CLSID kProbeClass = {0x5d1c1a3e, 0x7b2f, 0x4c11, {0x9a, 0x40, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

void RegisterProbeServer(const std::u16string& path) {
  WCHAR clsid[40];
  // The text form of a class id has 38 characters and a terminator, so 40 is enough. The assertion
  // leaves only this helper; a caller in a child must look at HasFailure to notice it.
  ASSERT_GT(StringFromGUID2(kProbeClass, clsid, 40), 0);
  UniqueHKey server(CreateKey(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + clsid + u"\\InprocServer32"));
  // The default value of InprocServer32 is the path of the module that activation loads.
  ASSERT_EQ(SetString(server.get(), nullptr, path), kSuccess);
}

HRESULT ActivateProbe() {
  IUnknown* object = nullptr;
  // The tests need only the result code, so an object that does come back is released at once.
  const HRESULT hr = CoGetClassObject(kProbeClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                      reinterpret_cast<void**>(&object));
  if (object != nullptr) object->Release();
  return hr;
}

struct TrustCase {
  const char* label;
  const char* file;  // which file's mode or owner changes: "" the store, "-wal", or "folder"
  mode_t mode;       // 0: unchanged
  uid_t owner;       // (uid_t)-1: unchanged
  bool refused;
};

TEST(RegistrySharing, ActivationRefusesAStoreSomeoneElseMayWrite) {
  if (RerunInFreshProcess()) return;
  const uid_t keep = static_cast<uid_t>(-1);
  // The first case changes nothing and must still activate; it shows that the refusals come from
  // the change and not from the setup. In 0646 only the others' write bit is set, in 0664 only the
  // group's.
  const TrustCase cases[] = {
      {"owner-writable file and folder", "", 0, keep, false},
      {"group-writable file", "", 0664, keep, true},
      {"world-writable file", "", 0646, keep, true},
      {"world-writable log", "-wal", 0666, keep, true},
      {"group-writable folder", "folder", 0775, keep, true},
      {"world-writable folder", "folder", 0777, keep, true},
      {"file owned by another user", "", 0, 65534, true},
  };
  for (const TrustCase& c : cases) {
    // Each case gets a store of its own, because a changed mode or owner would carry over to the
    // next.
    const std::string path = extinfo::test::MakeTempSubfolder("trust") + "/store/registry.db";
    // The module is missing on purpose: ERROR_MOD_NOT_FOUND then proves that activation passed the
    // check on the store and went on to load.
    const std::string missing = extinfo::test::ProcessTempFolder() + "/no-such-module.so";
    const int status = RunInChild([&] {
      ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 10;
      RegisterProbeServer(std::u16string(missing.begin(), missing.end()));
      // Trusted, the activation gets as far as the module, which does not exist.
      if (ActivateProbe() != HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) return 11;
      // An empty `file` leaves the path as it is, "-wal" gives the log beside it, and "folder"
      // gives the directory that holds both.
      const std::string target = std::string(c.file) == "folder" ? std::filesystem::path(path).parent_path().string()
                                                                 : path + c.file;
      if (c.mode != 0 && ::chmod(target.c_str(), c.mode) != 0) return 12;
      // The group is passed as -1, which leaves it as it was, so the owner is the only thing that
      // differs.
      if (c.owner != keep && ::chown(target.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) return 13;
      // Whoever may write the store can change what activation loads; a change by such a
      // writer (here: this process) must meet the check.
      UniqueHKey other(CreateKey(HKEY_CURRENT_USER, u"Written"));
      if (SetString(other.get(), u"v", u"x") != ERROR_SUCCESS) return 14;
      // The same process activated the same class successfully before the change, so a refusal
      // here also means that the earlier answer was not simply reused.
      const HRESULT hr = ActivateProbe();
      // Exit code 1 means that a store was accepted or failed in another way when it should be
      // refused, 2 that the unchanged store no longer reached the module.
      if (c.refused) return hr == E_ACCESSDENIED ? 0 : 1;
      return hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << c.label;
  }
}

// Store locations reached through symbolic links. The store is created through the name
// BREVANTA_REGISTRY gives, so its side files sit beside the file the links lead to.
struct LinkCase {
  const char* label;
  // Builds the layout below `folder` and returns the name BREVANTA_REGISTRY gives.
  std::string (*layout)(const std::string& folder);
  const char* foreignFile;  // below `folder`: the file given to another user once it exists
};

std::string MadeFolder(const std::string& path, mode_t mode) {
  std::filesystem::create_directories(path);
  ::chmod(path.c_str(), mode);
  return path;
}

std::string Linked(const std::string& link, const std::string& target) {
  std::filesystem::create_symlink(target, link);
  return link;
}

TEST(RegistrySharing, ActivationRefusesAStoreReachedThroughLinksOthersMayChange) {
  if (RerunInFreshProcess()) return;
  const LinkCase cases[] = {
      {"link into a world-writable folder",
       [](const std::string& f) {
         return Linked(MadeFolder(f + "/own", 0755) + "/registry.db", MadeFolder(f + "/shared", 0777) + "/registry.db");
       },
       nullptr},
      {"chain of links into a world-writable folder",
       [](const std::string& f) {
         const std::string last = Linked(MadeFolder(f + "/second", 0755) + "/next.db", "../shared/registry.db");
         MadeFolder(f + "/shared", 0777);
         return Linked(MadeFolder(f + "/own", 0755) + "/registry.db", last);
       },
       nullptr},
      {"link to another user's file",
       [](const std::string& f) {
         return Linked(MadeFolder(f + "/own", 0755) + "/registry.db", MadeFolder(f + "/theirs", 0755) + "/registry.db");
       },
       "theirs/registry.db"},
      {"link in a folder others may write",
       [](const std::string& f) {
         return Linked(MadeFolder(f + "/shared", 0777) + "/registry.db", MadeFolder(f + "/own", 0755) + "/registry.db");
       },
       nullptr},
  };
  for (const LinkCase& c : cases) {
    const std::string folder = extinfo::test::MakeTempSubfolder("links");
    const std::string named = c.layout(folder);
    const std::string missing = folder + "/no-such-module.so";
    const int status = RunInChild([&] {
      ::setenv("BREVANTA_REGISTRY", named.c_str(), 1);
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 10;
      RegisterProbeServer(std::u16string(missing.begin(), missing.end()));
      // Another user's file: an unused user id stands for that user.
      if (c.foreignFile != nullptr && ::chown((folder + "/" + c.foreignFile).c_str(), 12345, 12345) != 0) return 11;
      return ActivateProbe() == E_ACCESSDENIED ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << c.label;
  }
}

TEST(RegistrySharing, ALinkPointedElsewhereAfterTheFirstCallChangesNeitherTheStoreNorWhatActivationLoads) {
  if (RerunInFreshProcess()) return;
  const std::string folder = extinfo::test::MakeTempSubfolder("swap");
  const std::string own = MadeFolder(folder + "/own", 0755) + "/registry.db";
  const std::string theirs = MadeFolder(folder + "/shared", 0777) + "/registry.db";
  const std::string link = Linked(MadeFolder(folder + "/links", 0755) + "/registry.db", own);
  const std::string missing = folder + "/no-such-module.so";
  const std::string text = folder + "/not-a-module.so";
  std::FILE* file = std::fopen(text.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("not a shared object", file);
  std::fclose(file);
  // The store the link will lead to names a file of "theirs" as the probe's server.
  ASSERT_EQ(RunInChild([&] {
              ::setenv("BREVANTA_REGISTRY", theirs.c_str(), 1);
              RegisterProbeServer(std::u16string(text.begin(), text.end()));
              return testing::Test::HasFailure() ? 1 : 0;
            }),
            0);

  const int status = RunInChild([&] {
    ::setenv("BREVANTA_REGISTRY", link.c_str(), 1);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 10;
    RegisterProbeServer(std::u16string(missing.begin(), missing.end()));
    if (ActivateProbe() != HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) return 11;
    std::filesystem::remove(link);
    std::filesystem::create_symlink(theirs, link);
    // A write after the change still lands in the store this process checked and opened.
    UniqueHKey written(CreateKey(HKEY_CURRENT_USER, u"AfterTheSwap"));
    if (SetString(written.get(), u"v", u"x") != ERROR_SUCCESS) return 12;
    if (ActivateProbe() != E_ACCESSDENIED) return 1;
    // So does a thread whose connection opens only now.
    HRESULT onThread = S_OK;
    std::thread([&] {
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
      onThread = ActivateProbe();
      CoUninitialize();
    }).join();
    return onThread == E_ACCESSDENIED ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Sqlite3Shell(own, "SELECT count(*) FROM keys WHERE name = 'AfterTheSwap' COLLATE BINARY"), "1\n");
  EXPECT_EQ(Sqlite3Shell(theirs, "SELECT count(*) FROM keys WHERE name = 'AfterTheSwap' COLLATE BINARY"), "0\n");
}

TEST(RegistrySharing, ActivationSeesAChangeByAnotherProcessAtTheNextCall) {
  if (RerunInFreshProcess()) return;
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  const std::string folder = extinfo::test::MakeTempSubfolder("activation");
  const std::string missing = folder + "/missing.so";
  const std::string text = folder + "/not-a-module.so";
  // This file exists but is no shared object, so loading it fails differently from loading a
  // missing one. The error code then tells which of the two paths was used.
  std::FILE* file = std::fopen(text.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("not a shared object", file);
  std::fclose(file);

  RegisterProbeServer(std::u16string(missing.begin(), missing.end()));
  EXPECT_EQ(ActivateProbe(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  // The second call may be answered from what the first one found, which is the state a change by
  // another process has to break through.
  EXPECT_EQ(ActivateProbe(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  const int status = RunInChild([&] {
    RegisterProbeServer(std::u16string(text.begin(), text.end()));
    // A failed assertion in RegisterProbeServer is only recorded in the child's memory, so it is
    // passed on to the parent as an exit code.
    return testing::Test::HasFailure() ? 1 : 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ActivateProbe(), HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)) << "the next call sees the new path";
  CoUninitialize();
}

TEST(RegistrySharing, AValueChangedByAnotherProcessIsSeenByTheNextRead) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Seen"));
  ASSERT_EQ(SetNumber(key.get(), u"n", 1), kSuccess);
  // Rounds 2 and 4 overwrite the value, 3 and 5 delete it and set it again, so both kinds of
  // change must be noticed. The round number is the value, so an old answer always differs from
  // the expected one.
  for (DWORD round = 2; round < 6; ++round) {
    DWORD value = 0;
    ASSERT_TRUE(GetNumber(key.get(), u"n", value));
    ASSERT_TRUE(GetNumber(key.get(), u"n", value));  // answered from what the first read found
    const int status = RunInChild([&] {
      if (round % 2 == 0) return SetNumber(key.get(), u"n", round) == ERROR_SUCCESS ? 0 : 1;
      return RegDeleteValueW(key.get(), u"n") == ERROR_SUCCESS && SetNumber(key.get(), u"n", round) == ERROR_SUCCESS
                 ? 0
                 : 1;
    });
    ASSERT_EQ(status, 0);
    // This process made no change of its own in between, so the new number can come only from the
    // store.
    ASSERT_TRUE(GetNumber(key.get(), u"n", value));
    EXPECT_EQ(value, round);
  }
  const int status = RunInChild([&] { return RegDeleteTreeW(HKEY_CURRENT_USER, u"Seen") == ERROR_SUCCESS ? 0 : 1; });
  ASSERT_EQ(status, 0);
  DWORD value = 0;
  // The held handle must not go on answering with the 5 it read last after its key was removed.
  EXPECT_FALSE(GetNumber(key.get(), u"n", value));
  UniqueHKey reopened;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Seen", 0, KEY_READ, reopened.put()), ERROR_FILE_NOT_FOUND);
}

// The name at `index` of an enumeration through `key`, or "" when there is none.
std::u16string SubkeyAt(HKEY key, DWORD index) {
  char16_t name[256];
  DWORD length = 256;
  if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return u"";
  return std::u16string(name, length);
}

TEST(RegistrySharing, SubkeysChangedByAnotherProcessAreSeenByTheNextEnumerationStep) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"Listed"));
  for (const char16_t* name : {u"B", u"D", u"F"}) UniqueHKey child(CreateKey(parent.get(), name));
  ASSERT_EQ(extinfo::test::SubkeyNames(parent.get()), u"B|D|F");
  ASSERT_EQ(extinfo::test::SubkeyNames(parent.get()), u"B|D|F");  // answered from what the first listing found

  // Between listings: a key added and one deleted by another process (the stock shell: a
  // forked child would close this process's connections, and with them what they remember).
  const std::string path = extinfo::test::ProcessRegistryFile();
  ASSERT_EQ(Sqlite3Shell(path, "INSERT INTO keys(parent, name, folded, last_write) SELECT id, 'A', 'A', 0"
                               " FROM keys WHERE name = 'Listed' COLLATE BINARY;"
                               " DELETE FROM keys WHERE name = 'D' COLLATE BINARY"),
            "");
  EXPECT_EQ(extinfo::test::SubkeyNames(parent.get()), u"A|B|F");

  // In the middle of a listing: the next step goes on after the name returned last, so a key
  // deleted before it makes the listing skip nothing; an index asked afresh counts from the start.
  EXPECT_EQ(SubkeyAt(parent.get(), 0), u"A");
  EXPECT_EQ(SubkeyAt(parent.get(), 1), u"B");
  ASSERT_EQ(Sqlite3Shell(path, "DELETE FROM keys WHERE name = 'A' COLLATE BINARY"), "");
  EXPECT_EQ(SubkeyAt(parent.get(), 2), u"F");
  EXPECT_EQ(SubkeyAt(parent.get(), 3), u"");
  EXPECT_EQ(SubkeyAt(parent.get(), 1), u"F");
  EXPECT_EQ(SubkeyAt(parent.get(), 0), u"B");

  // This process's own change, and the class and time the listing hands out with each name.
  UniqueHKey withClass;
  char16_t keyClass[] = u"Kind";
  ASSERT_EQ(RegCreateKeyExW(parent.get(), u"C", 0, keyClass, 0, KEY_ALL_ACCESS, nullptr, withClass.put(), nullptr),
            kSuccess);
  EXPECT_EQ(extinfo::test::SubkeyNames(parent.get()), u"B|C|F");
  char16_t name[8];
  DWORD nameLength = 8;
  char16_t readClass[8];
  DWORD classLength = 8;
  FILETIME listed{};
  ASSERT_EQ(RegEnumKeyExW(parent.get(), 1, name, &nameLength, nullptr, readClass, &classLength, &listed), kSuccess);
  EXPECT_EQ(std::u16string(readClass, classLength), u"Kind");
  FILETIME queried{};
  ASSERT_EQ(RegQueryInfoKeyW(withClass.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &queried),
            kSuccess);
  EXPECT_EQ(listed.dwLowDateTime, queried.dwLowDateTime);
  EXPECT_EQ(listed.dwHighDateTime, queried.dwHighDateTime);
}

// ---- stock tools and the previous layout ------------------------------------------------------

TEST(RegistrySharing, StockShellChecksAndQueriesAStoreTheRegistrationWrote) {
  if (RerunInFreshProcess()) return;
  Registrar registrar;
  // AddReplacement supplies the text for %MODULE% in the script below.
  ASSERT_EQ(registrar.AddReplacement(u"MODULE", u"/opt/brevanta/lib/ExtensionInfo.so"), S_OK);
  ASSERT_EQ(registrar.RegisterScript(uR"(HKCR
{
  NoRemove CLSID
  {
    ForceRemove {18F2BE0F-D4C5-404B-BBF3-FBEA602D1FC2} = s 'Probe Class'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
    }
  }
})"),
            S_OK);
  // The shell knows no functions or collations of the library, so this passes only if the schema
  // and its indexes need nothing beyond stock SQLite.
  EXPECT_EQ(ShellLine("PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(ShellLine("SELECT count(*) > 5 FROM keys"), "1\n");
  // By name, through the unique index on the folded names, in any case the operator types.
  EXPECT_EQ(ShellLine("SELECT v.name, hex(v.data) FROM vals v JOIN keys k ON k.id = v.key"
                      " WHERE k.folded = upper('InprocServer32') AND v.folded = 'THREADINGMODEL'"),
            "ThreadingModel|42006F00740068000000\n");
  // The name column keeps the script's spelling, while the folded column is there for matching.
  EXPECT_EQ(ShellLine("SELECT count(*) FROM keys WHERE name = 'InprocServer32'"), "1\n");
}

// Writes a store of user version 1: names compared through the REGNAME collation.
int CompareAsciiFolded(void*, int leftBytes, const void* left, int rightBytes, const void* right) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  // SQLite passes lengths in bytes; halved, they count UTF-16 units, and only the part that both
  // names have is compared here.
  const int n = (leftBytes < rightBytes ? leftBytes : rightBytes) / 2;
  for (int i = 0; i < n; ++i) {
    // Each unit is put together from its bytes, low byte first, so the result depends neither on
    // the host's byte order nor on alignment.
    unsigned x = a[2 * i] | (a[2 * i + 1] << 8);
    unsigned y = b[2 * i] | (b[2 * i + 1] << 8);
    // Only a to z are folded, as in 'a' (0x61) to 'A' (0x41). Letters such as U+00E9 keep their
    // case in this order.
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common part is equal the shorter name sorts first, and equal lengths give 0, which
  // makes the names duplicates for the unique constraint.
  return (leftBytes > rightBytes) - (leftBytes < rightBytes);
}

bool WriteVersion1Store(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  // The collation has to exist on this connection before the tables that name it are created and
  // filled. The encoding is also set first, because SQLite fixes it once the database has content.
  sqlite3_create_collation(db, "REGNAME", SQLITE_UTF16LE, nullptr, CompareAsciiFolded);
  // Key 40 is inserted and deleted again so that AUTOINCREMENT remembers 40 although the highest
  // remaining id is 7. The value "Kept" has the bytes 2A 00 00 00, which is 42 with the low byte
  // first.
  const int rc = sqlite3_exec(db,
                              "PRAGMA encoding = 'UTF-16';"
                              "PRAGMA journal_mode = WAL;"
                              "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
                              " name TEXT NOT NULL COLLATE REGNAME, class TEXT, last_write INTEGER NOT NULL,"
                              " UNIQUE(parent, name));"
                              "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
                              " name TEXT NOT NULL COLLATE REGNAME, type INTEGER NOT NULL, data BLOB NOT NULL,"
                              " UNIQUE(key, name));"
                              "CREATE INDEX vals_by_key ON vals(key);"
                              "INSERT INTO keys VALUES(1, NULL, 'HKEY_LOCAL_MACHINE', NULL, 0),"
                              " (2, NULL, 'HKEY_CURRENT_USER', NULL, 0), (3, NULL, 'HKEY_USERS', NULL, 0),"
                              " (4, NULL, 'HKEY_CURRENT_CONFIG', NULL, 0), (5, 1, 'SOFTWARE', NULL, 0),"
                              " (6, 5, 'Classes', NULL, 0), (7, 2, 'Old', NULL, 0), (40, 7, 'Deleted', NULL, 0);"
                              "DELETE FROM keys WHERE id = 40;"
                              "INSERT INTO vals VALUES(1, 7, 'Kept', 4, x'2A000000');"
                              "PRAGMA application_id = 1112687943;"
                              "PRAGMA user_version = 1;",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK;
}

TEST(RegistrySharing, AStoreOfThePreviousLayoutIsReadBeforeAndMigratedAtTheFirstWritableOpen) {
  if (RerunInFreshProcess()) return;
  ::chmod(extinfo::test::ProcessTempFolder().c_str(), 0755);
  const std::string folder = extinfo::test::MakeTempSubfolder("version1");
  ::chmod(folder.c_str(), 0755);
  const std::string path = folder + "/registry.db";
  ASSERT_TRUE(WriteVersion1Store(path));
  // The names are asked for in another case than the stored "Old" and "Kept", so the match by
  // folded name is tested in both layouts.
  const auto readOld = [&] {
    UniqueHKey key;
    DWORD value = 0;
    return RegOpenKeyExW(HKEY_CURRENT_USER, u"OLD", 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
           GetNumber(key.get(), u"kept", value) && value == 42;
  };

  // A reader who may not write reads the old layout, and changes nothing.
  const int reader = RunInChild([&] {
    if (!DropRoot()) return kCannotDropRoot;
    ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
    return readOld() ? 0 : 1;
  });
  // If root cannot be given up, only this check is left out; the migration below is tested in any
  // case.
  if (reader != kCannotDropRoot) {
    EXPECT_EQ(reader, 0);
  }
  // The version is still 1 after the reader, so reading alone did not convert the file.
  EXPECT_EQ(Sqlite3Shell(path, "PRAGMA user_version"), "1\n");

  const int writer = RunInChild([&] {
    ::setenv("BREVANTA_REGISTRY", path.c_str(), 1);
    // The old data must be readable by the process that may write as well, before it adds a key of
    // its own.
    if (!readOld()) return 1;
    UniqueHKey created(CreateKey(HKEY_CURRENT_USER, u"Old\\New"));
    return created.get() != nullptr ? 0 : 2;
  });
  EXPECT_EQ(writer, 0);
  // Version 2 marks the new layout, which stores the folded names in a column of their own and not
  // in a collation.
  EXPECT_EQ(Sqlite3Shell(path, "PRAGMA user_version"), "2\n");
  EXPECT_EQ(Sqlite3Shell(path, "PRAGMA integrity_check"), "ok\n");
  // The key keeps its id 7 through the migration, so its value, which refers to that id, still
  // belongs to it.
  EXPECT_EQ(Sqlite3Shell(path, "SELECT id, folded FROM keys WHERE parent = 2"), "7|OLD\n");
  // Ids of deleted keys are never given again, across the migration too.
  EXPECT_EQ(Sqlite3Shell(path, "SELECT id > 40 FROM keys WHERE name = 'New'"), "1\n");
  EXPECT_EQ(Sqlite3Shell(path, "SELECT folded FROM vals"), "KEPT\n");
}

// ---- killed writers ---------------------------------------------------------------------------

// Registers classes until killed, reporting each acknowledged registration through `report`.
[[noreturn]] void RegisterUntilKilled(int report, int start) {
  // Each number makes a key path of its own, so what is found later under a number can only come
  // from that registration.
  for (int n = start;; ++n) {
    const std::u16string clsid = Numbered("CLSID\\{KILLED-", n) + u"}";
    UniqueHKey server(CreateKey(HKEY_CLASSES_ROOT, clsid + u"\\InprocServer32"));
    // The early exits use codes rather than a signal, so the caller can tell a writer that failed
    // by itself from one that was killed.
    if (server.get() == nullptr) ::_exit(1);
    if (SetString(server.get(), nullptr, u"/opt/brevanta/lib/ExtensionInfo.so") != ERROR_SUCCESS) ::_exit(2);
    if (SetString(server.get(), u"ThreadingModel", u"Both") != ERROR_SUCCESS) ::_exit(3);
    // The number is reported after the key and both values are in, so a reported registration must
    // be complete.
    if (::write(report, &n, sizeof n) != sizeof n) ::_exit(4);
  }
}

TEST(RegistrySharing, WritersKilledAHundredTimesLoseNoAcknowledgedWrite) {
  std::vector<int> acknowledged;
  // The next writer starts from here; it has to lie beyond every number that an earlier writer may
  // have begun.
  int next = 0;
  for (int round = 0; round < 100; ++round) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeEnds[0]);
      RegisterUntilKilled(pipeEnds[1], next);
    }
    ::close(pipeEnds[1]);
    // Kill after a varying number of registrations and a varying time, to land anywhere.
    int n = 0;
    // Between 1 and 4 reports are awaited, depending on the round, so the kill hits a writer that
    // is known to be working: round 0 waits for one, round 3 for four.
    for (int reported = 0; reported < 1 + round % 4 && ::read(pipeEnds[0], &n, sizeof n) == sizeof n; ++reported) {
      acknowledged.push_back(n);
      next = n + 1;
    }
    // The extra delay varies between 0 and 2999 microseconds without random numbers: round 10
    // gives 3970 % 3000 = 970, so each run uses the same delays.
    std::this_thread::sleep_for(std::chrono::microseconds((round * 397) % 3000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The writer must have died from the signal. An exit code here means that one of its registry
    // calls failed after an earlier writer was killed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer stopped with " << status;
    // Reports sent between the last read and the kill are still in the pipe and count as
    // acknowledged. The only write end was the dead writer's, so the loop stops at the end of the
    // data.
    while (::read(pipeEnds[0], &n, sizeof n) == sizeof n) {
      acknowledged.push_back(n);
      next = n + 1;
    }
    ::close(pipeEnds[0]);
    // If the last report was 7, `next` is already 8, and 8 may be half written, so the next writer
    // starts at 9.
    ++next;  // the registration in flight may be there in part: its name is not used again
  }
  // A hundred interrupted writers must leave a database that is still consistent as a whole, quite
  // apart from the single entries checked below.
  EXPECT_EQ(ShellLine("PRAGMA integrity_check"), "ok\n");
  for (const int n : acknowledged) {
    UniqueHKey server;
    const std::u16string path = Numbered("CLSID\\{KILLED-", n) + u"}\\InprocServer32";
    // Only reported numbers are looked up; a registration cut off by the kill may be partly there
    // or absent, and neither counts as a loss.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, server.put()), kSuccess) << n;
    EXPECT_EQ(GetString(server.get(), nullptr), u"/opt/brevanta/lib/ExtensionInfo.so") << n;
    EXPECT_EQ(GetString(server.get(), u"ThreadingModel"), u"Both") << n;
  }
}

}  // namespace

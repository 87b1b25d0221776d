// Instance writes that other processes interrupt or share: processes killed with SIGKILL in the
// middle of CreateExtension/DeleteExtension through the manager and the sample helpers
// component, and four processes registering, reading and writing instances on one store at once.
// Afterwards the store file passes SQLite's integrity check, every instance whose creation
// returned success is there and every instance whose deletion returned success is gone.
//
// Bounded in iterations and in time (the time is a bound only, never checked). Each case runs in
// a fresh process; the writers are forked from it once it has closed its own store connection.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "RegistryTestSupport.h"
#include "SampleExtensionHelpers.h"
#include "platform/RegistryStoreFile.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

// Built-in types with a limit of ten instances each, as the catalogue gives them.
constexpr ULONG kVerint = 1;
constexpr ULONG kBosch = 3;
constexpr ULONG kLimit = 10;

using Instance = std::pair<ULONG, std::u16string>;  // type, braced upper-case GUID text

std::u16string InstanceKey(const Instance& instance) {
  return std::u16string(kSampleHelpersKey) + u"\\Type" + U16(std::to_string(instance.first)) + u"\\" +
         instance.second;
}

// A GUID text of its own for every creation of the whole case: writer `writer`, creation `n`.
std::u16string MadeGuid(unsigned writer, unsigned n) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-%012X}", writer, n);
  return U16(text);
}

// The instances of `type` the manager lists, or nullopt when the list failed.
std::optional<std::vector<std::u16string>> ListInstances(IExtensionManager& manager, ULONG type) {
  BYTE* block = nullptr;
  INT size = 0;
  const HRESULT hr = manager.GetExtensionInstanceGuidList(type, &block, &size);
  std::optional<std::vector<std::u16string>> guids;
  if (hr == S_OK && block != nullptr && size >= 13) {
    // header (8 bytes), count record (1 + 4), then GUID records of 1 + 16 bytes
    INT count = 0;
    std::memcpy(&count, block + 9, sizeof count);
    guids.emplace();
    for (INT k = 0; k < count && 13 + 17 * (k + 1) <= size; ++k) {
      GUID guid{};
      std::memcpy(&guid.Data1, block + 14 + 17 * k, 4);
      std::memcpy(&guid.Data2, block + 18 + 17 * k, 2);
      std::memcpy(&guid.Data3, block + 20 + 17 * k, 2);
      std::memcpy(guid.Data4, block + 22 + 17 * k, 8);
      guids->push_back(GuidText(guid));
    }
  }
  CoTaskMemFree(block);
  return guids;
}

// One line to the parent: "C <type> <guid>" after a creation returned S_OK, "D <type> <guid>"
// after a deletion did ("P <type> <guid>" before it starts), "R"/"U" for the documented failures counted, "X <what>" for an answer
// that is none of the documented ones.
void Tell(int fd, char what, ULONG type, const std::u16string& text) {
  const std::string line = std::string(1, what) + " " + std::to_string(type) + " " + U8(text) + "\n";
  (void)!::write(fd, line.data(), line.size());
}

// The lines received from the writers, applied in order: what must be there, what must be gone.
struct Acknowledged {
  std::set<Instance> present;
  std::set<Instance> gone;
  std::vector<std::string> faults;
  long creates = 0;
  long deletes = 0;
  long keyDeleted = 0;    // documented answers, counted
  long limitUnknown = 0;

  void Apply(const std::string& lines) {
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() < 2) continue;  // a line cut by a kill is never a whole acknowledgement
      if (line[0] == 'R') ++keyDeleted;
      if (line[0] == 'U') ++limitUnknown;
      if (line[0] == 'X') {
        faults.push_back(line.substr(2));
        continue;
      }
      std::istringstream fields(line.substr(2));
      ULONG type = 0;
      std::string guid;
      if (!(fields >> type >> guid) || guid.size() != 38) continue;
      const Instance instance{type, U16(guid)};
      if (line[0] == 'C') {
        ++creates;
        present.insert(instance);
      } else if (line[0] == 'P') {
        present.erase(instance);  // a deletion under way: there or not, until it is acknowledged
      } else if (line[0] == 'D') {
        ++deletes;
        present.erase(instance);
        gone.insert(instance);
      }
    }
  }

  // Empty when the store agrees; else the first disagreement. Reads through the registry API.
  std::string Check() const {
    for (const Instance& instance : present)
      if (!KeyExists(HKEY_LOCAL_MACHINE, InstanceKey(instance))) return "lost the created instance " + U8(instance.second);
    for (const Instance& instance : gone)
      if (KeyExists(HKEY_LOCAL_MACHINE, InstanceKey(instance))) return "kept the deleted instance " + U8(instance.second);
    return {};
  }
};

// A writer killed between claiming an instance's key and storing its port leaves the key without
// its port: the list leaves it out, yet it counts against the type's limit until it is removed.
// Removes such keys as an administrator would, so that the next writer has room; returns how many.
int RemoveAbandonedClaims() {
  int removed = 0;
  for (const ULONG type : {kVerint, kBosch}) {
    const std::u16string typePath = std::u16string(kSampleHelpersKey) + u"\\Type" + U16(std::to_string(type));
    HKEY typeKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, typePath.c_str(), 0, KEY_ALL_ACCESS, &typeKey) != ERROR_SUCCESS) continue;
    std::vector<std::u16string> abandoned;
    for (DWORD index = 0;; ++index) {
      WCHAR name[64] = {};
      DWORD length = 64;
      if (RegEnumKeyExW(typeKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DWORD port = 0;
      DWORD bytes = sizeof port;
      HKEY instanceKey = nullptr;
      if (RegOpenKeyExW(typeKey, name, 0, KEY_READ, &instanceKey) != ERROR_SUCCESS) continue;
      if (RegQueryValueExW(instanceKey, kSampleHelpersPortValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&port),
                           &bytes) != ERROR_SUCCESS)
        abandoned.emplace_back(name, length);
      RegCloseKey(instanceKey);
    }
    for (const std::u16string& name : abandoned)
      if (RegDeleteTreeW(typeKey, name.c_str()) == ERROR_SUCCESS) ++removed;
    RegCloseKey(typeKey);
  }
  return removed;
}

// Reads what the pipe holds now (waiting at most `waitMs` for the first byte); false at its end.
bool ReadSome(int fd, std::string& into, int waitMs) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, waitMs) <= 0) return true;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

class InstanceWriters : public testing::Test {
 protected:
  void SetUp() override {
    if (!extinfo::test::InFreshProcess()) return;
    install = std::filesystem::canonical(extinfo::test::MakeTempSubfolder("writers")).string() + "/install/";
    module = InstallModuleCopy(install);
    ASSERT_EQ(RegisterModule(module), S_OK);
    ASSERT_EQ(RegisterModule(HelpersComponentPath()), S_OK);
    store = extinfo::test::CaseRegistryFile();
    // The writers are forked: none inherits a connection of this process.
    CloseRegistryStore();
  }

  // Forks a writer running `body(fd)` with COM on its thread; the parent gets the read end.
  pid_t StartWriter(const std::function<void(int)>& body, int& readEnd) {
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      {
        ComThread threadCom;
        body(channel[1]);
      }
      ::_exit(0);
    }
    ::close(channel[1]);
    readEnd = channel[0];
    return child;
  }

  std::string install;
  std::string module;
  std::string store;
};

// A writer that never stops by itself: on two types by turns it lists the instances, deletes the
// first one when eight are there, else creates one, telling the parent of every success.
void WriteUntilKilled(int fd, unsigned writer) {
  ComPtr<IExtensionManager> manager = CreateManager();
  if (!manager) {
    Tell(fd, 'X', 0, u"no manager");
    return;
  }
  for (unsigned n = 0;; ++n) {
    const ULONG type = n % 2 == 0 ? kVerint : kBosch;
    const std::optional<std::vector<std::u16string>> listed = ListInstances(*manager, type);
    if (!listed) {
      Tell(fd, 'X', type, u"list failed");
      return;
    }
    if (listed->size() >= 8) {
      // Told before the call: killed during it, the instance may be gone or not.
      Tell(fd, 'P', type, listed->front());
      BSTR victim = SysAllocString(listed->front().c_str());
      const HRESULT hr = manager->DeleteExtension(type, victim);
      SysFreeString(victim);
      if (hr != S_OK) {
        Tell(fd, 'X', type, u"delete " + U16(std::to_string(hr)));
        return;
      }
      Tell(fd, 'D', type, listed->front());
      continue;
    }
    const std::u16string guid = MadeGuid(writer, n);
    BSTR text = SysAllocString(guid.c_str());
    ULONG error = 0;
    const HRESULT hr = manager->CreateExtension(type, &text, 1000 + n % 60000, &error);
    SysFreeString(text);
    if (hr != S_OK) {
      Tell(fd, 'X', type, u"create " + U16(std::to_string(hr)) + u" error " + U16(std::to_string(error)));
      return;
    }
    Tell(fd, 'C', type, guid);
  }
}

TEST_F(InstanceWriters, WritersKilledMidWriteLeaveAConsistentStoreWithEveryAcknowledgedWrite) {
  if (extinfo::test::RerunInFreshProcess()) return;
  constexpr int kKills = 100;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::mt19937 random(14);
  Acknowledged acknowledged;
  int kills = 0;
  int abandonedClaims = 0;
  for (; kills < kKills && std::chrono::steady_clock::now() < deadline; ++kills) {
    int fd = -1;
    const pid_t writer = StartWriter([&](int out) { WriteUntilKilled(out, static_cast<unsigned>(kills)); }, fd);
    ASSERT_GT(writer, 0);
    // Let it acknowledge a few writes, then kill it at a random moment of the next ones.
    const std::size_t wanted = 1 + random() % 12;
    std::string lines;
    auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) < wanted &&
           std::chrono::steady_clock::now() < waitUntil && ReadSome(fd, lines, 100)) {
    }
    ::usleep(static_cast<useconds_t>(random() % 3000));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    while (ReadSome(fd, lines, 0)) {
    }
    ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer " << kills << " ended by itself";
    acknowledged.Apply(lines);
    ASSERT_TRUE(acknowledged.faults.empty()) << "writer " << kills << ": " << acknowledged.faults.front();

    ASSERT_EQ(extinfo::test::IntegrityCheck(store), "ok") << "after kill " << kills + 1;
    const std::string disagreement = acknowledged.Check();
    abandonedClaims += RemoveAbandonedClaims();
    CloseRegistryStore();  // the next writer is forked without this process's connection
    ASSERT_EQ(disagreement, "") << "after kill " << kills + 1;
  }
  std::printf("%d writers killed with SIGKILL; %ld creations and %ld deletions acknowledged, all of them kept; %d "
              "abandoned claims (a key without its port) removed\n",
              kills, acknowledged.creates, acknowledged.deletes, abandonedClaims);
  EXPECT_GT(acknowledged.creates, 0);
  EXPECT_GT(acknowledged.deletes, 0);
}

// Four processes at once, each for a bounded number of rounds: it registers the module and the
// helpers component again, reads the catalogue through a manager of its own, creates, lists and
// deletes instances on a type whose limit the four share, and keeps two instances of its own on
// another type at the end. The only failure allowed is the documented one of a full type.
void ShareTheStore(int fd, unsigned writer, const std::string& module) {
  constexpr unsigned kRounds = 60;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Another writer's registration replaces the class keys whole: a creation that meets the moment
  // between finds the class not registered, the documented answer, and is made again.
  ComPtr<IExtensionManager> manager;
  HRESULT created = REGDB_E_CLASSNOTREG;
  while (created == REGDB_E_CLASSNOTREG && std::chrono::steady_clock::now() < deadline) {
    created = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                               manager.PutVoid());
    if (created == REGDB_E_CLASSNOTREG) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (created != S_OK || !manager) {
    Tell(fd, 'X', 0, u"no manager: " + U16(std::to_string(created)));
    return;
  }
  unsigned made = 0;
  for (unsigned round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    if (round % 10 == writer) {
      // A registration replaces its class keys whole: one that meets a key another process has
      // just replaced answers ERROR_KEY_DELETED, as the registry does.
      const HRESULT registered = RegisterModule(round % 20 < 10 ? module : HelpersComponentPath());
      if (registered == HRESULT_FROM_WIN32(ERROR_KEY_DELETED)) Tell(fd, 'R', 0, u"");
      else if (registered != S_OK) Tell(fd, 'X', 0, u"registration " + U16(std::to_string(registered)));
    }
    BSTR name = nullptr;
    const HRESULT named = manager->GetExtensionName(4, &name);
    SysFreeString(name);
    if (named != S_OK) Tell(fd, 'X', 4, u"name " + U16(std::to_string(named)));
    const ULONG type = round + 2 >= kRounds ? kBosch : kVerint;
    const std::u16string guid = MadeGuid(100 + writer, made++);
    BSTR text = SysAllocString(guid.c_str());
    ULONG error = 0;
    const HRESULT created = manager->CreateExtension(type, &text, 80, &error);
    SysFreeString(text);
    // A full type; or, while another process was registering the classes again, the helpers
    // could not reach the manager for the limit, or the manager could not create the helpers
    // object (E_FAIL before the helpers were asked, so *pdwError untouched).
    if (created == E_FAIL && error == kSampleHelpersErrorInstanceLimitReached) continue;
    if (created == E_FAIL && (error == kSampleHelpersErrorInstanceLimitUnknown || error == 0)) {
      Tell(fd, 'U', type, guid);
      continue;
    }
    if (created != S_OK) {
      Tell(fd, 'X', type, u"create " + U16(std::to_string(created)) + u" error " + U16(std::to_string(error)));
      continue;
    }
    Tell(fd, 'C', type, guid);
    const std::optional<std::vector<std::u16string>> listed = ListInstances(*manager, type);
    if (!listed || listed->size() > kLimit ||
        std::find(listed->begin(), listed->end(), guid) == listed->end()) {
      Tell(fd, 'X', type, u"the list lacks a created instance or exceeds the limit");
      continue;
    }
    if (type == kBosch) continue;  // kept
    BSTR victim = SysAllocString(guid.c_str());
    const HRESULT deleted = manager->DeleteExtension(type, victim);
    SysFreeString(victim);
    if (deleted != S_OK) {
      Tell(fd, 'X', type, u"delete " + U16(std::to_string(deleted)));
      continue;
    }
    Tell(fd, 'D', type, guid);
  }
}

TEST_F(InstanceWriters, FourProcessesRegisterReadAndWriteInstancesOnOneStoreAtOnce) {
  if (extinfo::test::RerunInFreshProcess()) return;
  constexpr unsigned kProcesses = 4;
  std::vector<std::pair<pid_t, int>> writers;
  for (unsigned w = 0; w < kProcesses; ++w) {
    int fd = -1;
    const pid_t writer = StartWriter([&](int out) { ShareTheStore(out, w, module); }, fd);
    ASSERT_GT(writer, 0);
    writers.emplace_back(writer, fd);
  }
  // Drains every pipe until each writer has closed it, so that no writer waits on a full pipe.
  std::vector<std::string> lines(kProcesses);
  std::vector<bool> open(kProcesses, true);
  for (bool any = true; any;) {
    any = false;
    for (unsigned w = 0; w < kProcesses; ++w) {
      if (!open[w]) continue;
      open[w] = ReadSome(writers[w].second, lines[w], 20);
      any = any || open[w];
    }
  }
  Acknowledged acknowledged;
  for (unsigned w = 0; w < kProcesses; ++w) {
    int status = 0;
    ASSERT_EQ(::waitpid(writers[w].first, &status, 0), writers[w].first);
    ::close(writers[w].second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w;
    acknowledged.Apply(lines[w]);
  }
  for (const std::string& fault : acknowledged.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(extinfo::test::IntegrityCheck(store), "ok");
  EXPECT_EQ(acknowledged.Check(), "");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\Type4"));
  std::size_t kept = 0;
  for (const Instance& instance : acknowledged.present) kept += instance.first == kBosch ? 1 : 0;
  EXPECT_GT(kept, 0u) << "no process kept an instance";
  std::printf("%u processes on one store: %ld creations and %ld deletions acknowledged, all of them kept (%zu left); "
              "%ld registrations met a replaced key, %ld creations found no limit or no helpers object during another's "
              "registration\n",
              kProcesses, acknowledged.creates, acknowledged.deletes, kept, acknowledged.keyDeleted,
              acknowledged.limitUnknown);
}

}  // namespace
}  // namespace e2e

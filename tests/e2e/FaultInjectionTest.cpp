// Faults at every step in turn: the Nth registry write, registry read, file open or allocation
// of an operation fails, for N = 1, 2, 3 ... until a run meets no fault. Each time the operation
// answers one of its documented codes, leaks nothing (the address-sanitizer build checks), and
// leaves a registry store that opens, passes SQLite's integrity check and holds nothing that a
// complete run would not have written. The numbers of faults injected are printed.

#include "E2eSupport.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

// Planned faults exist only in the fault-injection build.
#if defined(EXTINFO_FAULT_INJECTION)


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AllocationFaults.h"
#include "RegistryTestSupport.h"

namespace e2e {
namespace {

// Each walk ends when a run meets no fault; it also ends here, whatever it reached (a bound,
// never checked).
constexpr int kMaxSteps = 1 << 20;
constexpr auto kWalkTimeLimit = std::chrono::seconds(100);

// The faults planned: every N up to kEveryStepUpTo, then N grows by a quarter each time, so
// that an operation of thousands of writes, each its own store transaction (a registration),
// is still walked to its end within the bound.
constexpr int kEveryStepUpTo = 100;
int NextStep(int step) { return step < kEveryStepUpTo ? step + 1 : step + step / 4; }

struct Fault {
  DWORD kind;
  DWORD error;
  const char* name;
};

constexpr Fault kFaults[] = {
    {PlatformFaultRegistryWrite, ERROR_DISK_FULL, "registry write (disk full)"},
    {PlatformFaultRegistryWrite, ERROR_ACCESS_DENIED, "registry write (access denied)"},
    {PlatformFaultRegistryRead, ERROR_ACCESS_DENIED, "registry read (access denied)"},
    {PlatformFaultFileOpen, ERROR_ACCESS_DENIED, "file open (access denied)"},
    {PlatformFaultAllocation, ERROR_NOT_ENOUGH_MEMORY, "allocation"},
};

// ---- The store as a set of entries ----------------------------------------------------------

void Collect(HKEY key, const std::u16string& path, std::set<std::u16string>& entries) {
  entries.insert(u"K " + path);
  for (DWORD index = 0;; ++index) {
    WCHAR name[16384];
    DWORD nameLength = 16384;
    DWORD type = 0;
    BYTE data[65536];
    DWORD size = sizeof data;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::u16string entry = u"V " + path + u" | " + std::u16string(name, nameLength) + u" | " +
                           std::u16string(1, static_cast<char16_t>(u'0' + type)) + u" | ";
    for (DWORD i = 0; i < size; ++i) entry += static_cast<char16_t>(data[i]);
    entries.insert(std::move(entry));
  }
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) {
      ADD_FAILURE() << "a listed key does not open: " << U8(path) << "\\" << U8(name);
      continue;
    }
    Collect(child, path + u"\\" + std::u16string(name, nameLength), entries);
    RegCloseKey(child);
  }
}

std::set<std::u16string> Snapshot() {
  std::set<std::u16string> entries;
  Collect(HKEY_LOCAL_MACHINE, u"HKLM", entries);
  Collect(HKEY_CURRENT_USER, u"HKCU", entries);
  return entries;
}

std::string IntegrityOfStore() { return extinfo::test::IntegrityCheck(extinfo::test::ProcessRegistryFile()); }

// ---- The walk -------------------------------------------------------------------------------

// Runs `run` with the Nth operation of the fault's kind failing, N = 1, 2, ... until a run meets
// no fault. `run` checks its own results and says whether it met the fault (it cancels the plan
// itself before it reads the store for its checks); `prepare` runs before each run, outside the
// planned fault. Returns the faults injected.
int Walk(const Fault& fault, const std::function<void(int step)>& prepare, const std::function<bool(int step)>& run) {
  const auto deadline = std::chrono::steady_clock::now() + kWalkTimeLimit;
  int injected = 0;
  for (int step = 0; step < kMaxSteps && std::chrono::steady_clock::now() < deadline; step = NextStep(step)) {
    prepare(step);
    PlanPlatformFault(fault.kind, step, fault.error);
    const bool met = run(step);
    PlanPlatformFault(fault.kind, -1, 0);
    if (!met) return injected;
    ++injected;
  }
  ADD_FAILURE() << fault.name << ": the walk did not reach a run without a fault";
  return injected;
}

// Whether the planned fault of `kind` was met; cancels what is left of the plan.
bool FaultMet(DWORD kind) {
  const bool met = PlatformFaultPending(kind) == FALSE;
  PlanPlatformFault(kind, -1, 0);
  return met;
}

bool OneOf(HRESULT hr, std::initializer_list<HRESULT> codes) {
  for (const HRESULT code : codes)
    if (hr == code) return true;
  return false;
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%#010x", static_cast<unsigned>(hr));
  return text;
}

// The codes a registration may answer: S_OK, the class or type-library registration failure,
// and the HRESULT of the Win32 code or exhausted memory.
bool RegistrationCode(HRESULT hr, const Fault& fault) {
  return OneOf(hr, {S_OK, SELFREG_E_CLASS, SELFREG_E_TYPELIB, E_OUTOFMEMORY, HRESULT_FROM_WIN32(fault.error),
                    TYPE_E_REGISTRYACCESS, E_ACCESSDENIED});
}

class FaultsEverywhere : public testing::Test {
 protected:
  void SetUp() override {
    if (extinfo::test::IsPeerProcess()) return;  // it works on its starter's store as it is
    install = std::filesystem::canonical(extinfo::test::MakeTempSubfolder("faults")).string() + "/install/";
    module = InstallModuleCopy(install);
    CreateFile(install + "AxisExtension.dll");
    CreateFile(install + "AxisExtension.xml",
               "<Unit><ProductList><Product Name=\"Q1\" Manufacturer=\"AXIS\"/></ProductList></Unit>");
    CreateFile(install + "Cam Files/acme.cam",
               "<AddJpegUnitXMLConfig><Manufacturer>Acme</Manufacturer></AddJpegUnitXMLConfig>");
    CreateFile(install + "Drivers/acme.cam2",
               "<AddGenericPlusUnitXMLConfig><DriverName>Acme</DriverName><ModelList>"
               "<Model Name=\"M\" Manufacturer=\"Acme\"/></ModelList></AddGenericPlusUnitXMLConfig>");
    // The store may hold an earlier registration of this process (the cases share one store
    // when the binary runs them all): the baseline is the store after unregistration.
    ASSERT_EQ(RegisterModule(module), S_OK);
    registered = Snapshot();
    ASSERT_EQ(UnregisterModule(module), S_OK);
    baseline = Snapshot();
    ASSERT_GT(registered.size(), baseline.size());
    ASSERT_EQ(RegisterModule(module), S_OK);
  }

  ComThread com;
  std::string install;
  std::string module;
  std::set<std::u16string> baseline;
  std::set<std::u16string> registered;
};

TEST_F(FaultsEverywhere, RegistrationAnswersItsCodesAndLeavesOnlyWhatItWrote) {
  for (const Fault& fault : kFaults) {
    if (fault.kind == PlatformFaultFileOpen) continue;  // registration opens no file of its own
    std::set<std::u16string> before;
    const int injected = Walk(
        fault,
        [&](int step) {
          ASSERT_EQ(UnregisterModule(module), S_OK);
          before = Snapshot();
          // What a failed registration wrote stays where unregistration cannot tell it from
          // another library's (an interface key whose TypeLib entry was never written); all of
          // it is part of the complete registration.
          for (const std::u16string& entry : Snapshot()) {
            if (baseline.count(entry) == 0 && registered.count(entry) == 0) {
              ADD_FAILURE() << fault.name << " before " << step << ": unregistration left " << U8(entry);
              break;
            }
          }
        },
        [&](int step) {
          const HRESULT hr = RegisterModule(module);
          const bool met = FaultMet(fault.kind);
          if (met) {
            EXPECT_TRUE(RegistrationCode(hr, fault)) << fault.name << " at " << step << ": " << Hex(hr);
          } else {
            EXPECT_EQ(hr, S_OK) << fault.name << " at " << step;
          }
          // Whatever a failed registration wrote is part of the complete registration.
          const std::set<std::u16string> after = Snapshot();
          for (const std::u16string& entry : after) {
            if (registered.count(entry) == 0 && baseline.count(entry) == 0) {
              ADD_FAILURE() << fault.name << " at " << step << " left " << U8(entry);
              break;
            }
          }
          // A registration is one transaction of the store: one that fails leaves none of it.
          if (FAILED(hr)) {
            EXPECT_EQ(after, before) << fault.name << " at " << step << ": a part stays";
          }
          return met;
        });
    EXPECT_EQ(IntegrityOfStore(), "ok");
    std::printf("registration, %s: %d faults injected and survived\n", fault.name, injected);
  }
  EXPECT_EQ(Snapshot(), registered) << "the last run met no fault and wrote everything";
}

// Each catalogue load needs a fresh manager, so every run is a peer process on this test's
// store (support/ChildProcess.h): it loads the catalogue once with the fault that EXTINFO_FAULT_RUN
// plans, and writes its outcome and the type list it got to the file that variable names. A
// leak ends it with the leak checker's status instead.
enum ChildOutcome : int {
  kCreatedAll = 0,   // the manager came up with the whole catalogue
  kCreatedPart = 1,  // it came up with a part of the catalogue: the load stopped at the fault
  kRefused = 2,      // creation failed with a documented code
  kWrong = 3,        // an undocumented code, a type list that is not part of the catalogue, a crash
  kLeaked = 4,
};
constexpr const char* kRunVariable = "EXTINFO_FAULT_RUN";
constexpr int kLeakStatus = 23;  // the address sanitizer's exit status for leaks

// The peer's side: "<kind> <step> <error> <result file>".
void LoadCatalogueAsPeer() {
  unsigned kind = 0;
  int step = 0;
  unsigned error = 0;
  char file[4096] = {};
  const char* run = std::getenv(kRunVariable);
  ASSERT_TRUE(run != nullptr && std::sscanf(run, "%u %d %u %4095s", &kind, &step, &error, file) == 4);
  int outcome = kWrong;
  std::vector<BYTE> list;
  PlanPlatformFault(kind, step, error);
  ComPtr<IExtensionManager> manager;
  const HRESULT hr =
      CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager, manager.PutVoid());
  const bool met = FaultMet(kind) && step >= 0;
  if (hr != S_OK) {
    outcome = OneOf(hr, {E_OUTOFMEMORY, REGDB_E_CLASSNOTREG, REGDB_E_READREGDB, CO_E_ERRORINDLL, CO_E_DLLNOTFOUND,
                         HRESULT_FROM_WIN32(error)})
                  ? kRefused
                  : kWrong;
  } else {
    BYTE* block = nullptr;
    INT size = 0;
    if (manager->GetExtensionTypeList(&block, &size) == S_OK && block != nullptr) {
      list.assign(block, block + size);
      outcome = kCreatedAll;  // the starter compares the list with the whole one
    }
    CoTaskMemFree(block);
    manager->Shutdown();
  }
  if (FILE* out = std::fopen(file, "wb")) {
    const BYTE header[2] = {static_cast<BYTE>(outcome), static_cast<BYTE>(met ? 1 : 0)};
    std::fwrite(header, 1, 2, out);
    if (!list.empty()) std::fwrite(list.data(), 1, list.size(), out);
    std::fclose(out);
  }
}

// Runs one catalogue load in a peer process with the fault planned at `step` (none for a
// negative step); `list` receives the type list it got.
int LoadCatalogueInPeer(const Fault& fault, int step, const std::vector<BYTE>& fullList, const std::string& file,
                        std::vector<BYTE>& list, bool& injected) {
  std::remove(file.c_str());
  const std::string run = std::to_string(fault.kind) + " " + std::to_string(step) + " " +
                          std::to_string(fault.error) + " " + file;
  ::setenv(kRunVariable, run.c_str(), 1);
  const int status = extinfo::test::RunPeerProcess();
  ::unsetenv(kRunVariable);
  injected = true;
  if (status == kLeakStatus) return kLeaked;
  std::vector<BYTE> result;
  if (FILE* in = std::fopen(file.c_str(), "rb")) {
    BYTE buffer[4096];
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, in);
    result.assign(buffer, buffer + read);
    std::fclose(in);
  }
  if (status != 0 || result.size() < 2) return kWrong;
  injected = result[1] != 0;
  list.assign(result.begin() + 2, result.end());
  if (result[0] != kCreatedAll) return result[0] > kWrong ? static_cast<int>(kWrong) : result[0];
  if (fullList.empty() || list == fullList) return kCreatedAll;
  // A part: every type it lists is in the whole list (5-byte records after the 13-byte header).
  if (list.size() < 13 || list.size() >= fullList.size()) return kWrong;
  for (std::size_t at = 13; at + 5 <= list.size(); at += 5) {
    bool found = false;
    for (std::size_t whole = 13; whole + 5 <= fullList.size() && !found; whole += 5)
      found = std::equal(list.begin() + static_cast<long>(at), list.begin() + static_cast<long>(at + 5),
                         fullList.begin() + static_cast<long>(whole));
    if (!found) return kWrong;
  }
  return kCreatedPart;
}

TEST_F(FaultsEverywhere, CatalogueLoadComesUpWithAPartOrRefusesWithItsCodes) {
  if (extinfo::test::RerunInFreshProcess()) return;
  if (extinfo::test::IsPeerProcess()) {
    LoadCatalogueAsPeer();
    return;
  }
  // The whole list, from a load without a fault; this process itself never creates the
  // manager.
  const std::string listFile = extinfo::test::MakeTempSubfolder("lists") + "/types.bin";
  bool injected = true;
  std::vector<BYTE> fullList;
  ASSERT_EQ(LoadCatalogueInPeer(kFaults[0], -1, {}, listFile, fullList, injected), kCreatedAll);
  ASSERT_FALSE(injected);
  ASSERT_EQ(fullList.size(), 13u + 5u * 22u) << "the whole catalogue";
  std::vector<BYTE> list;

  for (const Fault& fault : kFaults) {
    const auto deadline = std::chrono::steady_clock::now() + kWalkTimeLimit;
    int step = 0;
    int faults = 0;
    bool finished = false;
    int outcomes[5] = {};
    for (; step < kMaxSteps && std::chrono::steady_clock::now() < deadline; step = NextStep(step)) {
      const int outcome = LoadCatalogueInPeer(fault, step, fullList, listFile, list, injected);
      ++outcomes[outcome];
      if (injected) ++faults;
      EXPECT_NE(outcome, kWrong) << fault.name << " at " << step;
      EXPECT_NE(outcome, kLeaked) << fault.name << " at " << step;
      if (!injected) {
        EXPECT_EQ(outcome, kCreatedAll) << fault.name;
        finished = true;
        break;
      }
    }
    EXPECT_TRUE(finished) << fault.name << ": the walk did not reach a run without a fault";
    EXPECT_EQ(IntegrityOfStore(), "ok");
    EXPECT_EQ(Snapshot(), registered) << "a catalogue load changed the store";
    std::printf("catalogue load, %s: %d faults injected and survived (%d whole, %d partial, %d refused)\n",
                fault.name, faults, outcomes[kCreatedAll] - 1, outcomes[kCreatedPart], outcomes[kRefused]);
  }
}

// The manager's own requests: each answers S_OK or one of its failure codes (exhausted memory;
// for the encryption also E_FAIL when the key pair cannot be read), whatever fails beneath.
TEST_F(FaultsEverywhere, ManagerRequestsAnswerTheirCodes) {
  const std::string keys = install + "keys";
  ASSERT_TRUE(MakeKeyPair(keys));
  WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPrivateKeyFile", u"keys/private.der");
  WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPublicKeyFile", u"keys/public.der");
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  // Made before the walks: the request's own string is not the caller's to lose.
  const UniqueBstr password(SysAllocString(u"secret"));
  struct Request {
    const char* name;
    std::function<HRESULT()> call;
    std::vector<HRESULT> failures = {E_OUTOFMEMORY};
  };
  const Request requests[] = {
      {"map request",
       [&] {
         BSTR map = nullptr;
         const HRESULT hr = manager->GetUnitManufacturerProductMapXmlString(&map);
         SysFreeString(map);
         return hr;
       }},
      {"encryption",
       [&] {
         BSTR encrypted = nullptr;
         const HRESULT hr = manager->EncryptPassword(password.get(), &encrypted);
         SysFreeString(encrypted);
         return hr;
       },
       {E_OUTOFMEMORY, E_FAIL}},
      {"dependency report",
       [&] {
         BSTR report = nullptr;
         const HRESULT hr = manager->GetExtensionsDependencyInfo(&report);
         SysFreeString(report);
         return hr;
       }},
      {"type list",
       [&] {
         BYTE* block = nullptr;
         INT size = 0;
         const HRESULT hr = manager->GetExtensionTypeList(&block, &size);
         CoTaskMemFree(block);
         return hr;
       }},
  };
  for (const Request& request : requests) {
    const HRESULT plain = request.call();
    if (plain == E_NOTIMPL) {
      std::printf("%s: not on this build's manager, not walked\n", request.name);
      continue;
    }
    ASSERT_EQ(plain, S_OK) << request.name;
    for (const Fault& fault : kFaults) {
      const int injected = Walk(
          fault, [](int) {},
          [&](int step) {
            const HRESULT hr = request.call();
            const bool met = FaultMet(fault.kind);
            if (!met) {
              EXPECT_EQ(hr, S_OK) << request.name << ", " << fault.name << " at " << step;
            } else {
              EXPECT_TRUE(hr == S_OK || std::find(request.failures.begin(), request.failures.end(), hr) !=
                                            request.failures.end())
                  << request.name << ", " << fault.name << " at " << step << ": " << Hex(hr);
            }
            return met;
          });
      std::printf("%s, %s: %d faults injected and survived\n", request.name, fault.name, injected);
    }
  }
  EXPECT_EQ(IntegrityOfStore(), "ok");
}

}  // namespace
}  // namespace e2e

#endif  // EXTINFO_FAULT_INJECTION

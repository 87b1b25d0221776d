// Whatever the registry holds, the manager comes up with the extensions it can reach and answers
// the others as unknown: a catalogue with thousands of Type subkeys, ExtensionInfoCLSID values
// of every type, classes whose InprocServer32 names something that is no module of theirs, and a
// store another process holds locked, and a store file that is damaged or no database at all.
//
// The manager reads its catalogue once per process: every case runs in a fresh process.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "platform/RegistryStoreFile.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

// The registry text of the Axis information class, as registration writes it.
std::u16string AxisClassText() {
  const std::optional<std::u16string> text = ReadString(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\Type4",
                                                        u"ExtensionInfoCLSID");
  return text.value_or(u"");
}

std::u16string TypeKey(unsigned type) { return std::u16string(kCatalogueKey) + u"\\Type" + U16(std::to_string(type)); }

// The manager of this process, which reads the catalogue as the test left it.
int WithFreshManager(const std::function<int(IExtensionManager&)>& body) {
  ComPtr<IExtensionManager> manager = CreateManager();
  return manager ? body(*manager) : -1;
}

bool Installed(IExtensionManager& manager, ULONG type) {
  BSTR name = nullptr;
  const HRESULT hr = manager.GetExtensionName(type, &name);
  SysFreeString(name);
  return hr == S_OK;
}

// Every catalogued extension is there; `extra` lists further types that must be (true) or
// must not be (false). Returns 0, or 1 + the index of the first wrong type.
int CheckTypes(IExtensionManager& manager, const std::vector<std::pair<ULONG, bool>>& extra) {
  for (const ULONG type : {1u, 4u, 6u, 31u, 34u})
    if (!Installed(manager, type)) return 1;
  for (std::size_t i = 0; i < extra.size(); ++i)
    if (Installed(manager, extra[i].first) != extra[i].second) return static_cast<int>(i) + 2;
  return 0;
}

void SetRaw(const std::u16string& path, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

class HostileRegistry : public testing::Test {
 protected:
  void SetUp() override {
    if (!extinfo::test::InFreshProcess()) return;
    install = std::filesystem::canonical(extinfo::test::MakeTempSubfolder("hostile")).string() + "/install/";
    module = InstallModuleCopy(install);
    ASSERT_EQ(RegisterModule(module), S_OK);
    axis = AxisClassText();
    ASSERT_EQ(axis.size(), 38u);
  }

  ComThread com;
  std::string install;
  std::string module;
  std::u16string axis;
};

TEST_F(HostileRegistry, ThousandsOfTypeSubkeysAreReadAndOnlyTheValidOnesCount) {
  if (extinfo::test::RerunInFreshProcess()) return;
  // 3000 subkeys beyond the catalogue's: numbers out of range, names that are no type, types in
  // range without a class, and 40 in range naming the Axis class, which count.
  std::vector<std::pair<ULONG, bool>> expected;
  for (unsigned n = 0; n < 3000; ++n) {
    const unsigned kind = n % 4;
    if (kind == 0) WriteString(HKEY_LOCAL_MACHINE, TypeKey(512 + n), u"ExtensionInfoCLSID", axis);
    if (kind == 1) WriteString(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\Tipe" + U16(std::to_string(n)),
                               u"ExtensionInfoCLSID", axis);
    if (kind == 2) CreateKey(HKEY_LOCAL_MACHINE, TypeKey(100 + n % 300) + u"x");
    if (kind == 3 && n < 160) {
      WriteString(HKEY_LOCAL_MACHINE, TypeKey(200 + n), u"ExtensionInfoCLSID", axis);
      expected.emplace_back(200 + n, true);
    }
  }
  expected.emplace_back(512, false);
  expected.emplace_back(3511, false);
  EXPECT_EQ(WithFreshManager([&](IExtensionManager& manager) { return CheckTypes(manager, expected); }), 0);
}

TEST_F(HostileRegistry, OnlyAStringValueWithABracedGuidNamesAClass) {
  if (extinfo::test::RerunInFreshProcess()) return;
  struct Case {
    ULONG type;
    DWORD valueType;
    std::u16string text;  // stored with its terminator unless `unterminated`
    bool unterminated;
    bool counts;
  };
  const std::u16string bare = axis.substr(1, 36);
  const std::vector<Case> cases = {
      {300, REG_SZ, axis, false, true},
      {301, REG_SZ, axis, true, true},  // the reader terminates what it reads
      {302, REG_EXPAND_SZ, axis, false, false},
      {303, REG_MULTI_SZ, axis + u'\0', false, false},
      {304, REG_BINARY, axis, false, false},
      {305, REG_NONE, axis, false, false},
      {306, REG_SZ, bare, false, false},  // accepted as GUID text, but the class parser wants braces
      {307, REG_SZ, u"", false, false},
      {308, REG_SZ, axis + u" ", false, false},
      {309, REG_SZ, std::u16string(30000, u'{'), false, false},
      {310, REG_SZ, u"{00000000-0000-0000-0000-000000000000}", false, false},
  };
  std::vector<std::pair<ULONG, bool>> expected;
  for (const Case& c : cases) {
    const DWORD bytes = static_cast<DWORD>((c.text.size() + (c.unterminated ? 0 : 1)) * sizeof(char16_t));
    SetRaw(TypeKey(c.type), u"ExtensionInfoCLSID", c.valueType, c.text.c_str(), bytes);
    expected.emplace_back(c.type, c.counts);
  }
  const DWORD number = 4;
  SetRaw(TypeKey(311), u"ExtensionInfoCLSID", REG_DWORD, &number, sizeof number);
  const unsigned long long wide = 4;
  SetRaw(TypeKey(312), u"ExtensionInfoCLSID", REG_QWORD, &wide, sizeof wide);
  SetRaw(TypeKey(313), u"ExtensionInfoCLSID", REG_SZ, nullptr, 0);
  for (const ULONG type : {311u, 312u, 313u}) expected.emplace_back(type, false);
  EXPECT_EQ(WithFreshManager([&](IExtensionManager& manager) { return CheckTypes(manager, expected); }), 0);
}

TEST_F(HostileRegistry, ClassesWhoseServerIsNoModuleOfTheirsAreLeftOut) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::string nonElf = install + "NotAModule.so";
  CreateFile(nonElf, "MZ this is no ELF file");
  std::filesystem::create_directories(install + "AFolder.so");
  struct Case {
    const char16_t* clsid;
    std::string server;
  };
  const std::vector<Case> cases = {
      {u"{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A01}", install + "Missing.so"},
      {u"{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A02}", install + "AFolder.so"},
      {u"{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A03}", nonElf},
      {u"{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A04}", EXTINFO_FAILING_MODULE},
      {u"{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A05}", module},  // the module, for a class it does not have
      {u"{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A06}", ""},
  };
  std::vector<std::pair<ULONG, bool>> expected;
  ULONG type = 400;
  for (const Case& c : cases) {
    const std::u16string classKey = u"SOFTWARE\\Classes\\CLSID\\" + std::u16string(c.clsid);
    WriteString(HKEY_LOCAL_MACHINE, classKey + u"\\InprocServer32", u"", U16(c.server));
    WriteString(HKEY_LOCAL_MACHINE, classKey + u"\\InprocServer32", u"ThreadingModel", u"Both");
    WriteString(HKEY_LOCAL_MACHINE, TypeKey(type), u"ExtensionInfoCLSID", c.clsid);
    expected.emplace_back(type++, false);
  }
  // A class registered without any InprocServer32 key at all.
  WriteString(HKEY_LOCAL_MACHINE, TypeKey(type), u"ExtensionInfoCLSID", u"{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A07}");
  CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{0E8A4B7C-1D2E-4F30-8A9B-0C1D2E3F4A07}");
  expected.emplace_back(type, false);
  EXPECT_EQ(WithFreshManager([&](IExtensionManager& manager) { return CheckTypes(manager, expected); }), 0);
}

// Another process holds the store with an exclusive write lock for longer than the store waits
// (its busy timeout: five seconds). A write meanwhile waits that long once and then answers
// ERROR_BUSY, changing nothing; reads go on (the store's journal lets readers past a writer);
// after the lock is gone the write goes through.
TEST_F(HostileRegistry, AStoreLockedByAnotherProcessAnswersBusyToAWriteAfterTheTimeout) {
  if (extinfo::test::RerunInFreshProcess()) return;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t holder = ::fork();
  if (holder == 0) {
    sqlite3* db = nullptr;
    int code = 1;
    if (sqlite3_open_v2(extinfo::test::ProcessRegistryFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      (void)!::write(ready[1], "L", 1);
      ::sleep(12);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      code = 0;
    }
    sqlite3_close(db);
    ::_exit(code);
  }
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the lock holder did not start";

  const std::u16string catalogue = kCatalogueKey;
  const std::optional<std::u16string> name = ReadString(HKEY_LOCAL_MACHINE, catalogue + u"\\Type4", u"ExtensionName");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCatalogueKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const DWORD value = 7;
  const auto start = std::chrono::steady_clock::now();
  const LONG locked = RegSetValueExW(key, u"Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(locked, ERROR_BUSY);
  // It waited instead of giving up at once (a lower bound only).
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  std::printf("a write to the locked store answered %ld after %lld ms; a read %s\n", static_cast<long>(locked),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()),
              name ? "went on" : "failed");

  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_FALSE(ReadString(HKEY_LOCAL_MACHINE, catalogue, u"Probe")) << "the refused write changed nothing";
  EXPECT_EQ(RegSetValueExW(key, u"Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// ---- Store files that are damaged or no database at all ----------------------------------------
//
// The store answers such a file with ERROR_REGISTRY_CORRUPT and never writes to it. At the product
// level: activation cannot read the manager's class (REGDB_E_CLASSNOTREG); the manager made from
// the module's own class object loads an empty catalogue (an empty type list, every type unknown
// to the installed check: E_INVALIDARG); registration fails with
// HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT); and the file is the same byte for byte afterwards.

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct StoreDamage {
  const char* name;
  // Turns the bytes of a complete store (the module registered) into the damaged file.
  std::string (*apply)(std::string bytes);
};

const StoreDamage kStoreDamages[] = {
    {"NotADatabase", [](std::string) { return std::string(4096, 'x') + "\nthis is a text file, no database\n"; }},
    {"HeaderOverwritten",  // "SQLite format 3\0" is gone; the pages are intact
     [](std::string bytes) {
       bytes.replace(0, 16, "NOT A STORE FILE");
       return bytes;
     }},
    {"TruncatedMidPage",  // cut in the middle of a page, well before its last page
     [](std::string bytes) {
       bytes.resize(bytes.size() / 2 + 100);
       return bytes;
     }},
    {"TruncatedToTheHeader", [](std::string bytes) {
       bytes.resize(100);
       return bytes;
     }},
    {"PagesOverwritten",  // the 100-byte header kept, the schema and every table behind it garbage
     [](std::string bytes) {
       for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5A ^ (i * 131));
       return bytes;
     }},
};

void PrintTo(const StoreDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedStoreFile : public testing::TestWithParam<StoreDamage> {};

// The manager through the module's own class object, as a host that loads the module itself
// would make it: activation cannot get past the damaged store.
ComPtr<IExtensionManager> ManagerFromModule(const std::string& module) {
  ComPtr<IExtensionManager> manager;
  HMODULE loaded = LoadLibraryW(U16(module).c_str());
  if (loaded == nullptr) return manager;
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  const auto entry = reinterpret_cast<GetClassObject>(GetProcAddress(loaded, "DllGetClassObject"));
  ComPtr<IClassFactory> factory;
  if (entry != nullptr && entry(CLSID_ExtensionManager, IID_IClassFactory, factory.PutVoid()) == S_OK) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IExtensionManager, manager.PutVoid()), S_OK);
  }
  return manager;
}

TEST_P(DamagedStoreFile, GivesDocumentedResultsAndIsLeftUnchanged) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::string install =
      std::filesystem::canonical(extinfo::test::MakeTempSubfolder("damaged")).string() + "/install/";
  const std::string module = InstallModuleCopy(install);
  ASSERT_EQ(RegisterModule(module), S_OK);
  CloseRegistryStore();
  const std::string file = extinfo::test::CaseRegistryFile();
  // The whole store in its one file, so that the damage is all there is.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_FALSE(std::filesystem::exists(file + "-wal"));
  const std::string damaged = GetParam().apply(ReadBytes(file));
  WriteBytes(file, damaged);
  ASSERT_EQ(ReadBytes(file), damaged);

  ComThread com;
  ComPtr<IExtensionManager> activated;
  EXPECT_EQ(CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                             activated.PutVoid()),
            REGDB_E_CLASSNOTREG);

  ComPtr<IExtensionManager> manager = ManagerFromModule(module);
  ASSERT_TRUE(manager);
  // An empty type list: its header and a count record of 0.
  BYTE* block = nullptr;
  INT size = -1;
  EXPECT_EQ(manager->GetExtensionTypeList(&block, &size), S_OK);
  EXPECT_EQ(size, 13);
  INT count = -1;
  if (block != nullptr && size >= 13) std::memcpy(&count, block + 9, sizeof count);
  EXPECT_EQ(count, 0);
  CoTaskMemFree(block);
  // The installed check answers every catalogue type as unknown.
  for (const ULONG type : {1u, 4u, 6u, 31u, 34u}) {
    VARIANT_BOOL installed = 7;
    EXPECT_EQ(manager->GetExtensionInstalled(type, &installed), E_INVALIDARG) << "type " << type;
    EXPECT_FALSE(Installed(*manager, type)) << "type " << type;
  }
  manager.Reset();

  EXPECT_EQ(RegisterModule(module), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
  CloseRegistryStore();
  EXPECT_EQ(ReadBytes(file), damaged) << "the damaged store file was changed";
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedStoreFile, testing::ValuesIn(kStoreDamages),
                         [](const testing::TestParamInfo<StoreDamage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

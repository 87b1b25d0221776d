// Many clients at once on one manager, as in a long-running host process: sixteen COM client
// threads call a random mix of every manager method, two more create and release information
// objects directly, one adds and removes camera and driver files, and the manager is shut down
// while calls still arrive. Every answer must be the live single-threaded answer or, once
// Shutdown has run, the shut-down answer; every map document is well-formed and holds every
// product of the files that do not change.
//
// Bounded: each client makes at most kCallsPerClient calls and stops at kTimeLimit whatever it
// has reached; the time is a bound only, never checked. The calls made are printed.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/E2eSupport.h"
#include "e2e/ExtensionTable.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"
#include "xml/WideXml.h"

namespace e2e {
namespace {

constexpr int kClients = 16;
constexpr int kObjectThreads = 2;
constexpr int kCallsPerClient = 4000;
constexpr auto kTimeLimit = std::chrono::seconds(40);

// Types asked besides the catalogue's: none of them is installed.
constexpr std::array<ULONG, 6> kUnknownTypes{0, 2, 511, 512, 1000, 0xFFFFFFFF};

enum class Method : int {
  Installed,
  Name,
  Guid,
  Caps,
  DiscoveryGuid,
  FwueGuid,
  MaxInstance,
  TypeList,
  CameraPath,
  ExtensionsPath,
  DriversPath,
  DependencyReport,
  Map,
  Encrypt,
  InstanceCycle,
  Count
};

const char* MethodName(Method method) {
  static const char* const names[] = {"GetExtensionInstalled",        "GetExtensionName",
                                      "GetExtensionGuid",             "GetAddUnitActiveXXmlCapsString",
                                      "GetDiscoveryGuid",             "GetFWUEGuid",
                                      "GetMaxInstance",               "GetExtensionTypeList",
                                      "GetCameraPath",                "GetExtensionsPath",
                                      "GetGenericPlusDriversPath",    "GetExtensionsDependencyInfo",
                                      "GetUnitManufacturerProductMapXmlString", "EncryptPassword",
                                      // One name in two lines (clang asks for the parentheses).
                                      ("CreateExtension/GetExtensionInstanceGuidList/"
                                       "GetExtensionInstanceData/DeleteExtension")};
  return names[static_cast<int>(method)];
}

// One answer: the result and what came with it (text, number or bytes), comparable.
struct Answer {
  HRESULT hr = S_OK;
  std::optional<std::u16string> text;
  ULONG number = 0;
  std::vector<BYTE> bytes;
  bool operator==(const Answer&) const = default;
};

using Key = std::pair<Method, ULONG>;

std::optional<std::u16string> TakeText(BSTR& text) {
  std::optional<std::u16string> result = TextOf(text);
  SysFreeString(text);
  text = nullptr;
  return result;
}

// The answer of a method whose result is fixed for the manager's state (live or shut down).
Answer Ask(IExtensionManager& manager, Method method, ULONG type) {
  Answer answer;
  BSTR text = nullptr;
  switch (method) {
    case Method::Installed: {
      VARIANT_BOOL installed = 7;
      answer.hr = manager.GetExtensionInstalled(type, &installed);
      answer.number = static_cast<ULONG>(static_cast<unsigned short>(installed));
      return answer;
    }
    case Method::Name: answer.hr = manager.GetExtensionName(type, &text); break;
    case Method::Guid: answer.hr = manager.GetExtensionGuid(type, &text); break;
    case Method::Caps: answer.hr = manager.GetAddUnitActiveXXmlCapsString(type, &text); break;
    case Method::DiscoveryGuid: answer.hr = manager.GetDiscoveryGuid(type, &text); break;
    case Method::FwueGuid: answer.hr = manager.GetFWUEGuid(type, &text); break;
    case Method::MaxInstance: answer.hr = manager.GetMaxInstance(type, &answer.number); return answer;
    case Method::TypeList: {
      BYTE* block = nullptr;
      INT size = -1;
      answer.hr = manager.GetExtensionTypeList(&block, &size);
      answer.number = static_cast<ULONG>(size);
      if (block != nullptr && size > 0) answer.bytes.assign(block, block + size);
      CoTaskMemFree(block);
      return answer;
    }
    case Method::CameraPath: answer.hr = manager.GetCameraPath(&text); break;
    case Method::ExtensionsPath: answer.hr = manager.GetExtensionsPath(&text); break;
    case Method::DriversPath: answer.hr = manager.GetGenericPlusDriversPath(&text); break;
    default: ADD_FAILURE() << "not a fixed answer: " << MethodName(method); return answer;
  }
  answer.text = TakeText(text);
  return answer;
}

bool IsFixedAnswer(Method method) { return method <= Method::DriversPath; }

// The compact print of every product element of a map document; nullopt when it is not
// well-formed or not a map.
std::optional<std::set<std::u16string>> ProductsOf(const std::optional<std::u16string>& document) {
  if (!document) return std::nullopt;
  WideXmlDocument parsed;
  if (!parsed.Parse(*document).Succeeded()) return std::nullopt;
  const WideXmlElement* root = parsed.RootElement();
  if (root == nullptr || root->Value() != u"UnitManufacturerProductMap") return std::nullopt;
  std::set<std::u16string> products;
  for (const WideXmlElement* product = root->FirstChildElement(); product != nullptr;
       product = product->NextSiblingElement()) {
    std::u16string print;
    product->PrintCompact(print);
    products.insert(std::move(print));
  }
  return products;
}

// Copies the sample installation (extension files, unit specifications, camera files and
// drivers) beside a copy of the module.
void CopySampleInstallation(const std::filesystem::path& install) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::directory_iterator(EXTINFO_SAMPLE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      fs::copy(entry.path(), install / name, fs::copy_options::recursive);
    } else if (entry.path().extension() == ".dll" || entry.path().extension() == ".xml") {
      fs::copy_file(entry.path(), install / name);
    }
  }
}

struct Totals {
  std::atomic<long> calls{0};
  std::atomic<long> afterShutdown{0};
  std::atomic<long> maps{0};
  std::atomic<long> mapsWellFormed{0};
  std::atomic<long> mapsHoldingEveryProduct{0};  // checked before Shutdown
  std::atomic<long> objects{0};
  std::atomic<long> fileChanges{0};
  std::array<std::atomic<long>, static_cast<int>(Method::Count)> perMethod{};
};

// A wrong answer, kept for the report at the end (the first few only).
class Faults {
 public:
  void Add(std::string what) {
    std::lock_guard<std::mutex> lock(guard);
    ++count;
    if (kept.size() < 20) kept.push_back(std::move(what));
  }
  void Report() {
    EXPECT_EQ(count, 0) << "wrong answers; the first ones:";
    for (const std::string& what : kept) ADD_FAILURE() << what;
  }

 private:
  std::mutex guard;
  long count = 0;
  std::vector<std::string> kept;
};

class ManagerUnderLoad : public testing::Test {
 protected:
  void SetUp() override {
    install = std::filesystem::canonical(extinfo::test::MakeTempSubfolder("stress")) / "install";
    const std::string module = InstallModuleCopy(install.string());
    CopySampleInstallation(install);
    ASSERT_EQ(RegisterModule(module), S_OK);
    // Instances go to the sample helpers component; passwords are encrypted with a key pair of
    // the installation's own.
    ASSERT_EQ(RegisterModule(HelpersComponentPath()), S_OK);
    const std::string keys = (install / "keys").string();
    ASSERT_TRUE(MakeKeyPair(keys));
    WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPrivateKeyFile", u"keys/private.der");
    WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPublicKeyFile", u"keys/public.der");
    manager = CreateManager();
    ASSERT_TRUE(manager);
  }

  ComThread com;
  std::filesystem::path install;
  ComPtr<IExtensionManager> manager;
};

TEST_F(ManagerUnderLoad, SixteenClientsGetTheSingleThreadedAnswersUntilAndAfterShutdown) {
  // ---- The single-threaded answers of the live manager. ----------------------------------
  std::vector<ULONG> types(kUnknownTypes.begin(), kUnknownTypes.end());
  for (const ExpectedExtension& row : kExpectedExtensions) types.push_back(row.type);
  const std::vector<ULONG> noType{0};
  std::map<Key, Answer> live;
  for (int m = 0; m <= static_cast<int>(Method::DriversPath); ++m) {
    const Method method = static_cast<Method>(m);
    const bool perType = method <= Method::MaxInstance;
    for (const ULONG type : perType ? types : noType) live[{method, type}] = Ask(*manager, method, type);
  }
  ASSERT_EQ(live.at(Key(Method::TypeList, 0)).hr, S_OK);
  ASSERT_EQ(live.at(Key(Method::Name, 4)).hr, S_OK);

  // The map, encryption and instances work on the sample installation: their checks below run
  // on every answer, never skipped.
  BSTR probe = nullptr;
  ASSERT_EQ(manager->GetUnitManufacturerProductMapXmlString(&probe), S_OK);
  const std::optional<std::set<std::u16string>> stableProducts = ProductsOf(TakeText(probe));
  ASSERT_TRUE(stableProducts) << "the map is not well-formed";
  ASSERT_FALSE(stableProducts->empty()) << "the sample installation's map holds no product";
  BSTR password = SysAllocString(u"secret");
  ASSERT_EQ(manager->EncryptPassword(password, &probe), S_OK);
  ASSERT_GT(TakeText(probe).value_or(u"").size(), 0u);
  SysFreeString(password);
  BSTR instance = nullptr;
  ULONG error = 0;
  ULONG instanceType = 0;
  for (const ExpectedExtension& row : kExpectedExtensions) {
    if (manager->CreateExtension(row.type, &instance, 5510, &error) == S_OK) {
      instanceType = row.type;
      EXPECT_EQ(manager->DeleteExtension(row.type, instance), S_OK);
      break;
    }
  }
  SysFreeString(instance);
  ASSERT_NE(instanceType, 0u) << "no type created an instance";
  ULONG instanceLimit = 0;
  ASSERT_EQ(manager->GetMaxInstance(instanceType, &instanceLimit), S_OK);

  // ---- The load. --------------------------------------------------------------------------
  Totals totals;
  Faults faults;
  std::atomic<bool> shuttingDown{false};  // set before Shutdown is called
  std::atomic<bool> shutDown{false};      // set once it has returned
  std::atomic<bool> stop{false};
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  // Calls whose answer differed from the live one, to be held against the shut-down answer.
  std::mutex laterGuard;
  std::vector<std::tuple<Key, Answer, bool>> later;  // key, answer, began after Shutdown returned

  auto client = [&](int seed) {
    ComThread threadCom;
    std::mt19937 random(static_cast<unsigned>(seed));
    std::set<std::u16string> myInstances;
    for (int call = 0; call < kCallsPerClient && std::chrono::steady_clock::now() < deadline; ++call) {
      const Method method = static_cast<Method>(random() % static_cast<unsigned>(Method::Count));
      const ULONG type = types[random() % types.size()];
      const bool afterShutdown = shutDown.load();
      ++totals.calls;
      ++totals.perMethod[static_cast<int>(method)];
      if (afterShutdown) ++totals.afterShutdown;
      if (IsFixedAnswer(method)) {
        const ULONG asked = method <= Method::MaxInstance ? type : 0;
        const Key key{method, asked};
        Answer answer = Ask(*manager, method, asked);
        if (afterShutdown || !(answer == live.at(key))) {
          std::lock_guard<std::mutex> lock(laterGuard);
          if (later.size() < 20000) later.emplace_back(key, std::move(answer), afterShutdown);
        }
        continue;
      }
      BSTR text = nullptr;
      switch (method) {
        case Method::DependencyReport: {
          const HRESULT hr = manager->GetExtensionsDependencyInfo(&text);
          if (hr != S_OK) faults.Add("dependency report: " + std::to_string(hr));
          break;
        }
        case Method::Map: {
          const HRESULT hr = manager->GetUnitManufacturerProductMapXmlString(&text);
          ++totals.maps;
          const std::optional<std::set<std::u16string>> products = ProductsOf(TextOf(text));
          if (hr != S_OK || !products) {
            faults.Add("map not well-formed, result " + std::to_string(hr));
            break;
          }
          ++totals.mapsWellFormed;
          // After Shutdown the installed extensions no longer contribute: only before it
          // must every product of the unchanging files be there.
          if (shuttingDown.load()) break;
          const auto lost = std::find_if(stableProducts->begin(), stableProducts->end(),
                                         [&](const std::u16string& product) { return products->count(product) == 0; });
          if (lost != stableProducts->end()) faults.Add("map lost the product " + U8(*lost));
          else ++totals.mapsHoldingEveryProduct;
          break;
        }
        case Method::Encrypt: {
          BSTR secret = SysAllocString(u"pass word");
          const HRESULT hr = manager->EncryptPassword(secret, &text);
          SysFreeString(secret);
          if (hr != S_OK || SysStringLen(text) == 0) faults.Add("encryption: " + std::to_string(hr));
          break;
        }
        case Method::InstanceCycle: {
          // Create, list, read, delete: the helper's instance GUIDs are unique and every
          // delete matches a create of this thread.
          BSTR guid = nullptr;
          ULONG code = 0;
          if (manager->CreateExtension(instanceType, &guid, 5000 + static_cast<ULONG>(seed), &code) == S_OK) {
            const std::optional<std::u16string> made = TextOf(guid);
            if (!made || !myInstances.insert(*made).second) faults.Add("duplicate or null instance GUID");
          }
          SysFreeString(guid);
          BYTE* list = nullptr;
          INT size = 0;
          if (manager->GetExtensionInstanceGuidList(instanceType, &list, &size) == S_OK && list != nullptr &&
              size >= 13) {
            // The count record after the header: never more instances than the type allows.
            INT count = 0;
            std::memcpy(&count, list + 9, sizeof count);
            if (count < 0 || static_cast<ULONG>(count) > instanceLimit) faults.Add("more instances than the limit");
          }
          CoTaskMemFree(list);
          if (!myInstances.empty()) {
            const std::u16string victim = *myInstances.begin();
            BSTR victimText = SysAllocString(victim.c_str());
            ULONG port = 0;
            manager->GetExtensionInstanceData(instanceType, victimText, &port);
            const HRESULT deleted = manager->DeleteExtension(instanceType, victimText);
            SysFreeString(victimText);
            if (deleted == S_OK) myInstances.erase(victim);
            // From the moment Shutdown is called the helpers objects may be gone already, before
            // Shutdown has returned: only a delete before that must succeed.
            else if (!shuttingDown.load()) faults.Add("a created instance could not be deleted");
          }
          break;
        }
        default: break;
      }
      SysFreeString(text);
    }
  };

  auto objects = [&](int seed) {
    ComThread threadCom;
    std::mt19937 random(static_cast<unsigned>(seed));
    while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
      const ExpectedExtension& row = kExpectedExtensions[random() % kExpectedExtensions.size()];
      ComPtr<IExtensionInfo> info;
      if (CoCreateInstance(*row.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo, info.PutVoid()) != S_OK) {
        faults.Add("an information object could not be created");
        continue;
      }
      ++totals.objects;
      UniqueBstr name;
      if (info->GetExtensionName(name.put()) != S_OK || TextOf(name.get()) != std::u16string(row.displayName))
        faults.Add("a directly created object gave another name");
      ULONG limit = 0;
      if (info->GetMaxInstance(&limit) != S_OK || limit != row.maxInstances)
        faults.Add("a directly created object gave another instance limit");
    }
  };

  // Files come and go in the camera and driver folders while the map is read; their products
  // are not among the ones every map must hold.
  auto churn = [&] {
    int round = 0;
    while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
      const std::string stem = "Churn" + std::to_string(round % 8);
      const std::filesystem::path camera = install / "Cam Files" / (stem + ".cam");
      const std::filesystem::path driver = install / "Drivers" / "Churn" / (stem + ".cam2");
      if (round % 2 == 0) {
        CreateFile(camera.string(), "<AddJpegUnitXMLConfig><Manufacturer>Churn</Manufacturer><ProductType>" + stem +
                                        "</ProductType></AddJpegUnitXMLConfig>");
        CreateFile(driver.string(), "<AddGenericPlusUnitXMLConfig><DriverName>Churn</DriverName><ModelList>"
                                    "<Model Name=\"" + stem + "\" Manufacturer=\"Churn\"/></ModelList>"
                                    "</AddGenericPlusUnitXMLConfig>");
      } else {
        std::error_code ignored;
        std::filesystem::remove(camera, ignored);
        std::filesystem::remove(driver, ignored);
      }
      totals.fileChanges += 2;
      ++round;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };

  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) threads.emplace_back(client, 1000 + c);
  for (int o = 0; o < kObjectThreads; ++o) threads.emplace_back(objects, 2000 + o);
  threads.emplace_back(churn);

  // Shutdown once half the planned calls are made (or half the time is gone).
  const long half = static_cast<long>(kClients) * kCallsPerClient / 2;
  const auto halfTime = std::chrono::steady_clock::now() + kTimeLimit / 2;
  while (totals.calls.load() < half && std::chrono::steady_clock::now() < halfTime)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  shuttingDown = true;
  EXPECT_EQ(manager->Shutdown(), S_OK);
  shutDown = true;
  for (int c = 0; c < kClients; ++c) threads[static_cast<std::size_t>(c)].join();
  stop = true;
  for (std::size_t t = kClients; t < threads.size(); ++t) threads[t].join();

  // ---- Every answer that was not the live one is the shut-down one. -------------------------
  std::map<Key, Answer> shutDownAnswers;
  for (const auto& [key, answer, afterShutdown] : later) {
    auto found = shutDownAnswers.find(key);
    if (found == shutDownAnswers.end()) found = shutDownAnswers.emplace(key, Ask(*manager, key.first, key.second)).first;
    if (!(answer == found->second))
      faults.Add(std::string(MethodName(key.first)) + " of type " + std::to_string(key.second) +
                 (afterShutdown ? " after Shutdown" : "") + " gave neither the live nor the shut-down answer");
  }
  faults.Report();
  EXPECT_GT(totals.afterShutdown.load(), 0) << "no call arrived after Shutdown";

  std::printf("stress: %ld manager calls (%ld after Shutdown, %ld map requests), %ld information objects, "
              "%ld file changes\n",
              totals.calls.load(), totals.afterShutdown.load(), totals.maps.load(), totals.objects.load(),
              totals.fileChanges.load());
  for (int m = 0; m < static_cast<int>(Method::Count); ++m)
    std::printf("  %-40s %ld\n", MethodName(static_cast<Method>(m)), totals.perMethod[m].load());
  std::printf("  %ld map documents well-formed, %ld of them (before Shutdown) holding all %zu products of the "
              "unchanging files\n",
              totals.mapsWellFormed.load(), totals.mapsHoldingEveryProduct.load(), stableProducts->size());
  EXPECT_GT(totals.mapsHoldingEveryProduct.load(), 0) << "no map document was checked for its products";
}

}  // namespace
}  // namespace e2e

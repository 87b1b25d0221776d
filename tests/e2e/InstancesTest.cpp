// Extension instances end to end: the manager of the registered module forwards to the sample
// helpers component, registered as an installation would register it, which keeps the
// instances in the registry store. Each case runs in a fresh process (fresh manager, fresh
// store).

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "SampleExtensionHelpers.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kAlreadyExists = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);

// Built-in types and their instance limits, as the catalogue gives them.
constexpr ULONG kVerint = 1;  // 10 instances
constexpr ULONG kBosch = 3;   // 10
constexpr ULONG kAxis = 4;    // 1
constexpr ULONG kUPnP = 5;    // 0
constexpr ULONG kNoSuchType = 2;

// The parsed instance list: the GUIDs, after checking the block's layout.
std::vector<GUID> ParseList(const BYTE* block, INT size) {
  std::vector<GUID> guids;
  EXPECT_GE(size, 13);
  if (block == nullptr || size < 13) return guids;
  DWORD total = 0;
  DWORD user = 1;
  INT count = -1;
  std::memcpy(&total, block, 4);
  std::memcpy(&user, block + 4, 4);
  EXPECT_EQ(total, static_cast<DWORD>(size));
  EXPECT_EQ(user, 0u);
  EXPECT_EQ(block[8], 6);  // a 32-bit integer record
  std::memcpy(&count, block + 9, 4);
  EXPECT_EQ(size, 13 + 17 * count);
  for (INT k = 0; k < count && 13 + 17 * (k + 1) <= size; ++k) {
    EXPECT_EQ(block[13 + 17 * k], 8);  // a GUID record
    GUID guid{};
    std::memcpy(&guid.Data1, block + 14 + 17 * k, 4);
    std::memcpy(&guid.Data2, block + 18 + 17 * k, 2);
    std::memcpy(&guid.Data3, block + 20 + 17 * k, 2);
    std::memcpy(guid.Data4, block + 22 + 17 * k, 8);
    guids.push_back(guid);
  }
  return guids;
}

std::set<std::u16string> TextsOf(const std::vector<GUID>& guids) {
  std::set<std::u16string> texts;
  for (const GUID& guid : guids) texts.insert(GuidText(guid));
  return texts;
}

std::u16string InstanceKey(ULONG type, const std::u16string& guid) {
  return std::u16string(kSampleHelpersKey) + u"\\Type" + U16(std::to_string(type)) + u"\\" + guid;
}

class SampleHelpersInstances : public testing::Test {
 protected:
  void SetUp() override {
    if (!extinfo::test::InFreshProcess()) return;
    ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
    com = std::make_unique<ComThread>();
  }
  void TearDown() override {
    manager.Reset();
    com.reset();
  }

  void RegisterHelpers() { ASSERT_EQ(RegisterModule(HelpersComponentPath()), S_OK); }
  void StartManager() {
    manager = CreateManager();
    ASSERT_TRUE(manager);
  }

  // CreateExtension with a GUID text (null: let the component choose); the text afterwards.
  HRESULT Create(ULONG type, const char16_t* guid, ULONG port, ULONG& error, std::u16string* made = nullptr) {
    BSTR text = guid != nullptr ? SysAllocString(guid) : nullptr;
    BSTR given = text;
    error = 0xDEAD;
    const HRESULT hr = manager->CreateExtension(type, &text, port, &error);
    if (FAILED(hr)) {
      EXPECT_EQ(text, given) << "a failed creation leaves the caller's string";
    }
    if (made != nullptr) *made = text != nullptr ? std::u16string(text) : u"";
    SysFreeString(text);
    return hr;
  }

  std::vector<GUID> List(ULONG type, HRESULT expected = S_OK) {
    BYTE* block = nullptr;
    INT size = 0;
    EXPECT_EQ(manager->GetExtensionInstanceGuidList(type, &block, &size), expected);
    std::vector<GUID> guids = SUCCEEDED(expected) ? ParseList(block, size) : std::vector<GUID>{};
    CoTaskMemFree(block);
    return guids;
  }

  HRESULT Data(ULONG type, const char16_t* guid, ULONG& port) {
    BSTR text = guid != nullptr ? SysAllocString(guid) : nullptr;
    const HRESULT hr = manager->GetExtensionInstanceData(type, text, &port);
    SysFreeString(text);
    return hr;
  }

  HRESULT Delete(ULONG type, const char16_t* guid) {
    BSTR text = guid != nullptr ? SysAllocString(guid) : nullptr;
    const HRESULT hr = manager->DeleteExtension(type, text);
    SysFreeString(text);
    return hr;
  }

  std::unique_ptr<ComThread> com;
  ComPtr<IExtensionManager> manager;
};

TEST_F(SampleHelpersInstances, CreatesListsAnswersAndDeletesInstancesKeptInTheRegistry) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterHelpers();
  StartManager();
  ULONG error = 0;
  std::u16string chosen;
  ASSERT_EQ(Create(kVerint, nullptr, 5510, error, &chosen), S_OK);
  EXPECT_EQ(error, kSampleHelpersErrorNone);
  GUID parsed{};
  ASSERT_EQ(CLSIDFromString(chosen.c_str(), &parsed), S_OK) << U8(chosen);
  EXPECT_EQ(GuidText(parsed), chosen);  // braced, upper case
  EXPECT_NE(parsed, GUID_NULL);

  // A given GUID, bare and in lower case, comes back in the stored form.
  std::u16string given;
  ASSERT_EQ(Create(kVerint, u"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9", 1, error, &given), S_OK);
  EXPECT_EQ(given, u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");

  EXPECT_EQ(TextsOf(List(kVerint)), (std::set<std::u16string>{chosen, given}));
  EXPECT_TRUE(List(kBosch).empty());  // another type's instances are its own

  ULONG port = 0;
  EXPECT_EQ(Data(kVerint, chosen.c_str(), port), S_OK);
  EXPECT_EQ(port, 5510u);
  EXPECT_EQ(Data(kVerint, u"{0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9}", port), S_OK);
  EXPECT_EQ(port, 1u);
  EXPECT_EQ(Data(kBosch, chosen.c_str(), port), kNotFound);

  // Stored where the component says, the port as a DWORD.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, InstanceKey(kVerint, chosen).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, kSampleHelpersPortValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 5510u);

  EXPECT_EQ(Delete(kVerint, chosen.c_str()), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, InstanceKey(kVerint, chosen)));
  EXPECT_EQ(Data(kVerint, chosen.c_str(), port), kNotFound);
  EXPECT_EQ(Delete(kVerint, chosen.c_str()), kNotFound);
  EXPECT_EQ(TextsOf(List(kVerint)), (std::set<std::u16string>{given}));
}

TEST_F(SampleHelpersInstances, RefusesMalformedGuidsBadPortsAndDuplicatesWithTheirCodes) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterHelpers();
  StartManager();
  struct CreateCase {
    const char16_t* guid;
    ULONG port;
    HRESULT result;
    ULONG error;
  };
  const CreateCase cases[] = {
      {u"not a guid", 80, E_INVALIDARG, kSampleHelpersErrorInvalidInstanceGuid},
      {u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9", 80, E_INVALIDARG, kSampleHelpersErrorInvalidInstanceGuid},
      {u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8FG}", 80, E_INVALIDARG, kSampleHelpersErrorInvalidInstanceGuid},
      {u"{ A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", 80, E_INVALIDARG, kSampleHelpersErrorInvalidInstanceGuid},
      {u"{+A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", 80, E_INVALIDARG, kSampleHelpersErrorInvalidInstanceGuid},
      {u"(0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9)", 80, E_INVALIDARG, kSampleHelpersErrorInvalidInstanceGuid},
      {u"{00000000-0000-0000-0000-000000000000}", 80, E_INVALIDARG, kSampleHelpersErrorInvalidInstanceGuid},
      {u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", 0, E_INVALIDARG, kSampleHelpersErrorInvalidDiscoveryPort},
      {u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", 65536, E_INVALIDARG, kSampleHelpersErrorInvalidDiscoveryPort},
      {nullptr, 0xFFFFFFFF, E_INVALIDARG, kSampleHelpersErrorInvalidDiscoveryPort},
      {u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", 65535, S_OK, kSampleHelpersErrorNone},
      // The same instance again, in another spelling.
      {u"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9", 1, kAlreadyExists, kSampleHelpersErrorDuplicateInstance},
  };
  for (const CreateCase& c : cases) {
    ULONG error = 0;
    EXPECT_EQ(Create(kVerint, c.guid, c.port, error), c.result) << (c.guid ? U8(c.guid) : "null") << " " << c.port;
    EXPECT_EQ(error, c.error) << (c.guid ? U8(c.guid) : "null") << " " << c.port;
  }
  EXPECT_EQ(List(kVerint).size(), 1u);
  ULONG port = 0;
  EXPECT_EQ(Data(kVerint, u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", port), S_OK);
  EXPECT_EQ(port, 65535u);

  // Deleting or asking for what is not there, or is no GUID at all.
  EXPECT_EQ(Delete(kVerint, u"{11111111-2222-4333-8444-555555555555}"), kNotFound);
  EXPECT_EQ(Delete(kBosch, u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"), kNotFound);
  EXPECT_EQ(Delete(kVerint, u"not a guid"), E_INVALIDARG);
  EXPECT_EQ(Delete(kVerint, nullptr), E_INVALIDARG);
  EXPECT_EQ(Data(kVerint, u"not a guid", port), E_INVALIDARG);
  EXPECT_EQ(Data(kVerint, u"{11111111-2222-4333-8444-555555555555}", port), kNotFound);
  EXPECT_EQ(List(kVerint).size(), 1u);
}

TEST_F(SampleHelpersInstances, NoTypeGetsMoreInstancesThanItsLimit) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterHelpers();
  StartManager();
  ULONG error = 0;
  std::u16string first;
  ASSERT_EQ(Create(kAxis, nullptr, 80, error, &first), S_OK);
  EXPECT_EQ(Create(kAxis, nullptr, 80, error), E_FAIL);
  EXPECT_EQ(error, kSampleHelpersErrorInstanceLimitReached);
  EXPECT_EQ(List(kAxis).size(), 1u);
  ASSERT_EQ(Delete(kAxis, first.c_str()), S_OK);
  EXPECT_EQ(Create(kAxis, nullptr, 80, error), S_OK);  // room again

  EXPECT_EQ(Create(kUPnP, nullptr, 80, error), E_FAIL);  // a limit of 0
  EXPECT_EQ(error, kSampleHelpersErrorInstanceLimitReached);

  // Sixteen threads, two creations each, on a type of ten: exactly ten succeed.
  std::atomic<int> created{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      ComThread threadCom;
      for (int i = 0; i < 2; ++i) {
        BSTR text = nullptr;
        ULONG threadError = 0;
        const HRESULT hr = manager->CreateExtension(kVerint, &text, 80, &threadError);
        SysFreeString(text);
        if (hr == S_OK) ++created;
        if (hr == E_FAIL && threadError == kSampleHelpersErrorInstanceLimitReached) ++refused;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(created.load(), 10);
  EXPECT_EQ(refused.load(), 22);
  EXPECT_EQ(List(kVerint).size(), 10u);
}

// The manager answers E_FAIL when the helpers class is missing, and tries again on the next
// call; pointer checks and unknown types get the manager's own codes.
// A creation cut short (its process ended between the claim and the port) leaves a key without a
// port. While it is fresh it holds its place, as a creation in progress does; once it is older
// than the lease, the next creation takes it back instead of being refused for good.
TEST_F(SampleHelpersInstances, AClaimLeftByACreationCutShortIsTakenBackOnceItsLeaseEnds) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterHelpers();
  StartManager();
  const std::u16string claim = u"{0D6C3E55-6B1A-4C3B-9E55-2C1F6A7B8C90}";
  CreateKey(HKEY_LOCAL_MACHINE, InstanceKey(kAxis, claim));
  ULONG error = 0;
  EXPECT_EQ(Create(kAxis, nullptr, 80, error), E_FAIL);  // the fresh claim fills the limit of 1
  EXPECT_EQ(error, kSampleHelpersErrorInstanceLimitReached);
  EXPECT_TRUE(List(kAxis).empty());

#if defined(_WIN32)
  GTEST_SKIP() << "the system registry has no call that sets a key's last write time back";
#else
  // The claim's last write, put back past the lease with the stock shell.
  const std::string age = "sqlite3 -batch '" + extinfo::test::CaseRegistryFile() +
                          "' \"UPDATE keys SET last_write = last_write - 3600 * 10000000 WHERE folded = '" +
                          "{0D6C3E55-6B1A-4C3B-9E55-2C1F6A7B8C90}'\"";
  ASSERT_EQ(std::system(age.c_str()), 0);
  std::u16string created;
  ASSERT_EQ(Create(kAxis, nullptr, 80, error, &created), S_OK);
  EXPECT_EQ(error, kSampleHelpersErrorNone);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, InstanceKey(kAxis, claim)));
  EXPECT_EQ(List(kAxis).size(), 1u);
#endif
}

TEST_F(SampleHelpersInstances, WithoutTheRegisteredComponentEveryCallFailsUntilItIsRegistered) {
  if (extinfo::test::RerunInFreshProcess()) return;
#if defined(_WIN32)
  // The system registry holds the component as the suite's registration left it.
  ASSERT_EQ(UnregisterModule(HelpersComponentPath()), S_OK);
#endif
  StartManager();
  ULONG error = 0;
  ULONG port = 0;
  EXPECT_EQ(Create(kVerint, nullptr, 80, error), E_FAIL);
  EXPECT_EQ(error, 0xDEADu);  // the manager writes no error of its own
  List(kVerint, E_FAIL);
  EXPECT_EQ(Data(kVerint, u"{11111111-2222-4333-8444-555555555555}", port), E_FAIL);
  EXPECT_EQ(Delete(kVerint, u"{11111111-2222-4333-8444-555555555555}"), E_FAIL);
  EXPECT_EQ(Delete(kVerint, nullptr), E_FAIL);

  RegisterHelpers();
  EXPECT_EQ(Create(kVerint, nullptr, 80, error), S_OK);
  EXPECT_EQ(List(kVerint).size(), 1u);

  EXPECT_EQ(Create(kNoSuchType, nullptr, 80, error), E_FAIL);
  // The manager's pointer checks, before anything else.
  BSTR text = nullptr;
  BYTE* block = nullptr;
  INT size = 0;
  EXPECT_EQ(manager->CreateExtension(kVerint, &text, 80, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->CreateExtension(kVerint, nullptr, 80, &error), E_INVALIDARG);
  EXPECT_EQ(manager->CreateExtension(kNoSuchType, nullptr, 80, &error), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionInstanceGuidList(kVerint, &block, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionInstanceGuidList(kVerint, nullptr, &size), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionInstanceData(kVerint, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionInstanceData(kNoSuchType, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(Delete(kNoSuchType, nullptr), E_FAIL);

  ASSERT_EQ(manager->Shutdown(), S_OK);
  EXPECT_EQ(Create(kVerint, nullptr, 80, error), E_FAIL);
  List(kVerint, E_FAIL);
}

// Two processes on one registry store: each sees what the other created.
TEST_F(SampleHelpersInstances, TwoProcessesOnOneStoreSeeEachOthersInstances) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterHelpers();
  StartManager();
  const char16_t* kFirst = u"{AAAAAAAA-0000-4000-8000-000000000001}";
  const char16_t* kSecond = u"{BBBBBBBB-0000-4000-8000-000000000002}";
  ULONG error = 0;
  ULONG port = 0;
  if (extinfo::test::IsPeerProcess()) {
    EXPECT_EQ(TextsOf(List(kVerint)), (std::set<std::u16string>{kFirst}));
    EXPECT_EQ(Data(kVerint, kFirst, port), S_OK);
    EXPECT_EQ(port, 1111u);
    EXPECT_EQ(Create(kVerint, kFirst, 1, error), kAlreadyExists);
    EXPECT_EQ(Create(kVerint, kSecond, 2222, error), S_OK);
    return;
  }
  ASSERT_EQ(Create(kVerint, kFirst, 1111, error), S_OK);
  ASSERT_EQ(extinfo::test::RunPeerProcess(), 0);
  EXPECT_EQ(TextsOf(List(kVerint)), (std::set<std::u16string>{kFirst, kSecond}));
  EXPECT_EQ(Data(kVerint, kSecond, port), S_OK);
  EXPECT_EQ(port, 2222u);
}

}  // namespace
}  // namespace e2e

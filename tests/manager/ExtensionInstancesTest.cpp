// Extension instances through a manager created directly, on a catalogue of the test's own whose
// information classes name helpers classes the test controls: the pointer checks, when a
// helpers object is created and how often, what passes through untouched, the failures that are
// not remembered, Shutdown, and first calls on many threads at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "manager/ExtensionManager.h"

EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace {

constexpr CLSID HelpersClsid(BYTE number) { return {0xC0FFEE01, 0x1234, 0x4321, {0x80, 0, 0, 0, 0, 0, 0xBB, number}}; }
constexpr CLSID InfoClsid(BYTE number) { return {0xC0FFEE02, 0x1234, 0x4321, {0x80, 0, 0, 0, 0, 0, 0xAA, number}}; }

std::u16string GuidText(const GUID& guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// How a helpers class behaves.
enum HelpersKind : int {
  Working = 1,         // answers everything
  FailingCreation = 2,  // its creation fails (FinalConstruct)
  RefusingType = 3,     // SetExtensionType fails, everything else works
  Gated = 4,            // SetExtensionType waits until the test opens the gate
};

constexpr HRESULT kCreateResult = 0x20000001;  // a success code of the helpers' own
constexpr HRESULT kListResult = 0x20000002;
constexpr HRESULT kDataResult = static_cast<HRESULT>(0x80041234);  // a failure of its own
constexpr ULONG kHelpersError = 1234;

// What every helpers class records, reset by the fixture.
struct HelpersRecord {
  std::atomic<int> attempts{0};
  std::atomic<int> live{0};
  std::atomic<int> setTypeCalls{0};
  std::mutex typesLock;
  std::vector<ULONG> types;
  // What the calls were given; atomic, as calls come from many threads at once.
  std::atomic<BSTR*> createdWith{nullptr};
  std::atomic<ULONG> portSeen{0};
  std::atomic<ULONG*> errorSeen{nullptr};
  std::atomic<BSTR> deleted{nullptr};
  std::atomic<BSTR> asked{nullptr};
  std::function<void()> onSetType;  // run inside SetExtensionType, on the creating thread
  // The gate of the Gated kind.
  std::mutex gateLock;
  std::condition_variable gateSignal;
  bool gateOpen = false;

  void Reset() {
    attempts = 0;
    live = 0;
    setTypeCalls = 0;
    types.clear();
    createdWith = nullptr;
    portSeen = 0;
    errorSeen = nullptr;
    deleted = nullptr;
    asked = nullptr;
    onSetType = nullptr;
    gateOpen = false;
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> guard(gateLock);
      gateOpen = true;
    }
    gateSignal.notify_all();
  }
};

template <int Kind>
class CFakeHelpers : public ComObjectRoot, public IExtensionHelpers {
 public:
  using InterfaceMap = ComInterfaceMap<IExtensionHelpers>;
  static constexpr bool kAggregatable = false;
  static inline HelpersRecord record;

  HRESULT FinalConstruct() {
    ++record.attempts;
    if (Kind == FailingCreation) return E_OUTOFMEMORY;
    ++record.live;
    return S_OK;
  }
  void FinalRelease() { --record.live; }

  HRESULT STDMETHODCALLTYPE CreateExtension(BSTR* pbstrInstanceGuid, ULONG dwDiscoveryPort, ULONG* pdwError) override {
    record.createdWith = pbstrInstanceGuid;
    record.portSeen = dwDiscoveryPort;
    record.errorSeen = pdwError;
    SysFreeString(*pbstrInstanceGuid);
    *pbstrInstanceGuid = SysAllocString(u"made by the helpers");
    *pdwError = kHelpersError;
    return kCreateResult;
  }
  HRESULT STDMETHODCALLTYPE DeleteExtension(BSTR bstrInstanceGuid) override {
    record.deleted = bstrInstanceGuid;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetExtensionInstanceGuidList(BYTE** ppbExtensionInstanceGuidList, INT* pnSize) override {
    *ppbExtensionInstanceGuidList = static_cast<BYTE*>(CoTaskMemAlloc(3));
    *pnSize = 3;
    return kListResult;
  }
  HRESULT STDMETHODCALLTYPE GetExtensionInstanceData(BSTR bstrExtensionInstanceGuid, ULONG* pdwDiscoveryPort) override {
    record.asked = bstrExtensionInstanceGuid;
    *pdwDiscoveryPort = 4242;
    return kDataResult;
  }
  HRESULT STDMETHODCALLTYPE SetExtensionType(ULONG dwExtensionType) override {
    ++record.setTypeCalls;
    {
      std::lock_guard<std::mutex> guard(record.typesLock);
      record.types.push_back(dwExtensionType);
    }
    if (record.onSetType) record.onSetType();
    if (Kind == Gated) {
      std::unique_lock<std::mutex> lock(record.gateLock);
      record.gateSignal.wait(lock, [] { return record.gateOpen; });
    }
    return Kind == RefusingType ? E_FAIL : S_OK;
  }
};

using CWorkingHelpers = CFakeHelpers<Working>;
using CFailingHelpers = CFakeHelpers<FailingCreation>;
using CRefusingHelpers = CFakeHelpers<RefusingType>;
using CGatedHelpers = CFakeHelpers<Gated>;

// An information class that names the helpers class of its catalogue entry.
template <int Entry>
class CInfoNaming : public ComObjectRoot, public IExtensionInfo {
 public:
  using InterfaceMap = ComInterfaceMap<IExtensionInfo>;
  static constexpr bool kAggregatable = false;
  static inline std::u16string helpersText;

  HRESULT STDMETHODCALLTYPE GetExtensionInstalled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetManufacturerName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionGuid(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionHelpersGuid(BSTR* guid) override {
    SysFreeString(*guid);
    *guid = SysAllocString(helpersText.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnitSpecificationsXmlPathString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFWUEGuid(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG* limit) override {
    *limit = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtensionDependencyInfo(BSTR*) override { return E_NOTIMPL; }
};

// The test catalogue: type, the helpers class its information object names.
constexpr ULONG kWorkingType = 50;
constexpr ULONG kNullHelpersType = 51;
constexpr ULONG kUnregisteredType = 52;
constexpr ULONG kFailingType = 53;
constexpr ULONG kRefusingType = 54;
constexpr ULONG kGatedType = 55;
constexpr ULONG kSharingType = 56;  // names the same class as kWorkingType
constexpr ULONG kUnknownType = 99;  // not in the catalogue

constexpr BYTE kWorkingClass = 1;
constexpr BYTE kUnregisteredClass = 2;
constexpr BYTE kFailingClass = 3;
constexpr BYTE kRefusingClass = 4;
constexpr BYTE kGatedClass = 5;

class ExtensionInstances : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    for (HelpersRecord* record : {&CWorkingHelpers::record, &CFailingHelpers::record, &CRefusingHelpers::record,
                                  &CGatedHelpers::record})
      record->Reset();
    RegisterClass<CWorkingHelpers>(HelpersClsid(kWorkingClass));
    RegisterClass<CFailingHelpers>(HelpersClsid(kFailingClass));
    RegisterClass<CRefusingHelpers>(HelpersClsid(kRefusingClass));
    RegisterClass<CGatedHelpers>(HelpersClsid(kGatedClass));

    AddType<0>(kWorkingType, GuidText(HelpersClsid(kWorkingClass)));
    AddType<1>(kNullHelpersType, u"{00000000-0000-0000-0000-000000000000}");
    AddType<2>(kUnregisteredType, GuidText(HelpersClsid(kUnregisteredClass)));
    AddType<3>(kFailingType, GuidText(HelpersClsid(kFailingClass)));
    AddType<4>(kRefusingType, GuidText(HelpersClsid(kRefusingClass)));
    AddType<5>(kGatedType, GuidText(HelpersClsid(kGatedClass)));
    AddType<6>(kSharingType, GuidText(HelpersClsid(kWorkingClass)));

    ASSERT_EQ(ComObject<CExtensionManager>::CreateInstance(&manager), S_OK);
    manager->AddRef();
  }
  void TearDown() override {
    CGatedHelpers::record.OpenGate();
    if (manager != nullptr) manager->Release();
    for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
    CoUninitialize();
  }

  template <class T>
  void RegisterClass(const CLSID& clsid) {
    ComPtr<IUnknown> factory;
    ASSERT_EQ(com_detail::CreateClassObject<ComClassFactory<T>>(IID_IUnknown, factory.PutVoid()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    cookies.push_back(cookie);
  }

  template <int Entry>
  void AddType(ULONG type, const std::u16string& helpersText) {
    CInfoNaming<Entry>::helpersText = helpersText;
    RegisterClass<CInfoNaming<Entry>>(InfoClsid(static_cast<BYTE>(Entry)));
    const std::u16string path =
        u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7\\Type" + std::u16string(1, u'0' + type / 10) +
        std::u16string(1, u'0' + type % 10);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string clsid = GuidText(InfoClsid(static_cast<BYTE>(Entry)));
    ASSERT_EQ(RegSetValueExW(key, u"ExtensionInfoCLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                             static_cast<DWORD>((clsid.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The four methods on `type` with valid pointers; their results in method order.
  std::vector<HRESULT> AllFour(ULONG type) {
    std::vector<HRESULT> results;
    BSTR guid = nullptr;
    ULONG error = 0;
    results.push_back(manager->CreateExtension(type, &guid, 80, &error));
    SysFreeString(guid);
    results.push_back(manager->DeleteExtension(type, nullptr));
    BYTE* block = nullptr;
    INT size = 0;
    results.push_back(manager->GetExtensionInstanceGuidList(type, &block, &size));
    CoTaskMemFree(block);
    ULONG port = 0;
    results.push_back(manager->GetExtensionInstanceData(type, nullptr, &port));
    return results;
  }

  std::vector<DWORD> cookies;
  ComObject<CExtensionManager>* manager = nullptr;
};

const std::vector<HRESULT> kAllFail = {E_FAIL, E_FAIL, E_FAIL, E_FAIL};
const std::vector<HRESULT> kForwarded = {kCreateResult, S_FALSE, kListResult, kDataResult};

TEST_F(ExtensionInstances, NullPointersAreRefusedBeforeAnyHelpersObjectIsCreated) {
  BSTR guid = nullptr;
  ULONG error = 7;
  BYTE* block = nullptr;
  INT size = 0;
  EXPECT_EQ(manager->CreateExtension(kWorkingType, &guid, 80, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->CreateExtension(kWorkingType, nullptr, 80, &error), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionInstanceGuidList(kWorkingType, nullptr, &size), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionInstanceGuidList(kWorkingType, &block, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionInstanceData(kWorkingType, nullptr, nullptr), E_INVALIDARG);
  // The pointer check comes before the type is looked at.
  EXPECT_EQ(manager->GetExtensionInstanceData(kUnknownType, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(error, 7u);
  EXPECT_EQ(CWorkingHelpers::record.attempts, 0);
}

TEST_F(ExtensionInstances, TheFirstCallCreatesTheObjectAndSetsItsTypeOnceLaterCallsReuseIt) {
  // SetExtensionType may call the manager: no lock of the manager is held around it.
  CWorkingHelpers::record.onSetType = [this] {
    BYTE* block = nullptr;
    INT size = 0;
    EXPECT_EQ(manager->GetExtensionTypeList(&block, &size), S_OK);
    CoTaskMemFree(block);
  };
  for (int round = 0; round < 3; ++round) EXPECT_EQ(AllFour(kWorkingType), kForwarded);
  EXPECT_EQ(CWorkingHelpers::record.attempts, 1);
  EXPECT_EQ(CWorkingHelpers::record.setTypeCalls, 1);
  // Another type naming the same class gets an object of its own.
  EXPECT_EQ(AllFour(kSharingType), kForwarded);
  EXPECT_EQ(CWorkingHelpers::record.attempts, 2);
  EXPECT_EQ(CWorkingHelpers::record.types, (std::vector<ULONG>{kWorkingType, kSharingType}));
  EXPECT_EQ(CWorkingHelpers::record.live, 2);
}

// A helpers object whose SetExtensionType calls the manager for its own type cannot be served
// (it does not exist yet) and must not wait for its own creation: those calls fail at once, the
// outer call gets the object's answers, and other types are served from inside.
TEST_F(ExtensionInstances, CallsForItsOwnTypeFromInsideSetExtensionTypeFailAtOnce) {
  std::vector<HRESULT> ownType;
  std::vector<HRESULT> otherType;
  CWorkingHelpers::record.onSetType = [&] {
    ownType = AllFour(kWorkingType);
    otherType = AllFour(kRefusingType);
  };
  // A call that waits for itself never returns: give up on it after a while instead of hanging.
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(doneLock);
    if (!doneSignal.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
      std::fprintf(stderr, "a call from inside SetExtensionType waits for its own creation\n");
      std::_Exit(1);
    }
  });
  const std::vector<HRESULT> outer = AllFour(kWorkingType);
  {
    std::lock_guard<std::mutex> guard(doneLock);
    done = true;
  }
  doneSignal.notify_all();
  watchdog.join();

  EXPECT_EQ(outer, kForwarded);
  EXPECT_EQ(ownType, kAllFail);
  EXPECT_EQ(otherType, kForwarded);
  EXPECT_EQ(CWorkingHelpers::record.attempts, 1);
  EXPECT_EQ(CWorkingHelpers::record.setTypeCalls, 1);
  // Once created, the object serves its own type as before.
  CWorkingHelpers::record.onSetType = nullptr;
  EXPECT_EQ(AllFour(kWorkingType), kForwarded);
  EXPECT_EQ(CWorkingHelpers::record.attempts, 1);
}

TEST_F(ExtensionInstances, ArgumentsAndResultsPassThroughUntouched) {
  BSTR guid = SysAllocString(u"{whatever the caller wrote}");
  ULONG error = 0;
  EXPECT_EQ(manager->CreateExtension(kWorkingType, &guid, 70000, &error), kCreateResult);
  EXPECT_EQ(CWorkingHelpers::record.createdWith.load(), &guid);  // the caller's own variable
  EXPECT_EQ(CWorkingHelpers::record.portSeen.load(), 70000u);   // not checked by the manager
  EXPECT_EQ(CWorkingHelpers::record.errorSeen.load(), &error);
  EXPECT_EQ(error, kHelpersError);
  EXPECT_EQ(std::u16string(guid), u"made by the helpers");
  SysFreeString(guid);

  BSTR text = SysAllocString(u"not even a GUID");
  EXPECT_EQ(manager->DeleteExtension(kWorkingType, text), S_FALSE);
  EXPECT_EQ(CWorkingHelpers::record.deleted.load(), text);
  ULONG port = 0;
  EXPECT_EQ(manager->GetExtensionInstanceData(kWorkingType, text, &port), kDataResult);
  EXPECT_EQ(CWorkingHelpers::record.asked.load(), text);
  EXPECT_EQ(port, 4242u);
  SysFreeString(text);

  BYTE* block = nullptr;
  INT size = 0;
  EXPECT_EQ(manager->GetExtensionInstanceGuidList(kWorkingType, &block, &size), kListResult);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(size, 3);
  CoTaskMemFree(block);  // the helpers' block, handed over as it is
}

// No helpers object: E_FAIL after the pointer checks, nothing stored, tried again next time.
TEST_F(ExtensionInstances, TypesWithoutAUsableHelpersObjectFailEveryCallAndAreTriedAgain) {
  for (ULONG type : {kUnknownType, kNullHelpersType, kUnregisteredType, kFailingType})
    EXPECT_EQ(AllFour(type), kAllFail) << type;
  EXPECT_EQ(CFailingHelpers::record.attempts, 4);  // one attempt per call
  EXPECT_EQ(AllFour(kFailingType), kAllFail);
  EXPECT_EQ(CFailingHelpers::record.attempts, 8);

  // Once the class is registered, the next call creates it.
  RegisterClass<CWorkingHelpers>(HelpersClsid(kUnregisteredClass));
  EXPECT_EQ(AllFour(kUnregisteredType), kForwarded);
  EXPECT_EQ(CWorkingHelpers::record.types, (std::vector<ULONG>{kUnregisteredType}));
}

TEST_F(ExtensionInstances, AFailingSetExtensionTypeDoesNotKeepTheObjectFromUse) {
  EXPECT_EQ(AllFour(kRefusingType), kForwarded);
  EXPECT_EQ(AllFour(kRefusingType), kForwarded);
  EXPECT_EQ(CRefusingHelpers::record.attempts, 1);
  EXPECT_EQ(CRefusingHelpers::record.setTypeCalls, 1);
}

TEST_F(ExtensionInstances, ShutdownReleasesTheHelpersAndEveryLaterCallFails) {
  EXPECT_EQ(AllFour(kWorkingType), kForwarded);
  EXPECT_EQ(CWorkingHelpers::record.live, 1);
  ASSERT_EQ(manager->Shutdown(), S_OK);
  EXPECT_EQ(CWorkingHelpers::record.live, 0);
  EXPECT_EQ(AllFour(kWorkingType), kAllFail);
  EXPECT_EQ(CWorkingHelpers::record.attempts, 1);
  ULONG error = 0;
  EXPECT_EQ(manager->CreateExtension(kWorkingType, nullptr, 80, &error), E_INVALIDARG);
}

void WaitFor(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sixteen first calls at once: one object, one SetExtensionType, every call forwarded to it;
// other types are served meanwhile, so no manager lock is held during the creation.
TEST_F(ExtensionInstances, ConcurrentFirstCallsCreateOneObjectAndWaitForIt) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  std::vector<HRESULT> results(kThreads, S_OK);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      ULONG port = 0;
      results[t] = manager->GetExtensionInstanceData(kGatedType, nullptr, &port);
      CoUninitialize();
    });
  }
  WaitFor([] { return CGatedHelpers::record.setTypeCalls.load() == 1; });
  EXPECT_EQ(AllFour(kWorkingType), kForwarded);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the others queue up
  CGatedHelpers::record.OpenGate();
  for (std::thread& thread : threads) thread.join();
  for (HRESULT hr : results) EXPECT_EQ(hr, kDataResult);
  EXPECT_EQ(CGatedHelpers::record.attempts, 1);
  EXPECT_EQ(CGatedHelpers::record.setTypeCalls, 1);
  EXPECT_EQ(CGatedHelpers::record.live, 1);
}

// A creation that completes after Shutdown is released at once and its call fails; so do the
// calls that waited for it.
TEST_F(ExtensionInstances, AnObjectCreatedAfterShutdownIsReleasedAndItsCallsFail) {
  std::vector<HRESULT> results(3, S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      ULONG port = 0;
      results[t] = manager->GetExtensionInstanceData(kGatedType, nullptr, &port);
      CoUninitialize();
    });
  }
  WaitFor([] { return CGatedHelpers::record.setTypeCalls.load() == 1; });
  EXPECT_EQ(manager->Shutdown(), S_OK);  // does not wait for the creation
  CGatedHelpers::record.OpenGate();
  for (std::thread& thread : threads) thread.join();
  for (HRESULT hr : results) EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(CGatedHelpers::record.live, 0);
  EXPECT_EQ(AllFour(kGatedType), kAllFail);
  EXPECT_EQ(CGatedHelpers::record.attempts, 1);
}

}  // namespace

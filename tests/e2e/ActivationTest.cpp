// How the module's classes are created: one manager for every request, a new information object
// for every request, aggregation of the information classes, and whether the module may unload.

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "support/ChildProcess.h"

namespace e2e {
namespace {

class ModuleActivation : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK); }

  ComThread com;
};

ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  return identity;
}

TEST_F(ModuleActivation, EveryRequestForTheManagerGetsTheSameObject) {
  ComPtr<IExtensionManager> first = CreateManager();
  ComPtr<IExtensionManager> second = CreateManager();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(IdentityOf(first.Get()).Get(), IdentityOf(second.Get()).Get());
}

TEST_F(ModuleActivation, ConcurrentFirstRequestsShareOneManager) {
  // Only the first requests of a process race to make the manager.
  if (extinfo::test::RerunInFreshProcess()) return;
  std::vector<IExtensionManager*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      ComThread threadCom;
      ComPtr<IExtensionManager> manager;
      if (SUCCEEDED(CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                     manager.PutVoid())))
        seen[i] = manager.Get();
      // The singleton keeps its own reference, so the pointer stays valid after this release.
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (IExtensionManager* manager : seen) {
    EXPECT_NE(manager, nullptr);
    EXPECT_EQ(manager, seen[0]);
  }
}

TEST_F(ModuleActivation, EveryRequestForAnInformationClassGetsANewObject) {
  ComPtr<IExtensionInfo> first;
  ComPtr<IExtensionInfo> second;
  ASSERT_EQ(CoCreateInstance(CLSID_AxisExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             first.PutVoid()),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_AxisExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             second.PutVoid()),
            S_OK);
  EXPECT_NE(IdentityOf(first.Get()).Get(), IdentityOf(second.Get()).Get());
}

// An outer object that keeps the inner unknown of its aggregated part and hands out the part's
// IExtensionInfo as its own.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (inner) return inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  std::atomic<ULONG> references{1};
  ComPtr<IUnknown> inner;
};

TEST_F(ModuleActivation, InformationClassesCanBeAggregated) {
  Outer outer;
  ASSERT_EQ(CoCreateInstance(CLSID_SonyExtensionInfo, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             outer.inner.PutVoid()),
            S_OK);
  ASSERT_TRUE(outer.inner);

  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(outer.QueryInterface(IID_IExtensionInfo, info.PutVoid()), S_OK);
  // The part's interface counts its references on the outer object and answers for it.
  EXPECT_EQ(outer.references.load(), 2u);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(info->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  identity.Reset();

  UniqueBstr name;
  EXPECT_EQ(info->GetExtensionName(name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), u"Sony");
  info.Reset();
  EXPECT_EQ(outer.references.load(), 1u);
  outer.inner.Reset();
}

TEST_F(ModuleActivation, AggregationAsksForTheInnerUnknownAndTheManagerRefusesIt) {
  Outer outer;
  ComPtr<IExtensionInfo> info;
  EXPECT_EQ(CoCreateInstance(CLSID_SonyExtensionInfo, &outer, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             info.PutVoid()),
            CLASS_E_NOAGGREGATION);
  ComPtr<IUnknown> manager;
  EXPECT_EQ(CoCreateInstance(CLSID_ExtensionManager, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, manager.PutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(outer.references.load(), 1u);
}

TEST_F(ModuleActivation, TheModuleMayUnloadOnlyWhenNoObjectIsAlive) {
  // Whether the module may unload depends on every object earlier cases made.
  if (extinfo::test::RerunInFreshProcess()) return;
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(CoCreateInstance(CLSID_GEExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             info.PutVoid()),
            S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_FALSE);
  ComPtr<IExtensionInfo> another;
  ASSERT_EQ(info->QueryInterface(IID_IExtensionInfo, another.PutVoid()), S_OK);
  info.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_FALSE);
  another.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_OK);
}

TEST_F(ModuleActivation, TheManagersInformationObjectsHoldTheModuleUntilShutdown) {
  // Whether the module may unload depends on every object earlier cases made.
  if (extinfo::test::RerunInFreshProcess()) return;
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_FALSE);
  ASSERT_EQ(manager->Shutdown(), S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_FALSE);  // the client still holds the manager
  manager.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_OK);
}

TEST_F(ModuleActivation, LockServerHoldsTheModule) {
  // Whether the module may unload depends on every object earlier cases made.
  if (extinfo::test::RerunInFreshProcess()) return;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_AxisExtensionInfo, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_FALSE);
  ASSERT_EQ(CoGetClassObject(CLSID_AxisExtensionInfo, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_OK);
}

// A client may hold a class object without LockServer: the module must not be unloaded under
// it, or its next call runs code that is gone.
TEST_F(ModuleActivation, AHeldClassObjectKeepsTheModuleLoaded) {
  // Whether the module may unload depends on every object earlier cases made.
  if (extinfo::test::RerunInFreshProcess()) return;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_AxisExtensionInfo, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_FALSE);
  CoFreeUnusedLibraries();
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IExtensionInfo, info.PutVoid()), S_OK);
  UniqueBstr name;
  EXPECT_EQ(info->GetExtensionName(name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), u"AXIS");
  info.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_FALSE) << "the class object is still held";
  factory.Reset();
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_OK);
}

// The ways a client reaches a class object; each must leave no reference of its own behind.
struct ClassObjectRequest {
  const char* name;
  void (*request)(REFCLSID clsid, REFIID iid);
};

void PrintTo(const ClassObjectRequest& c, std::ostream* os) { *os << c.name; }

void ThroughDllGetClassObject(REFCLSID clsid, REFIID) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(ModuleGetClassObject(BuiltModulePath(), clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
}
void ThroughCoGetClassObject(REFCLSID clsid, REFIID) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()), S_OK);
}
void ThroughCoCreateInstance(REFCLSID clsid, REFIID iid) {
  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.PutVoid()), S_OK);
}

class ClassObjectReferences : public ModuleActivation, public testing::WithParamInterface<ClassObjectRequest> {};

// Counted through the class object's AddRef/Release results, which the build keeps in every
// configuration: after any number of requests, a client that holds the class object once sees the
// module's reference and its own.
TEST_P(ClassObjectReferences, RequestsLeaveOnlyTheModulesOwnReference) {
  for (const auto& [clsid, iid] : {std::pair{&CLSID_AxisExtensionInfo, &IID_IExtensionInfo},
                                   std::pair{&CLSID_ExtensionManager, &IID_IExtensionManager}}) {
    for (int round = 0; round < 3; ++round) {
      GetParam().request(*clsid, *iid);
      if (HasFatalFailure()) return;
    }
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(ModuleGetClassObject(BuiltModulePath(), *clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->AddRef(), 3u) << "the module's reference, the one held here and this one";
    EXPECT_EQ(factory->Release(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ModuleActivation, ClassObjectReferences,
    testing::Values(ClassObjectRequest{"DllGetClassObject", &ThroughDllGetClassObject},
                    ClassObjectRequest{"CoGetClassObject", &ThroughCoGetClassObject},
                    ClassObjectRequest{"CoCreateInstance", &ThroughCoCreateInstance}),
    [](const testing::TestParamInfo<ClassObjectRequest>& info) { return std::string(info.param.name); });

TEST_F(ModuleActivation, AnInformationObjectAndItsClassObjectLeaveTheModuleFreeToUnload) {
  // Whether the module may unload depends on every object earlier cases made.
  if (extinfo::test::RerunInFreshProcess()) return;
  for (int round = 0; round < 3; ++round) {
    ThroughCoCreateInstance(CLSID_SonyExtensionInfo, IID_IExtensionInfo);
    ThroughCoGetClassObject(CLSID_SonyExtensionInfo, IID_IClassFactory);
    ThroughDllGetClassObject(CLSID_SonyExtensionInfo, IID_IClassFactory);
  }
  EXPECT_EQ(ModuleCanUnloadNow(BuiltModulePath()), S_OK);
}

}  // namespace
}  // namespace e2e

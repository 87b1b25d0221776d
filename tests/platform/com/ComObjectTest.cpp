// The COM object framework inside one module (this test executable's): interface maps, object
// lifetime and the module lock, class factories, aggregation and the singleton factory.

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <ostream>
#include <set>
#include <span>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>
#endif

#include "ComTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ScopedState.h"

using namespace comtest;

namespace {

// On failure the pointer comes back empty with only a non-fatal failure recorded, so callers that
// go on to use it assert it first. The returned reference is a client's reference and locks the
// module: a test that expects S_OK from CanUnloadNow has to reset it before asking.
ComPtr<IClassFactory> ClassObjectOf(REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(ThisComModule().GetClassObject(clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
  return factory;
}

// Goes straight to the class and not through a class object, so the widget accounts for just one
// module lock and no factory reference adds to the count.
ComPtr<ITestWidget> NewWidget() {
  ComPtr<ITestWidget> widget;
  EXPECT_EQ(CTestWidget::CreateInstance(widget.Put()), S_OK);
  return widget;
}

// ---------------------------------------------------------------------------------------------

struct QueryCase {
  const char* name;
  const IID* iid;
  HRESULT expected;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of its pointers.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class InterfaceMapQuery : public testing::TestWithParam<QueryCase> {};

// Queries a fresh widget for one IID per case and checks the code together with what became of the
// out pointer.
TEST_P(InterfaceMapQuery, AnswersExactlyTheListedInterfaces) {
  const QueryCase& c = GetParam();
  ComPtr<ITestWidget> widget = NewWidget();
  // A non-null start value lets the null check below prove that a refused query clears the out
  // pointer, and does not merely leave it alone.
  void* result = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(widget->QueryInterface(*c.iid, &result), c.expected);
  if (FAILED(c.expected)) {
    EXPECT_EQ(result, nullptr);
  } else {
    ASSERT_NE(result, nullptr);
    // A granted query added a reference. If it were not given back here, the widget would outlive
    // its ComPtr, and later tests that need an unlocked module would fail. The cast works for
    // whichever interface came back, since COM interfaces begin with the IUnknown methods.
    static_cast<IUnknown*>(result)->Release();
  }
}

// IClassFactory and IRunnableObject are real interfaces that this object does not list, and
// IID_NULL stands for no interface. The case names become part of the test names, so they have to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Framework, InterfaceMapQuery,
    testing::Values(QueryCase{"IUnknown", &IID_IUnknown, S_OK}, QueryCase{"Widget", &IID_ITestWidget, S_OK},
                    QueryCase{"Gadget", &IID_ITestGadget, S_OK},
                    QueryCase{"IDispatch", &IID_IDispatch, E_NOINTERFACE},
                    QueryCase{"IClassFactory", &IID_IClassFactory, E_NOINTERFACE},
                    QueryCase{"IRunnableObject", &IID_IRunnableObject, E_NOINTERFACE},
                    QueryCase{"Null", &IID_NULL, E_NOINTERFACE}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// COM identity: two interface pointers belong to the same object exactly when their IUnknown
// pointers are equal. The widget and gadget pointers themselves may differ, so the comparison goes
// through IUnknown on both sides.
TEST(Framework, EveryInterfaceGivesTheSameIUnknown) {
  ComPtr<ITestWidget> widget = NewWidget();
  ComPtr<ITestGadget> gadget = widget.As<ITestGadget>();
  ASSERT_TRUE(gadget);
  ComPtr<IUnknown> fromWidget = widget.As<IUnknown>();
  ComPtr<IUnknown> fromGadget = gadget.As<IUnknown>();
  EXPECT_EQ(fromWidget.Get(), fromGadget.Get());
  EXPECT_EQ(widget->QueryInterface(IID_ITestWidget, nullptr), E_POINTER);
}

// Uses a raw pointer so that the counts returned by AddRef and Release can be read directly:
// creation gives 1, then 2, 1 and 0. The counters are shared by the whole process, so they are
// compared with their values at the start.
TEST(Framework, LastReleaseDestroysTheObjectOnceAfterFinalRelease) {
  const int destroyedBefore = Counters::destroyed;
  const int finalBefore = Counters::finalReleases;
  ITestWidget* widget = nullptr;
  ASSERT_EQ(CTestWidget::CreateInstance(&widget), S_OK);
  EXPECT_EQ(widget->AddRef(), 2u);
  EXPECT_EQ(widget->Release(), 1u);
  // The Release that returned 1 must not have destroyed the object yet; the step to 0 does.
  EXPECT_EQ(Counters::destroyed, destroyedBefore);
  EXPECT_EQ(widget->Release(), 0u);
  EXPECT_EQ(Counters::destroyed, destroyedBefore + 1);
  EXPECT_EQ(Counters::finalReleases, finalBefore + 1);
}

TEST(Framework, EveryLiveObjectHoldsTheModule) {
  ComModule& module = ThisComModule();
  // The exact counts below hold only if earlier tests left no live object or held class object
  // behind, so the test stops here otherwise.
  ASSERT_EQ(module.CanUnloadNow(), S_OK);
  {
    ComPtr<ITestWidget> first = NewWidget();
    ComPtr<ITestWidget> second = NewWidget();
    EXPECT_EQ(module.LockCount(), 2);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
    // With one of two widgets gone the count goes from 2 to 1, and the module still has to stay.
    // The end of the block releases the second one and brings it to 0.
    first.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(module.LockCount(), 0);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

// Follows the lock count through a matched LockServer pair, 1 to 2 and back to 1, and then through
// an unlock that has no lock to undo.
TEST(Framework, LockServerHoldsTheModuleAndAnExtraUnlockIsIgnored) {
  ComModule& module = ThisComModule();
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestWidget);
  ASSERT_TRUE(factory);
  EXPECT_EQ(module.LockCount(), 1) << "the class object the client holds";
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(module.LockCount(), 2);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(module.LockCount(), 1);

  // The widget brings the count to 2: one for the held factory, one for the object. If the extra
  // unlock were counted, it would fall to 1, and the factory's reset would take it to 0 while the
  // widget is still alive. Ignored, it ends at 1 and the answer is S_FALSE.
  ComPtr<ITestWidget> widget = NewWidget();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "an unmatched unlock must not release a live object's lock";
}

// The module keeps one reference to each class object, which does not hold it; each client's
// reference does, until the client lets it go. Counts are seen through AddRef/Release results.
TEST(Framework, AClassObjectHeldByAClientHoldsTheModuleAndRequestsLeaveNoReferenceBehind) {
  ComModule& module = ThisComModule();
  // Runs the same steps for an ordinary class and for a singleton class, since the two are served
  // by different kinds of factory and both have to follow the locking rule.
  for (const CLSID* clsid : {&CLSID_TestWidget, &CLSID_TestSingleton}) {
    // Drops class objects that earlier tests caused to be made, so that the absolute reference
    // counts below start from a known state.
    module.ReleaseClassObjects();
    ASSERT_EQ(module.LockCount(), 0);
    ComPtr<IClassFactory> first = ClassObjectOf(*clsid);
    ASSERT_TRUE(first);
    EXPECT_EQ(module.LockCount(), 1);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "a held class object keeps the module";
    ComPtr<IClassFactory> second = ClassObjectOf(*clsid);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(module.LockCount(), 1) << "one lock however many references clients hold";
    // The module's reference, the two clients' and this one.
    EXPECT_EQ(first->AddRef(), 4u);
    EXPECT_EQ(first->Release(), 3u);
    second.Reset();
    EXPECT_EQ(module.LockCount(), 1);
    // Reference count and lock count part here. Before this the class object has two references,
    // the module's and this one, and one lock; afterwards the module's reference remains but the
    // lock is gone. If the module's own reference counted, the module could not be unloaded once a
    // class object had been made.
    first.Reset();
    EXPECT_EQ(module.LockCount(), 0);
    EXPECT_EQ(module.CanUnloadNow(), S_OK) << "the module's own reference does not hold it";
  }
}

// Two requests for the class object give the same pointer, while two CreateInstance calls on it
// give different widgets. This is the behaviour the singleton factory below departs from.
TEST(Framework, ClassObjectIsMadeOnceAndEachRequestMakesANewObject) {
  ComPtr<IClassFactory> first = ClassObjectOf(CLSID_TestWidget);
  ComPtr<IClassFactory> second = ClassObjectOf(CLSID_TestWidget);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());

  ComPtr<ITestWidget> a;
  ComPtr<ITestWidget> b;
  ASSERT_EQ(first->CreateInstance(nullptr, IID_ITestWidget, a.PutVoid()), S_OK);
  ASSERT_EQ(first->CreateInstance(nullptr, IID_ITestWidget, b.PutVoid()), S_OK);
  EXPECT_NE(a.Get(), b.Get());
  LONG value = 0;
  EXPECT_EQ(a->GetValue(&value), S_OK);
  EXPECT_EQ(value, 42);
}

// An unknown CLSID has to clear the out pointer as well as return the error. The last check uses a
// known class, so its E_POINTER can only come from the null out pointer.
TEST(Framework, ClassNotInTheObjectMapIsNotAvailable) {
  void* result = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(ThisComModule().GetClassObject(CLSID_TestUnknownClass, IID_IClassFactory, &result),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(ThisComModule().GetClassObject(CLSID_TestWidget, IID_IClassFactory, nullptr), E_POINTER);
}

// The class object is a separate COM object from the widgets it makes: it can be asked for its
// factory interface, but not for an interface of its products.
TEST(Framework, ClassObjectAnswersOnlyItsInterfaces) {
  ComPtr<IUnknown> classObject;
  ASSERT_EQ(ThisComModule().GetClassObject(CLSID_TestWidget, IID_IUnknown, classObject.PutVoid()), S_OK);
  EXPECT_TRUE(classObject.As<IClassFactory>());
  EXPECT_FALSE(classObject.As<ITestWidget>());
}

// The widget is built before it is asked for the interface, so a refused query has to release the
// one reference there is. The destroyed counter going up by one shows both that the object was
// made and that it did not leak.
TEST(Framework, FailedQueryAtCreationDestroysTheObject) {
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestWidget);
  const int destroyedBefore = Counters::destroyed;
  void* result = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &result), E_NOINTERFACE);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(Counters::destroyed, destroyedBefore + 1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, nullptr), E_POINTER);
  // The held factory would itself keep the module locked, so it goes first; S_OK then shows that
  // neither failed creation left an object behind.
  factory.Reset();
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_OK);
}

TEST(ModuleRegistration, StopsAtTheFirstFailingScriptKeepsNothingOfItAndRestoresTheThreadLocale) {
  // Puts the thread into a German locale, 0x0407, before the scripts run. A registration that
  // switched the locale and returned early on the failing script without switching back would show
  // up in the checks after each call.
  const extinfo::test::ScopedThreadLocale german(0x0407);
  ASSERT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_EQ(ThisComModule().RegisterServer(), DISP_E_EXCEPTION);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
#if defined(_WIN32)
  // The system's registry keeps what each script wrote: the class before the broken one stays.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E70}"))
      << "the class before the broken script is registered";
#else
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E70}"))
      << "the class before the broken script is rolled back with the rest";
#endif
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E71}"))
      << "nothing after the failing step";

  // Unregistration stops with the same error, yet the first class's key is absent afterwards. On
  // Windows, where the failed registration left that key in place, this shows that it was removed
  // before the failing script was reached.
  EXPECT_EQ(ThisComModule().UnregisterServer(), DISP_E_EXCEPTION);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E70}"));
}

#if !defined(_WIN32)
// The Linux registry store keeps one registration whole (one transaction); on Windows the
// system's registry gives what it gives, so these cases are the Linux build's only.
// A module of three classes whose middle one's registration, when told to, ends the process
// (as a kill at that moment would) or fails: the store must then hold all of the registration
// or none of it.
enum class MiddleStep { Succeed, Kill, Fail };
// Read by RegisterMiddleClass on both registration and unregistration. The test sets Kill or Fail
// inside a child process and Succeed for the steps it runs itself.
MiddleStep middleStep = MiddleStep::Succeed;

constexpr const char16_t* kFirstClassKey = u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E80}";
constexpr const char16_t* kLastClassKey = u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E82}";

// Declared ahead because of a cycle: the registration functions need the module, the module is
// built from the object map, and the map holds the addresses of those functions.
ComModule& ModuleWithAFallibleMiddleClass();

// One script serves both directions, chosen by doRegister. NoRemove on CLSID keeps that shared
// parent key when the class is unregistered, so that other classes' keys under it survive;
// ForceRemove applies to this class's own key.
HRESULT RegisterFirstClass(bool doRegister) {
  return ModuleWithAFallibleMiddleClass().UpdateRegistryFromScript(
      u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E80} = s 'First' {"
      u" InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' } } } }",
      doRegister);
}
HRESULT RegisterMiddleClass(bool doRegister) {
  // SIGKILL cannot be caught, so no destructor or rollback code runs in this process. Both special
  // cases come before the script, so the neighbouring class has been handled but nothing of this
  // one has.
  if (middleStep == MiddleStep::Kill) ::kill(::getpid(), SIGKILL);
  if (middleStep == MiddleStep::Fail) return E_FAIL;
  return ModuleWithAFallibleMiddleClass().UpdateRegistryFromScript(
      u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E81} = s 'Middle' } }", doRegister);
}
HRESULT RegisterLastClass(bool doRegister) {
  return ModuleWithAFallibleMiddleClass().UpdateRegistryFromScript(
      u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E82} = s 'Last' } }", doRegister);
}

// The order matters: the class that can fail has to lie between the other two, so that a stop
// there leaves one class already handled and one not yet reached. Just the registration functions
// are filled in, as nothing here creates objects from this map.
constexpr ObjectMapEntry kFallibleObjectMap[] = {
    {&GUID_NULL, nullptr, &RegisterFirstClass, nullptr},
    {&GUID_NULL, nullptr, &RegisterMiddleClass, nullptr},
    {&GUID_NULL, nullptr, &RegisterLastClass, nullptr},
};

// The module is a function-local static, built on first use, so the registration functions and the
// test work on the same instance.
ComModule& ModuleWithAFallibleMiddleClass() {
  static ComModule module{std::span<const ObjectMapEntry>(kFallibleObjectMap), nullptr,
                          reinterpret_cast<const void*>(&ModuleWithAFallibleMiddleClass)};
  return module;
}

struct CutShortCase {
  const char* label;
  bool doRegister;
  MiddleStep middle;
};

// For each case the store is put into the opposite state, the operation is cut short in a child
// process, and the parent then looks at what the store holds. An incomplete operation has to leave
// the state from before it.
TEST(ModuleRegistration, ARegistrationCutShortLeavesAllOfItOrNone) {
  const CutShortCase cases[] = {
      {"registration killed in the middle", true, MiddleStep::Kill},
      {"unregistration killed in the middle", false, MiddleStep::Kill},
      {"registration failing in the middle", true, MiddleStep::Fail},
      {"unregistration failing in the middle", false, MiddleStep::Fail},
  };
  ComModule& module = ModuleWithAFallibleMiddleClass();
  for (const CutShortCase& c : cases) {
    middleStep = MiddleStep::Succeed;
    // The starting state is the reverse of what the operation would produce. A registration begins
    // with the keys absent and an unregistration with them present, so any half-done change is
    // visible afterwards.
    if (c.doRegister) {
      ASSERT_EQ(module.UnregisterServer(), S_OK) << c.label;
    } else {
      ASSERT_EQ(module.RegisterServer(), S_OK) << c.label;
      std::u16string path;
      ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT, std::u16string(kFirstClassKey) + u"\\InprocServer32", nullptr, path));
      EXPECT_EQ(path, module.ModuleFileName()) << "%MODULE% is the module's own file";
      // Two empty strings would satisfy the comparison above, so the path is also required to hold
      // something.
      EXPECT_FALSE(path.empty());
    }
    // The child keeps the kill away from the test process and makes the parent judge what reached
    // the store, not what the operation held in memory. Exit code 0 means the operation returned
    // E_FAIL as wanted, and 1 means any other result; a killed child does not get as far as
    // returning.
    const int status = extinfo::test::RunInChild([&] {
      middleStep = c.middle;
      const HRESULT hr = c.doRegister ? module.RegisterServer() : module.UnregisterServer();
      return hr == E_FAIL ? 0 : 1;
    });
    // A child ended by a signal is reported as 128 plus the signal number, as shells do: SIGKILL
    // is 9, so 137 is expected for the kill cases.
    EXPECT_EQ(status, c.middle == MiddleStep::Kill ? 128 + SIGKILL : 0) << c.label;
    // Registration leaves none of it; unregistration leaves all of it.
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, kFirstClassKey), !c.doRegister) << c.label;
    // The first and last keys are checked together because they lie on either side of the
    // interruption. If one were present without the other, the store would hold part of an
    // operation.
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, kLastClassKey), !c.doRegister) << c.label;
  }
  // After the interrupted runs a full cycle still has to work, which shows that a killed process
  // leaves nothing that blocks the store. It also leaves these keys removed.
  middleStep = MiddleStep::Succeed;
  EXPECT_EQ(module.RegisterServer(), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kLastClassKey));
  EXPECT_EQ(module.UnregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kFirstClassKey));
}
#endif

// ---------------------------------------------------------------------------------------------
// Aggregation.

struct AggregationCase {
  const char* name;
  const CLSID* clsid;
  const IID* iid;
  HRESULT expected;
};

void PrintTo(const AggregationCase& c, std::ostream* os) { *os << c.name; }

class AggregationRequest : public testing::TestWithParam<AggregationCase> {};

// An outer object has to ask for IUnknown at creation, because that is how it obtains the inner
// object's own, non-delegating unknown. A request for another interface is refused even when the
// class supports aggregation.
TEST_P(AggregationRequest, IsGrantedOnlyForIUnknownOfAnAggregatableClass) {
  const AggregationCase& c = GetParam();
  ComPtr<IClassFactory> factory = ClassObjectOf(*c.clsid);
  OuterObject outer;
  void* result = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(&outer, *c.iid, &result), c.expected);
  if (SUCCEEDED(c.expected)) {
    // Gives back the inner unknown's reference, which ends the aggregated object while its outer,
    // a local variable, still exists. The reference count of the outer is checked after that.
    static_cast<IUnknown*>(result)->Release();
  } else {
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_EQ(outer.references, 1u) << "the aggregated object must not keep a reference to its outer object";
  factory.Reset();
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_OK);
}

// Three separate grounds for refusal: the wrong interface asked of a class that can be aggregated,
// a class that cannot be, and a singleton, whose one shared object could not belong to several
// outers.
INSTANTIATE_TEST_SUITE_P(
    Framework, AggregationRequest,
    testing::Values(AggregationCase{"WidgetIUnknown", &CLSID_TestWidget, &IID_IUnknown, S_OK},
                    AggregationCase{"WidgetInterface", &CLSID_TestWidget, &IID_ITestWidget, CLASS_E_NOAGGREGATION},
                    AggregationCase{"LonerIUnknown", &CLSID_TestLoner, &IID_IUnknown, CLASS_E_NOAGGREGATION},
                    AggregationCase{"SingletonIUnknown", &CLSID_TestSingleton, &IID_IUnknown, CLASS_E_NOAGGREGATION}),
    [](const testing::TestParamInfo<AggregationCase>& info) { return std::string(info.param.name); });

// An aggregated object has two kinds of reference. Those on its inner unknown control its own
// lifetime, while those on its other interfaces are passed to the outer object. The steps below
// check each kind and then take them down in a safe order.
TEST(Framework, AggregatedObjectDelegatesToTheOuterAndKeepsItsOwnInnerUnknown) {
  OuterObject outer;
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestWidget);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.PutVoid()), S_OK);
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_FALSE) << "the aggregated object holds the module";

  // The inner unknown answers IUnknown with itself, not with the outer.
  ComPtr<IUnknown> innerAgain = outer.inner.As<IUnknown>();
  EXPECT_EQ(innerAgain.Get(), outer.inner.Get());
  // This extra reference is on the inner object itself. Kept any longer, it would stop the reset
  // of outer.inner further down from destroying the object.
  innerAgain.Reset();

  // The outer's query reaches the inner's interface; that interface's IUnknown is the outer.
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(outer.QueryInterface(IID_ITestWidget, widget.PutVoid()), S_OK);
  // Taken after the query, whose own reference is already counted on the outer, so the next check
  // measures the effect of AddRef alone.
  const ULONG outerCount = outer.references;
  widget->AddRef();
  EXPECT_EQ(outer.references, outerCount + 1) << "AddRef of an inner interface goes to the outer";
  widget->Release();
  ComPtr<IUnknown> identity;
  ASSERT_EQ(widget->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  identity.Reset();
  ComPtr<ITestGadget> gadget;
  EXPECT_EQ(widget->QueryInterface(IID_ITestGadget, gadget.PutVoid()), S_OK) << "delegated through the outer";
  EXPECT_EQ(widget->QueryInterface(IID_IDispatch, gadget.PutVoid()), E_NOINTERFACE);
  LONG value = 0;
  EXPECT_EQ(widget->GetValue(&value), S_OK);
  EXPECT_EQ(value, 42);
  // These references are counted on the outer and do not keep the inner object alive, so they have
  // to go before outer.inner is reset; otherwise they would point into a destroyed object.
  // Dropping them also brings the outer's count back to 1.
  widget.Reset();
  gadget.Reset();

  const int destroyedBefore = Counters::destroyed;
  outer.inner.Reset();
  EXPECT_EQ(Counters::destroyed, destroyedBefore + 1);
  EXPECT_EQ(outer.references, 1u);
  factory.Reset();
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_OK);
}

// ---------------------------------------------------------------------------------------------
// The singleton factory.

// Each case starts without class objects, hence without singletons, whatever earlier cases of
// the process made; the construction counters are compared with their values at the start.
class SingletonFactory : public testing::Test {
 protected:
  void SetUp() override { ThisComModule().ReleaseClassObjects(); }

  // The static counter grows for the whole life of the process, so a test looks at the difference
  // since its own fixture was made.
  int Constructions() const { return CTestSingleton::constructions - singletonsBefore; }

  // GoogleTest builds a new fixture object for each test, and these initializers run before SetUp,
  // so the values belong to the test about to run.
  const int singletonsBefore = CTestSingleton::constructions;
  const int failingAttemptsBefore = CTestFailingSingleton::attempts;
  const int reentrantBefore = CTestReentrantSingleton::constructions;
};

TEST_F(SingletonFactory, ManyThreadsAtOnceGetOneObjectConstructedOnce) {
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestSingleton);
  ASSERT_TRUE(factory);
  constexpr int kThreads = 16;
  // The start values, null and E_FAIL, make a thread that stored nothing stand out. Each thread
  // writes just its own elements and they are read after the joins, so no lock is needed.
  std::vector<ITestWidget*> results(kThreads, nullptr);
  std::vector<HRESULT> codes(kThreads, E_FAIL);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // A starting gate: the threads spin until all 16 have arrived, so that their requests meet
    // during the first creation. Without it, early threads could finish the creation before the
    // later ones had started.
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      codes[i] = factory->CreateInstance(nullptr, IID_ITestWidget, reinterpret_cast<void**>(&results[i]));
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(Constructions(), 1);
  // One distinct pointer means that the threads share an object. Sixteen nulls would also give a
  // size of 1, which is why the result codes are checked as well.
  std::set<ITestWidget*> distinct(results.begin(), results.end());
  EXPECT_EQ(distinct.size(), 1u);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(codes[i], S_OK) << "thread " << i;
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_FALSE) << "clients hold the singleton";
  // Each granted request handed out its own reference, so the same pointer is released once per
  // thread. The one lock that remains is this test's hold on the factory.
  for (ITestWidget* widget : results)
    if (widget != nullptr) widget->Release();
  EXPECT_EQ(ThisComModule().LockCount(), 1) << "the factory's own reference to the object does not hold the module";

  ComPtr<ITestWidget> later;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, later.PutVoid()), S_OK);
  // Comparing with results[0] is meaningful although its reference was released: the factory's own
  // reference has kept the object alive, so the address cannot have been given to a new object.
  EXPECT_EQ(later.Get(), results[0]);
  EXPECT_EQ(Constructions(), 1);
}

TEST_F(SingletonFactory, RefusesAggregationAndANullResult) {
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestSingleton);
  OuterObject outer;
  void* result = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &result), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, nullptr), E_POINTER);
  EXPECT_EQ(Constructions(), 0) << "refused requests create nothing";
}

// A failure is remembered just as a success is. The first request runs the creation, and the
// second and third get the stored error without a new attempt, so three requests add 1 to the
// counter, not 3.
TEST_F(SingletonFactory, KeepsTheErrorOfAFailedFirstCreation) {
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestFailingSingleton);
  for (int request = 0; request < 3; ++request) {
    void* result = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, &result), CTestFailingSingleton::kFailure);
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_EQ(CTestFailingSingleton::attempts - failingAttemptsBefore, 1);
  factory.Reset();
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_OK);
}

// While it is being created, the object asks the same factory for itself. Waiting for the first
// creation to finish would block that thread forever, so the inner request gets an error, recorded
// in innerResult, and the outer creation goes on to succeed.
TEST_F(SingletonFactory, ARequestFromInsideTheFirstCreationFailsInsteadOfWaitingForItself) {
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestReentrantSingleton);
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, widget.PutVoid()), S_OK);
  EXPECT_EQ(CTestReentrantSingleton::innerResult, HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK));
  EXPECT_EQ(CTestReentrantSingleton::innerObject, nullptr);
  EXPECT_EQ(CTestReentrantSingleton::constructions - reentrantBefore, 1);

  // Once built, the object is served to every request, on this thread as on any other.
  ComPtr<ITestWidget> again;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, again.PutVoid()), S_OK);
  EXPECT_EQ(again.Get(), widget.Get());
  ComPtr<ITestWidget> fromAnotherThread;
  std::thread([&] {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, fromAnotherThread.PutVoid()), S_OK);
  }).join();
  EXPECT_EQ(fromAnotherThread.Get(), widget.Get());
}

TEST_F(SingletonFactory, ObjectGoesWithTheClassObjects) {
  ComPtr<IClassFactory> factory = ClassObjectOf(CLSID_TestSingleton);
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, widget.PutVoid()), S_OK);
  // Both client references have to go first. Then the module holds the last reference to the class
  // object, which holds the last one to the singleton, and ReleaseClassObjects ends them together.
  widget.Reset();
  factory.Reset();
  ThisComModule().ReleaseClassObjects();
  // A new class object is made on the next request, with a new singleton.
  factory = ClassObjectOf(CLSID_TestSingleton);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, widget.PutVoid()), S_OK);
  // One construction for each of the two class objects: a singleton is unique within the life of
  // its factory, not of the process.
  EXPECT_EQ(Constructions(), 2);
}

// ---------------------------------------------------------------------------------------------
// Creation failures.

// An object lock whose creation fails as the system would report a lack of memory.
class FailingCriticalSection {
 public:
  // ERROR_NOT_ENOUGH_MEMORY is 8, so this is 0x80070008, which differs from E_OUTOFMEMORY,
  // 0x8007000E. The test can therefore tell that the lock's own error was passed on and not
  // replaced by the general one.
  HRESULT Init() noexcept { return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY); }
  void Lock() noexcept {}
  void Unlock() noexcept {}
};

class CLockless : public ComObjectRootEx<FailingCriticalSection>, public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  static constexpr bool kAggregatable = true;
  static inline int finalConstructs = 0;
  static inline int finalReleases = 0;
  static inline int destroyed = 0;
  virtual ~CLockless() { ++destroyed; }
  // Would succeed if it were called, so a failed creation of this class can only come from the
  // lock. The counter shows whether creation got this far.
  HRESULT FinalConstruct() {
    ++finalConstructs;
    return S_OK;
  }
  void FinalRelease() { ++finalReleases; }
  HRESULT STDMETHODCALLTYPE GetValue(LONG*) override { return S_OK; }
};

// Covers both forms of the object, stand-alone with a null outer and aggregated with a real one.
TEST(Creation, FailsWithTheSystemErrorWhenTheObjectLockCannotBeMade) {
  OuterObject outer;
  IUnknown* const outers[] = {nullptr, &outer};
  for (IUnknown* pUnkOuter : outers) {
    // Reset in each round so that exactly one destruction per creation is expected. The other two
    // counters are left to run and must still be 0 after both rounds.
    CLockless::destroyed = 0;
    void* result = reinterpret_cast<void*>(0x1);
    // An aggregated creation has to ask for IUnknown; with another interface the request would be
    // refused for that reason and would not test the lock.
    REFIID iid = pUnkOuter == nullptr ? IID_ITestWidget : IID_IUnknown;
    // GCC 14 reports a null `this` in the destructor on the success path of this creation,
    // which it has itself proven always fails: a path that never runs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnonnull"
    EXPECT_EQ(ComCreator<CLockless>::CreateInstance(pUnkOuter, iid, &result),
              HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
#pragma GCC diagnostic pop
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(CLockless::destroyed, 1) << "the half-built object is destroyed";
  }
  // The lock is made before FinalConstruct is called, and an object whose FinalConstruct did not
  // run does not get a FinalRelease either, although its destructor does run.
  EXPECT_EQ(CLockless::finalConstructs, 0);
  EXPECT_EQ(CLockless::finalReleases, 0);
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_OK);
}

// Kind selects where creation fails: 0 throws std::bad_alloc from the constructor, 1 throws a COM
// error from it, and with 2 the constructor succeeds and FinalConstruct returns a failure code
// without throwing.
template <int Kind>
class CThrowing : public ComObjectRoot, public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  static constexpr bool kAggregatable = true;
  CThrowing() {
    if (Kind == 0) throw std::bad_alloc();
    if (Kind == 1) _com_issue_error(E_INVALIDARG);
  }
  virtual ~CThrowing() = default;
  HRESULT FinalConstruct() { return Kind == 2 ? E_ABORT : S_OK; }
  HRESULT STDMETHODCALLTYPE GetValue(LONG*) override { return S_OK; }
};

// With kinds 0 and 1 the constructor does not complete, so there is no object to release; with
// kind 2 there is a complete object that has to be destroyed. Both routes must leave the module
// unlocked.
TEST(Creation, ExceptionsAndFinalConstructFailuresBecomeTheResult) {
  void* result = nullptr;
  EXPECT_EQ(ComCreator<CThrowing<0>>::CreateInstance(nullptr, IID_ITestWidget, &result), E_OUTOFMEMORY);
  EXPECT_EQ(ComCreator<CThrowing<1>>::CreateInstance(nullptr, IID_ITestWidget, &result), E_INVALIDARG);
  EXPECT_EQ(ComCreator<CThrowing<2>>::CreateInstance(nullptr, IID_ITestWidget, &result), E_ABORT);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_OK) << "no lock left behind by a failed creation";
}

// A FinalConstruct that lets an exception out: the creation fails with its HRESULT and the
// half-built object is destroyed, whichever wrapper is being made.
template <int Kind>
class CThrowingFinalConstruct : public ComObjectRoot, public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  static constexpr bool kAggregatable = true;
  // A static member of a template exists once per Kind, so each kind has its own count;
  // DestroyedCount picks the matching one.
  static inline int destroyed = 0;
  virtual ~CThrowingFinalConstruct() { ++destroyed; }
  HRESULT FinalConstruct() {
    if (Kind == 0) throw std::bad_alloc();
    if (Kind == 1) _com_issue_error(E_ACCESSDENIED);
    // An int is neither a standard exception nor a COM error, so it has no HRESULT of its own.
    // Creation answers E_UNEXPECTED for it, whereas GuardComCall answers E_FAIL.
    throw 42;
  }
  HRESULT STDMETHODCALLTYPE GetValue(LONG*) override { return S_OK; }
};

// Plain function pointers give the different template instances one signature, so a single test
// body can run over all wrappers and exception kinds.
struct FinalConstructThrowCase {
  const char* name;
  HRESULT (*create)(IUnknown* outer, void** result);
  int (*destroyed)();
  HRESULT expected;
};

void PrintTo(const FinalConstructThrowCase& c, std::ostream* os) { *os << c.name; }

// Leaves the outer unnamed and unused; the parameter is there to fit the create pointer of the
// case table.
template <int Kind>
HRESULT CreateStandAlone(IUnknown*, void** result) {
  return ComCreator<CThrowingFinalConstruct<Kind>>::CreateInstance(nullptr, IID_ITestWidget, result);
}
template <int Kind>
HRESULT CreateAggregated(IUnknown* outer, void** result) {
  return ComCreator<CThrowingFinalConstruct<Kind>>::CreateInstance(outer, IID_IUnknown, result);
}
// The wrapper behind the singleton cases. Its CreateInstance takes neither an outer nor an IID and
// stores an IUnknown pointer, hence the cast.
template <int Kind>
HRESULT CreateKept(IUnknown*, void** result) {
  return ComObjectCached<CThrowingFinalConstruct<Kind>>::CreateInstance(reinterpret_cast<IUnknown**>(result));
}
template <int Kind>
int DestroyedCount() {
  return CThrowingFinalConstruct<Kind>::destroyed;
}

class FinalConstructThrow : public testing::TestWithParam<FinalConstructThrowCase> {};

TEST_P(FinalConstructThrow, BecomesTheCreationResult) {
  const FinalConstructThrowCase& c = GetParam();
  OuterObject outer;
  // Cases with the same Kind share a counter, so the absolute value depends on which of them ran
  // earlier: after the three out-of-memory cases it stands at 3, though each added 1.
  const int destroyedBefore = c.destroyed();
  void* result = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(c.create(&outer, &result), c.expected);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(c.destroyed(), destroyedBefore + 1) << "the half-built object is destroyed";
  EXPECT_EQ(ThisComModule().CanUnloadNow(), S_OK) << "no lock left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Wrappers, FinalConstructThrow,
    testing::Values(
        FinalConstructThrowCase{"StandAloneOutOfMemory", &CreateStandAlone<0>, &DestroyedCount<0>, E_OUTOFMEMORY},
        FinalConstructThrowCase{"AggregatedOutOfMemory", &CreateAggregated<0>, &DestroyedCount<0>, E_OUTOFMEMORY},
        FinalConstructThrowCase{"SingletonOutOfMemory", &CreateKept<0>, &DestroyedCount<0>, E_OUTOFMEMORY},
        FinalConstructThrowCase{"StandAloneComError", &CreateStandAlone<1>, &DestroyedCount<1>, E_ACCESSDENIED},
        FinalConstructThrowCase{"AggregatedComError", &CreateAggregated<1>, &DestroyedCount<1>, E_ACCESSDENIED},
        FinalConstructThrowCase{"SingletonComError", &CreateKept<1>, &DestroyedCount<1>, E_ACCESSDENIED},
        FinalConstructThrowCase{"StandAloneOther", &CreateStandAlone<2>, &DestroyedCount<2>, E_UNEXPECTED},
        FinalConstructThrowCase{"AggregatedOther", &CreateAggregated<2>, &DestroyedCount<2>, E_UNEXPECTED}),
    [](const testing::TestParamInfo<FinalConstructThrowCase>& info) { return std::string(info.param.name); });

}  // namespace

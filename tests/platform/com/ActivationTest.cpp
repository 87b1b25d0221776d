// COM activation: per-thread initialisation, the table of registered class objects, in-process
// servers reached through HKCR\CLSID\{clsid}\InprocServer32 (the sample components), their
// failure codes, unloading, and OleRun.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "ComTestSupport.h"
#include "SampleComponents.h"
#include "support/ChildProcess.h"
#include "support/FakeComObject.h"
#include "support/ScopedState.h"
#include "support/TestProcess.h"

using namespace comtest;

namespace {

// The paths are widened because the registry functions take UTF-16. They live at namespace scope
// so that the captureless functions in the table of bad servers can use them.
const std::u16string kCalculatorPath = Wide(EXTINFO_SAMPLE_CALCULATOR_PATH);
const std::u16string kGreeterPath = Wide(EXTINFO_SAMPLE_GREETER_PATH);
const std::u16string kNoExportsPath = Wide(EXTINFO_NO_EXPORTS_PATH);

// RTLD_NOLOAD yields a handle if the module is already in the process and otherwise loads nothing,
// so the question does not change the answer. A successful probe does add a reference, which has
// to be given back.
bool IsLoaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // the probe's own reference
  return true;
}

// Runs a module's DllRegisterServer or DllUnregisterServer, as a setup program would.
HRESULT RunModuleEntry(const std::string& path, const char* entry) {
  // The module is held just for the length of the call, so running an entry does not keep it in
  // the process for later checks. E_FAIL covers both a module that cannot be loaded and an entry
  // that is not exported.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return E_FAIL;
  auto function = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entry));
  const HRESULT hr = function != nullptr ? function() : E_FAIL;
  ::dlclose(handle);
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Initialisation.

TEST(Activation, InitializationIsCountedPerThread) {
  // Both successes count: S_OK starts COM on this thread, S_FALSE reports that it was already
  // running, and each needs its own CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  // The three refused calls add nothing to the count, which is why two CoUninitialize calls below
  // are enough to reach CO_E_NOTINITIALIZED.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
  CoUninitialize();
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG)
      << "one CoInitializeEx is still outstanding";
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_TestUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
  CoUninitialize();  // unbalanced: harmless
  // CoInitialize chooses the apartment-threaded model, so the next call, which names the same
  // model, gets S_FALSE and not RPC_E_CHANGED_MODE. S_OK here also shows that the unbalanced call
  // above left no negative count behind.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
  CoUninitialize();
  CoUninitialize();
}

TEST(Activation, ThreadThatDidNotInitializeIsRefused) {
  // Only a process that never loaded the component shows that a refused request loads nothing.
  if (extinfo::test::RerunInFreshProcess()) return;
  // With the class registered and its file present, a refusal can come from the thread's missing
  // initialisation alone.
  RegisterInprocServer(CLSID_SampleCalculator, kCalculatorPath);
  // This initialises the test's own thread; the thread started below must not profit from it.
  ComScope com;
  HRESULT create = S_OK;
  HRESULT classObject = S_OK;
  HRESULT registration = S_OK;
  // The pointers start with a value that is not null, so the checks below prove that a refused
  // call clears its output.
  void* object = reinterpret_cast<void*>(0x1);
  void* factory = reinterpret_cast<void*>(0x1);
  std::thread([&] {
    create = CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator, &object);
    classObject = CoGetClassObject(CLSID_SampleCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factory);
    DWORD cookie = 0;
    // A real object is passed so that the refusal cannot be blamed on a null class object, which
    // has an error of its own.
    OuterObject someObject;
    registration = CoRegisterClassObject(CLSID_TestUnknownClass, &someObject, CLSCTX_INPROC_SERVER,
                                         REGCLS_MULTIPLEUSE, &cookie);
  }).join();
  EXPECT_EQ(create, CO_E_NOTINITIALIZED);
  EXPECT_EQ(classObject, CO_E_NOTINITIALIZED);
  EXPECT_EQ(registration, CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory, nullptr);
  EXPECT_FALSE(IsLoaded(EXTINFO_SAMPLE_CALCULATOR_PATH)) << "nothing is loaded for a refused request";
}

// ---------------------------------------------------------------------------------------------
// In-process servers through the registry.

TEST(Activation, ClassOfAnotherModuleIsCreatedThroughItsRegistration) {
  // The module writes its own registration here, unlike in the tests that call
  // RegisterInprocServer, so the path in the registry is the one the module found for itself.
  ASSERT_EQ(RunModuleEntry(EXTINFO_SAMPLE_CALCULATOR_PATH, "DllRegisterServer"), S_OK);
  WCHAR clsidText[40];
  StringFromGUID2(CLSID_SampleCalculator, clsidText, 40);
  std::u16string registered;
  ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT, (std::u16string(u"CLSID\\") + clsidText + u"\\InprocServer32").c_str(),
                         nullptr, registered));
  // The expected path is made canonical, with symbolic links resolved, before it is compared with
  // what the module wrote.
  EXPECT_EQ(registered, Wide(std::filesystem::canonical(EXTINFO_SAMPLE_CALCULATOR_PATH).string()))
      << "%MODULE% is the module's own full path";

  ComScope com;
  ComPtr<ISampleCalculator> calculator;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                             calculator.PutVoid()),
            S_OK);
  LONG sum = 0;
  EXPECT_EQ(calculator->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
  UniqueBstr path;
  // The object reports the file it was loaded from; equality with the registered text shows that
  // activation followed the registry.
  ASSERT_EQ(calculator->GetModulePath(path.put()), S_OK);
  EXPECT_EQ(std::u16string(path.get()), registered);

  ComPtr<ISampleCalculator> second;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_ALL, IID_ISampleCalculator, second.PutVoid()),
            S_OK);
  // The first object is still held, so a different address cannot be the result of reused memory.
  EXPECT_NE(second.Get(), calculator.Get()) << "a standard class object makes a new object per request";
  EXPECT_TRUE(calculator.As<IUnknown>());
  EXPECT_FALSE(calculator.As<ISampleGreeting>());
}

TEST(Activation, ModuleRegistrationWritesClassAndTypeLibraryAndUnregistrationRemovesThem) {
  // Present on every machine; the module's removal leaves them, as it leaves NoRemove keys.
  WriteString(HKEY_CLASSES_ROOT, u"CLSID", nullptr, nullptr);
  WriteString(HKEY_CLASSES_ROOT, u"TypeLib", nullptr, nullptr);
  WriteString(HKEY_CLASSES_ROOT, u"Interface", nullptr, nullptr);
  // The snapshot is taken after the three parent keys exist, so they belong to both sides of the
  // final comparison.
  const std::set<std::string> before = RegistrySnapshot();
  // The thread's locale, 0x0407, differs from the 409 under which the type library is looked up
  // below. A registration that took its language from the thread would write a different key and
  // fail that lookup.
  const extinfo::test::ScopedThreadLocale german(0x0407);
  ASSERT_EQ(GetThreadLocale(), 0x0407u);

  ASSERT_EQ(RunModuleEntry(EXTINFO_SAMPLE_GREETER_PATH, "DllRegisterServer"), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u) << "registration restores the thread locale";
  const std::u16string modulePath = Wide(std::filesystem::canonical(EXTINFO_SAMPLE_GREETER_PATH).string());
  std::u16string value;
  ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT, u"CLSID\\{EC12CB04-B775-48E7-A885-16DAFAA68DC9}\\InprocServer32", nullptr,
                         value));
  EXPECT_EQ(value, modulePath);
  // The platform part of the key follows the pointer size of the build: win64 for 8 bytes, win32
  // otherwise.
  ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT,
                         sizeof(void*) == 8 ? u"TypeLib\\{6D6BE7A5-8D15-4CBB-AB23-365E3618CF21}\\1.0\\409\\win64"
                                            : u"TypeLib\\{6D6BE7A5-8D15-4CBB-AB23-365E3618CF21}\\1.0\\409\\win32",
                         nullptr, value));
  EXPECT_EQ(value, modulePath);
  ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT, u"Interface\\{035722FA-EB87-401B-8F85-7FB440CB7792}", nullptr, value));
  EXPECT_EQ(value, u"ISampleGreeting");

  ASSERT_EQ(RunModuleEntry(EXTINFO_SAMPLE_GREETER_PATH, "DllUnregisterServer"), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  // Comparing whole snapshots also finds leftovers under keys that the lookups above do not name.
  EXPECT_EQ(SnapshotDifference(before, RegistrySnapshot()), "");
}

TEST(Activation, ModuleIsLoadedOnceAndKeepsItsClassObject) {
  RegisterInprocServer(CLSID_SampleCalculator, kCalculatorPath);
  ComScope com;
  ComPtr<IClassFactory> first;
  ComPtr<IClassFactory> second;
  ASSERT_EQ(CoGetClassObject(CLSID_SampleCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             first.PutVoid()),
            S_OK);
  ASSERT_EQ(CoGetClassObject(CLSID_SampleCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             second.PutVoid()),
            S_OK);
  // Both pointers are held at the same time, so equal addresses mean one and the same class
  // object.
  EXPECT_EQ(first.Get(), second.Get());
}

TEST(Activation, ManyThreadsActivateOneModuleAtOnce) {
  RegisterInprocServer(CLSID_SampleCalculator, kCalculatorPath);
  constexpr int kThreads = 8;
  // Results start as failures, so a thread that never stored its own would be noticed. The vectors
  // have their full size before the threads start, and each thread writes just its own element, so
  // no lock is needed.
  std::vector<HRESULT> results(kThreads, E_FAIL);
  // Plain pointers keep the references beyond the end of each thread. The class objects therefore
  // stay alive until the addresses have been compared, and are released at the end.
  std::vector<IClassFactory*> factories(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // COM is initialised per thread, so each worker needs a scope of its own.
      ComScope com;
      ComPtr<ISampleCalculator> calculator;
      results[i] = CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                                    calculator.PutVoid());
      CoGetClassObject(CLSID_SampleCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                       reinterpret_cast<void**>(&factories[i]));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], S_OK) << "thread " << i;
  // A null left by one failed thread beside seven equal pointers would give two distinct values,
  // so a single failure is caught here too.
  const std::set<IClassFactory*> distinct(factories.begin(), factories.end());
  EXPECT_EQ(distinct.size(), 1u) << "one module, one class object";
  for (IClassFactory* factory : factories)
    if (factory != nullptr) factory->Release();
}

TEST(Activation, ClassContextWithoutInprocServerFindsNoRegistration) {
  RegisterInprocServer(CLSID_SampleCalculator, kCalculatorPath);
  ComScope com;
  void* object = nullptr;
  // The registration names an in-process server and the request allows a local server alone, so
  // the class counts as not registered.
  EXPECT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_POINTER);
}

struct BadServerCase {
  // Also used as the suffix of the generated test name, so it may contain letters and digits but
  // no spaces or punctuation.
  const char* name;
  // Writes the InprocServer32 registration (or none) and returns nothing.
  void (*arrange)();
  HRESULT expected;
};

// GoogleTest finds this function through the parameter's namespace and prints the name in place of
// the raw bytes of the structure.
void PrintTo(const BadServerCase& c, std::ostream* os) { *os << c.name; }

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed out.
std::string WriteFile(const std::string& name, const std::string& content) {
  const std::string path = extinfo::test::MakeTempSubfolder("servers") + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

class BadServerRegistration : public testing::TestWithParam<BadServerCase> {};

TEST_P(BadServerRegistration, GivesItsFailureCodeAndNeverCrashes) {
  const BadServerCase& c = GetParam();
  c.arrange();
  ComScope com;
  // The value that is not null shows that a failed call clears its output. It is set again before
  // the second request, because the first one has already cleared it.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            c.expected);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(0x1);
  // Asking for the class object directly must fail with the same code as creating an object.
  EXPECT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
            c.expected);
  EXPECT_EQ(object, nullptr);
}

// The codes tell how far activation got. 0x8007007E wraps Windows error 126 (module not found) and
// 0x800700C1 wraps 193 (bad executable format), for a path that exists but cannot be loaded.
// CO_E_ERRORINDLL means that the module loaded but lacks the entry point,
// CLASS_E_CLASSNOTAVAILABLE that the module itself refused the class. The ELF text is split into
// two literals because E is a hexadecimal digit and would otherwise be read as part of the \x7f
// escape.
INSTANTIATE_TEST_SUITE_P(
    Activation, BadServerRegistration,
    testing::Values(
        BadServerCase{"NoRegistration", [] {}, REGDB_E_CLASSNOTREG},
        BadServerCase{"KeyWithoutPath",
                      [] {
                        // The key is created without a server path, which must count the same as
                        // no registration at all.
                        WriteString(HKEY_CLASSES_ROOT,
                                    u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E74}\\InprocServer32", nullptr,
                                    nullptr);
                      },
                      REGDB_E_CLASSNOTREG},
        BadServerCase{"MissingFile",
                      [] { RegisterInprocServer(CLSID_TestUnknownClass, u"/nonexistent/folder/Missing.so"); },
                      EXTINFO_HR(0x8007007E)},
        BadServerCase{"MissingBareName",
                      [] { RegisterInprocServer(CLSID_TestUnknownClass, u"NoSuchModuleAnywhere.so"); },
                      EXTINFO_HR(0x8007007E)},
        BadServerCase{"TextFile",
                      [] { RegisterInprocServer(CLSID_TestUnknownClass, Wide(WriteFile("text.so", "not a module\n"))); },
                      EXTINFO_HR(0x800700C1)},
        BadServerCase{"TruncatedElf",
                      [] { RegisterInprocServer(CLSID_TestUnknownClass, Wide(WriteFile("cut.so", "\x7f" "ELF\x02\x01"))); },
                      EXTINFO_HR(0x800700C1)},
        BadServerCase{"Folder",
                      [] { RegisterInprocServer(CLSID_TestUnknownClass, Wide(extinfo::test::MakeTempSubfolder("dir"))); },
                      EXTINFO_HR(0x800700C1)},
        BadServerCase{"NoEntryPoint", [] { RegisterInprocServer(CLSID_TestUnknownClass, kNoExportsPath); },
                      CO_E_ERRORINDLL},
        BadServerCase{"ClassNotServedByTheModule",
                      [] { RegisterInprocServer(CLSID_TestUnknownClass, kCalculatorPath); },
                      CLASS_E_CLASSNOTAVAILABLE}),
    [](const testing::TestParamInfo<BadServerCase>& info) { return std::string(info.param.name); });

// "Not registered" is remembered only while the store stays as it was: a registration written
// afterwards, by this process or by another one, is found at the next request.
TEST(Activation, AClassRegisteredAfterItWasNotFoundIsFoundAtTheNextRequest) {
  ComScope com;
  const auto activate = [] {
    void* object = nullptr;
    const HRESULT hr = CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                        &object);
    if (object != nullptr) static_cast<IUnknown*>(object)->Release();
    return hr;
  };
  ASSERT_EQ(activate(), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(activate(), REGDB_E_CLASSNOTREG);
  RegisterInprocServer(CLSID_TestUnknownClass, u"/nonexistent/folder/Missing.so");
  EXPECT_EQ(activate(), EXTINFO_HR(0x8007007E));

  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E74}"), ERROR_SUCCESS);
  ASSERT_EQ(activate(), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(extinfo::test::RunInChild([] {
              RegisterInprocServer(CLSID_TestUnknownClass, kCalculatorPath);
              return 0;
            }),
            0);
  EXPECT_EQ(activate(), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(Activation, FailedLoadIsTriedAgainAtTheNextRequest) {
  // The registration is written first and points to a file that does not exist yet.
  const std::string folder = extinfo::test::MakeTempSubfolder("later");
  const std::string path = folder + "/SampleCalculator.so";
  RegisterInprocServer(CLSID_SampleCalculator, Wide(path));
  ComScope com;
  ComPtr<ISampleCalculator> calculator;
  EXPECT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                             calculator.PutVoid()),
            EXTINFO_HR(0x8007007E));
  // The component is installed afterwards, without restarting the process.
  std::filesystem::copy_file(EXTINFO_SAMPLE_CALCULATOR_PATH, path);
  // Neither the registration nor the COM scope has changed since the failure, so success here
  // shows that the earlier result was not remembered.
  ASSERT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                             calculator.PutVoid()),
            S_OK);
  LONG sum = 0;
  EXPECT_EQ(calculator->Add(-4, 1, &sum), S_OK);
  EXPECT_EQ(sum, -3);
}

TEST(Activation, ExpandablePathTakesItsFolderFromTheEnvironment) {
  const std::filesystem::path component(EXTINFO_SAMPLE_CALCULATOR_PATH);
  ::setenv("EXTINFO_TEST_COMPONENT_FOLDER", component.parent_path().c_str(), 1);
  WCHAR clsidText[40];
  StringFromGUID2(CLSID_SampleCalculator, clsidText, 40);
  const std::u16string key = std::u16string(u"CLSID\\") + clsidText + u"\\InprocServer32";
  // The variable holds the folder and the value adds the file name: with the folder /a/b and the
  // file c.so, the stored text expands to /a/b/c.so.
  const std::u16string value = u"%EXTINFO_TEST_COMPONENT_FOLDER%/" + Wide(component.filename().string());
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // The type REG_EXPAND_SZ marks the text as one whose %names% are to be expanded. The size is in
  // bytes and includes the terminating null: a text of 9 units is stored as (9 + 1) * 2 = 20
  // bytes.
  ASSERT_EQ(RegSetValueExW(handle, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(handle);

  ComScope com;
  ComPtr<ISampleCalculator> calculator;
  EXPECT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                             calculator.PutVoid()),
            S_OK);
  ::unsetenv("EXTINFO_TEST_COMPONENT_FOLDER");
  // The object is released and unused modules are dropped, so that the next request has to resolve
  // the path again instead of finding the module in use.
  calculator.Reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                             calculator.PutVoid()),
            EXTINFO_HR(0x8007007E))
      << "an unset name stays as written, so the path names no file";
}

// ---------------------------------------------------------------------------------------------
// Aggregation across modules.

TEST(Activation, OuterObjectAggregatesAClassOfAnotherModule) {
  RegisterInprocServer(CLSID_SampleGreeter, kGreeterPath);
  ComScope com;
  OuterObject outer;
  // An aggregated object must be requested as IUnknown. The outer object keeps this inner pointer
  // and uses it to reach the interfaces of the greeter.
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGreeter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.inner.PutVoid()),
            S_OK);
  ComPtr<ISampleGreeting> greeting;
  // The request goes to the outer object, which has to pass it on to the inner one.
  ASSERT_EQ(outer.QueryInterface(IID_ISampleGreeting, greeting.PutVoid()), S_OK);
  UniqueBstr text;
  ASSERT_EQ(greeting->GetGreeting(text.put()), S_OK);
  EXPECT_EQ(std::u16string(text.get()), kSampleGreeting);
  ComPtr<IUnknown> identity;
  // By the identity rule of COM, an interface of the aggregated object must lead back to the outer
  // object's IUnknown, not to the inner one.
  ASSERT_EQ(greeting->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  // The pointers obtained through the aggregate go first and the inner object last. The count must
  // then be back at 1, the test's own reference; a higher value would reveal a reference that was
  // not returned.
  identity.Reset();
  greeting.Reset();
  outer.inner.Reset();
  EXPECT_EQ(outer.references, 1u);
}

struct AggregationRefusal {
  const char* name;
  const CLSID* clsid;
  const char16_t* path;
  const IID* iid;
};

void PrintTo(const AggregationRefusal& c, std::ostream* os) { *os << c.name; }

class RefusedAggregation : public testing::TestWithParam<AggregationRefusal> {};

TEST_P(RefusedAggregation, AnswersClassNoAggregation) {
  const AggregationRefusal& c = GetParam();
  RegisterInprocServer(*c.clsid, c.path);
  ComScope com;
  OuterObject outer;
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(*c.clsid, &outer, CLSCTX_INPROC_SERVER, *c.iid, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // A refused request must not keep a reference to the outer object.
  EXPECT_EQ(outer.references, 1u);
}

// The empty u literal in front of each path macro makes the joined literal UTF-16, as the path
// member requires. One case fails because of the interface requested, the other because the class
// itself does not support aggregation.
INSTANTIATE_TEST_SUITE_P(
    Activation, RefusedAggregation,
    testing::Values(
        AggregationRefusal{"InterfaceOtherThanIUnknown", &CLSID_SampleGreeter, u"" EXTINFO_SAMPLE_GREETER_PATH,
                           &IID_ISampleGreeting},
        AggregationRefusal{"ClassThatIsNotAggregatable", &CLSID_SampleCalculator, u"" EXTINFO_SAMPLE_CALCULATOR_PATH,
                           &IID_IUnknown}),
    [](const testing::TestParamInfo<AggregationRefusal>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Unloading.

TEST(Activation, UnusedModulesAreUnloadedAndLoadedAgainOnDemand) {
  RegisterInprocServer(CLSID_SampleGreeter, kGreeterPath);
  ComScope com;
  ComPtr<ISampleGreeting> greeting;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGreeter, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleGreeting,
                             greeting.PutVoid()),
            S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH)) << "a live object keeps its module";
  // With the last object gone nothing holds the module, so the next sweep may unload it.
  greeting.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH));

  ASSERT_EQ(CoCreateInstance(CLSID_SampleGreeter, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleGreeting,
                             greeting.PutVoid()),
            S_OK);
  EXPECT_TRUE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH));
}

TEST(Activation, DllCanUnloadNowFollowsObjectsAndServerLocks) {
  void* module = ::dlopen(EXTINFO_SAMPLE_GREETER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(module, "DllCanUnloadNow"));
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(module, "DllGetClassObject"));
  ASSERT_NE(canUnloadNow, nullptr);
  ASSERT_NE(getClassObject, nullptr);
  {
    EXPECT_EQ(canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_SampleGreeter, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a class object the client holds keeps the module";
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(getClassObject(CLSID_SampleCalculator, IID_IClassFactory, &other), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(other, nullptr);

    ComPtr<ISampleGreeting> greeting;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISampleGreeting, greeting.PutVoid()), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a live object keeps the module";
    greeting.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    ASSERT_EQ(getClassObject(CLSID_SampleGreeter, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a server lock keeps the module";
    ASSERT_EQ(getClassObject(CLSID_SampleGreeter, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
  }
  ::dlclose(module);
}

// Without a server lock: the module must stay loaded while its class object is held, or the
// client's next call on it would run code that is gone.
TEST(Activation, AHeldClassObjectKeepsItsModuleLoaded) {
  RegisterInprocServer(CLSID_SampleGreeter, kGreeterPath);
  ComScope com;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_SampleGreeter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
  CoFreeUnusedLibraries();
  ASSERT_TRUE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH));
  ComPtr<ISampleGreeting> greeting;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISampleGreeting, greeting.PutVoid()), S_OK);
  greeting.Reset();
  CoFreeUnusedLibraries();
  ASSERT_TRUE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH));
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH));
}

TEST(Activation, LockServerKeepsAModuleLoaded) {
  RegisterInprocServer(CLSID_SampleGreeter, kGreeterPath);
  ComScope com;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_SampleGreeter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
  // The class object does not hold its module, as the previous test shows, so this lock is what
  // keeps the factory usable across the sweep below.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH));
  ComPtr<ISampleGreeting> greeting;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISampleGreeting, greeting.PutVoid()), S_OK);
  greeting.Reset();
  // The lock has to be undone through the factory, so this comes before the pointer is released.
  // The release in turn must come before the sweep, which may unload the code that Release would
  // run.
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(EXTINFO_SAMPLE_GREETER_PATH));
}

// ---------------------------------------------------------------------------------------------
// Registered class objects.

ComPtr<IUnknown> WidgetClassObject() {
  // The class object comes straight from the test program's own module, with no registry entry or
  // COM registration involved. Callers decide themselves how to register it.
  ComPtr<IUnknown> classObject;
  EXPECT_EQ(ThisComModule().GetClassObject(CLSID_TestWidget, IID_IUnknown, classObject.PutVoid()), S_OK);
  return classObject;
}

// A class object on the test's stack that counts its references, so that a test sees every
// reference activation takes, and whether it gives each back.
class CountingClassFactory final : public extinfo::test::CountedComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ComPtr<ITestWidget> widget;
    RETURN_IF_FAILED(CTestWidget::CreateInstance(widget.Put()));
    return widget->QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

TEST(Activation, EveryReferenceToARegisteredClassObjectIsGivenBack) {
  ComScope com;
  CountingClassFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestUnknownClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  // The count is measured after registration and not assumed, since the registration may take more
  // than one reference; the later checks are relative to it.
  const ULONG registered = factory.references;
  EXPECT_GT(registered, 1u) << "the registration holds the class object";
  {
    ComPtr<IClassFactory> classObject;
    ASSERT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               classObject.PutVoid()),
              S_OK);
    EXPECT_EQ(classObject.Get(), static_cast<IClassFactory*>(&factory));
    EXPECT_EQ(factory.references, registered + 1) << "one reference, the caller's";
  }
  EXPECT_EQ(factory.references, registered);
  {
    // The widget is still alive at the check, so the count shows that a created object does not
    // keep the class object referenced.
    ComPtr<ITestWidget> widget;
    ASSERT_EQ(CoCreateInstance(CLSID_TestUnknownClass, nullptr, CLSCTX_ALL, IID_ITestWidget, widget.PutVoid()), S_OK);
    EXPECT_EQ(factory.references, registered) << "creation gives the class object back";
  }
  void* refused = nullptr;
  EXPECT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IDispatch, &refused),
            E_NOINTERFACE);
  EXPECT_EQ(factory.references, registered) << "a refused interface keeps no reference";
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.references, 1u) << "revoking gives the registration's reference back";
}

TEST(Activation, RegisteredClassObjectComesBeforeTheRegistryUntilRevoked) {
  // The registry entry names a file that does not exist. While the class object is registered,
  // success can therefore come from it alone, and after revocation the error 0x8007007E shows that
  // the registry was consulted.
  RegisterInprocServer(CLSID_TestUnknownClass, u"/nonexistent/Server.so");
  ComScope com;
  ComPtr<IUnknown> classObject = WidgetClassObject();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestUnknownClass, classObject.Get(), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_NE(cookie, 0u);
  // Two requests show that a multiple-use registration is not used up by the first.
  for (int request = 0; request < 2; ++request) {
    ComPtr<ITestWidget> widget;
    ASSERT_EQ(CoCreateInstance(CLSID_TestUnknownClass, nullptr, CLSCTX_ALL, IID_ITestWidget, widget.PutVoid()), S_OK);
    LONG value = 0;
    EXPECT_EQ(widget->GetValue(&value), S_OK);
    EXPECT_EQ(value, 42);
  }
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestUnknownClass, nullptr, CLSCTX_ALL, IID_ITestWidget, &object),
            EXTINFO_HR(0x8007007E))
      << "after revocation the registry decides";
  // A cookie is good for one revocation; afterwards it names nothing.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
}

TEST(Activation, RegistrationFlagsAndContextsDecideWhoSeesAClassObject) {
  ComScope com;
  ComPtr<IUnknown> classObject = WidgetClassObject();
  // Each registration gets its own cookie, because all three have to be revoked at the end.
  DWORD singleUse = 0;
  DWORD suspended = 0;
  DWORD localOnly = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestUnknownClass, classObject.Get(), CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE,
                                  &singleUse),
            S_OK);
  void* object = nullptr;
  EXPECT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  // The registry holds no server for this class, so once the single use is spent the request finds
  // nothing at all.
  EXPECT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG)
      << "a single-use registration is handed out once";

  // The earlier registration is spent and cannot answer, so the failure below shows that a
  // local-server registration stays hidden from an in-process request.
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestUnknownClass, classObject.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                  &localOnly),
            S_OK);
  EXPECT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);

  ASSERT_EQ(CoRegisterClassObject(CLSID_TestUnknownClass, classObject.Get(), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &suspended),
            S_OK);
  EXPECT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
  // Resuming makes the suspended registration visible, and the same request that failed just
  // before now succeeds.
  EXPECT_EQ(CoResumeClassObjects(), S_OK);
  EXPECT_EQ(CoGetClassObject(CLSID_TestUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();

  // The spent single-use registration still has a valid cookie: handing out the class object hides
  // it but does not revoke it.
  for (DWORD cookie : {singleUse, localOnly, suspended}) EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRegisterClassObject(CLSID_TestUnknownClass, nullptr, CLSCTX_INPROC_SERVER, 0, &singleUse), E_INVALIDARG);
}

// ---------------------------------------------------------------------------------------------
// OleRun.

class Runnable final : public extinfo::test::CountedComObject<IRunnableObject> {
 public:
  explicit Runnable(HRESULT result) : result_(result) {}
  HRESULT STDMETHODCALLTYPE GetRunningClass(LPCLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Run(LPBINDCTX) override {
    ++runs;
    return result_;
  }
  BOOL STDMETHODCALLTYPE IsRunning() override { return runs > 0; }
  HRESULT STDMETHODCALLTYPE LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL) override { return S_OK; }
  int runs = 0;

 private:
  HRESULT result_;
};

TEST(Activation, OleRunRunsOnlyRunnableObjects) {
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(CTestWidget::CreateInstance(widget.Put()), S_OK);
  // An object that does not offer IRunnableObject has nothing to run, and OleRun reports that as
  // success.
  EXPECT_EQ(OleRun(widget.Get()), S_OK);

  Runnable failing(E_ABORT);
  // The failure of Run must reach the caller unchanged. One run and a count of 1 show that OleRun
  // called it once and released the interface it had asked for, even on failure.
  EXPECT_EQ(OleRun(&failing), E_ABORT);
  EXPECT_EQ(failing.runs, 1);
  EXPECT_EQ(failing.references, 1u);
  Runnable running(S_OK);
  EXPECT_EQ(OleRun(&running), S_OK);
  EXPECT_EQ(running.runs, 1);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

}  // namespace

// Costs of COM activation and registration, on a registry file of the benchmark's own (a fresh
// temporary folder; BREVANTA_REGISTRY points there: the main of bench/support).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SampleComponents.h"
#include "platform/Platform.h"

#ifdef EXTINFO_MODULE_PATH
#include <ExtensionInfo.h>
#endif

namespace {

// A registry script of the shape every extension-information class registers.
constexpr std::u16string_view kClassScript = uR"(HKCR
{
  Veltrix.AxisExtensionInfo.25 = s 'Veltrix AxisExtensionInfo Class'
  {
    CLSID = s '{18f2be0f-d4c5-404b-bbf3-fbea602d1fc2}'
  }
  Veltrix.AxisExtensionInfo = s 'Veltrix AxisExtensionInfo Class'
  {
    CLSID = s '{18f2be0f-d4c5-404b-bbf3-fbea602d1fc2}'
    CurVer = s 'Veltrix.AxisExtensionInfo.25'
  }
  NoRemove CLSID
  {
    ForceRemove {18f2be0f-d4c5-404b-bbf3-fbea602d1fc2} = s 'Veltrix AxisExtensionInfo Class'
    {
      ProgID = s 'Veltrix.AxisExtensionInfo.25'
      VersionIndependentProgID = s 'Veltrix.AxisExtensionInfo'
      ForceRemove Programmable
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      TypeLib = s '{1864d052-e8ca-406a-9336-daf3f4957961}'
    }
  }
}
HKLM
{
  NoRemove Software
  {
    NoRemove Veltrix
    {
      NoRemove ExtensionDLL
      {
        NoRemove Version5.7
        {
          NoRemove Type4
          {
            val ExtensionName = s 'AXIS'
            val ExtensionInfoCLSID = s '{18f2be0f-d4c5-404b-bbf3-fbea602d1fc2}'
          }
        }
      }
    }
  }
})";

void ParseClassScript(benchmark::State& state) {
  Registrar registrar;
  registrar.AddReplacement(u"MODULE", u"/opt/brevanta/lib/ExtensionInfo/ExtensionInfo.so");
  for (auto _ : state) benchmark::DoNotOptimize(registrar.Check(kClassScript));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kClassScript.size() * sizeof(char16_t)));
}
BENCHMARK(ParseClassScript);

// One class's registration and removal, as DllRegisterServer / DllUnregisterServer run it.
void RegisterAndUnregisterClassScript(benchmark::State& state) {
  Registrar registrar;
  registrar.AddReplacement(u"MODULE", u"/opt/brevanta/lib/ExtensionInfo/ExtensionInfo.so");
  for (auto _ : state) {
    benchmark::DoNotOptimize(registrar.RegisterScript(kClassScript));
    benchmark::DoNotOptimize(registrar.UnregisterScript(kClassScript));
  }
}
BENCHMARK(RegisterAndUnregisterClassScript)->Unit(benchmark::kMicrosecond);

#ifdef EXTINFO_SAMPLE_CALCULATOR_PATH
// Registers the sample calculator's module as the InprocServer32 of its class.
void RegisterSampleCalculator() {
  const std::string path = EXTINFO_SAMPLE_CALCULATOR_PATH;
  WCHAR clsid[40];
  StringFromGUID2(CLSID_SampleCalculator, clsid, 40);
  const std::u16string key = std::u16string(u"CLSID\\") + clsid + u"\\InprocServer32";
  const std::u16string value(path.begin(), path.end());
  UniqueHKey server;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, server.put(), nullptr);
  RegSetValueExW(server.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
}
#endif

#ifdef EXTINFO_SAMPLE_CALCULATOR_PATH
// CoCreateInstance of a class of another module with the module already loaded: the registry
// lookup of InprocServer32, the loaded-module table, DllGetClassObject and CreateInstance.
void CreateThroughTheRegistry(benchmark::State& state) {
  RegisterSampleCalculator();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (auto _ : state) {
    ComPtr<ISampleCalculator> calculator;
    benchmark::DoNotOptimize(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_ISampleCalculator, calculator.PutVoid()));
  }
  CoUninitialize();
}
BENCHMARK(CreateThroughTheRegistry)->Unit(benchmark::kMicrosecond);

// The same class through a class object registered with CoRegisterClassObject: no registry.
void CreateThroughARegisteredClassObject(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::string path = EXTINFO_SAMPLE_CALCULATOR_PATH;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto getClassObject = module ? reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(module, "DllGetClassObject")) : nullptr;
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  if (getClassObject != nullptr && SUCCEEDED(getClassObject(CLSID_SampleCalculator, IID_IUnknown, factory.PutVoid())))
    CoRegisterClassObject(CLSID_SampleCalculator, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  for (auto _ : state) {
    ComPtr<ISampleCalculator> calculator;
    benchmark::DoNotOptimize(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_ISampleCalculator, calculator.PutVoid()));
  }
  if (cookie != 0) CoRevokeClassObject(cookie);
  factory.Reset();
  CoUninitialize();
}
BENCHMARK(CreateThroughARegisteredClassObject);

// Nanoseconds per call of `body`, over enough calls to take about 200 ms.
template <class Body>
double NanosecondsPerCall(Body&& body) {
  using Clock = std::chrono::steady_clock;
  long long calls = 0;
  const auto start = Clock::now();
  auto now = start;
  while (now - start < std::chrono::milliseconds(200)) {
    for (int i = 0; i < 1000; ++i) body();
    calls += 1000;
    now = Clock::now();
  }
  return std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(calls);
}

// CoCreateInstance of a class whose module is loaded, through the registry, against the same
// class through a registered class object, side by side. Target: a ratio of at most 10.
void CreateThroughTheRegistryAgainstARegisteredClassObject(benchmark::State& state) {
  RegisterSampleCalculator();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const auto create = [] {
    ComPtr<ISampleCalculator> calculator;
    benchmark::DoNotOptimize(CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_ISampleCalculator, calculator.PutVoid()));
  };
  create();  // loads the module
  double throughRegistry = 0;
  double throughObject = 0;
  for (auto _ : state) {
    throughRegistry = NanosecondsPerCall(create);
    ComPtr<IUnknown> factory;
    CoGetClassObject(CLSID_SampleCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, factory.PutVoid());
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_SampleCalculator, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    throughObject = NanosecondsPerCall(create);
    CoRevokeClassObject(cookie);
  }
  CoUninitialize();
  state.counters["ns_through_registry"] = throughRegistry;
  state.counters["ns_through_class_object"] = throughObject;
  state.counters["ratio"] = throughObject > 0 ? throughRegistry / throughObject : 0;
}
BENCHMARK(CreateThroughTheRegistryAgainstARegisteredClassObject)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

#ifdef EXTINFO_MODULE_PATH
// GetExtensionInstalled of an installed type against a stat() of the driver file it checks,
// side by side, with the module installed in a folder of the run's own. Target: a ratio of at
// most 3.
void InstalledCheckAgainstStat(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(std::getenv("BREVANTA_REGISTRY")).parent_path() / "install";
  fs::create_directories(folder);
  const fs::path module = folder / fs::path(EXTINFO_MODULE_PATH).filename();
  fs::copy_file(EXTINFO_MODULE_PATH, module, fs::copy_options::overwrite_existing);
  const std::string driver = (folder / "AxisExtension.dll").string();
  if (std::FILE* file = std::fopen(driver.c_str(), "w")) std::fclose(file);

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto registerServer = handle ? reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer")) : nullptr;
  ComPtr<IExtensionManager> manager;
  if (registerServer == nullptr || FAILED(registerServer()) ||
      FAILED(CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                              manager.PutVoid()))) {
    state.SkipWithError("the module could not be registered or its manager created");
    CoUninitialize();
    return;
  }
  VARIANT_BOOL installed = VARIANT_FALSE;
  manager->GetExtensionInstalled(4, &installed);
  double check = 0;
  double statOnly = 0;
  for (auto _ : state) {
    check = NanosecondsPerCall([&] { benchmark::DoNotOptimize(manager->GetExtensionInstalled(4, &installed)); });
    statOnly = NanosecondsPerCall([&] {
      struct stat info {};
      benchmark::DoNotOptimize(::stat(driver.c_str(), &info));
    });
  }
  manager.Reset();
  CoUninitialize();
  state.counters["installed"] = installed == VARIANT_TRUE ? 1 : 0;
  state.counters["ns_installed_check"] = check;
  state.counters["ns_stat"] = statOnly;
  state.counters["ratio"] = statOnly > 0 ? check / statOnly : 0;
}
BENCHMARK(InstalledCheckAgainstStat)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

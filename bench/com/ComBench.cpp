// Costs of COM activation and registration, on a registry file of the benchmark's own (a fresh
// temporary folder; BREVANTA_REGISTRY points there: the main of bench/support).

#include <string>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include "SampleComponents.h"
#include "platform/Platform.h"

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
// CoCreateInstance of a class of another module with the module already loaded: the registry
// lookup of InprocServer32, the loaded-module table, DllGetClassObject and CreateInstance.
void CreateThroughTheRegistry(benchmark::State& state) {
  const std::string path = EXTINFO_SAMPLE_CALCULATOR_PATH;
  WCHAR clsid[40];
  StringFromGUID2(CLSID_SampleCalculator, clsid, 40);
  const std::u16string key = std::u16string(u"CLSID\\") + clsid + u"\\InprocServer32";
  const std::u16string value(path.begin(), path.end());
  UniqueHKey server;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, server.put(), nullptr);
  RegSetValueExW(server.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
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
#endif

}  // namespace

// GetExtensionInstanceData through the manager against the same call made directly on a
// helpers object of the sample component, side by side in every iteration: the counter "ratio"
// is the manager's time over the direct time, the manager's own overhead (lookup of the stored
// helpers object with its reference, and the forwarding).

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

#include <ExtensionInfo.h>

#include "SampleExtensionHelpers.h"
#include "extension_info/ExtensionCatalogue.h"

EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kVerint = 1;
// The helpers class of Verint, as the catalogue names it.
constexpr CLSID kVerintHelpers = extinfo::CatalogueEntry(kVerint).helpersGuid;

HRESULT Register(const char* path) {
  void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return E_FAIL;
  auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
  return entry != nullptr ? entry() : E_FAIL;
}

void BM_InstanceDataThroughManagerAgainstDirect(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(Register(EXTINFO_BENCH_MODULE)) || FAILED(Register(EXTINFO_BENCH_HELPERS_COMPONENT))) {
    state.SkipWithError("registration failed");
    return;
  }
  ComPtr<IExtensionManager> manager;
  ComPtr<IExtensionHelpers> helpers;
  if (FAILED(CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                              manager.PutVoid())) ||
      FAILED(CoCreateInstance(kVerintHelpers, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionHelpers,
                              helpers.PutVoid())) ||
      FAILED(helpers->SetExtensionType(kVerint))) {
    state.SkipWithError("cannot create the objects");
    return;
  }
  BSTR instance = nullptr;
  ULONG error = 0;
  if (FAILED(manager->CreateExtension(kVerint, &instance, 5510, &error))) {
    state.SkipWithError("cannot create an instance");
    return;
  }

  double managerSeconds = 0;
  double directSeconds = 0;
  for (auto _ : state) {
    ULONG port = 0;
    const Clock::time_point start = Clock::now();
    const HRESULT throughManager = manager->GetExtensionInstanceData(kVerint, instance, &port);
    const Clock::time_point between = Clock::now();
    const HRESULT direct = helpers->GetExtensionInstanceData(instance, &port);
    const Clock::time_point end = Clock::now();
    if (throughManager != S_OK || direct != S_OK) state.SkipWithError("a call failed");
    benchmark::DoNotOptimize(port);
    managerSeconds += std::chrono::duration<double>(between - start).count();
    directSeconds += std::chrono::duration<double>(end - between).count();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["manager_us"] = 1e6 * managerSeconds / iterations;
  state.counters["direct_us"] = 1e6 * directSeconds / iterations;
  state.counters["ratio"] = directSeconds > 0 ? managerSeconds / directSeconds : 0;

  manager->DeleteExtension(kVerint, instance);
  SysFreeString(instance);
  helpers.Reset();
  manager.Reset();
  CoUninitialize();
}
BENCHMARK(BM_InstanceDataThroughManagerAgainstDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

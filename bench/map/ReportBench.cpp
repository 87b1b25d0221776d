// The Generic Plus dependency report, timed through COM on generated installations of 12,500
// to 100,000 driver descriptors (two models each), beside the manufacturer/product map request
// over the same files in the same run. Per size: the report's time, its cost per line, the
// ratio of report to map, and how the report grows from one size to the next (2.0 for each
// doubling is linear); other sizes can be given as arguments. Each installation is laid out,
// measured and removed before the next.

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <ExtensionInfo.h>

#include "InstallationGenerator.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDrivers[] = {12500, 25000, 50000, 100000};
constexpr int kModelsPerDriver = 2;

struct Measured {
  int drivers = 0;
  double reportSeconds = 0;
  double mapSeconds = 0;
  std::size_t lines = 0;
};

// The fastest of `runs` calls of `call`, in seconds.
template <class Call>
double Fastest(int runs, Call&& call) {
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    call();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (run == 0 || seconds < best) best = seconds;
  }
  return best;
}

bool Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return false;
}

bool Measure(const std::string& benchFolder, int drivers, Measured& measured) {
  const std::string folder = benchFolder + "/" + std::to_string(drivers) + "/";
  fs::create_directories(folder);
  const std::string module = folder + "ExtensionInfo.so";
  fs::copy_file(EXTINFO_BENCH_MODULE, module, fs::copy_options::overwrite_existing);
  mapbench::InstallationSize size;
  size.extensions = 0;
  size.productsPerExtension = 0;
  size.cameraFiles = 0;
  size.drivers = drivers;
  size.modelsPerDriver = kModelsPerDriver;
  (void)mapbench::GenerateInstallation(folder, size, 2026);

  // Every size registers its own module copy, so the classes find this installation's folders.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto registerServer = handle ? reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer")) : nullptr;
  if (registerServer == nullptr || FAILED(registerServer())) return Fail("cannot register the module");
  {
    ComPtr<IExtensionManager> manager;
    ComPtr<IExtensionInfo> genericPlus;
    if (FAILED(CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                manager.PutVoid())))
      return Fail("cannot create the manager");
    if (FAILED(CoCreateInstance(CLSID_GenericPlusExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                                genericPlus.PutVoid())))
      return Fail("cannot create the Generic Plus information object");

    const int runs = drivers <= 25000 ? 3 : 1;
    UniqueBstr report;
    measured.drivers = drivers;
    measured.reportSeconds = Fastest(runs, [&] { genericPlus->GetExtensionDependencyInfo(report.put()); });
    measured.mapSeconds = Fastest(runs, [&] {
      UniqueBstr map;
      manager->GetUnitManufacturerProductMapXmlString(map.put());
    });
    const std::u16string_view text(report.get(), SysStringLen(report.get()));
    measured.lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
  }
  mapbench::RemoveUnlessKept(folder);
  return measured.lines >= static_cast<std::size_t>(drivers) || Fail("the report misses lines");
}

}  // namespace

// Arguments, when given, are the numbers of drivers to measure instead of the four sizes.
int main(int argc, char** argv) {
  char pattern[] = "/tmp/extinfo-report-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string benchFolder = pattern;
  ::setenv("BREVANTA_REGISTRY", (benchFolder + "/registry.db").c_str(), 1);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;

  std::printf("Generic Plus dependency report against the map request over the same files (same run)\n");
  std::printf("%9s %10s %12s %10s %9s %8s\n", "drivers", "report s", "us per line", "map s", "x map", "growth");
  std::vector<Measured> all;
  int status = 0;
  std::vector<int> sizes(std::begin(kDrivers), std::end(kDrivers));
  if (argc > 1) sizes.clear();
  for (int arg = 1; arg < argc; ++arg) sizes.push_back(std::max(1, std::atoi(argv[arg])));
  for (const int drivers : sizes) {
    Measured measured;
    if (!Measure(benchFolder, drivers, measured)) {
      status = 1;
      break;
    }
    char growth[32] = "-";
    if (!all.empty())
      std::snprintf(growth, sizeof growth, "%.2f (x%.0f)", measured.reportSeconds / all.back().reportSeconds,
                    static_cast<double>(drivers) / all.back().drivers);
    std::printf("%9d %10.3f %12.2f %10.3f %9.2f %8s\n", drivers, measured.reportSeconds,
                measured.reportSeconds * 1e6 / static_cast<double>(measured.lines), measured.mapSeconds,
                measured.reportSeconds / measured.mapSeconds, growth);
    std::fflush(stdout);
    all.push_back(measured);
  }
  std::printf("(x map: report time over the map's; growth: report time over the previous size's, with the "
              "ratio of sizes)\n");
  CoUninitialize();
  mapbench::RemoveUnlessKept(benchFolder);
  return status;
}

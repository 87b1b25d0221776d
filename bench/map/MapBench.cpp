// The manufacturer/product map request, timed through COM on generated installations of three
// sizes, and in the same run the lower bounds of the same work:
//   ours:     read every input file and parse it with our parser, plus one compact print of a
//             document of the output's size;
//   pugixml:  the same reading and parsing with pugixml, plus its raw print of that document;
//   products: the same reading and parsing with pugixml, plus a print into UTF-16 text with
//             pugixml's writer of one element per product with its values as attributes (the
//             bound the request is held to: within 2x, its cost per product growing no faster).
// Each runs three times; the fastest repetition counts. After the runs a table gives, per size,
// milliseconds per 10,000 products, the ratio of the request to each lower bound, how the
// request's and the products bound's cost per product grow from the smallest size, and the
// peak heap of a request (the first on a fresh manager, which holds no earlier map) against
// the size of its document.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <ExtensionInfo.h>

#include "HeapCounter.h"
#include "InstallationGenerator.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "xml/WideXml.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {10000, 50000, 200000};

// Four tenths of the products in eight unit specification files, one tenth in camera files,
// half in driver descriptors of 200 models each.
mapbench::InstallationSize SizeFor(int products) {
  mapbench::InstallationSize size;
  size.extensions = 8;
  size.productsPerExtension = products * 4 / 10 / 8;
  size.cameraFiles = products / 10;
  size.modelsPerDriver = 200;
  size.drivers = products / 2 / 200;
  return size;
}

std::string benchFolder;

struct Installation {
  int products = 0;
  std::string folder;
  mapbench::GeneratedInstallation generated;
  ComPtr<IExtensionManager> manager;
  std::u16string document;  // the request's output, for the print of the lower bounds
  std::size_t firstPeakHeap = 0;
};

// The installation of one size, its module copy registered; the one before is released first,
// since the information objects ask whichever manager is registered for their folders.
Installation& Activate(int products) {
  static Installation current;
  if (current.products == products) return current;
  current.manager.Reset();
  current = Installation{};
  current.products = products;
  current.folder = benchFolder + "/" + std::to_string(products) + "/";
  fs::create_directories(current.folder);
  const std::string module = current.folder + "ExtensionInfo.so";
  fs::copy_file(EXTINFO_BENCH_MODULE, module, fs::copy_options::overwrite_existing);
  current.generated = mapbench::GenerateInstallation(current.folder, SizeFor(products), 2026);
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto registerServer = handle ? reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer")) : nullptr;
  if (registerServer == nullptr || FAILED(registerServer())) {
    std::fprintf(stderr, "cannot register %s\n", module.c_str());
    std::exit(1);
  }
  if (FAILED(CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                              current.manager.PutVoid()))) {
    std::fprintf(stderr, "cannot create the manager\n");
    std::exit(1);
  }
  // The first request of a fresh manager, which has no earlier map to give back first: its
  // peak heap is the one reported.
  UniqueBstr text;
  mapbench::StartHeapCount();
  current.manager->GetUnitManufacturerProductMapXmlString(text.put());
  mapbench::StopHeapCount();
  current.firstPeakHeap = mapbench::HeapPeakGrowth();
  current.document.assign(text.get(), SysStringLen(text.get()));
  return current;
}

// Seconds per run and the peak heap of a run, per benchmark and size.
struct Measured {
  double seconds = 0;
  std::size_t peakHeap = 0;
  std::size_t outputBytes = 0;
};
std::map<std::string, std::map<int, Measured>> results;

// Each benchmark runs as several repetitions; the fastest is kept, since whatever else the
// machine does only ever adds time, to the request and to its bounds alike.
void Record(const std::string& name, int products, Clock::duration total, benchmark::IterationCount runs) {
  const double seconds = std::chrono::duration<double>(total).count() / static_cast<double>(runs);
  double& kept = results[name][products].seconds;
  if (kept == 0 || seconds < kept) kept = seconds;
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return bytes;
}

void MapRequest(benchmark::State& state) {
  Installation& installation = Activate(static_cast<int>(state.range(0)));
  Clock::duration total{};
  std::size_t peak = 0;
  std::size_t output = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    BSTR text = nullptr;
    installation.manager->GetUnitManufacturerProductMapXmlString(&text);
    total += Clock::now() - start;
    output = SysStringLen(text) * sizeof(OLECHAR);
    SysFreeString(text);
  }
  peak = installation.firstPeakHeap;
  Record("request", installation.products, total, state.iterations());
  results["request"][installation.products].peakHeap = peak;
  results["request"][installation.products].outputBytes = output;
  state.counters["products"] = installation.products;
}

// Our parser: every input file read and parsed, as the request reads them (each byte one
// character), then one compact print of the request's document.
void LowerBoundOurParser(benchmark::State& state) {
  Installation& installation = Activate(static_cast<int>(state.range(0)));
  WideXmlDocument output;
  output.Parse(installation.document);
  Clock::duration total{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (const std::string& path : installation.generated.files) {
      const std::string bytes = ReadBytes(path);
      const std::u16string text(bytes.begin(), bytes.end());
      WideXmlDocument document;
      benchmark::DoNotOptimize(document.Parse(text).Succeeded());
    }
    std::u16string printed;
    output.PrintCompact(printed);
    benchmark::DoNotOptimize(printed.data());
    total += Clock::now() - start;
  }
  Record("ours", installation.products, total, state.iterations());
}

struct StringWriter final : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Every input file read and parsed with pugixml (each byte one character).
void ParseEveryFileWithPugixml(const Installation& installation) {
  for (const std::string& path : installation.generated.files) {
    const std::string bytes = ReadBytes(path);
    pugi::xml_document parsed;
    benchmark::DoNotOptimize(
        parsed.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_latin1).status);
  }
}

// pugixml: the same reading and parsing, then a raw print of the document.
void LowerBoundPugixml(benchmark::State& state) {
  Installation& installation = Activate(static_cast<int>(state.range(0)));
  pugi::xml_document output;
  const std::u16string& document = installation.document;
  output.load_buffer(document.data(), document.size() * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16_le);
  Clock::duration total{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ParseEveryFileWithPugixml(installation);
    StringWriter printed;
    output.save(printed, "", pugi::format_raw, pugi::encoding_utf16_le);
    benchmark::DoNotOptimize(printed.text.data());
    total += Clock::now() - start;
  }
  Record("pugixml", installation.products, total, state.iterations());
}

// pugixml: the same reading and parsing, then one element per product with its values as
// attributes, made and printed into UTF-16 text by pugixml's writer.
void LowerBoundPugixmlProducts(benchmark::State& state) {
  Installation& installation = Activate(static_cast<int>(state.range(0)));
  Clock::duration total{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ParseEveryFileWithPugixml(installation);
    pugi::xml_document output;
    pugi::xml_node root = output.append_child("UnitManufacturerProductMap");
    for (const mapbench::GeneratedProduct& product : installation.generated.products) {
      pugi::xml_node element = root.append_child("UnitProductInfoXmlConfig");
      element.append_attribute("Manufacturer") = product.manufacturer.c_str();
      element.append_attribute("ProductName") = product.productName.c_str();
      element.append_attribute("Description") = product.description.c_str();
      element.append_attribute("Integration") = product.integration.c_str();
      element.append_attribute("ConfigFile") = product.configFile.c_str();
      element.append_attribute("ExtensionId") = product.extensionId;
      element.append_attribute("SupportsManualAdd") = product.supportsManualAdd ? 1 : 0;
      element.append_attribute("SupportsBrevantaAdd") = product.supportsBrevantaAdd ? 1 : 0;
      element.append_attribute("IsDefaultProduct") = product.isDefaultProduct ? 1 : 0;
      element.append_attribute("DiscoveryName") = product.discoveryName.c_str();
      element.append_attribute("SupportsIPv6") = product.supportsIPv6 ? 1 : 0;
    }
    StringWriter printed;
    output.save(printed, "", pugi::format_raw, pugi::encoding_utf16_le);
    benchmark::DoNotOptimize(printed.text.data());
    total += Clock::now() - start;
  }
  Record("products", installation.products, total, state.iterations());
}

void PrintSummary() {
  std::printf("\nmanufacturer/product map request against its lower bounds (same run)\n");
  std::printf("%9s %11s %8s %9s %7s %9s %7s %11s %8s %14s %15s %11s %9s\n", "products", "request ms", "ms/10k",
              "ours ms", "x ours", "pugi ms", "x pugi", "products ms", "x prod", "request/prod", "products/prod",
              "peak heap", "x output");
  const int first = kSizes[0];
  const double firstRequest = results["request"][first].seconds / first;
  const double firstProducts = results["products"][first].seconds / first;
  for (const int size : kSizes) {
    const Measured& request = results["request"][size];
    const double ours = results["ours"][size].seconds;
    const double pugi = results["pugixml"][size].seconds;
    const double products = results["products"][size].seconds;
    std::printf("%9d %11.1f %8.2f %9.1f %7.2f %9.1f %7.2f %11.1f %8.2f %14.2f %15.2f %8.1f MB %9.2f\n", size,
                request.seconds * 1e3, request.seconds * 1e3 * 10000.0 / size, ours * 1e3, request.seconds / ours,
                pugi * 1e3, request.seconds / pugi, products * 1e3, request.seconds / products,
                request.seconds / size / firstRequest, products / size / firstProducts,
                static_cast<double>(request.peakHeap) / 1e6,
                static_cast<double>(request.peakHeap) / static_cast<double>(request.outputBytes));
  }
  std::printf("(x ours / x pugi / x prod: request time over each lower bound; request/prod and products/prod: the "
              "cost per product of the request and of the products bound over their own at %d products; x output: "
              "peak heap over the document's bytes)\n", first);
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/extinfo-map-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  benchFolder = pattern;
  ::setenv("BREVANTA_REGISTRY", (benchFolder + "/registry.db").c_str(), 1);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;

  constexpr int kRepetitions = 3;
  for (const int size : kSizes) {
    const std::string suffix = "/" + std::to_string(size);
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> benchmarks[] = {{"MapRequest", MapRequest},
                                                           {"LowerBoundOurParser", LowerBoundOurParser},
                                                           {"LowerBoundPugixml", LowerBoundPugixml},
                                                           {"LowerBoundPugixmlProducts", LowerBoundPugixmlProducts}};
    for (const auto& [name, function] : benchmarks)
      benchmark::RegisterBenchmark((name + suffix).c_str(), function)
          ->Arg(size)
          ->Repetitions(kRepetitions)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (results.count("request") != 0 && results.count("ours") != 0 && results.count("pugixml") != 0 &&
      results.count("products") != 0)
    PrintSummary();

  mapbench::RemoveUnlessKept(benchFolder);
  return 0;
}

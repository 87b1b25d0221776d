// Costs of the registry calls a COM client and the module's registration make, on a store
// file of the benchmark's own (a fresh temporary folder; BREVANTA_REGISTRY points there: the
// main of bench/support).

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/Registry.h"

namespace {

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// prefix followed by the decimal digits of n.
std::u16string Numbered(std::u16string prefix, long long n) {
  prefix += Wide(std::to_string(n));
  return prefix;
}

HKEY Create(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

void SetString(HKEY key, const char16_t* name, const std::u16string& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
}

constexpr const char16_t* kServerKey = u"CLSID\\{6B29FC40-CA47-1067-B31D-00DD010662DA}\\InprocServer32";

// The activation path: open a class's server key under HKEY_CLASSES_ROOT and read its value.
void OpenAndReadServerKey(benchmark::State& state) {
  UniqueHKey setup(Create(HKEY_CLASSES_ROOT, kServerKey));
  SetString(setup.get(), nullptr, u"/opt/brevanta/lib/ExtensionInfo.so");
  for (auto _ : state) {
    UniqueHKey key;
    RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, key.put());
    char16_t path[260];
    DWORD size = sizeof path;
    benchmark::DoNotOptimize(
        RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size));
  }
}
BENCHMARK(OpenAndReadServerKey);

// A value read on an open key: what every settings read and every activation does. Target:
// at most 2 us.
void ReadValueOnAnOpenKey(benchmark::State& state) {
  UniqueHKey key(Create(HKEY_CURRENT_USER, u"Bench\\Read"));
  SetString(key.get(), u"Name", u"a value of a usual length");
  for (auto _ : state) {
    char16_t text[64];
    DWORD size = sizeof text;
    benchmark::DoNotOptimize(
        RegQueryValueExW(key.get(), u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size));
  }
}
BENCHMARK(ReadValueOnAnOpenKey);

// Reads per second on 16 threads against 1 thread, measured side by side in one run: each
// thread opens a key of its own and reads its values for the same time. Aim: a ratio of at
// least 6 on a machine with 8 or more cores.
double ReadsPerSecond(int threads, std::chrono::milliseconds duration) {
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<long long> total{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      UniqueHKey key(Create(HKEY_CURRENT_USER, Numbered(u"Bench\\Threads\\T", t)));
      SetString(key.get(), u"Name", u"a value of a usual length");
      while (!go.load()) std::this_thread::yield();
      long long reads = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        char16_t text[64];
        DWORD size = sizeof text;
        RegQueryValueExW(key.get(), u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        ++reads;
      }
      total += reads;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // every thread has its key open
  const auto start = std::chrono::steady_clock::now();
  go = true;
  std::this_thread::sleep_for(duration);
  stop = true;
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(total.load()) / seconds;
}

void ReadThroughput16To1Threads(benchmark::State& state) {
  double one = 0;
  double sixteen = 0;
  for (auto _ : state) {
    one = ReadsPerSecond(1, std::chrono::milliseconds(500));
    sixteen = ReadsPerSecond(16, std::chrono::milliseconds(500));
  }
  state.counters["reads_per_s_1_thread"] = one;
  state.counters["reads_per_s_16_threads"] = sixteen;
  state.counters["ratio_16_to_1"] = one > 0 ? sixteen / one : 0;
  state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(ReadThroughput16To1Threads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Listing the catalogue's 22 type keys against 22 value reads on an open key, side by side in
// one run. A listing is every RegEnumKeyExW call it takes, the one that answers
// ERROR_NO_MORE_ITEMS included. Aim: a ratio of at most 1.
void CatalogueListingTo22ValueReads(benchmark::State& state) {
  constexpr int kTypes = 22;
  UniqueHKey catalogue(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Bench\\Catalogue"));
  for (int i = 1; i <= kTypes; ++i) UniqueHKey type(Create(catalogue.get(), Numbered(u"Type", i)));
  UniqueHKey settings(Create(HKEY_CURRENT_USER, u"Bench\\CatalogueRead"));
  SetString(settings.get(), u"Name", u"a value of a usual length");
  constexpr int kRounds = 20000;
  const auto timeOf = [](auto&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) body();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRounds;
  };
  double listing = 0;
  double reads = 0;
  for (auto _ : state) {
    listing = timeOf([&] {
      for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(catalogue.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
          break;
        benchmark::DoNotOptimize(name);
      }
    });
    reads = timeOf([&] {
      for (int i = 0; i < kTypes; ++i) {
        char16_t text[64];
        DWORD size = sizeof text;
        benchmark::DoNotOptimize(
            RegQueryValueExW(settings.get(), u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size));
      }
    });
  }
  state.counters["listing_22_keys_ns"] = listing;
  state.counters["reads_22_values_ns"] = reads;
  state.counters["ratio_listing_to_reads"] = reads > 0 ? listing / reads : 0;
}
BENCHMARK(CatalogueListingTo22ValueReads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One committed write: each call is its own durable transaction.
void SetValue(benchmark::State& state) {
  UniqueHKey key(Create(HKEY_CURRENT_USER, u"Bench\\Values"));
  DWORD counter = 0;
  for (auto _ : state) {
    ++counter;
    RegSetValueExW(key.get(), u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter), 4);
  }
}
BENCHMARK(SetValue);

// What registering one class writes: a class key, its server key with two values, a ProgID.
void RegisterOneClass(benchmark::State& state) {
  int serial = 0;
  for (auto _ : state) {
    const std::u16string clsid = Numbered(u"CLSID\\{BENCH-", serial++) + u"}";
    UniqueHKey server(Create(HKEY_CLASSES_ROOT, clsid + u"\\InprocServer32"));
    SetString(server.get(), nullptr, u"/opt/brevanta/lib/ExtensionInfo.so");
    SetString(server.get(), u"ThreadingModel", u"Both");
    UniqueHKey progId(Create(HKEY_CLASSES_ROOT, clsid + u"\\ProgID"));
    SetString(progId.get(), nullptr, u"ExtensionInfo.Bench.1");
  }
}
BENCHMARK(RegisterOneClass);

// Enumerating every subkey of a key with state.range(0) subkeys, as a catalogue load does.
void EnumerateSubkeys(benchmark::State& state) {
  const std::u16string parentPath = Numbered(u"Bench\\Enum", state.range(0));
  UniqueHKey parent(Create(HKEY_CURRENT_USER, parentPath));
  for (int64_t i = 0; i < state.range(0); ++i) UniqueHKey child(Create(parent.get(), Numbered(u"Type", i)));
  for (auto _ : state) {
    for (DWORD index = 0;; ++index) {
      char16_t name[256];
      DWORD length = 256;
      if (RegEnumKeyExW(parent.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EnumerateSubkeys)->Arg(16)->Arg(512)->Arg(4096);

}  // namespace

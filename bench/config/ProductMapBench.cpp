// Adding products to the manufacturer/product map and printing it, at the sizes a map request
// meets when many Generic Plus drivers are installed.

#include <benchmark/benchmark.h>

#include <vector>

#include "config/UnitManufacturerProductMap.h"

namespace {

// `count` products spread over `manufacturers` makers; every tenth product repeats an earlier
// name, so the duplicate rule is exercised too.
std::vector<TUnitProductInfo> MakeProducts(int count, int manufacturers) {
  std::vector<TUnitProductInfo> products;
  products.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TStringEx manufacturer;
    manufacturer.Format(u"Maker %d", i % manufacturers);
    TStringEx name;
    name.Format(u"Model %d", (i % 10 == 9) ? i - 9 : i);
    products.emplace_back(manufacturer, name, u"/opt/brevanta/Drivers/driver.cam2", u"A camera model",
                          u"Driver", 31u, true, true, false, u"", false);
  }
  return products;
}

void BM_AddProducts(benchmark::State& state) {
  const auto products = MakeProducts(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    TUnitManufacturerProductMap map;
    for (const TUnitProductInfo& product : products) map.Add(product);
    benchmark::DoNotOptimize(map.GetProductCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// One maker with everything is the case a scan of earlier products would make quadratic.
BENCHMARK(BM_AddProducts)->Args({50000, 1})->Args({50000, 50})->Args({5000, 1})->Unit(benchmark::kMillisecond);

void BM_AddAndPrintMap(benchmark::State& state) {
  const auto products = MakeProducts(static_cast<int>(state.range(0)), 50);
  for (auto _ : state) {
    TUnitManufacturerProductMap map;
    for (const TUnitProductInfo& product : products) map.Add(product);
    TStringEx xml;
    map.ToXml(xml);
    benchmark::DoNotOptimize(xml.GetLength());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddAndPrintMap)->Arg(50000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

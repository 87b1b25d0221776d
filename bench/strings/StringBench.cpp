// Costs of the string operations every layer leans on, and of a file search over a tree the
// size of a large driver folder.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/FileSystem.h"
#include "foundation/StringEx.h"

namespace {

// Repeated appends grow by 1.3: the total cost stays linear in the final length.
void AppendManyPieces(benchmark::State& state) {
  const auto pieces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TStringEx text;
    for (int i = 0; i < pieces; ++i) text += u"Type12\\";
    benchmark::DoNotOptimize(text.GetBuffer());
  }
  state.SetComplexityN(pieces);
}
BENCHMARK(AppendManyPieces)->RangeMultiplier(8)->Range(8, 32768)->Complexity(benchmark::oN);

// Up to 256 characters formats once on the stack; longer texts measure first.
void FormatOfLength(benchmark::State& state) {
  const std::u16string argument(static_cast<std::size_t>(state.range(0)), u'x');
  TStringEx text;
  for (auto _ : state) benchmark::DoNotOptimize(text.Format(u"%s", argument.c_str()));
}
BENCHMARK(FormatOfLength)->Arg(16)->Arg(256)->Arg(300)->Arg(4096);

void FindNearTheEnd(benchmark::State& state) {
  std::u16string haystack(static_cast<std::size_t>(state.range(0)), u'a');
  haystack += u".cam2";
  const TStringEx text(haystack.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(text.Find(u".cam2", 0));
}
BENCHMARK(FindNearTheEnd)->Arg(64)->Arg(4096);

void CompareEqualTexts(benchmark::State& state) {
  const TStringEx left(u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7\\Type4");
  const TStringEx right(left);
  for (auto _ : state) benchmark::DoNotOptimize(left < right);
}
BENCHMARK(CompareEqualTexts);

// A drivers folder: `folders` sub-folders of 50 files, one descriptor in ten.
class DriverTree {
 public:
  explicit DriverTree(int folders) {
    char pattern[] = "/tmp/extinfo-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    for (int f = 0; f < folders; ++f) {
      const std::string folder = root + "/Vendor" + std::to_string(f);
      std::filesystem::create_directories(folder);
      for (int i = 0; i < 50; ++i)
        std::ofstream(folder + "/model" + std::to_string(i) + (i % 10 == 0 ? ".cam2" : ".dat"));
    }
  }
  ~DriverTree() { std::filesystem::remove_all(root); }
  std::string root;
};

void FindFilesInATree(benchmark::State& state) {
  const DriverTree tree(static_cast<int>(state.range(0)));
  const std::u16string folder(tree.root.begin(), tree.root.end());
  const TStringEx start(folder.c_str());
  for (auto _ : state) {
    TStringExList results;
    benchmark::DoNotOptimize(FindFiles(start, TStringEx(u".cam2"), true, results));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 50);
}
BENCHMARK(FindFilesInATree)->Arg(4)->Arg(64);

}  // namespace

BENCHMARK_MAIN();

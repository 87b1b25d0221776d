// Parse and compact print of three corpora of the shapes the system reads and writes:
//   products  one unit specification file with a ProductList of 50,000 Product elements
//   models    one driver descriptor whose ModelList holds 50,000 Model elements
//   small     10,000 flat documents like the capability and product documents
// Ours reads UTF-16 text; TinyXML 2.6 and pugixml read the same content as UTF-8 from memory.
// After the timings the program prints the time ratios and the peak heap each parser used for
// one document, counted by the replaced allocation functions below, and the size of our tree
// per input byte on the two shapes that cost a tree the most: flat and nested empty elements.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <tinyxml.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "xml/WideXml.h"

// --- heap accounting -----------------------------------------------------------------------

namespace {

// Counting is switched on only while the peak heap is measured, so that the timings carry no
// accounting cost. Blocks freed while counting that were made before count negative, which
// only lowers the live figure; the peak is taken relative to the start of the measurement.
bool counting = false;
// Both totals are plain variables without locking, so whatever runs while counting is on must stay
// on one thread.
long long liveBytes = 0;
// Between two resets this only rises from 0, so it never turns negative even when liveBytes does.
long long peakBytes = 0;

// Common entry point of every allocation counted here, returning null on failure and leaving the
// caller to throw or not. A request for 0 bytes becomes 1, because malloc(0) may return null and
// operator new would take that for a lack of memory.
void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr || !counting) return block;
  // The usable size is what the allocator granted, which can exceed the request. CountedFree can
  // ask for the same figure again, so no size has to be stored with the block.
  liveBytes += static_cast<long long>(malloc_usable_size(block));
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return block;
}

void CountedFree(void* block) {
  if (block == nullptr) return;
  // The size has to be read before the block is freed; afterwards the pointer may no longer be
  // queried.
  if (counting) liveBytes -= static_cast<long long>(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

// The replaced forms of new and delete all end in the same malloc and free pair, so a block may
// come from one form and go back through another. Replacing only some of them would leave the live
// figure unbalanced.
void* operator new(std::size_t size) {
  void* block = CountedAllocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
// The size the compiler passes is ignored: it is the requested size, while the allocation was
// added with its usable size.
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedFree(block); }

namespace {

// --- corpora -------------------------------------------------------------------------------

std::string Number(unsigned value) { return std::to_string(value); }

// Ten entries, matched by the % 10 in the generators below; a change in their number must be made
// there too.
const char* const kMakers[] = {"Axis", "Bosch", "Sony", "Panasonic", "Pelco", "Vivotek", "ACTi",
                               "Arecont Vision", "Verint", "IQinVision"};

// Builds the same text on every run, so timings compare between runs. For i = 21 the element is
// named Model 1021-E, takes maker 21 % 10 = 1, and has Default "true" (21 % 7 is 0) and
// SupportsIPv6 "TRUE" (21 % 3 is 0).
std::string ProductListText() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<UnitSpecification>\n";
  text += "  <ProductList>\n";
  for (unsigned i = 0; i < 50000; ++i) {
    // The std::string around the first maker makes the whole chain string concatenation; two
    // character pointers cannot be added.
    text += "    <Product Manufacturer=\"" + std::string(kMakers[i % 10]) + "\" Name=\"Model " +
            Number(1000 + i) + "-E\" Default=\"" + (i % 7 == 0 ? "true" : "false") +
            "\" DiscoveryName=\"" + kMakers[i % 10] + " " + Number(i) + "\" SupportsIPv6=\"" +
            (i % 3 == 0 ? "TRUE" : "false") + "\" />\n";
  }
  text += "  </ProductList>\n</UnitSpecification>\n";
  return text;
}

std::string DriverDescriptorText() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
  // The escaped ampersand puts an entity into a corpus that otherwise has none.
  text += "<AddGenericPlusUnitXMLConfig>\n  <DriverName>Generic Plus ONVIF &amp; RTSP</DriverName>\n";
  text += "  <DriverIdGuid>{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}</DriverIdGuid>\n";
  text += "  <DriverInfoGuid>{00112233-4455-6677-8899-AABBCCDDEEFF}</DriverInfoGuid>\n";
  text += "  <DriverDescription>Driver for cameras that speak the common protocols</DriverDescription>\n";
  text += "  <SupportsManualAdd>true</SupportsManualAdd>\n  <FromCommandPort>80</FromCommandPort>\n";
  text += "  <ModelList>\n";
  for (unsigned i = 0; i < 50000; ++i) {
    // Since 7 and 10 share no factor, (i * 7) % 10 still reaches every maker, in the order 0, 7,
    // 4, 1, 8, 5, 2, 9, 6, 3. The megapixel figure runs from 1 to 12.
    text += "    <Model Name=\"CAM-" + Number(i) + "\" Manufacturer=\"" + kMakers[(i * 7) % 10] +
            "\" Description=\"Fixed dome, " + Number(1 + i % 12) +
            " megapixel\" SupportsHttps=\"" + (i % 2 == 0 ? "true" : "false") +
            "\" IsPreferredProduct=\"" + (i % 11 == 0 ? "True" : "false") + "\" />\n";
  }
  text += "  </ModelList>\n</AddGenericPlusUnitXMLConfig>\n";
  return text;
}

// Even indexes give a capability document and odd ones a product document, 5,000 of each. Document
// 0, the one whose peak heap is measured, is therefore a capability document.
std::vector<std::string> SmallDocumentTexts() {
  std::vector<std::string> texts;
  texts.reserve(10000);
  for (unsigned i = 0; i < 10000; ++i) {
    if (i % 2 == 0) {
      // Only even i arrive here, so the ports are the even numbers from 80 to 178 and the channel
      // counts the odd ones from 1 to 15.
      texts.push_back(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><AddUnitActiveXXmlCaps>"
          "<SupportsManualAdd>true</SupportsManualAdd><SupportsBrevantaAdd>true</SupportsBrevantaAdd>"
          "<SupportsDiscovery>false</SupportsDiscovery><SupportsAuthentication>true</SupportsAuthentication>"
          "<DefaultPort>" + Number(80 + i % 100) + "</DefaultPort><DefaultUserName>root</DefaultUserName>"
          "<RequiresPassword>true</RequiresPassword><MaxChannels>" + Number(1 + i % 16) +
          "</MaxChannels><SupportsAudio>false</SupportsAudio><SupportsPtz>true</SupportsPtz>"
          "<SupportsIo>false</SupportsIo><ExtensionId>" + Number(i % 511) + "</ExtensionId>"
          "</AddUnitActiveXXmlCaps>");
    } else {
      // Only odd i arrive here, so these documents use just the five makers at odd positions of
      // kMakers.
      texts.push_back(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UnitProductInfoXmlConfig>"
          "<Manufacturer>" + std::string(kMakers[i % 10]) + "</Manufacturer><ProductName>Model " +
          Number(i) + "</ProductName><ConfigFile>AxisExtension.xml</ConfigFile><Description>"
          "Network camera</Description><Integration>Axis</Integration><ExtensionId>4</ExtensionId>"
          "<SupportsManualAdd>true</SupportsManualAdd><SupportsBrevantaAdd>true</SupportsBrevantaAdd>"
          "<IsDefaultProduct>false</IsDefaultProduct><DiscoveryName>AXIS " + Number(i) +
          "</DiscoveryName><SupportsIPv6>true</SupportsIPv6></UnitProductInfoXmlConfig>");
    }
  }
  return texts;
}

// Makes one UTF-16 unit of each byte, which is a correct conversion only for ASCII. The corpora
// keep to ASCII; a multi-byte UTF-8 character would come out as several wrong units.
std::u16string Widen(const std::string& text) { return {text.begin(), text.end()}; }

// The same documents in both encodings: narrow[i] and wide[i] hold the same content.
struct Corpus {
  std::vector<std::string> narrow;
  std::vector<std::u16string> wide;
};

Corpus MakeCorpus(std::vector<std::string> texts) {
  Corpus corpus;
  for (const std::string& text : texts) corpus.wide.push_back(Widen(text));
  // The move has to follow the loop, which still reads the texts to widen them.
  corpus.narrow = std::move(texts);
  return corpus;
}

// Built on the first call and kept until the program ends, so the references handed out stay
// valid. The benchmarks call it before their timed loop, which keeps the generation out of the
// timings.
const Corpus& Products() {
  static const Corpus corpus = MakeCorpus({ProductListText()});
  return corpus;
}
const Corpus& Models() {
  static const Corpus corpus = MakeCorpus({DriverDescriptorText()});
  return corpus;
}
const Corpus& Small() {
  static const Corpus corpus = MakeCorpus(SmallDocumentTexts());
  return corpus;
}

// The index is the benchmark argument, 0 to 2, and has to keep the same order as the names in
// CorpusName.
const Corpus& CorpusNumber(int index) {
  switch (index) {
    case 0: return Products();
    case 1: return Models();
    default: return Small();
  }
}
// The index is not checked here, so callers must pass 0, 1 or 2.
const char* CorpusName(int index) {
  static const char* const names[] = {"products", "models", "small"};
  return names[index];
}

// --- the three parsers -----------------------------------------------------------------------

struct StringWriter : pugi::xml_writer {
  std::string text;
  // pugixml may hand over one document in several chunks, so each call appends.
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

void* PugiAllocate(std::size_t size) { return CountedAllocate(size); }
void PugiFree(void* block) { CountedFree(block); }

// One iteration parses the whole corpus: one large document, or 10,000 small ones. Each document
// is made and destroyed inside the timed loop, so the time covers freeing the tree as well as
// building it.
void ParseOurs(benchmark::State& state) {
  const Corpus& corpus = CorpusNumber(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::u16string& text : corpus.wide) {
      WideXmlDocument document;
      if (!document.Parse(text).Succeeded()) state.SkipWithError("parse failed");
      // Handing a result of the parse to DoNotOptimize keeps the compiler from dropping work whose
      // outcome is otherwise unused.
      benchmark::DoNotOptimize(document.FirstChild());
    }
  }
}

void ParseTinyXml(benchmark::State& state) {
  const Corpus& corpus = CorpusNumber(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& text : corpus.narrow) {
      TiXmlDocument document;
      document.Parse(text.c_str());
      if (document.Error()) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(document.FirstChild());
    }
  }
}

void ParsePugixml(benchmark::State& state) {
  const Corpus& corpus = CorpusNumber(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& text : corpus.narrow) {
      pugi::xml_document document;
      // load_buffer parses a copy of its own, so the shared corpus stays unchanged for the next
      // iteration. Making that copy is part of the measured time.
      if (!document.load_buffer(text.data(), text.size())) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(document.first_child());
    }
  }
}

// The trees are parsed before the timed loop and all stay in memory during it, so only printing is
// timed. The output string is new for each document, which makes its growth part of the cost.
void PrintOurs(benchmark::State& state) {
  const Corpus& corpus = CorpusNumber(static_cast<int>(state.range(0)));
  std::vector<std::unique_ptr<WideXmlDocument>> documents;
  for (const std::u16string& text : corpus.wide) {
    documents.push_back(std::make_unique<WideXmlDocument>());
    documents.back()->Parse(text);
  }
  for (auto _ : state) {
    for (const auto& document : documents) {
      std::u16string out;
      document->PrintCompact(out);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

void PrintTinyXml(benchmark::State& state) {
  const Corpus& corpus = CorpusNumber(static_cast<int>(state.range(0)));
  std::vector<std::unique_ptr<TiXmlDocument>> documents;
  for (const std::string& text : corpus.narrow) {
    documents.push_back(std::make_unique<TiXmlDocument>());
    documents.back()->Parse(text.c_str());
  }
  for (auto _ : state) {
    for (const auto& document : documents) {
      std::string out;
      // TinyXML's stream operator prints without indentation or line breaks, so this compares with
      // the compact print of the other two.
      out << *document;
      benchmark::DoNotOptimize(out.data());
    }
  }
}

void PrintPugixml(benchmark::State& state) {
  const Corpus& corpus = CorpusNumber(static_cast<int>(state.range(0)));
  std::vector<std::unique_ptr<pugi::xml_document>> documents;
  for (const std::string& text : corpus.narrow) {
    documents.push_back(std::make_unique<pugi::xml_document>());
    documents.back()->load_buffer(text.data(), text.size());
  }
  for (auto _ : state) {
    for (const auto& document : documents) {
      StringWriter writer;
      // The default parse drops the XML declaration, and save would then write one of its own;
      // format_no_declaration prevents that.
      document->save(writer, "", pugi::format_raw | pugi::format_no_declaration);
      benchmark::DoNotOptimize(writer.text.data());
    }
  }
}

// DenseRange(0, 2) runs each function with arguments 0, 1 and 2 and names the runs "ParseOurs/0"
// and so on. PrintSummary looks the times up by these names, so renaming a function here makes its
// rows vanish from the table without an error.
BENCHMARK(ParseOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseTinyXml)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ParsePugixml)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintTinyXml)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintPugixml)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each run's real time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as mean and median are left out. A name reported more than once keeps its
      // last time. The times are in each benchmark's own unit, milliseconds for all six, so their
      // ratios need no conversion.
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Peak heap of parsing the first document of a corpus, beyond what was live before.
template <typename Parse>
std::size_t PeakHeapOf(Parse parse) {
  // Both totals restart at 0, so the peak is the growth during this call alone. The callback's
  // document is destroyed while counting is still on, which lowers liveBytes but leaves the peak
  // as it was.
  liveBytes = 0;
  peakBytes = 0;
  counting = true;
  parse();
  counting = false;
  return static_cast<std::size_t>(peakBytes);
}

// The two shapes that cost a tree the most per input byte: 10M empty elements side by side
// (40 MB) and 10M elements nested in one another (70 MB). The input's size is its size as a
// file (one byte per character here); the parser reads it as UTF-16, twice that, which is not
// counted. The tree is what the document holds once the parse is over; the peak is the most
// the heap grew during the parse.
std::u16string FlatText() {
  std::u16string text = u"<r>";
  // The exact length: 3 characters for the opening tag, 10,000,000 times 4, and 4 for the closing
  // tag. Reserving it spares the string repeated regrowth.
  text.reserve(40'000'007);
  for (int i = 0; i < 10'000'000; ++i) text += u"<a/>";
  return text += u"</r>";
}

std::u16string NestedText() {
  std::u16string text;
  // 10,000,000 opening tags of 3 characters and as many closing tags of 4.
  text.reserve(70'000'000);
  for (int i = 0; i < 10'000'000; ++i) text += u"<a>";
  for (int i = 0; i < 10'000'000; ++i) text += u"</a>";
  return text;
}

void PrintTreeSize(const char* name, const std::u16string& text) {
  // Made before counting starts, so the document object itself is left out and only what Parse
  // allocates is counted.
  auto document = std::make_unique<WideXmlDocument>();
  liveBytes = 0;
  peakBytes = 0;
  counting = true;
  const bool parsed = document->Parse(text).Succeeded();
  // Both figures are copied before the reset, which frees the tree and would take its bytes off
  // liveBytes again.
  const long long tree = liveBytes;
  const long long peak = peakBytes;
  document.reset();
  counting = false;
  // Characters, not UTF-16 bytes. For the flat text of 40,000,007 characters, the target of 8
  // allows a tree of 320,000,056 bytes.
  const double input = static_cast<double>(text.size());
  std::printf("%-8s %12zu %14lld %8.2f %14lld %8.2f%s\n", name, text.size(), tree,
              static_cast<double>(tree) / input, peak, static_cast<double>(peak) / input,
              parsed ? "" : "  (parse failed)");
}

void PrintTreeSizes() {
  std::printf("\nTree size per input byte (target: tree <= 8 x input)\n");
  std::printf("%-8s %12s %14s %8s %14s %8s\n", "shape", "input bytes", "tree bytes", "tree/in",
              "peak heap", "peak/in");
  // Each text is a temporary that is gone when its call ends, so the two large inputs, about 80 MB
  // and 140 MB as UTF-16, are never held together.
  PrintTreeSize("flat", FlatText());
  PrintTreeSize("nested", NestedText());
}

void PrintSummary(const RecordingReporter& reporter) {
  std::printf("\nTime ratios (ours / other; parse target: <= 0.50 of TinyXML, <= 1.50 of pugixml on the large corpora)\n");
  std::printf("%-8s %-6s %14s %14s\n", "corpus", "phase", "vs TinyXML", "vs pugixml");
  for (int corpus = 0; corpus < 3; ++corpus) {
    for (const char* phase : {"Parse", "Print"}) {
      // Corpus 0 and phase "Parse" give the name "ParseOurs/0". A run that did not take place, for
      // instance because of a filter, yields 0.
      auto time = [&](const char* parser) {
        const std::string name = std::string(phase) + parser + "/" + std::to_string(corpus);
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
      };
      const double ours = time("Ours");
      const double tiny = time("TinyXml");
      const double pugi = time("Pugixml");
      // Drops the row when one of the three times is absent, which also avoids dividing by 0. With
      // 12 ms for ours, 30 for TinyXML and 10 for pugixml the row reads 0.40 and 1.20.
      if (ours == 0 || tiny == 0 || pugi == 0) continue;
      std::printf("%-8s %-6s %14.2f %14.2f\n", CorpusName(corpus), phase, ours / tiny, ours / pugi);
    }
  }

  std::printf("\nPeak heap while parsing one document (target: ours <= 1.5 x TinyXML)\n");
  std::printf("%-8s %14s %14s %14s %10s\n", "corpus", "ours", "TinyXML", "pugixml", "ours/Tiny");
  for (int corpus = 0; corpus < 3; ++corpus) {
    // Fetched before counting starts: the first use of a corpus builds it, and those allocations
    // must not enter the peak.
    const Corpus& data = CorpusNumber(corpus);
    const std::size_t ours = PeakHeapOf([&] {
      WideXmlDocument document;
      document.Parse(data.wide[0]);
    });
    const std::size_t tiny = PeakHeapOf([&] {
      TiXmlDocument document;
      document.Parse(data.narrow[0].c_str());
    });
    const std::size_t pugi = PeakHeapOf([&] {
      pugi::xml_document document;
      // The private copy of the text that pugixml parses is allocated through the functions set in
      // main, so it is part of this peak.
      document.load_buffer(data.narrow[0].data(), data.narrow[0].size());
    });
    std::printf("%-8s %14zu %14zu %14zu %10.2f\n", CorpusName(corpus), ours, tiny, pugi,
                static_cast<double>(ours) / static_cast<double>(tiny));
  }
  std::printf("(input text not counted: ours reads %zu UTF-16 bytes, the others %zu UTF-8 bytes of the products corpus)\n",
              Products().wide[0].size() * 2, Products().narrow[0].size());

  PrintTreeSizes();
}

}  // namespace

int main(int argc, char** argv) {
  // pugixml allocates with malloc by default, which the replaced operator new does not see. The
  // functions are set before the first pugixml document exists, so its blocks are allocated and
  // freed by the same pair.
  pugi::set_memory_management_functions(PugiAllocate, PugiFree);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Has to follow the runs, which fill the reporter's times. The heap and tree measurements are
  // made here even when a filter left out every benchmark.
  PrintSummary(reporter);
  return 0;
}

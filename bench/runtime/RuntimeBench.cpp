// Throughput of the platform runtime's hot paths: the formatter behind every string Format,
// the code-page and file-name conversions, GUID texts and string-table look-ups.

#include <string>

#include <benchmark/benchmark.h>

#include "platform/FileNames.h"
#include "platform/Guid.h"
#include "platform/Module.h"
#include "platform/TextConversion.h"
#include "platform/WideRuntime.h"

namespace {

// The wide formatter's %s takes wide strings here. The count of 256 leaves the last of the 257
// elements for the terminator, and the result has 25 + 17 = 42 characters, so nothing is cut.
void FormatTwoStrings(benchmark::State& state) {
  WCHAR buffer[257];
  for (auto _ : state) {
    benchmark::DoNotOptimize(_snwprintf_s(buffer, 257, 256, u"%s%s", u"C:/Program Files/Veltrix/", u"AxisExtension.xml"));
  }
}
BENCHMARK(FormatTwoStrings);

void FormatIntegers(benchmark::State& state) {
  WCHAR buffer[257];
  for (auto _ : state) {
    benchmark::DoNotOptimize(_snwprintf_s(buffer, 257, 256, u"%d.%d.%d.%d %I64u %02X", 192, 168, 0, 1,
                                          ULONGLONG{1234567890123}, 0xAB));
  }
}
BENCHMARK(FormatIntegers);

void FormatDouble(benchmark::State& state) {
  // The star takes the precision from the int argument before the value, so 3 and 3.14159265 print
  // as 3.142.
  WCHAR buffer[257];
  for (auto _ : state) benchmark::DoNotOptimize(_snwprintf_s(buffer, 257, 256, u"%.*lf", 3, 3.14159265));
}
BENCHMARK(FormatDouble);

// Only the length is computed, so no output buffer is needed even for 65,536 characters. Items are
// characters, so the two sizes can be compared by their rate.
void MeasureLongText(benchmark::State& state) {
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
  for (auto _ : state) benchmark::DoNotOptimize(_scwprintf(u"%s", text.c_str()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeasureLongText)->Arg(256)->Arg(65536);

void Cp1252ToWide(benchmark::State& state) {
  std::string narrow;
  // Byte 0 is replaced by 'a', which keeps a terminator out of the input; bytes 1 to 255 follow in
  // order.
  for (int i = 0; i < 256; ++i) narrow.push_back(static_cast<char>(i == 0 ? 'a' : i));
  std::u16string wide(narrow.size(), u'\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                                                 wide.data(), static_cast<int>(wide.size())));
  }
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(Cp1252ToWide);

// Covers three cases in one text: plain ASCII, characters that code page 1252 holds outside
// Latin-1 (the euro sign and the curly quotes), and one Chinese character it lacks. One output
// byte per input unit is enough room.
void WideToCp1252(benchmark::State& state) {
  const std::u16string wide = u"Unit \u20AC price \u2019quoted\u2019 and \u4E2D unmapped, repeated text text text";
  std::string narrow(wide.size(), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                                 narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr));
  }
}
BENCHMARK(WideToCp1252);

// The bytes C3 A9 are valid UTF-8, while FF can never occur in UTF-8, so the conversions meet both
// a decodable and an undecodable name in one path.
void FileNameRoundTrip(benchmark::State& state) {
  const std::string path = "/opt/veltrix/extensions/Generic Plus/drivers/caf\xC3\xA9/model-\xFF.cam2";
  for (auto _ : state) benchmark::DoNotOptimize(FileNameToNative(FileNameFromNative(path)));
}
BENCHMARK(FileNameRoundTrip);

void GuidTextRoundTrip(benchmark::State& state) {
  const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  // 36 digits and hyphens, two braces and the terminator make 39.
  WCHAR text[39];
  CLSID parsed{};
  for (auto _ : state) {
    StringFromGUID2(guid, text, 39);
    benchmark::DoNotOptimize(CLSIDFromString(text, &parsed));
  }
}
BENCHMARK(GuidTextRoundTrip);

// A full match stores eleven fields: data1, then f[0] and f[1] for the four-digit groups, then
// eight single bytes in f[2] to f[9]. The bytes go into UINTs because %x without a length modifier
// writes a whole unsigned int.
void ScanGuidFields(benchmark::State& state) {
  ULONG data1 = 0;
  UINT f[10] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(swscanf(u"{12345678-9abc-DEF0-0123-456789ABCDEF}",
                                     u"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", &data1, &f[0], &f[1],
                                     &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]));
  }
}
BENCHMARK(ScanGuidFields);

void LoadStringFromTable(benchmark::State& state) {
  // The handle is an arbitrary number that serves only as the table's key; no module is loaded.
  const HMODULE module = reinterpret_cast<HMODULE>(std::uintptr_t{0x1000});
  StringTableEntry entries[64];
  // The identifiers run from 100 to 163, so the 132 looked up below is entry 32, in the middle of
  // the table.
  for (UINT i = 0; i < 64; ++i) entries[i] = {100 + i, u"Axis Communications extension"};
  RegisterModuleStringTable(module, entries, 64);
  WCHAR buffer[256];
  for (auto _ : state) benchmark::DoNotOptimize(LoadStringW(module, 132, buffer, 256));
  // The entries live on this stack frame, so the table is taken out before the function returns.
  UnregisterModuleStringTable(module);
}
BENCHMARK(LoadStringFromTable);

}  // namespace

BENCHMARK_MAIN();

// Costs of the parameter streams: an integer list written from the type-list buffer size
// (512 bytes, so long lists pay for growth) and read back, and one large text record.

#include <benchmark/benchmark.h>

#include "foundation/BaseTypeList.h"
#include "foundation/StreamParam.h"
#include "foundation/Streamer.h"
#include "foundation/StreamerByteBuffer.h"

namespace {

// Holds the values 1 to count; a count of 0 gives an empty list.
TBaseTypeList<int> ListOf(int count) {
  TBaseTypeList<int> list;
  for (int i = 0; i < count; ++i) list.push_back(i + 1);
  return list;
}

// The buffer is made anew in each round, so every round pays for growth from 512 bytes again. With
// the argument 0 the item rate is zero and only the time says anything.
void WriteIntegerList(benchmark::State& state) {
  TBaseTypeList<int> list = ListOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TStreamerByteBuffer buffer(512);
    TStreamer streamer(nullptr, &buffer);
    list.Serialize(streamer, true);
    benchmark::DoNotOptimize(buffer.GetData());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WriteIntegerList)->Arg(0)->Arg(22)->Arg(511)->Arg(100000);

// The list is written once, outside the timing. Each round then puts a new buffer and streamer
// over those bytes, so reading starts at the first byte again, and reads into an empty list.
void ReadIntegerList(benchmark::State& state) {
  TBaseTypeList<int> list = ListOf(static_cast<int>(state.range(0)));
  TStreamerByteBuffer written(512);
  TStreamer writer(nullptr, &written);
  list.Serialize(writer, true);
  for (auto _ : state) {
    TStreamerByteBuffer buffer(written.GetData(), written.GetLength());
    TStreamer streamer(&buffer, nullptr);
    TBaseTypeList<int> readBack;
    readBack.Serialize(streamer, false);
    benchmark::DoNotOptimize(readBack.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadIntegerList)->Arg(0)->Arg(22)->Arg(511)->Arg(100000);

// One buffer serves as both input and output of the streamer, so the record just written is the
// one read back.
void TextRecordRoundTrip(benchmark::State& state) {
  TStringEx text;
  text.AppendChars(static_cast<int>(state.range(0)), u'x');
  for (auto _ : state) {
    TStreamerByteBuffer buffer(512);
    TStreamer streamer(&buffer, &buffer);
    TStreamParamStr out(text);
    streamer.Write(out);
    TStringEx readBack;
    TStreamParamStr in(readBack);
    streamer.Read(in);
    benchmark::DoNotOptimize(readBack.GetBuffer());
  }
  // Two bytes per UTF-16 unit, counted once although the text is both written and read: the
  // largest argument, 1,048,576 characters, counts as 2,097,152 bytes a round.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(TextRecordRoundTrip)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();

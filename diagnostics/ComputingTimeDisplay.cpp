#include "diagnostics/ComputingTimeDisplay.h"

#include <atomic>

#include "diagnostics/TimeZone.h"
#include "platform/Debugging.h"
#include "platform/Synchronization.h"
#include "platform/SystemTime.h"

namespace {

constexpr int kMaxIndent = 49;

// Counts the displays alive; relaxed, as the indentation it gives is only a hint.
std::atomic<int> g_nestingDepth{0};

// The performance counter's calibration, measured once: its frequency (0: no counter) and the
// cost of reading it, twice the difference of two reads in a row.
struct CounterCalibration {
  LONGLONG frequency = 0;
  LONGLONG overhead = 0;
};

const CounterCalibration& Calibration() {
  static const CounterCalibration calibration = [] {
    CounterCalibration result;
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) return result;
    result.frequency = frequency.QuadPart;
    LARGE_INTEGER t1{}, t2{};
    QueryPerformanceCounter(&t1);
    QueryPerformanceCounter(&t2);
    result.overhead = 2 * (t2.QuadPart - t1.QuadPart);
    return result;
  }();
  return calibration;
}

LONGLONG Counter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

TStringEx Indent(int depth) {
  TStringEx indent;
  const int dashes = depth < 0 ? 0 : (depth > kMaxIndent ? kMaxIndent : depth);
  indent.AppendChars(dashes, u'-');
  return indent;
}

}  // namespace

int TComputingTimeDisplay::NestingDepth() { return g_nestingDepth; }

TComputingTimeDisplay::TComputingTimeDisplay(const WCHAR* label) : label(label) {
  if (label == nullptr) return;
  if (Calibration().frequency != 0) {
    startCounter = Counter();
  } else {
    startTicks = MillisecondClock();
  }
  const TStringEx indent = Indent(g_nestingDepth.fetch_add(1));
  text.Format(u"0x%x: %s Dur(0): %s \r\n", GetCurrentThreadId(), indent.c_str(), label);
  OutputDebugStringW(text.c_str());
}

TComputingTimeDisplay::~TComputingTimeDisplay() {
  if (label == nullptr) return;
  const CounterCalibration& calibration = Calibration();
  if (calibration.frequency != 0) {
    endCounter = Counter();
    LONGLONG elapsed = endCounter - startCounter - calibration.overhead;
    // A span shorter than the reading cost is no time at all, not a negative one.
    if (elapsed < 0) elapsed = 0;
    const auto microseconds = static_cast<LONGLONG>(static_cast<double>(elapsed) /
                                                    static_cast<double>(calibration.frequency) * 1000000.0);
    int depth = g_nestingDepth;
    if (depth > 0) depth = --g_nestingDepth;
    const TStringEx indent = Indent(depth);
    text.Format(u"0x%x: %s Dur(%d,%d ms): %s Exit \r\n", GetCurrentThreadId(), indent.c_str(),
                static_cast<int>(microseconds / 1000), static_cast<int>(microseconds % 1000), label);
  } else {
    text.Format(u"0x%x: Dur(%d): %s Exit \r\n", GetCurrentThreadId(), static_cast<int>(MillisecondClock() - startTicks),
                label);
  }
  OutputDebugStringW(text.c_str());
}

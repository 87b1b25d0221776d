// The formatter on arbitrary formats: whatever the format, nothing is written past the buffer,
// the text is terminated, and the length measure agrees with what was written.
//
// Input: byte 0 picks the buffer size (0..63), byte 1 the count (_TRUNCATE, or 0..63); the rest
// is the format in UTF-16 (little-endian pairs), at most 32 units. The arguments are 24 pointers
// to a terminated text and 8 doubles: a format of 32 units consumes at most 22 arguments of
// either kind, so every conversion reads an argument that was passed (and a text pointer for
// every string), and both calls read the same values.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/WideRuntime.h"

namespace {

constexpr WCHAR kText[] = u"fuzz text";
constexpr WCHAR kCanary = 0xCCCC;

#define EXTINFO_TEXTS8 kText, kText, kText, kText, kText, kText, kText, kText
#define EXTINFO_ARGS EXTINFO_TEXTS8, EXTINFO_TEXTS8, EXTINFO_TEXTS8, 1.5, -2.25, 1e300, 0.0, 3.0, 1e-300, 7.0, 8.5

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t bufferSize = data[0] % 64;
  const std::size_t count = data[1] >= 64 ? _TRUNCATE : data[1];
  std::vector<WCHAR> format;
  for (std::size_t i = 2; i + 1 < size && format.size() < 32; i += 2) format.push_back(static_cast<WCHAR>(data[i] | (data[i + 1] << 8)));
  format.push_back(0);
  // A huge width or precision is measured, not written; keep runs short all the same.
  std::vector<WCHAR> buffer(bufferSize + 8, kCanary);
  const int result = _snwprintf_s(bufferSize == 0 ? nullptr : buffer.data(), bufferSize, count, format.data(),
                                  EXTINFO_ARGS);
  for (std::size_t i = bufferSize; i < buffer.size(); ++i)
    if (buffer[i] != kCanary) std::abort();
  if (bufferSize > 0) {
    bool terminated = false;
    for (std::size_t i = 0; i < bufferSize; ++i) terminated = terminated || buffer[i] == 0;
    if (!terminated) std::abort();
  }
  // (With no buffer at all there is nothing to format into: the call answers 0.)
  if (bufferSize > 0 && result >= 0) {
    const int measured = _scwprintf(format.data(), EXTINFO_ARGS);
    if (measured != result) std::abort();
  }
  return 0;
}

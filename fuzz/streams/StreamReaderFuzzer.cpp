// Feeds arbitrary bytes to the parameter stream reader.
//
// Input layout:
//   byte 0        n, the number of kind selectors (n % 16)
//   bytes 1..n    kind selectors: which parameter each read expects (cycled)
//   the rest      the byte array handed to the buffer, header included
//
// The reader must end every malformed stream with its exception, never crash, read out of
// bounds or allocate more than the input holds; a stream that reads cleanly as an integer
// list in whole records must write back to the same records.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/BaseTypeList.h"
#include "foundation/Exception.h"
#include "foundation/StreamParam.h"
#include "foundation/Streamer.h"
#include "foundation/StreamerByteBuffer.h"

namespace {

// Reads one parameter of the kind `selector` names; false when the streamer refused.
bool ReadOne(TStreamer& streamer, std::uint8_t selector) {
  try {
    switch (selector % 16) {
      case 0: { BYTE v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 1: { WORD v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 2: { DWORD v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 3: { bool v = false; TStreamParam p(&v); streamer.Read(p); break; }
      case 4: { SHORT v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 5: { INT v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 6: { LONGLONG v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 7: { GUID v{}; TStreamParam p(&v); streamer.Read(p); break; }
      case 8: { TStreamParamString p; streamer.Read(p); (void)std::strlen(p.GetText()); break; }
      case 9: { TStreamParamBString p; streamer.Read(p); break; }
      case 10: { TStreamParamByte p; streamer.Read(p); break; }
      case 11: { CHAR v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 12: { ULONGLONG v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      case 13: { TStringEx text; TStreamParamStr p(text); streamer.Read(p); (void)text.GetLength(); break; }
      case 14: { double v = 0; TStreamParam p(&v); streamer.Read(p); break; }
      default: { float v = 0; TStreamParam p(&v); streamer.Read(p); break; }
    }
    return true;
  } catch (TException* failure) {
    delete failure;
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::size_t selectors = data[0] % 16;
  if (size < 1 + selectors) return 0;
  const std::uint8_t* script = data + 1;
  const std::uint8_t* stream = data + 1 + selectors;
  int streamLength = static_cast<int>(size - 1 - selectors);

  {
    TStreamerByteBuffer buffer(stream, streamLength);
    TStreamer streamer(&buffer, nullptr);
    for (int step = 0; step < 256 && buffer.GetRemaining() > 0; ++step) {
      std::uint8_t selector = selectors == 0 ? static_cast<std::uint8_t>(step) : script[step % selectors];
      if (!ReadOne(streamer, selector)) break;
    }
  }

  TStreamerByteBuffer buffer(stream, streamLength);
  TStreamer reader(&buffer, nullptr);
  TBaseTypeList<int> list;
  if (!list.Serialize(reader, false)) return 0;
  // A list read in whole records (not a negative count, not a value cut short) writes back as
  // the very records it came from.
  int consumed = buffer.GetLength() - buffer.GetRemaining();
  if (static_cast<std::size_t>(consumed) != 8 + 5 * (list.size() + 1)) return 0;
  std::int32_t count = 0;
  std::memcpy(&count, buffer.GetData() + 9, sizeof count);
  if (count < 0) return 0;  // a negative count reads as the empty list, written back as 0
  TStreamerByteBuffer copy(0);
  TStreamer writer(nullptr, &copy);
  if (!list.Serialize(writer, true)) std::abort();
  if (copy.GetLength() != consumed ||
      std::memcmp(copy.GetData() + 8, buffer.GetData() + 8, static_cast<std::size_t>(consumed - 8)) != 0)
    std::abort();
  return 0;
}

#include "foundation/Streamer.h"

#include <cstring>

#include "foundation/Exception.h"

namespace {

// The streamer's one failure report: a heap TException with an empty message, thrown as a
// pointer that the catching code deletes.
[[noreturn]] void ThrowStreamFailure() { throw new TException(); }

void WriteBytes(IStreamBufferWriter& writer, const void* bytes, int length) {
  int written = 0;
  if (!writer.Write(bytes, length, written) || written != length) ThrowStreamFailure();
}

}  // namespace

void TStreamer::Write(TStreamParam& param) {
  if (writer == nullptr) ThrowStreamFailure();
  param.BeforeWrite();
  BYTE type = param.GetType();
  WriteBytes(*writer, &type, 1);
  int size = param.GetSize();
  if (size < 0) ThrowStreamFailure();
  if (!param.IsFixedSize()) {
    BYTE length[4] = {static_cast<BYTE>(size), static_cast<BYTE>(size >> 8),
                      static_cast<BYTE>(size >> 16), static_cast<BYTE>(size >> 24)};
    WriteBytes(*writer, length, 4);
  }
  if (size > 0) WriteBytes(*writer, param.GetWriteData(), size);
}

void TStreamer::Read(TStreamParam& param) {
  if (reader == nullptr) ThrowStreamFailure();
  // No byte left reads as type 0, which no parameter has.
  BYTE type = 0;
  int read = 0;
  reader->Read(&type, 1, read);
  if (read != 1 || !param.HasType(type)) ThrowStreamFailure();

  if (!param.IsFixedSize()) {
    BYTE length[4] = {0, 0, 0, 0};
    reader->Read(length, 4, read);
    if (read != 4) ThrowStreamFailure();
    DWORD declared = static_cast<DWORD>(length[0]) | (static_cast<DWORD>(length[1]) << 8) |
                     (static_cast<DWORD>(length[2]) << 16) | (static_cast<DWORD>(length[3]) << 24);
    // A length beyond what is left cannot be a record of this stream: refusing it here keeps
    // a damaged or hostile block from making us allocate up to 2 GiB.
    if (declared > static_cast<DWORD>(reader->GetRemaining())) ThrowStreamFailure();
    if (!param.SetSize(static_cast<int>(declared))) ThrowStreamFailure();
  }

  int size = param.GetSize();
  if (size > 0) {
    void* target = param.GetReadTarget();
    if (target == nullptr) ThrowStreamFailure();
    // A value cut short by the end of the data keeps its remaining bytes.
    reader->Read(target, size, read);
  }
  param.AfterRead();
}

#pragma once
// TStreamerByteBuffer: a parameter stream in one contiguous byte array.
//
//   offset | size | meaning
//   -------+------+-----------------------------------------------------------
//   0      | 4    | total length in bytes, header included (little-endian)
//   4      | 4    | user value, 0 unless set (little-endian)
//   8      | ...  | the parameter records, back to back
//
// Writing appends at the end and keeps the total length in the header current; reading starts
// at offset 8 and never goes past the total length. The array grows by doubling: before a
// write of `len` bytes, while the used size plus `len` is not strictly below the allocated
// size, the allocated size doubles (content kept).

#include <vector>

#include "foundation/Streamer.h"
#include "platform/Types.h"

class TStreamerByteBuffer : public IStreamBufferReader, public IStreamBufferWriter {
 public:
  static constexpr int HeaderSize = 8;

  // An empty stream with room for `capacity` bytes of records (a negative capacity counts
  // as 0): total length 8, user value 0.
  explicit TStreamerByteBuffer(int capacity);
  // A stream to read, copied from a complete array (header included). The total length is
  // the header's, limited to `length`; an array shorter than the header, or null, gives an
  // empty stream.
  TStreamerByteBuffer(const void* bytes, int length);
  ~TStreamerByteBuffer() override;

  TStreamerByteBuffer(const TStreamerByteBuffer&) = delete;
  TStreamerByteBuffer& operator=(const TStreamerByteBuffer&) = delete;

  // The array start (header first); GetLength() bytes are valid.
  const BYTE* GetData() const { return bytes.data(); }
  int GetLength() const;
  // The allocated size in bytes, header included.
  int GetCapacity() const { return static_cast<int>(bytes.size()); }
  int GetUserValue() const;
  void SetUserValue(int value);
  // Total length 8, user value 0, reading from offset 8 again.
  void Reset();

  bool Write(const void* source, int length, int& written) override;
  bool Read(void* destination, int length, int& read) override;
  int GetRemaining() const override;

 private:
  void StoreLength(DWORD length);

  std::vector<BYTE> bytes;
  DWORD length = HeaderSize;  // total length, mirrored in the header
  DWORD readPosition = HeaderSize;
};

/*
 * Holds a parameter stream in one growable byte array behind an 8-byte header. Write appends at
 * `length` while Read advances `readPosition` independently, so records can be read back without a
 * rewind. Changes to the total go through StoreLength, which keeps the header in step with the
 * member.
 */
#include "foundation/StreamerByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The total length field is 32 bits, and lengths cross the interfaces as int.
constexpr DWORD MaximumLength = static_cast<DWORD>(std::numeric_limits<int>::max());

// Widening each byte before shifting keeps a high top byte out of a signed int's sign bit. Bytes
// 08 01 00 00 give 264.
DWORD LoadLittleEndian(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
         (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

void StoreLittleEndian(BYTE* bytes, DWORD value) {
  bytes[0] = static_cast<BYTE>(value);
  bytes[1] = static_cast<BYTE>(value >> 8);
  bytes[2] = static_cast<BYTE>(value >> 16);
  bytes[3] = static_cast<BYTE>(value >> 24);
}

}  // namespace

TStreamerByteBuffer::TStreamerByteBuffer(int capacity)
    : bytes(static_cast<size_t>(std::max(capacity, 0)) + HeaderSize, 0) {
  StoreLength(HeaderSize);
}

TStreamerByteBuffer::TStreamerByteBuffer(const void* source, int sourceLength) {
  if (source == nullptr || sourceLength < HeaderSize) {
    bytes.assign(HeaderSize, 0);
    StoreLength(HeaderSize);
    return;
  }
  const auto* begin = static_cast<const BYTE*>(source);
  bytes.assign(begin, begin + sourceLength);
  // Reading stops at the stored total length; a header that claims more than the array holds
  // (or less than itself) is limited to what is really there.
  DWORD stored = LoadLittleEndian(bytes.data());
  DWORD available = static_cast<DWORD>(sourceLength);
  // The early return guarantees available >= HeaderSize, which clamp needs. For a 20-byte array, a
  // stored 500 becomes 20 and a stored 3 becomes 8.
  StoreLength(std::clamp<DWORD>(stored, HeaderSize, available));
}

TStreamerByteBuffer::~TStreamerByteBuffer() = default;

int TStreamerByteBuffer::GetLength() const { return static_cast<int>(length); }

int TStreamerByteBuffer::GetUserValue() const {
  return static_cast<int>(LoadLittleEndian(bytes.data() + 4));
}

void TStreamerByteBuffer::SetUserValue(int value) {
  StoreLittleEndian(bytes.data() + 4, static_cast<DWORD>(value));
}

void TStreamerByteBuffer::Reset() {
  // The array keeps its size and old record bytes; they are merely out of reach.
  StoreLength(HeaderSize);
  SetUserValue(0);
  readPosition = HeaderSize;
}

bool TStreamerByteBuffer::Write(const void* source, int count, int& written) {
  written = 0;
  if (count == 0) return true;
  if (count < 0 || source == nullptr) return false;
  // Subtracting avoids the wrap that adding to `length` could cause.
  if (static_cast<DWORD>(count) > MaximumLength - length) return false;

  size_t needed = static_cast<size_t>(length) + static_cast<size_t>(count);
  size_t capacity = bytes.size();
  while (needed >= capacity) capacity *= 2;
  // With 16 bytes allocated and 8 used, writing 8 more grows the array to 32. Growth may move it,
  // invalidating earlier GetData() pointers.
  if (capacity != bytes.size()) bytes.resize(capacity, 0);

  std::memcpy(bytes.data() + length, source, static_cast<size_t>(count));
  StoreLength(length + static_cast<DWORD>(count));
  written = count;
  return true;
}

bool TStreamerByteBuffer::Read(void* destination, int count, int& read) {
  read = 0;
  if (count <= 0 || destination == nullptr) return false;
  int available = GetRemaining();
  if (available == 0) return false;
  // A short read still succeeds: asking for 10 with 4 left returns true and sets `read` to 4.
  int taken = std::min(count, available);
  std::memcpy(destination, bytes.data() + readPosition, static_cast<size_t>(taken));
  readPosition += static_cast<DWORD>(taken);
  read = taken;
  return true;
}

int TStreamerByteBuffer::GetRemaining() const {
  // The comparison comes first because the unsigned difference would wrap.
  return readPosition >= length ? 0 : static_cast<int>(length - readPosition);
}

void TStreamerByteBuffer::StoreLength(DWORD total) {
  length = total;
  StoreLittleEndian(bytes.data(), total);
}

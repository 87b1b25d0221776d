#include "manager/Pkcs1Encoding.h"

namespace {

constexpr BYTE kDerInteger = 0x02;
constexpr BYTE kDerSequence = 0x30;

// The elements of each form: RSAPrivateKey's version and eight numbers, RSAPublicKey's two.
constexpr int kPrivateKeyElements = 9;
constexpr int kPublicKeyElements = 2;

// The smallest number of 0xFF bytes in a type-1 padding: with its three fixed bytes, the 11
// bytes of overhead.
constexpr std::size_t kMinimumPaddingBytes = 8;

// One DER tag and length at `position`, definite form, at most four length bytes. On success
// `position` is at the element's content and its length fits in what is left.
bool ReadDerHeader(const BYTE* data, std::size_t size, std::size_t& position, BYTE& tag, std::size_t& length) {
  if (size - position < 2) return false;
  tag = data[position++];
  const BYTE first = data[position++];
  if (first < 0x80) {
    length = first;
  } else {
    const std::size_t count = first & 0x7F;
    // 0x80 is the indefinite form, which DER does not allow.
    if (count == 0 || count > 4 || size - position < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[position++];
  }
  return length <= size - position;
}

// The outer SEQUENCE at the start of the data; `end` is where it ends, at or before the data's
// end (what follows it is not the key's).
bool ReadOuterSequence(const BYTE* data, std::size_t size, std::size_t& position, std::size_t& end) {
  position = 0;
  BYTE tag = 0;
  std::size_t length = 0;
  if (data == nullptr || !ReadDerHeader(data, size, position, tag, length) || tag != kDerSequence) return false;
  end = position + length;
  return true;
}

// A non-negative INTEGER in its shortest form: at least one byte, the top bit of the first one
// clear, and a leading zero byte only where the next byte needs it as a sign byte.
bool IsShortestNonNegativeInteger(const BYTE* content, std::size_t length) {
  if (length == 0 || (content[0] & 0x80) != 0) return false;
  return !(length > 1 && content[0] == 0 && (content[1] & 0x80) == 0);
}

}  // namespace

bool ReadPkcs1RsaKey(const BYTE* data, std::size_t size, bool isPrivate, TPkcs1RsaKey& key) {
  key = TPkcs1RsaKey();
  std::size_t position = 0;
  std::size_t end = 0;
  if (!ReadOuterSequence(data, size, position, end)) return false;
  const int elements = isPrivate ? kPrivateKeyElements : kPublicKeyElements;
  // The private key's first element is its version, which is no number of the key.
  const int firstNumber = isPrivate ? 1 : 0;
  TPkcs1RsaKey read;
  for (int element = 0; element < elements; ++element) {
    BYTE tag = 0;
    std::size_t length = 0;
    // Every element lies inside the SEQUENCE.
    if (!ReadDerHeader(data, end, position, tag, length) || tag != kDerInteger) return false;
    const BYTE* content = data + position;
    if (!IsShortestNonNegativeInteger(content, length)) return false;
    // Version 0 is the two-prime key; version 1 (more primes) has no blob on every library.
    if (isPrivate && element == 0 && !(length == 1 && content[0] == 0)) return false;
    if (element >= firstNumber) {
      // Without its sign byte (a zero is left with no bytes).
      const std::size_t sign = content[0] == 0 ? 1 : 0;
      read.numbers[element - firstNumber] = {position + sign, length - sign};
    }
    position += length;
  }
  // The elements fill the SEQUENCE exactly, and there is a modulus.
  read.modulusBytes = read.numbers[TPkcs1RsaKey::Modulus].length;
  if (position != end || read.modulusBytes == 0) return false;
  read.count = elements - firstNumber;
  read.structureBytes = end;
  key = read;
  return true;
}

bool ReadPkcs1RsaKeyStructure(const BYTE* data, std::size_t size, bool isPrivate, std::size_t& modulusBytes) {
  TPkcs1RsaKey key;
  const bool read = ReadPkcs1RsaKey(data, size, isPrivate, key);
  modulusBytes = key.modulusBytes;
  return read;
}

bool StripTypeOnePadding(const BYTE* block, std::size_t size, std::size_t& dataOffset) {
  dataOffset = 0;
  if (size < 3 + kMinimumPaddingBytes || block[0] != 0x00 || block[1] != 0x01) return false;
  std::size_t position = 2;
  while (position < size && block[position] == 0xFF) ++position;
  // The run of 0xFF must end in the zero, after at least eight of them.
  if (position == size || block[position] != 0x00 || position - 2 < kMinimumPaddingBytes) return false;
  dataOffset = position + 1;
  return true;
}

/*
 * Decodes type lists and instance lists from length-prefixed byte blocks. BlockReader checks the
 * header once and then moves a position forward, testing every read against the declared end. Both
 * list functions read a count record and then that many records; a missing, cut-off or unexpected
 * record rejects the whole block, so a caller never gets a partial list.
 */
#include "ParameterBlock.h"

#include <cstring>

namespace extinfo {
namespace {

constexpr BYTE kInt32 = 6;
constexpr BYTE kGuid = 8;
constexpr BYTE kBstr = 10;
constexpr BYTE kText = 15;
constexpr std::size_t kHeaderSize = 8;

class BlockReader {
 public:
  // A block that fails a check leaves the reader invalid, with block_ null. The declared length
  // may be smaller than size, and reading then stops at the declared end: with 23 declared in 30
  // bytes, the last 7 are ignored.
  BlockReader(const BYTE* block, INT size) {
    if (block == nullptr || size < static_cast<INT>(kHeaderSize)) return;
    const std::size_t declared = Uint32At(block);
    // The header's length must describe the block that was handed out.
    if (declared < kHeaderSize || declared > static_cast<std::size_t>(size)) return;
    block_ = block;
    end_ = declared;
    pos_ = kHeaderSize;
  }
  bool Valid() const { return block_ != nullptr; }
  bool AtEnd() const { return pos_ == end_; }
  bool NextKind(BYTE& kind) {
    if (pos_ >= end_) return false;
    kind = block_[pos_++];
    return true;
  }
  bool Int32(std::int32_t& value) {
    // pos_ never passes end_, so this difference cannot wrap, whereas adding a large count to pos_
    // in Bytes could.
    if (end_ - pos_ < 4) return false;
    value = static_cast<std::int32_t>(Uint32At(block_ + pos_));
    pos_ += 4;
    return true;
  }
  bool Bytes(std::size_t count, const BYTE*& data) {
    if (end_ - pos_ < count) return false;
    data = block_ + pos_;
    pos_ += count;
    return true;
  }
  bool Length(std::size_t& length) {
    std::int32_t value = 0;
    if (!Int32(value) || value < 0) return false;
    length = static_cast<std::size_t>(value);
    return true;
  }

 private:
  // Built byte by byte, so neither alignment nor the machine's byte order matters: 17 00 00 00
  // gives 23, the length of a list of two types (8 header bytes and three records of 5).
  static std::size_t Uint32At(const BYTE* p) {
    return static_cast<std::size_t>(p[0]) | static_cast<std::size_t>(p[1]) << 8 | static_cast<std::size_t>(p[2]) << 16 |
           static_cast<std::size_t>(p[3]) << 24;
  }
  const BYTE* block_ = nullptr;
  std::size_t end_ = 0;
  std::size_t pos_ = 0;
};

bool ReadCount(BlockReader& reader, std::int32_t& count) {
  BYTE kind = 0;
  return reader.Valid() && reader.NextKind(kind) && kind == kInt32 && reader.Int32(count) && count >= 0;
}

std::u16string Utf16Units(const BYTE* data, std::size_t bytes) {
  std::u16string text(bytes / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return text;
}

}  // namespace

std::optional<std::vector<ULONG>> ReadTypeListBlock(const BYTE* block, INT size) {
  BlockReader reader(block, size);
  std::int32_t count = 0;
  if (!ReadCount(reader, count)) return std::nullopt;
  std::vector<ULONG> types;
  // Nothing is reserved from the count, so a huge one fails at the first missing record and does
  // not cause a huge allocation.
  for (std::int32_t k = 0; k < count; ++k) {
    BYTE kind = 0;
    std::int32_t type = 0;
    if (!reader.NextKind(kind) || kind != kInt32 || !reader.Int32(type)) return std::nullopt;
    types.push_back(static_cast<ULONG>(type));
  }
  return types;
}

std::optional<std::vector<std::u16string>> ReadGuidListBlock(const BYTE* block, INT size) {
  BlockReader reader(block, size);
  std::int32_t count = 0;
  if (!ReadCount(reader, count)) return std::nullopt;
  std::vector<std::u16string> guids;
  for (std::int32_t k = 0; k < count; ++k) {
    BYTE kind = 0;
    if (!reader.NextKind(kind)) return std::nullopt;
    const BYTE* data = nullptr;
    std::size_t length = 0;
    switch (kind) {
      case kGuid: {
        if (!reader.Bytes(sizeof(GUID), data)) return std::nullopt;
        GUID guid{};
        // The data may lie at an odd address, so it is copied and not read through a GUID pointer.
        std::memcpy(&guid, data, sizeof guid);
        WCHAR text[64] = {};
        if (StringFromGUID2(guid, text, 64) == 0) return std::nullopt;
        guids.emplace_back(text);
        break;
      }
      case kBstr:
      case kText: {
        if (!reader.Length(length) || !reader.Bytes(length, data)) return std::nullopt;
        std::u16string text = Utf16Units(data, length);
        // The length is in bytes and covers the terminator of this kind: 6 bytes give 3 units, of
        // which 2 remain.
        if (kind == kBstr && !text.empty() && text.back() == u'\0') text.pop_back();
        guids.push_back(std::move(text));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return guids;
}

}  // namespace extinfo

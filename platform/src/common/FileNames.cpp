// The reversible conversion of file names between UTF-16 and POSIX bytes (scheme in FileNames.h).

#include "platform/FileNames.h"

#include <cstdint>

#include "Utf8Encoder.h"

namespace {

constexpr char16_t kKeptByteBase = 0xDC00;  // byte b (0x80..0xFF) is kept as U+DC00 + b

bool IsHigh(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsKeptByteUnit(std::uint32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

enum class TokenKind {
  kScalar,        // well-formed UTF-8: `value` is a scalar value
  kEncodedHigh,   // ED A0..AF xx: a high surrogate in three-byte form
  kEncodedLow,    // ED B0..BF xx outside the kept-byte range: a low surrogate
  kInvalid,       // one byte kept as it is
};

struct Token {
  TokenKind kind;
  std::uint32_t value;
  std::size_t length;
};

// Classifies the token at bytes[pos]. Assumes pos < bytes.size().
Token ReadToken(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  const std::size_t available = bytes.size() - pos;
  const unsigned char lead = at(0);
  if (lead < 0x80) return {TokenKind::kScalar, lead, 1};

  std::size_t need = 0;
  std::uint32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {TokenKind::kInvalid, lead, 1};
  }
  if (available <= need) return {TokenKind::kInvalid, lead, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char next = at(i);
    if (next < low || next > high) return {TokenKind::kInvalid, lead, 1};
    value = (value << 6) | (next & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  if (IsHigh(value)) return {TokenKind::kEncodedHigh, value, 3};
  if (IsLow(value)) {
    // U+DC80..U+DCFF stand for kept bytes; their three-byte forms are kept as bytes instead.
    if (IsKeptByteUnit(value)) return {TokenKind::kInvalid, lead, 1};
    return {TokenKind::kEncodedLow, value, 3};
  }
  return {TokenKind::kScalar, value, need + 1};
}

// True when the units made from the token at `pos` start with a low surrogate; `pos` is not
// inside a run of encoded high surrogates.
bool StartsLow(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return false;
  const TokenKind kind = ReadToken(bytes, pos).kind;
  return kind == TokenKind::kEncodedLow || kind == TokenKind::kInvalid;
}

void AppendKeptByte(std::u16string& out, unsigned char byte) {
  out.push_back(static_cast<char16_t>(kKeptByteBase + byte));
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  extinfo::platform::EncodeUtf8(code, [&out](char byte) { out.push_back(byte); });
}

}  // namespace

std::u16string FileNameFromNative(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Token token = ReadToken(bytes, pos);
    switch (token.kind) {
      case TokenKind::kScalar:
        if (token.value >= 0x10000) {
          const std::uint32_t v = token.value - 0x10000;
          out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
          out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
          out.push_back(static_cast<char16_t>(token.value));
        }
        break;
      case TokenKind::kEncodedLow:
        out.push_back(static_cast<char16_t>(token.value));
        break;
      case TokenKind::kEncodedHigh: {
        // A run of encoded high surrogates shares the fate of the token after it: if that one
        // starts with a low surrogate, the last high would pair with it, so its bytes are kept;
        // their first unit is low in turn, so the high before it is kept as bytes too, and so on
        // back to the start of the run. Otherwise every high of the run stays a unit.
        std::size_t runEnd = pos;
        while (runEnd < bytes.size() && ReadToken(bytes, runEnd).kind == TokenKind::kEncodedHigh) runEnd += 3;
        const bool keepBytes = StartsLow(bytes, runEnd);
        for (std::size_t at = pos; at < runEnd; at += 3) {
          if (keepBytes) {
            for (std::size_t i = 0; i < 3; ++i) AppendKeptByte(out, static_cast<unsigned char>(bytes[at + i]));
          } else {
            out.push_back(static_cast<char16_t>(ReadToken(bytes, at).value));
          }
        }
        pos = runEnd;
        continue;
      }
      case TokenKind::kInvalid:
        AppendKeptByte(out, static_cast<unsigned char>(bytes[pos]));
        break;
    }
    pos += token.length;
  }
  return out;
}

std::string FileNameToNative(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint32_t unit = name[i];
    if (IsHigh(unit) && i + 1 < name.size() && IsLow(name[i + 1])) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (name[i + 1] - 0xDC00u));
      ++i;
    } else if (IsKeptByteUnit(unit)) {
      out.push_back(static_cast<char>(unit - kKeptByteBase));
    } else {
      // Characters, and lone surrogates in their three-byte form.
      AppendUtf8(out, unit);
    }
  }
  return out;
}

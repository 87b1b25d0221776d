// MultiByteToWideChar and WideCharToMultiByte for Windows-1252, ISO-8859-1 and UTF-8.

#include "platform/TextConversion.h"

#include <cstdint>
#include <cstring>

#include "Utf8Encoder.h"

namespace {

// Windows-1252, bytes 0x80..0x9F (the rest of the page is ISO-8859-1: byte b is U+00bb).
// The five bytes Windows leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control
// code points of the same value, as Windows maps them, so every byte has a character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Both conversions reduce the code page number to one of these, and the choice decides which flags
// are allowed and which loop runs. The two single-byte pages share a loop and differ only in
// ByteToWide and WideToByte.
enum class Page { kCp1252, kLatin1, kUtf8, kUnknown };

// The two "current page" constants resolve to Windows-1252, in step with GetACP; change them
// together.
Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case 1252: return Page::kCp1252;
    case 28591: return Page::kLatin1;
    case CP_UTF8: return Page::kUtf8;
    default: return Page::kUnknown;
  }
}

WCHAR ByteToWide(Page page, unsigned char byte) {
  if (page == Page::kCp1252 && byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

// The byte of `ch` in a single-byte page, or -1.
int WideToByte(Page page, WCHAR ch) {
  if (page == Page::kLatin1) return ch <= 0xFF ? ch : -1;
  // U+0080..U+009F must go through the table, since only some of them belong to the page: U+0081
  // is found at index 1 and gives 0x81, while U+0080 is not there and gives -1. The euro sign
  // U+20AC is at index 0 and gives 0x80.
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return ch;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == ch) return 0x80 + i;
  return -1;
}

// Output of either direction: counts always, stores while room lasts.
template <class Unit>
class Output {
 public:
  Output(Unit* buffer, int capacity) : buffer_(buffer), capacity_(capacity) {}
  // Counting past the capacity is what lets Overflowed detect a short buffer afterwards. With a
  // null buffer the same loop only measures.
  void Put(Unit unit) {
    if (buffer_ != nullptr && count_ < capacity_) buffer_[count_] = unit;
    ++count_;
  }
  int Count() const { return count_; }
  bool Overflowed() const { return buffer_ != nullptr && count_ > capacity_; }

 private:
  Unit* buffer_;
  int capacity_;
  int count_ = 0;
};

// Decodes one UTF-8 sequence at s[0..length). Returns the bytes taken (at least 1); `code` is
// the scalar value, or -1 for an invalid sequence (the maximal invalid prefix is taken).
int DecodeUtf8(const unsigned char* s, int length, std::int32_t& code) {
  const unsigned char lead = s[0];
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  int need = 0;
  // The range allowed for the next byte. A lead byte may narrow it for the second byte only; the
  // loop then restores 0x80..0xBF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes, 0xC0, 0xC1 and 0xF5..0xFF cannot start a sequence, so each is an
    // error one byte long.
    code = -1;
    return 1;
  }
  for (int i = 1; i <= need; ++i) {
    // The offending byte is not taken, so it starts the next sequence: E2 82 41 gives an error of
    // two bytes, then "A".
    if (i >= length || s[i] < low || s[i] > high) {
      code = -1;
      return i;
    }
    // Each step appends six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
    code = (code << 6) | (s[i] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return need + 1;
}

// The ranges are half open, so buffers that merely touch do not overlap.
bool Overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  return pa < pb + bBytes && pb < pa + aBytes;
}

// Returns 0 because that is how both conversions report failure; a successful call returns at
// least 1, as empty input is refused.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

extern "C" UINT GetACP() { return 1252; }

extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar) {
  const Page page = PageOf(CodePage);
  if (page == Page::kUnknown) return Fail(ERROR_INVALID_PARAMETER);
  // -1 is the one negative length accepted and means terminated text. A null destination is
  // allowed only with a capacity of 0, the measuring call.
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (lpWideCharStr == nullptr && cchWideChar != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  // For the single-byte pages these flags are accepted but change nothing; only the UTF-8 loop
  // looks at dwFlags.
  const DWORD allowed = page == Page::kUtf8 ? MB_ERR_INVALID_CHARS
                                            : MB_PRECOMPOSED | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((dwFlags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);

  // With -1 the terminator is converted and counted too, so "abc" returns 4. With an explicit
  // length no terminator is added.
  const int length = cbMultiByte == -1 ? static_cast<int>(std::strlen(lpMultiByteStr)) + 1 : cbMultiByte;
  if (cchWideChar != 0 &&
      Overlaps(lpMultiByteStr, static_cast<std::size_t>(length), lpWideCharStr,
               static_cast<std::size_t>(cchWideChar) * sizeof(WCHAR)))
    return Fail(ERROR_INVALID_PARAMETER);

  const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  // A capacity of 0 means measuring even when a buffer is given; the null passed here keeps
  // Overflowed from reporting an error.
  Output<WCHAR> out(cchWideChar == 0 ? nullptr : lpWideCharStr, cchWideChar);
  if (page != Page::kUtf8) {
    for (int i = 0; i < length; ++i) out.Put(ByteToWide(page, bytes[i]));
  } else {
    for (int i = 0; i < length;) {
      std::int32_t code = 0;
      // DecodeUtf8 takes at least one byte, so the loop always advances, and it is told how many
      // bytes remain so that a sequence cut off at the end is invalid rather than read past.
      i += DecodeUtf8(bytes + i, length - i, code);
      if (code < 0) {
        if ((dwFlags & MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_NO_UNICODE_TRANSLATION);
        code = 0xFFFD;
      }
      // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
      // gives 0xD83D and 0xDE00.
      if (code >= 0x10000) {
        code -= 0x10000;
        out.Put(static_cast<WCHAR>(0xD800 + (code >> 10)));
        out.Put(static_cast<WCHAR>(0xDC00 + (code & 0x3FF)));
      } else {
        out.Put(static_cast<WCHAR>(code));
      }
    }
  }
  // Reported only after the whole input is converted, so the buffer already holds the units that
  // fitted.
  if (out.Overflowed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return out.Count();
}

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                   LPBOOL lpUsedDefaultChar) {
  const Page page = PageOf(CodePage);
  if (page == Page::kUnknown) return Fail(ERROR_INVALID_PARAMETER);
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (lpMultiByteStr == nullptr && cbMultiByte != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  // The UTF-8 branch replaces with U+FFFD and never uses a default character, so asking for one is
  // refused.
  if (page == Page::kUtf8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = page == Page::kUtf8
                            ? WC_ERR_INVALID_CHARS
                            : WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                  WC_NO_BEST_FIT_CHARS;
  if ((dwFlags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);

  int length = cchWideChar;
  if (length == -1) {
    length = 0;
    while (lpWideCharStr[length] != 0) ++length;
    ++length;
  }
  // Output is written while input is still being read, so a shared buffer would overwrite
  // characters not yet converted.
  if (cbMultiByte != 0 &&
      Overlaps(lpWideCharStr, static_cast<std::size_t>(length) * sizeof(WCHAR), lpMultiByteStr,
               static_cast<std::size_t>(cbMultiByte)))
    return Fail(ERROR_INVALID_PARAMETER);

  Output<char> out(cbMultiByte == 0 ? nullptr : lpMultiByteStr, cbMultiByte);
  if (page != Page::kUtf8) {
    // Only the first byte of the caller's default string is used.
    const char defaultChar = lpDefaultChar != nullptr ? lpDefaultChar[0] : '?';
    bool usedDefault = false;
    for (int i = 0; i < length; ++i) {
      const int byte = WideToByte(page, lpWideCharStr[i]);
      if (byte < 0) usedDefault = true;
      out.Put(byte < 0 ? defaultChar : static_cast<char>(byte));
    }
    // Checked before the flag is written, so a call that fails here leaves *lpUsedDefaultChar
    // untouched. A measuring call does set it.
    if (out.Overflowed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    return out.Count();
  }

  for (int i = 0; i < length; ++i) {
    std::uint32_t code = lpWideCharStr[i];
    // The bound on i + 1 keeps a high surrogate at the very end from reading past the input; it is
    // then treated as unpaired.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && lpWideCharStr[i + 1] >= 0xDC00 &&
        lpWideCharStr[i + 1] <= 0xDFFF) {
      // Reverses the split made in MultiByteToWideChar: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600. The extra step of `i` skips the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // An unpaired surrogate has no UTF-8 form: it fails the call under the strict flag and
      // otherwise becomes U+FFFD, three bytes of output.
      if ((dwFlags & WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      code = 0xFFFD;
    }
    extinfo::platform::EncodeUtf8(code, [&out](char byte) { out.Put(byte); });
  }
  if (out.Overflowed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return out.Count();
}

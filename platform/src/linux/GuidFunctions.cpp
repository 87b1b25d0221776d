// GUID text forms and GUID generation.

#include "platform/Guid.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/Bstr.h"
#include "platform/HexDigits.h"
#include "platform/UniqueHandle.h"

namespace {

// The braced form, by character position:
//   0 '{'   1..8 Data1   9 '-'   10..13 Data2   14 '-'   15..18 Data3   19 '-'
//   20..23 Data4[0..1]   24 '-'   25..36 Data4[2..7]   37 '}'   38 terminator
constexpr int kBracedLength = 38;
constexpr int kDashPositions[] = {9, 14, 19, 24};

// Reads `digits` hex digits at text[pos]; false when any is not a hex digit.
bool ReadHex(const OLECHAR* text, int pos, int digits, DWORD& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexDigitValue(text[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<DWORD>(v);
  }
  return true;
}

bool ParseBraced(const OLECHAR* text, GUID& guid) {
  if (text == nullptr) return false;
  // Every position up to 37 is checked before the terminator is looked at, so a short text
  // stops at its own terminator (which is neither a digit nor a separator).
  if (text[0] != u'{') return false;
  DWORD value = 0;
  if (!ReadHex(text, 1, 8, value)) return false;
  guid.Data1 = value;
  if (text[9] != u'-' || !ReadHex(text, 10, 4, value)) return false;
  guid.Data2 = static_cast<WORD>(value);
  if (text[14] != u'-' || !ReadHex(text, 15, 4, value)) return false;
  guid.Data3 = static_cast<WORD>(value);
  if (text[19] != u'-') return false;
  for (int i = 0; i < 2; ++i) {
    if (!ReadHex(text, 20 + 2 * i, 2, value)) return false;
    guid.Data4[i] = static_cast<BYTE>(value);
  }
  if (text[24] != u'-') return false;
  for (int i = 0; i < 6; ++i) {
    if (!ReadHex(text, 25 + 2 * i, 2, value)) return false;
    guid.Data4[2 + i] = static_cast<BYTE>(value);
  }
  return text[37] == u'}' && text[kBracedLength] == 0;
}

void WriteHex(OLECHAR* out, DWORD value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<OLECHAR>(kDigits[value & 0xF]);
    value >>= 4;
  }
}

void FormatBraced(REFGUID guid, OLECHAR* out) {
  out[0] = u'{';
  WriteHex(out + 1, guid.Data1, 8);
  WriteHex(out + 10, guid.Data2, 4);
  WriteHex(out + 15, guid.Data3, 4);
  WriteHex(out + 20, guid.Data4[0], 2);
  WriteHex(out + 22, guid.Data4[1], 2);
  for (int i = 0; i < 6; ++i) WriteHex(out + 25 + 2 * i, guid.Data4[2 + i], 2);
  for (const int pos : kDashPositions) out[pos] = u'-';
  out[37] = u'}';
  out[kBracedLength] = 0;
}

HRESULT StringFromGuidAllocated(REFGUID guid, LPOLESTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((kBracedLength + 1) * sizeof(OLECHAR)));
  if (text == nullptr) return E_OUTOFMEMORY;
  FormatBraced(guid, text);
  *out = text;
  return S_OK;
}

// Fills `bytes` from the kernel's generator: getrandom, or /dev/urandom where the call is
// missing. False (errno set) when neither gives the bytes.
bool ReadRandom(void* bytes, std::size_t size) {
  auto* cursor = static_cast<unsigned char*>(bytes);
  std::size_t remaining = size;
  while (remaining > 0) {
    const ssize_t got = ::getrandom(cursor, remaining, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    cursor += got;
    remaining -= static_cast<std::size_t>(got);
  }
  if (remaining == 0) return true;
  UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  while (remaining > 0) {
    const ssize_t got = ::read(fd.get(), cursor, remaining);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    cursor += got;
    remaining -= static_cast<std::size_t>(got);
  }
  return true;
}

// CLSIDFromString and IIDFromString: a braced GUID into *out, `malformed` for any other text.
// No text names no GUID: GUID_NULL, as Windows answers.
HRESULT GuidFromString(LPCOLESTR text, GUID* out, HRESULT malformed) {
  if (out == nullptr) return E_INVALIDARG;
  GUID parsed{};
  if (text != nullptr && !ParseBraced(text, parsed)) {
    *out = GUID_NULL;
    return malformed;
  }
  *out = parsed;
  return S_OK;
}

}  // namespace

extern "C" HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  return GuidFromString(lpsz, pclsid, CO_E_CLASSSTRING);
}

extern "C" HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  return GuidFromString(lpsz, lpiid, E_INVALIDARG);
}

extern "C" int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < kBracedLength + 1) return 0;
  FormatBraced(rguid, lpsz);
  return kBracedLength + 1;
}

extern "C" HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  return StringFromGuidAllocated(rclsid, lplpsz);
}

extern "C" HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
  return StringFromGuidAllocated(rclsid, lplpsz);
}

extern "C" HRESULT CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  BYTE bytes[16];
  errno = 0;
  if (!ReadRandom(bytes, sizeof bytes)) {
    const DWORD code = Win32ErrorFromErrno(errno);
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
  }
  GUID guid{};
  std::memcpy(&guid, bytes, sizeof guid);
  // Version 4 (random) in the top nibble of Data3; the RFC 4122 variant (binary 10) in the top
  // bits of Data4[0].
  guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFFu) | 0x4000u);
  guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3Fu) | 0x80u);
  *pguid = guid;
  return S_OK;
}

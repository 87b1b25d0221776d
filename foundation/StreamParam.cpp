#include "foundation/StreamParam.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/Bstr.h"
#include "platform/ComError.h"

// Fixed-size values are copied as their in-memory bytes, which are the record's little-endian
// bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "records are little-endian");
static_assert(sizeof(GUID) == 16, "a GUID record holds 16 bytes");
static_assert(sizeof(double) == 8 && sizeof(float) == 4, "floating kinds have their record sizes");

// --- fixed-size kinds ----------------------------------------------------------------------

TStreamParam::TStreamParam(BYTE* value) noexcept : TStreamParam(StreamParamByte, 1, value) {}
TStreamParam::TStreamParam(WORD* value) noexcept : TStreamParam(StreamParamWord, 2, value) {}
TStreamParam::TStreamParam(DWORD* value) noexcept : TStreamParam(StreamParamDword, 4, value) {}
TStreamParam::TStreamParam(bool* value) noexcept : TStreamParam(StreamParamBool, 1, value) {}
TStreamParam::TStreamParam(SHORT* value) noexcept : TStreamParam(StreamParamShort, 2, value) {}
TStreamParam::TStreamParam(INT* value) noexcept : TStreamParam(StreamParamInt, 4, value) {}
TStreamParam::TStreamParam(LONGLONG* value) noexcept : TStreamParam(StreamParamInt64, 8, value) {}
TStreamParam::TStreamParam(GUID* value) noexcept : TStreamParam(StreamParamGuid, 16, value) {}
TStreamParam::TStreamParam(CHAR* value) noexcept : TStreamParam(StreamParamChar, 1, value) {}
TStreamParam::TStreamParam(ULONGLONG* value) noexcept : TStreamParam(StreamParamUInt64, 8, value) {}
TStreamParam::TStreamParam(double* value) noexcept : TStreamParam(StreamParamDouble, 8, value) {}
TStreamParam::TStreamParam(float* value) noexcept : TStreamParam(StreamParamFloat, 4, value) {}

TStreamParam::~TStreamParam() = default;

bool TStreamParam::HasType(int code) const { return code == typeCode; }

BYTE TStreamParam::GetType() const { return static_cast<BYTE>(typeCode); }

bool TStreamParam::IsFixedSize() const { return true; }

const void* TStreamParam::GetWriteData() const { return data; }

void* TStreamParam::GetReadTarget() { return data; }

int TStreamParam::GetSize() const { return dataSize; }

bool TStreamParam::SetSize(int size) { return size == dataSize; }

void TStreamParam::BeforeWrite() {}

void TStreamParam::AfterRead() {
  // A bool arrives as a byte; any byte but 0 and 1 would not be a value of the type, so it
  // is stored as true.
  if (typeCode != StreamParamBool || data == nullptr) return;
  auto* byte = static_cast<unsigned char*>(data);
  *byte = *byte != 0 ? 1 : 0;
}

// --- code 9: 8-bit text ----------------------------------------------------------------------

TStreamParamString::TStreamParamString() noexcept : TStreamParam(StreamParamString, 0, nullptr) {}

TStreamParamString::TStreamParamString(const CHAR* text)
    : TStreamParam(StreamParamString, 0, nullptr) {
  if (text == nullptr) text = "";
  data = const_cast<CHAR*>(text);  // only read while writing
  dataSize = static_cast<int>(std::strlen(text)) + 1;
}

TStreamParamString::~TStreamParamString() { delete[] owned; }

bool TStreamParamString::IsFixedSize() const { return false; }

bool TStreamParamString::SetSize(int size) {
  // One byte more than received, zeroed, so the text is terminated whatever arrives.
  return ReceiveInto(owned, size, [](CHAR* text) { delete[] text; },
                     [](std::size_t bytes) { return new CHAR[bytes + 1](); });
}

void TStreamParamString::AfterRead() {
  if (owned != nullptr) owned[dataSize] = 0;
}

const CHAR* TStreamParamString::GetText() const {
  return data != nullptr ? static_cast<const CHAR*>(data) : "";
}

// --- code 10: BSTR ---------------------------------------------------------------------------

TStreamParamBString::TStreamParamBString() noexcept
    : TStreamParam(StreamParamBString, 0, nullptr) {}

TStreamParamBString::TStreamParamBString(BSTR text) : TStreamParam(StreamParamBString, 0, nullptr) {
  static const OLECHAR empty[1] = {0};
  if (text == nullptr) {
    data = const_cast<OLECHAR*>(empty);  // only read while writing
    dataSize = 2;
    return;
  }
  data = text;
  dataSize = static_cast<int>((SysStringLen(text) + 1) * sizeof(OLECHAR));
}

TStreamParamBString::~TStreamParamBString() { SysFreeString(owned); }

bool TStreamParamBString::IsFixedSize() const { return false; }

bool TStreamParamBString::SetSize(int size) {
  return ReceiveInto(owned, size, SysFreeString, [](std::size_t bytes) {
    const BSTR text = SysAllocStringByteLen(nullptr, static_cast<UINT>(bytes));
    // A BSTR that cannot be made is the COM error, as everywhere BSTRs are allocated.
    if (text == nullptr) _com_issue_error(E_OUTOFMEMORY);
    std::memset(text, 0, bytes);
    return text;
  });
}

void TStreamParamBString::AfterRead() {
  // The record carries the terminating zero character; the string ends before it, so that a
  // string read back has the length it was written with.
  if (owned == nullptr) return;
  UINT bytes = SysStringByteLen(owned);
  if (bytes < sizeof(OLECHAR) || bytes % sizeof(OLECHAR) != 0) return;
  UINT characters = bytes / sizeof(OLECHAR);
  if (owned[characters - 1] != 0) return;
  BSTR trimmed = SysAllocStringLen(owned, characters - 1);
  if (trimmed == nullptr) _com_issue_error(E_OUTOFMEMORY);
  SysFreeString(owned);
  owned = trimmed;
  data = owned;
}

BSTR TStreamParamBString::Detach() {
  BSTR result = owned;
  owned = nullptr;
  data = nullptr;
  dataSize = 0;
  return result;
}

// --- code 11: bytes --------------------------------------------------------------------------

TStreamParamByte::TStreamParamByte() noexcept : TStreamParam(StreamParamBytes, 0, nullptr) {}

TStreamParamByte::TStreamParamByte(const void* bytes, int length)
    : TStreamParam(StreamParamBytes, 0, nullptr) {
  if (bytes == nullptr || length <= 0) return;
  data = const_cast<void*>(bytes);  // only read while writing
  dataSize = length;
}

TStreamParamByte::~TStreamParamByte() { delete[] owned; }

bool TStreamParamByte::IsFixedSize() const { return false; }

bool TStreamParamByte::SetSize(int size) {
  return ReceiveInto(owned, size, [](BYTE* bytes) { delete[] bytes; },
                     [](std::size_t length) { return length > 0 ? new BYTE[length]() : nullptr; });
}

// --- code 15: TStringEx ----------------------------------------------------------------------

TStreamParamStr::TStreamParamStr(TStringEx& text) noexcept
    : TStreamParam(StreamParamStringEx, 0, nullptr), text(text) {}

TStreamParamStr::~TStreamParamStr() = default;

bool TStreamParamStr::IsFixedSize() const { return false; }

void TStreamParamStr::BeforeWrite() {
  data = const_cast<WCHAR*>(text.GetBuffer());  // only read while writing
  dataSize = static_cast<int>(text.GetLength() * sizeof(WCHAR));
  if (dataSize == 0) data = nullptr;
}

bool TStreamParamStr::SetSize(int size) {
  if (size < 0) return false;
  received = size;
  data = nullptr;
  dataSize = size;
  if (size == 0) {
    text.Empty();
    return true;
  }
  // Room for every received byte (an odd last byte included) and the terminator.
  DWORD characters = static_cast<DWORD>((static_cast<size_t>(size) + 1) / sizeof(WCHAR)) + 1;
  if (!text.Allocate(characters)) throw std::bad_alloc();
  std::memset(text.GetBuffer(), 0, characters * sizeof(WCHAR));
  data = text.GetBuffer();
  return true;
}

void TStreamParamStr::AfterRead() {
  // length/2 characters: an odd last byte is not part of the text.
  if (received <= 0 || text.GetBuffer() == nullptr) return;
  text.GetBuffer()[static_cast<size_t>(received) / sizeof(WCHAR)] = 0;
}

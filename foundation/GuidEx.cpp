#include "foundation/GuidEx.h"

#include <cstring>

#include "platform/Bstr.h"
#include "platform/Com.h"
#include "platform/ComError.h"
#include "platform/WideRuntime.h"

namespace {

int TextLength(const WCHAR* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The strict forms, with the dash positions each must have:
//   braced  "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"  38 characters, dashes at 9, 14, 19, 24
//   bare     "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"   36 characters, dashes at 8, 13, 18, 23
// The fields are then scanned as swscanf's %x does, so within each field's width leading
// blanks, a sign and a 0x prefix count as characters of the field.
bool ParseStrict(const WCHAR* text, GUID& result) {
  if (text == nullptr) return false;
  const int length = TextLength(text);
  const WCHAR* format = nullptr;
  int firstDash = 0;
  if (length == 38) {
    format = u"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}";
    firstDash = 9;
  } else if (length == 36) {
    format = u"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
    firstDash = 8;
  } else {
    return false;
  }
  for (int dash = firstDash; dash <= firstDash + 15; dash += 5)
    if (text[dash] != u'-') return false;

  // %lx stores an unsigned long of the Windows width (32 bits), %x an unsigned int.
  ULONG data1 = 0;
  unsigned fields[10] = {};
  const int converted = swscanf(text, format, &data1, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                                &fields[5], &fields[6], &fields[7], &fields[8], &fields[9]);
  if (converted != 11) return false;
  result.Data1 = data1;
  result.Data2 = static_cast<WORD>(fields[0] & 0xFFFF);
  result.Data3 = static_cast<WORD>(fields[1] & 0xFFFF);
  for (int i = 0; i < 8; ++i) result.Data4[i] = static_cast<BYTE>(fields[2 + i] & 0xFF);
  return true;
}

}  // namespace

TGuidEx::TGuidEx(const WCHAR* value) { *this = value; }

TGuidEx& TGuidEx::operator=(const WCHAR* value) {
  guid = GUID_NULL;
  if (value == nullptr) return *this;
  // The class-identifier parser takes a BSTR, as the system's does.
  BSTR copy = SysAllocString(value);
  if (copy == nullptr) _com_issue_error(E_OUTOFMEMORY);
  GUID parsed = GUID_NULL;
  const HRESULT hr = CLSIDFromString(copy, &parsed);
  SysFreeString(copy);
  if (SUCCEEDED(hr)) guid = parsed;
  return *this;
}

TGuidEx& TGuidEx::operator=(const TGuidEx& other) {
  guid = other.guid;
  return *this;
}

TGuidEx& TGuidEx::operator=(const GUID& value) {
  guid = value;
  return *this;
}

bool TGuidEx::Parse(const WCHAR* value) {
  GUID parsed = GUID_NULL;
  if (!ParseStrict(value, parsed)) {
    guid = GUID_NULL;
    return false;
  }
  guid = parsed;
  return true;
}

bool TGuidEx::IsValidGuidText(const WCHAR* value) {
  GUID ignored = GUID_NULL;
  return ParseStrict(value, ignored);
}

bool TGuidEx::Create() {
  GUID created = GUID_NULL;
  if (FAILED(CoCreateGuid(&created))) return false;
  guid = created;
  return true;
}

const WCHAR* TGuidEx::ToString() {
  // 38 characters and the terminator, with room to spare as the system's text buffer has.
  WCHAR registryForm[41] = {};
  const int written = StringFromGUID2(guid, registryForm, 40);
  if (written <= 0) {
    text.Empty();
    return text.c_str();
  }
  text = registryForm;
  return text.c_str();
}

const WCHAR* TGuidEx::ToStringNoBraces() {
  text.Format(u"%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
              static_cast<unsigned>(guid.Data2), static_cast<unsigned>(guid.Data3),
              static_cast<unsigned>(guid.Data4[0]), static_cast<unsigned>(guid.Data4[1]),
              static_cast<unsigned>(guid.Data4[2]), static_cast<unsigned>(guid.Data4[3]),
              static_cast<unsigned>(guid.Data4[4]), static_cast<unsigned>(guid.Data4[5]),
              static_cast<unsigned>(guid.Data4[6]), static_cast<unsigned>(guid.Data4[7]));
  return text.c_str();
}

bool TGuidEx::operator<(const TGuidEx& other) const {
  // memcmp compares as unsigned bytes, in memory order.
  return std::memcmp(&guid, &other.guid, sizeof(GUID)) < 0;
}

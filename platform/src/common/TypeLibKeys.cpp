/*
 * Builds a type library's registry path bottom up: the GUID text and the hexadecimal version
 * numbers are formatted separately, then joined.
 */
#include "TypeLibKeys.h"

#include <cstdio>

namespace platform_internal {

std::u16string TypeLibGuidText(const GUID& guid) {
  WCHAR text[40] = {};
  // The braced form takes 38 characters plus the terminator, so 40 are enough.
  StringFromGUID2(guid, text, 40);
  return text;
}

std::u16string TypeLibNumber(DWORD value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(value));
  return std::u16string(digits, digits + std::char_traits<char>::length(digits));
}

std::u16string TypeLibVersionText(const TypeLibDescription& library) {
  // Decimal version 16.10 gives "10.a".
  return TypeLibNumber(library.majorVersion) + u"." + TypeLibNumber(library.minorVersion);
}

std::u16string TypeLibVersionKeyPath(const TypeLibDescription& library) {
  // libid is dereferenced unchecked, so it must not be null.
  return u"TypeLib\\" + TypeLibGuidText(*library.libid) + u"\\" + TypeLibVersionText(library);
}

}  // namespace platform_internal

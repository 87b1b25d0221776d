#pragma once
// The registry names of a type library, as both back ends' registration writes and finds them.

#include <string>

#include "platform/TypeLib.h"

namespace platform_internal {

// The platform folder under a locale key: win64 on a 64-bit build, win32 on a 32-bit one.
inline constexpr const char16_t* kTypeLibPlatformKey = sizeof(void*) == 8 ? u"win64" : u"win32";

// The braced upper-case text of a GUID.
std::u16string TypeLibGuidText(const GUID& guid);
// Hexadecimal without leading zeros, lower case, as the registry shows type-library numbers.
std::u16string TypeLibNumber(DWORD value);
// "<major>.<minor>" in those numbers.
std::u16string TypeLibVersionText(const TypeLibDescription& library);
// TypeLib\{LIBID}\<major>.<minor>
std::u16string TypeLibVersionKeyPath(const TypeLibDescription& library);

}  // namespace platform_internal

#pragma once
// HRESULTs as people read them: "E_FAIL (0x80004005)".

#include <string>

#include <ExtensionInfo.h>

namespace extinfo {

// The symbolic name of a known HRESULT ("E_FAIL", "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)"), or
// the empty text.
std::string HResultName(HRESULT hr);
// "NAME (0xXXXXXXXX)", or the hexadecimal value alone when the code has no known name.
std::string HResultText(HRESULT hr);

}  // namespace extinfo

#pragma once
// Environment strings: %NAME% references replaced by the process's environment variables.

#include <string>
#include <string_view>

#include "platform/Types.h"

// Copies lpSrc to lpDst with every %NAME% replaced by the value of the environment variable
// NAME; a name that is not set (or empty) stays as written, "%NAME%" and all, and its closing
// '%' may open the next name. Names and values cross to the environment's bytes through the
// file-name conversion (UTF-8, other bytes kept). Returns the characters of the result with
// its terminator; when that is more than nSize nothing is written and the return value is the
// size needed. 0 with ERROR_INVALID_PARAMETER for a null source.
// (C linkage: on Windows this is kernel32's.)
extern "C" EXTINFO_EXPORT DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);

// The same expansion on a whole text.
EXTINFO_EXPORT std::u16string ExpandEnvironmentText(std::u16string_view text);

#pragma once
// The one conversion of file names between UTF-16 and the bytes POSIX uses.
//
// Bytes to UTF-16:
//   - a well-formed UTF-8 sequence (shortest form, scalar value) gives its character;
//   - a three-byte sequence ED A0..BF 80..BF that encodes a surrogate gives that surrogate as a
//     single unit, except (a) the surrogates U+DC80..U+DCFF, and (b) a high surrogate whose next
//     unit would be a low surrogate (the two would read as one pair); these are kept as bytes;
//   - every other byte b (always 0x80 or above) is kept as the lone low surrogate U+DC00 + b,
//     that is U+DC80..U+DCFF.
// UTF-16 to bytes:
//   - characters and surrogate pairs: UTF-8;
//   - a lone U+DC80..U+DCFF: the single byte it keeps;
//   - any other lone surrogate: its three-byte form ED xx xx.
// Guarantees: bytes -> UTF-16 -> bytes gives back every byte string unchanged. UTF-16 -> bytes
// -> UTF-16 gives back every text made by the first direction and every text whose lone
// surrogates lie outside U+DC80..U+DCFF. A text that places kept-byte units so that their bytes
// read as a sequence (U+DCC3 U+DCA9 -> C3 A9 -> "é"; U+DCED U+DCA0 U+DC80 -> ED A0 80 ->
// U+D800) comes back as what the bytes read as: the ambiguity any reversible byte-keeping scheme
// has, since such a text never comes from a file name. The conversion never fails.

#include <string>
#include <string_view>

#include "platform/Types.h"

// The separator the system's file paths are built with: '\' on Windows, '/' here. (Code that
// splits or tests paths accepts both.)
#if defined(_WIN32)
inline constexpr const WCHAR* kPathSeparator = u"\\";
#else
inline constexpr const WCHAR* kPathSeparator = u"/";
#endif

EXTINFO_EXPORT std::string FileNameToNative(std::u16string_view name);
EXTINFO_EXPORT std::u16string FileNameFromNative(std::string_view bytes);

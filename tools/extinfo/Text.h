#pragma once
// Text between the module's UTF-16 and the terminal's UTF-8.

#include <string>
#include <string_view>

#include <ExtensionInfo.h>

namespace extinfo {

// UTF-8 for display; an unpaired surrogate shows as U+FFFD.
std::string Utf8(std::u16string_view text);
// A BSTR's whole length (it may hold zeros); null is the empty text.
std::string Utf8(BSTR text);
// UTF-16 of valid UTF-8; false for any invalid sequence (nothing is replaced).
bool Utf16FromUtf8(std::string_view bytes, std::u16string& text);
// UTF-16 of a text given on the command line or read from the registry, with U+FFFD for
// invalid bytes.
std::u16string Utf16(std::string_view bytes);

// The number of terminal columns a UTF-8 text takes: one per character, two for the East Asian
// wide and full-width characters.
std::size_t DisplayWidth(std::string_view text);

// "1 instance", "2 instances": the count and the noun, plural unless the count is one. `plural`
// is for nouns that do not take an s ("1 entry", "2 entries").
std::string Counted(std::size_t count, const std::string& noun, const std::string& plural = "");

// The form of a name the JSON output uses for keys: the first letter in lower case
// ("ProductName" -> "productName").
std::string JsonKey(std::string_view name);

}  // namespace extinfo

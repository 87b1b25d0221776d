// Arbitrary bytes, taken as UTF-16LE text, through both GUID parsers. Besides the sanitizers'
// findings: the parsers agree on the braced form, a refused text leaves the zero GUID, and a
// text of hex digits in the strict layout prints back to itself up to the case of its digits
// (the strict parser's fields are scanned as swscanf's %x does, so a field may also hold a
// sign or blanks, and the scan ends with the last field, so the closing brace is not checked;
// such a text parses but prints differently).

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/GuidEx.h"
#include "platform/Guid.h"
#include "platform/WideRuntime.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// Hex digits everywhere but at the braces and the four dashes of the strict layout.
bool OnlyHexDigitsAndDashes(const std::u16string& text) {
  const std::size_t offset = text.size() == 38 ? 1 : 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (offset == 1 && i == 0) continue;
    if (offset == 1 && i + 1 == text.size()) return ch == u'}';
    const std::size_t at = i - offset;
    if (at == 8 || at == 13 || at == 18 || at == 23) continue;
    if (!((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F'))) return false;
  }
  return true;
}

bool SameIgnoringCase(const std::u16string& left, const WCHAR* right) {
  return _wcsicmp(left.c_str(), right) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  // The parsers take terminated text: whatever follows an embedded 0 is never seen.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));

  CLSID clsid{};
  const HRESULT classResult = CLSIDFromString(text.c_str(), &clsid);
  IID iid{};
  const HRESULT interfaceResult = IIDFromString(text.c_str(), &iid);
  if ((classResult == S_OK) != (interfaceResult == S_OK)) Fail();
  if (classResult != S_OK && (classResult != CO_E_CLASSSTRING || clsid != GUID_NULL)) Fail();
  if (classResult == S_OK && clsid != iid) Fail();

  TGuidEx strict;
  const bool parsed = strict.Parse(text.c_str());
  if (parsed != TGuidEx::IsValidGuidText(text.c_str())) Fail();
  if (!parsed && !strict.IsNull()) Fail();
  const TGuidEx braced(text.c_str());
  if (classResult == S_OK) {
    if (!parsed || strict.GetGuid() != clsid || braced.GetGuid() != clsid) Fail();
  } else if (!braced.IsNull()) {
    Fail();
  }
  if (!parsed || !OnlyHexDigitsAndDashes(text)) return 0;

  // The text form the strict parser accepted comes back, braced or bare as it was given.
  TGuidEx printed(strict);
  const WCHAR* form = text.size() == 38 ? printed.ToString() : printed.ToStringNoBraces();
  if (!SameIgnoringCase(text, form)) Fail();
  WCHAR registryForm[39];
  if (StringFromGUID2(strict.GetGuid(), registryForm, 39) != 39) Fail();
  CLSID again{};
  if (CLSIDFromString(registryForm, &again) != S_OK || again != strict.GetGuid()) Fail();
  return 0;
}

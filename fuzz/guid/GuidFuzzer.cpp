// Arbitrary bytes, taken as UTF-16LE text, through both GUID parsers. Besides the sanitizers'
// findings: the parsers agree on the braced form, a parsed GUID prints back to the same text
// up to the case of its hex digits, and a refused text leaves the zero GUID.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/GuidEx.h"
#include "platform/Guid.h"
#include "platform/WideRuntime.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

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
  if (!parsed) return 0;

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

// Arbitrary text through SetXml and GetXml of every document class: the first byte picks the
// class, the rest is UTF-16LE text. Besides the sanitizers' findings:
//   - a text handed in comes back character for character while no accessor ran;
//   - once the values are read, the text built from them, read back and built again, is a
//     fixed point: reading and building it once more gives it unchanged. (The first reread may
//     still change it: the reader condenses whitespace inside values, and a value taken from
//     the first text can hold characters that only its printed form shows to the reader as
//     whitespace.)
//   - a copy and an assigned document give the same text as the original.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "config/AddGenericUnitXmlConfig.h"
#include "config/AddUnitActiveXXmlCaps.h"
#include "config/UnitProductInfo.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

std::u16string TextOf(const TStringEx& text) { return text.IsEmpty() ? std::u16string() : std::u16string(text.GetBuffer()); }

// Every table value through the getter of its kind: this parses the text.
void ReadEveryValue(TXmlConfig& document) {
  const TXmlConfigTag* tags = document.GetTags();
  for (int i = 0; i < document.GetTagCount(); ++i) {
    const int id = tags[i].id;
    INT integer = 0;
    UINT number = 0;
    bool flag = false;
    TStringEx text;
    GUID guid{};
    double real = 0;
    switch (tags[i].type) {
      case XmlConfigInt: document.GetInt(id, integer); break;
      case XmlConfigUInt: document.GetUInt(id, number); break;
      case XmlConfigBool: document.GetBool(id, flag); break;
      case XmlConfigString: document.GetString(id, text); break;
      case XmlConfigGuid: document.GetGuid(id, guid); break;
      case XmlConfigDouble: document.GetDouble(id, real); break;
      default: break;
    }
  }
}

// The text of a fresh document that read `text` and built itself again from its values.
template <typename Document>
std::u16string Rebuild(const std::u16string& text) {
  Document reread;
  reread.SetXml(TStringEx(text.c_str()));
  ReadEveryValue(reread);
  reread.SetValuesModified(true);
  return TextOf(reread.BuildXml());
}

template <typename Document>
void RoundTrip(const TStringEx& input) {
  Document document;
  document.SetXml(input);
  if (TextOf(document.GetXml()) != TextOf(input)) Fail();

  ReadEveryValue(document);
  const std::u16string built = TextOf(document.BuildXml());

  const std::u16string normal = Rebuild<Document>(built);
  if (Rebuild<Document>(normal) != normal) Fail();

  Document copy(document);
  if (TextOf(copy.GetXml()) != TextOf(document.GetXml())) Fail();
  Document assigned;
  assigned = document;
  if (TextOf(assigned.GetXml()) != TextOf(document.GetXml())) Fail();

  if constexpr (std::is_same_v<Document, TAddGenericPlusUnitXmlConfig>) {
    TPtrList<TUnitModelInfo> models;
    document.ReadModelList(models);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::u16string text;
  for (std::size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  const TStringEx input(text.c_str());
  switch (data[0] % 4) {
    case 0: RoundTrip<TAddUnitActiveXXmlCaps>(input); break;
    case 1: RoundTrip<TAddGenericUnitXmlConfig>(input); break;
    case 2: RoundTrip<TAddGenericPlusUnitXmlConfig>(input); break;
    default: RoundTrip<TUnitProductInfo>(input); break;
  }
  return 0;
}

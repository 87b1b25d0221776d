#include "xml/XmlElement.h"

#include "xml/XmlStrings.h"

using xmlstrings::View;

void TXmlElement::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, WideXmlNodeType::Element); }
bool TXmlElement::AcceptsType(int type) const { return type == static_cast<int>(WideXmlNodeType::Element); }

WideXmlElement* TXmlElement::Element() const {
  WideXmlNode* node = GetNode();
  return node == nullptr ? nullptr : node->ToElement();
}

// Null for an unbound handle and for a missing child alike, so the child attribute methods need a
// single test for both.
WideXmlElement* TXmlElement::ChildElement(const WCHAR* childName) const {
  WideXmlElement* element = Element();
  return element == nullptr ? nullptr : element->FirstChildElement(View(childName));
}

// --- attributes ----------------------------------------------------------------------------

namespace {

// The attribute `name` of `element`; false without an element.
bool FindAttribute(const WideXmlElement* element, const WCHAR* name, std::optional<std::u16string_view>& value) {
  if (element == nullptr) return false;
  value = element->Attribute(View(name));
  return true;
}

// The number `parse` reads from an attribute; false without one or with an empty one.
template <typename Number, typename Parse>
bool AttributeNumber(const WideXmlElement* element, const WCHAR* name, Number& out, Parse parse) {
  std::optional<std::u16string_view> value;
  if (!FindAttribute(element, name, value) || !value || value->empty()) return false;
  out = parse(*value);
  return true;
}

// A yes/no text as 1 or 0 into `out`; false, `out` unchanged, for any other text.
bool ReadBool(std::u16string_view text, int& out) {
  const int flag = xmlstrings::BoolValue(text);
  if (flag < 0) return false;
  out = flag;
  return true;
}

// What `read` answers of the element `child`; false without one.
template <typename Read>
bool ReadChildElement(WideXmlElement* child, Read read) {
  if (child == nullptr) return false;
  TXmlElement view;
  view.Bind(child, false);
  return read(view);
}

}  // namespace

bool TXmlElement::GetAttribute(const WCHAR* name, TStringEx& out) const {
  std::optional<std::u16string_view> value;
  if (!FindAttribute(Element(), name, value)) return false;
  if (!value) {
    out.Empty();
  } else {
    xmlstrings::Assign(out, *value);
  }
  return true;
}

bool TXmlElement::GetBoolAttribute(const WCHAR* name, int& out) const {
  std::optional<std::u16string_view> value;
  return FindAttribute(Element(), name, value) && value && ReadBool(*value, out);
}

bool TXmlElement::GetIntAttribute(const WCHAR* name, int& out) const {
  return AttributeNumber(Element(), name, out, xmlstrings::LeadingInt);
}

bool TXmlElement::GetDoubleAttribute(const WCHAR* name, double& out) const {
  return AttributeNumber(Element(), name, out, xmlstrings::LeadingDouble);
}

bool TXmlElement::SetAttribute(const WCHAR* name, const WCHAR* value) {
  WideXmlElement* element = Element();
  if (element == nullptr) return false;
  element->SetAttribute(View(name), View(value));
  return true;
}

bool TXmlElement::SetIntAttribute(const WCHAR* name, int value) {
  const std::u16string text = xmlstrings::FormatAscii("%i", value);
  return SetAttribute(name, text.c_str());
}

bool TXmlElement::SetBoolAttribute(const WCHAR* name, bool value) {
  return SetAttribute(name, value ? u"true" : u"false");
}

bool TXmlElement::SetDoubleAttribute(const WCHAR* name, double value, int precision) {
  // `precision` is the number of decimals: 1.5 with precision 2 is written as "1.50".
  const std::u16string text = xmlstrings::FormatAscii("%.*f", precision, value);
  return SetAttribute(name, text.c_str());
}

bool TXmlElement::GetChildAttribute(const WCHAR* childName, const WCHAR* name, TStringEx& out) const {
  return ReadChildElement(ChildElement(childName),
                          [&](const TXmlElement& child) { return child.GetAttribute(name, out); });
}

bool TXmlElement::GetChildIntAttribute(const WCHAR* childName, const WCHAR* name, int& out) const {
  return ReadChildElement(ChildElement(childName),
                          [&](const TXmlElement& child) { return child.GetIntAttribute(name, out); });
}

bool TXmlElement::SetChildAttribute(const WCHAR* childName, const WCHAR* name, const WCHAR* value) {
  WideXmlElement* child = ChildElement(childName);
  if (child == nullptr) return false;
  child->SetAttribute(View(name), View(value));
  return true;
}

bool TXmlElement::SetChildIntAttribute(const WCHAR* childName, const WCHAR* name, int value) {
  const std::u16string text = xmlstrings::FormatAscii("%i", value);
  return SetChildAttribute(childName, name, text.c_str());
}

// --- child texts ---------------------------------------------------------------------------

bool TXmlElement::GetChildText(const WCHAR* name, TStringEx& out) const {
  const WideXmlElement* element = Element();
  if (element == nullptr) return false;
  const WideXmlNode* child = element->FirstChild(View(name));
  if (child == nullptr) return false;
  const WideXmlNode* first = child->FirstChild();
  // A child without content counts as present with an empty text, which lets callers tell it from
  // a missing child.
  if (first == nullptr) {
    out.Empty();
    return true;
  }
  // Only the first node inside the child is looked at: when it is a comment or an element the call
  // fails, even if text follows, and `out` stays as it was.
  if (first->Type() != WideXmlNodeType::Text) return false;
  xmlstrings::Assign(out, first->Value());
  return true;
}

namespace {

// The number `parse` reads from the child's text; false without one (with `nonEmpty`, an empty
// text counts as none).
template <typename Number, typename Parse>
bool ChildNumber(const TXmlElement& element, const WCHAR* name, bool nonEmpty, Number& out, Parse parse) {
  TStringEx text;
  if (!element.GetChildText(name, text) || (nonEmpty && text.IsEmpty())) return false;
  out = parse(text.View());
  return true;
}

}  // namespace

bool TXmlElement::GetChildInt(const WCHAR* name, int& out) const {
  return ChildNumber(*this, name, true, out, xmlstrings::LeadingInt);
}

bool TXmlElement::GetChildUInt64(const WCHAR* name, ULONGLONG& out) const {
  return ChildNumber(*this, name, true, out, xmlstrings::LeadingUInt64);
}

bool TXmlElement::GetChildUInt(const WCHAR* name, ULONG& out) const {
  return ChildNumber(*this, name, true, out, xmlstrings::StrictUInt32);
}

bool TXmlElement::GetChildDouble(const WCHAR* name, double& out) const {
  return ChildNumber(*this, name, false, out, xmlstrings::LeadingDouble);
}

bool TXmlElement::GetChildBool(const WCHAR* name, int& out) const {
  TStringEx text;
  return GetChildText(name, text) && ReadBool(text.View(), out);
}

namespace {

// The decimal number of `count` digits at `at`; -1 when one of them is not a digit.
int DigitsAt(std::u16string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    // Signs and blanks end here too, so a result of -1 is never a number that was read. The index
    // is not checked against the size; callers must have verified the length.
    if (text[i] < u'0' || text[i] > u'9') return -1;
    // For "2024" the value runs through 2, 20, 202 and 2024. Callers ask for at most four digits,
    // so an int cannot overflow.
    value = value * 10 + (text[i] - u'0');
  }
  return value;
}

// A date or a time as text: `length` characters, `separator` at the two places between the
// three fields, each field its digits at `offset` from the start.
struct DateTimeField {
  std::size_t offset;
  std::size_t digits;
  WORD TDateTime::*member;
};
struct DateTimeText {
  std::size_t length;
  char16_t separator;
  std::size_t separators[2];
  DateTimeField fields[3];
  bool (TDateTime::*valid)() const;
};
// "YYYY-MM-DD" and "HH:MM:SS".
constexpr DateTimeText kDateText = {
    10, u'-', {4, 7}, {{0, 4, &TDateTime::year}, {5, 2, &TDateTime::month}, {8, 2, &TDateTime::day}},
    &TDateTime::IsValidDate};
constexpr DateTimeText kTimeText = {
    8, u':', {2, 5}, {{0, 2, &TDateTime::hours}, {3, 2, &TDateTime::minutes}, {6, 2, &TDateTime::seconds}},
    &TDateTime::IsValidTime};

// The date or time `form` at `at` (the text holds at least form.length characters from there)
// into `out` when it is well formed and valid; `out` unchanged otherwise.
bool ReadPart(std::u16string_view text, std::size_t at, const DateTimeText& form, TDateTime& out) {
  for (const std::size_t separator : form.separators)
    if (text[at + separator] != form.separator) return false;
  TDateTime value = out;
  for (const DateTimeField& field : form.fields) {
    const int number = DigitsAt(text, at + field.offset, field.digits);
    if (number < 0) return false;
    value.*field.member = static_cast<WORD>(number);
  }
  if (!(value.*form.valid)()) return false;
  out = value;
  return true;
}

// A text that is the date or time `form` and nothing else into `out` (the other part of a
// fresh TDateTime: a time is on 1601-01-01).
bool ReadWhole(std::u16string_view text, const DateTimeText& form, TDateTime& out) {
  if (text.size() != form.length) return false;
  TDateTime value;
  if (!ReadPart(text, 0, form, value)) return false;
  out = value;
  return true;
}

}  // namespace

bool TXmlElement::GetChildDate(const WCHAR* name, TDateTime& out) const {
  TStringEx text;
  return GetChildText(name, text) && ReadWhole(text.View(), kDateText, out);
}

bool TXmlElement::GetChildTime(const WCHAR* name, TDateTime& out) const {
  TStringEx text;
  return GetChildText(name, text) && ReadWhole(text.View(), kTimeText, out);
}

bool TXmlElement::GetChildDateTime(const WCHAR* name, TDateTime& out) const {
  TStringEx text;
  if (!GetChildText(name, text)) return false;
  const std::u16string_view view = text.View();
  const std::size_t length = view.size();
  if (length != 19 && length != 20 && length != 23 && length != 24) return false;
  // Both time separators are required (ReadPart): a text with only one of them is no time of day.
  if (view[10] != u' ' && view[10] != u'T') return false;
  if (length > 19 && view[19] != u'Z' && view[19] != u'.') return false;
  if (length > 23 && view[23] != u'Z') return false;
  TDateTime value;
  if (!ReadPart(view, 0, kDateText, value) || !ReadPart(view, 11, kTimeText, value)) return false;
  if (length > 22) {
    const int milliseconds = DigitsAt(view, 20, 3);
    if (milliseconds < 0) return false;
    value.milliseconds = static_cast<WORD>(milliseconds);
  }
  out = value;
  return true;
}

bool TXmlElement::SetChildText(const WCHAR* name, const WCHAR* text, bool reuse) {
  WideXmlElement* element = Element();
  if (element == nullptr) return false;
  // Only an element can take the text: a comment or text that happens to carry the name would
  // hold a child no printer writes.
  WideXmlNode* child = reuse ? element->FirstChildElement(View(name)) : nullptr;
  // Reached with null when `reuse` is false or no element has the name. Without `reuse` each call
  // thus appends another child, even beside one of the same name.
  if (child == nullptr) child = element->LinkEndChild(new WideXmlElement(View(name)));
  WideXmlNode* first = child->FirstChild();
  if (first != nullptr && first->Type() == WideXmlNodeType::Text) {
    // Changing the text node in place keeps any nodes after it.
    first->SetValue(View(text));
    return true;
  }
  if (first != nullptr) child->RemoveChild(first);
  child->LinkEndChild(new WideXmlText(View(text)));
  return true;
}

bool TXmlElement::SetChildBool(const WCHAR* name, bool value) {
  return SetChildText(name, value ? u"true" : u"false", true);
}

bool TXmlElement::SetChildInt(const WCHAR* name, int value) {
  return SetChildText(name, xmlstrings::FormatAscii("%i", value).c_str(), true);
}

bool TXmlElement::SetChildDouble(const WCHAR* name, double value) {
  // "%f" writes six decimals: 0.5 becomes "0.500000", and 0.0000001 becomes "0.000000" and is
  // lost.
  return SetChildText(name, xmlstrings::FormatAscii("%f", value).c_str(), true);
}

bool TXmlElement::SetChildDate(const WCHAR* name, const TDateTime& value) {
  // Checked before SetChildText, so an invalid date neither creates a child nor changes an
  // existing one.
  if (!value.IsValidDate()) return false;
  // The padding yields the ten characters GetChildDate insists on: 2024, 5 and 6 become
  // "2024-05-06".
  const std::u16string text =
      xmlstrings::FormatAscii("%04u-%02u-%02u", unsigned{value.year}, unsigned{value.month}, unsigned{value.day});
  return SetChildText(name, text.c_str(), true);
}

bool TXmlElement::SetChildDateTime(const WCHAR* name, const TDateTime& value) {
  if (!value.IsValid()) return false;
  // Milliseconds are dropped. The 19 characters with a blank between date and time are one of the
  // forms GetChildDateTime reads.
  const std::u16string text = xmlstrings::FormatAscii(
      "%04u-%02u-%02u %02u:%02u:%02u", unsigned{value.year}, unsigned{value.month},
      unsigned{value.day}, unsigned{value.hours}, unsigned{value.minutes}, unsigned{value.seconds});
  return SetChildText(name, text.c_str(), true);
}

bool TXmlElement::SetChildTime(const WCHAR* name, const TDateTime& value) {
  // Only the time part has to be valid; the date in `value` is neither checked nor written.
  if (!value.IsValidTime()) return false;
  const std::u16string text = xmlstrings::FormatAscii(
      "%02u:%02u:%02u", unsigned{value.hours}, unsigned{value.minutes}, unsigned{value.seconds});
  return SetChildText(name, text.c_str(), true);
}

bool TXmlElement::SetChildUInt64(const WCHAR* name, ULONGLONG value) {
  // The cast makes the argument exactly the type that "%llu" expects, whatever ULONGLONG is
  // defined as.
  return SetChildText(name, xmlstrings::FormatAscii("%llu", static_cast<unsigned long long>(value)).c_str(),
                      true);
}

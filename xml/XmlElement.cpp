#include "xml/XmlElement.h"

#include "xml/XmlStrings.h"

using xmlstrings::View;

void TXmlElement::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, WideXmlNodeType::Element); }
bool TXmlElement::AcceptsType(int type) const { return type == static_cast<int>(WideXmlNodeType::Element); }

WideXmlElement* TXmlElement::Element() const {
  WideXmlNode* node = GetNode();
  return node == nullptr ? nullptr : node->ToElement();
}

WideXmlElement* TXmlElement::ChildElement(const WCHAR* childName) const {
  WideXmlElement* element = Element();
  return element == nullptr ? nullptr : element->FirstChildElement(View(childName));
}

// --- attributes ----------------------------------------------------------------------------

bool TXmlElement::GetAttribute(const WCHAR* name, TStringEx& out) const {
  const WideXmlElement* element = Element();
  if (element == nullptr) return false;
  const std::optional<std::u16string_view> value = element->Attribute(View(name));
  if (!value) {
    out.Empty();
  } else {
    xmlstrings::Assign(out, *value);
  }
  return true;
}

bool TXmlElement::GetBoolAttribute(const WCHAR* name, int& out) const {
  const WideXmlElement* element = Element();
  if (element == nullptr) return false;
  const std::optional<std::u16string_view> value = element->Attribute(View(name));
  if (!value) return false;
  const int flag = xmlstrings::BoolValue(*value);
  if (flag < 0) return false;
  out = flag;
  return true;
}

bool TXmlElement::GetIntAttribute(const WCHAR* name, int& out) const {
  const WideXmlElement* element = Element();
  if (element == nullptr) return false;
  const std::optional<std::u16string_view> value = element->Attribute(View(name));
  if (!value || value->empty()) return false;
  out = xmlstrings::LeadingInt(*value);
  return true;
}

bool TXmlElement::GetDoubleAttribute(const WCHAR* name, double& out) const {
  const WideXmlElement* element = Element();
  if (element == nullptr) return false;
  const std::optional<std::u16string_view> value = element->Attribute(View(name));
  if (!value || value->empty()) return false;
  out = xmlstrings::LeadingDouble(*value);
  return true;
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
  const std::u16string text = xmlstrings::FormatAscii("%.*f", precision, value);
  return SetAttribute(name, text.c_str());
}

bool TXmlElement::GetChildAttribute(const WCHAR* childName, const WCHAR* name, TStringEx& out) const {
  WideXmlElement* child = ChildElement(childName);
  if (child == nullptr) return false;
  TXmlElement view;
  view.Bind(child, false);
  return view.GetAttribute(name, out);
}

bool TXmlElement::GetChildIntAttribute(const WCHAR* childName, const WCHAR* name, int& out) const {
  WideXmlElement* child = ChildElement(childName);
  if (child == nullptr) return false;
  TXmlElement view;
  view.Bind(child, false);
  return view.GetIntAttribute(name, out);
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
  if (first == nullptr) {
    out.Empty();
    return true;
  }
  if (first->Type() != WideXmlNodeType::Text) return false;
  xmlstrings::Assign(out, first->Value());
  return true;
}

bool TXmlElement::GetNonEmptyChildText(const WCHAR* name, TStringEx& out) const {
  return GetChildText(name, out) && !out.IsEmpty();
}

bool TXmlElement::GetChildInt(const WCHAR* name, int& out) const {
  TStringEx text;
  if (!GetNonEmptyChildText(name, text)) return false;
  out = xmlstrings::LeadingInt(text.View());
  return true;
}

bool TXmlElement::GetChildUInt64(const WCHAR* name, ULONGLONG& out) const {
  TStringEx text;
  if (!GetNonEmptyChildText(name, text)) return false;
  out = xmlstrings::LeadingUInt64(text.View());
  return true;
}

bool TXmlElement::GetChildUInt(const WCHAR* name, ULONG& out) const {
  TStringEx text;
  if (!GetNonEmptyChildText(name, text)) return false;
  out = xmlstrings::StrictUInt32(text.View());
  return true;
}

bool TXmlElement::GetChildDouble(const WCHAR* name, double& out) const {
  TStringEx text;
  if (!GetChildText(name, text)) return false;
  out = xmlstrings::LeadingDouble(text.View());
  return true;
}

bool TXmlElement::GetChildBool(const WCHAR* name, int& out) const {
  TStringEx text;
  if (!GetChildText(name, text)) return false;
  const int flag = xmlstrings::BoolValue(text.View());
  if (flag < 0) return false;
  out = flag;
  return true;
}

namespace {

// The decimal number of `count` digits at `at`; -1 when one of them is not a digit.
int DigitsAt(std::u16string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return -1;
    value = value * 10 + (text[i] - u'0');
  }
  return value;
}

// Fields of "YYYY-MM-DD" at offset 0 into `out`; false when not digits or not a calendar date.
bool ReadDate(std::u16string_view text, TDateTime& out) {
  const int year = DigitsAt(text, 0, 4);
  const int month = DigitsAt(text, 5, 2);
  const int day = DigitsAt(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return false;
  TDateTime value = out;
  value.year = static_cast<WORD>(year);
  value.month = static_cast<WORD>(month);
  value.day = static_cast<WORD>(day);
  if (!value.IsValidDate()) return false;
  out = value;
  return true;
}

// Fields of "HH:MM:SS" at `at` into `out`; false when not digits or out of range.
bool ReadTime(std::u16string_view text, std::size_t at, TDateTime& out) {
  const int hours = DigitsAt(text, at, 2);
  const int minutes = DigitsAt(text, at + 3, 2);
  const int seconds = DigitsAt(text, at + 6, 2);
  if (hours < 0 || minutes < 0 || seconds < 0) return false;
  TDateTime value = out;
  value.hours = static_cast<WORD>(hours);
  value.minutes = static_cast<WORD>(minutes);
  value.seconds = static_cast<WORD>(seconds);
  if (!value.IsValidTime()) return false;
  out = value;
  return true;
}

}  // namespace

bool TXmlElement::GetChildDate(const WCHAR* name, TDateTime& out) const {
  TStringEx text;
  if (!GetChildText(name, text)) return false;
  const std::u16string_view view = text.View();
  if (view.size() != 10 || view[4] != u'-' || view[7] != u'-') return false;
  TDateTime value;
  if (!ReadDate(view, value)) return false;
  out = value;
  return true;
}

bool TXmlElement::GetChildTime(const WCHAR* name, TDateTime& out) const {
  TStringEx text;
  if (!GetChildText(name, text)) return false;
  const std::u16string_view view = text.View();
  if (view.size() != 8 || view[2] != u':' || view[5] != u':') return false;
  TDateTime value;  // the date part stays 1601-01-01
  if (!ReadTime(view, 0, value)) return false;
  out = value;
  return true;
}

bool TXmlElement::GetChildDateTime(const WCHAR* name, TDateTime& out) const {
  TStringEx text;
  if (!GetChildText(name, text)) return false;
  const std::u16string_view view = text.View();
  const std::size_t length = view.size();
  if (length != 19 && length != 20 && length != 23 && length != 24) return false;
  // Both time separators are required: a text with only one of them is no time of day.
  if (view[4] != u'-' || view[7] != u'-') return false;
  if (view[10] != u' ' && view[10] != u'T') return false;
  if (view[13] != u':' || view[16] != u':') return false;
  if (length > 19 && view[19] != u'Z' && view[19] != u'.') return false;
  if (length > 23 && view[23] != u'Z') return false;
  TDateTime value;
  if (!ReadDate(view, value) || !ReadTime(view, 11, value)) return false;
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
  if (child == nullptr) child = element->LinkEndChild(new WideXmlElement(View(name)));
  WideXmlNode* first = child->FirstChild();
  if (first != nullptr && first->Type() == WideXmlNodeType::Text) {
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
  return SetChildText(name, xmlstrings::FormatAscii("%f", value).c_str(), true);
}

bool TXmlElement::SetChildDate(const WCHAR* name, const TDateTime& value) {
  if (!value.IsValidDate()) return false;
  const std::u16string text =
      xmlstrings::FormatAscii("%04u-%02u-%02u", unsigned{value.year}, unsigned{value.month}, unsigned{value.day});
  return SetChildText(name, text.c_str(), true);
}

bool TXmlElement::SetChildDateTime(const WCHAR* name, const TDateTime& value) {
  if (!value.IsValid()) return false;
  const std::u16string text = xmlstrings::FormatAscii(
      "%04u-%02u-%02u %02u:%02u:%02u", unsigned{value.year}, unsigned{value.month},
      unsigned{value.day}, unsigned{value.hours}, unsigned{value.minutes}, unsigned{value.seconds});
  return SetChildText(name, text.c_str(), true);
}

bool TXmlElement::SetChildTime(const WCHAR* name, const TDateTime& value) {
  if (!value.IsValidTime()) return false;
  const std::u16string text = xmlstrings::FormatAscii(
      "%02u:%02u:%02u", unsigned{value.hours}, unsigned{value.minutes}, unsigned{value.seconds});
  return SetChildText(name, text.c_str(), true);
}

bool TXmlElement::SetChildUInt64(const WCHAR* name, ULONGLONG value) {
  return SetChildText(name, xmlstrings::FormatAscii("%llu", static_cast<unsigned long long>(value)).c_str(),
                      true);
}

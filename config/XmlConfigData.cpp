/*
 * Holds one configuration value whose kind is chosen at run time and converts it to and from text.
 * The type field tells which union member is live, so the setters run ReleaseValue, which frees an
 * owned string or GUID, before they store a new value and its type. SetFromString parses by kind
 * and ends in one of those setters; ToString switches on the stored type. Copies go through
 * Assign, which duplicates strings and GUIDs so that two objects do not own one pointer.
 */
#include "config/XmlConfigData.h"

#include <memory>

TXmlConfigData::TXmlConfigData(INT number) noexcept : type(XmlConfigInt) { value.intValue = number; }

TXmlConfigData::TXmlConfigData(UINT number) noexcept : type(XmlConfigUInt) { value.uintValue = number; }

TXmlConfigData::TXmlConfigData(bool flag) noexcept : type(XmlConfigBool) {
  value.doubleValue = 0;  // the whole union defined, not only its first byte
  value.boolValue = flag;
}

TXmlConfigData::TXmlConfigData(const TStringEx& text) : type(XmlConfigString) {
  value.stringValue = new TStringEx(text);
}

TXmlConfigData::TXmlConfigData(const WCHAR* text) : type(XmlConfigString) {
  value.stringValue = new TStringEx(text);
}

TXmlConfigData::TXmlConfigData(const GUID& guid) : type(XmlConfigGuid) { value.guidValue = new TGuidEx(guid); }

// Just the low eight bits of digits are kept: 2 stays 2, but 256 becomes 0 and -1 becomes 255.
TXmlConfigData::TXmlConfigData(double number, int digits) noexcept
    : type(XmlConfigDouble), precision(static_cast<BYTE>(digits)) {
  value.doubleValue = number;
}

TXmlConfigData::TXmlConfigData(const TStringEx& text, int kind) {
  value.intValue = 0;
  SetFromString(text, kind);
}

TXmlConfigData::TXmlConfigData(const TXmlConfigData& other) {
  // The member initialiser has already set type to XmlConfigNone, so the ReleaseValue reached
  // through Assign finds no pointer to delete. With an empty source this zero stays as the value.
  value.intValue = 0;
  Assign(other);
}

TXmlConfigData& TXmlConfigData::operator=(const TXmlConfigData& other) {
  if (this != &other) Assign(other);
  return *this;
}

TXmlConfigData::~TXmlConfigData() { ReleaseValue(); }

// Needs the old type to pick the right delete, then resets it, so a second call does nothing.
// Zeroing through the double clears the whole union, which SetBool relies on because it writes
// less than that.
void TXmlConfigData::ReleaseValue() noexcept {
  if (type == XmlConfigString) delete value.stringValue;
  if (type == XmlConfigGuid) delete value.guidValue;
  value.doubleValue = 0;
  type = XmlConfigNone;
}

void TXmlConfigData::Assign(const TXmlConfigData& other) {
  if (this == &other) return;
  precision = other.precision;
  isDefault = other.isDefault;
  switch (other.type) {
    case XmlConfigString:
      SetString(other.GetString());
      return;
    case XmlConfigGuid:
      SetGuid(other.GetGuid());
      return;
    case XmlConfigInt:
    case XmlConfigUInt:
    case XmlConfigBool:
    case XmlConfigDouble:
      ReleaseValue();
      // The union can be copied whole because these four kinds hold no pointer; a string or GUID
      // copied this way would be deleted twice.
      value = other.value;
      type = other.type;
      return;
    default:
      // An empty source carries no value: only precision and the default mark move.
      return;
  }
}

const TStringEx& TXmlConfigData::GetString() const {
  // A function-local constant, so that a table built during start-up may already ask for it.
  static const TStringEx emptyText;
  // The type is tested first because the union may hold a number instead of a pointer. A reference
  // to a held string is valid until the value is next replaced or released.
  if (type != XmlConfigString || value.stringValue == nullptr) return emptyText;
  return *value.stringValue;
}

const GUID& TXmlConfigData::GetGuid() const {
  if (type != XmlConfigGuid || value.guidValue == nullptr) return GUID_NULL;
  return value.guidValue->GetGuid();
}

void TXmlConfigData::SetInt(INT number) {
  ReleaseValue();
  value.intValue = number;
  type = XmlConfigInt;
}

void TXmlConfigData::SetUInt(UINT number) {
  ReleaseValue();
  value.uintValue = number;
  type = XmlConfigUInt;
}

void TXmlConfigData::SetBool(bool flag) {
  ReleaseValue();
  value.boolValue = flag;
  type = XmlConfigBool;
}

void TXmlConfigData::SetString(const TStringEx& text) {
  // The copy is made first, so that a failed allocation leaves the old value in place.
  auto copy = std::make_unique<TStringEx>(text);
  ReleaseValue();
  value.stringValue = copy.release();
  type = XmlConfigString;
}

void TXmlConfigData::SetGuid(const GUID& guid) {
  // Copying before the release also lets guid refer to this object's own stored GUID.
  auto copy = std::make_unique<TGuidEx>(guid);
  ReleaseValue();
  value.guidValue = copy.release();
  type = XmlConfigGuid;
}

void TXmlConfigData::SetDouble(double number) {
  ReleaseValue();
  value.doubleValue = number;
  type = XmlConfigDouble;
}

bool TXmlConfigData::SetFromString(const TStringEx& text, int kind) {
  switch (kind) {
    case XmlConfigInt:
      SetInt(TStringEx::ToInt(text.c_str(), 10));
      break;
    case XmlConfigUInt:
      SetUInt(TStringEx::ToUInt(text.c_str(), 10));
      break;
    case XmlConfigString:
      SetString(text);
      break;
    case XmlConfigBool:
      SetBool(text == u"1" || text == u"true");
      break;
    case XmlConfigGuid:
      // The class-identifier parser: braced form only, the zero GUID otherwise.
      SetGuid(TGuidEx(text.c_str()).GetGuid());
      break;
    case XmlConfigDouble:
      SetDouble(TStringEx::ToDouble(text.c_str()));
      break;
    default:
      return false;
  }
  // The setters leave the mark alone, so it is cleared here: a value read from text counts as set
  // even when it equals the default.
  isDefault = 0;
  return true;
}

bool TXmlConfigData::ToString(TStringEx& out) const {
  switch (type) {
    case XmlConfigInt:
      out = TStringEx::FromInt(value.intValue);
      return true;
    case XmlConfigUInt:
      out = TStringEx::FromUInt(value.uintValue);
      return true;
    case XmlConfigString:
      out = GetString();
      return true;
    case XmlConfigBool:
      out = value.boolValue ? u"1" : u"0";
      return true;
    case XmlConfigGuid: {
      TGuidEx guid(GetGuid());
      out = guid.ToString();
      return true;
    }
    case XmlConfigDouble:
      // Parsing does not set the precision: while it is still 0, a value read from "2.7" is
      // written as "3".
      out = TStringEx::FromDouble(value.doubleValue, precision);
      return true;
    default:
      return false;
  }
}

#pragma once
// TXmlElement: the handle of an element node, with typed attribute and child-text accessors.
//
// Attribute accessors return false when the handle is unbound or not bound to an element.
// Child-text accessors read the first child (of any type) whose value is `name`.

#include "foundation/DateTime.h"
#include "xml/XmlNode.h"

class TXmlElement : public TXmlNode {
 public:
  void Print(TStringEx& out, int depth) const override;
  bool AcceptsType(int type) const override;

  // --- attributes ----------------------------------------------------------------------------
  // True; `out` is the value, or empty when the attribute is absent.
  bool GetAttribute(const WCHAR* name, TStringEx& out) const;
  // "true" / "false" in any case: 1 / 0 and true; anything else (also absent): false, `out` kept.
  bool GetBoolAttribute(const WCHAR* name, int& out) const;
  // A non-empty value converted (leading decimal integer, 0 when none / decimal floating
  // point); false when empty or absent.
  bool GetIntAttribute(const WCHAR* name, int& out) const;
  bool GetDoubleAttribute(const WCHAR* name, double& out) const;
  bool SetAttribute(const WCHAR* name, const WCHAR* value);
  bool SetIntAttribute(const WCHAR* name, int value);
  bool SetBoolAttribute(const WCHAR* name, bool value);
  bool SetDoubleAttribute(const WCHAR* name, double value, int precision);
  // The same on the first direct child element named `childName`; false when there is none.
  bool GetChildAttribute(const WCHAR* childName, const WCHAR* name, TStringEx& out) const;
  bool GetChildIntAttribute(const WCHAR* childName, const WCHAR* name, int& out) const;
  bool SetChildAttribute(const WCHAR* childName, const WCHAR* name, const WCHAR* value);
  bool SetChildIntAttribute(const WCHAR* childName, const WCHAR* name, int value);

  // --- child texts ---------------------------------------------------------------------------
  // No such child: false; a child without children: empty, true; a first child that is a text:
  // that text, true; otherwise false.
  bool GetChildText(const WCHAR* name, TStringEx& out) const;
  // Non-empty text: leading decimal integer (0 when none), true; else false.
  bool GetChildInt(const WCHAR* name, int& out) const;
  bool GetChildUInt64(const WCHAR* name, ULONGLONG& out) const;
  // Non-empty text: an unsigned 32-bit decimal; throws std::invalid_argument("invalid stoul
  // argument") when the text does not start with a number and std::out_of_range("stoul
  // argument out of range") when it does not fit in 32 bits.
  bool GetChildUInt(const WCHAR* name, ULONG& out) const;
  // Decimal floating point (0 for empty text); true whenever the child text was found.
  bool GetChildDouble(const WCHAR* name, double& out) const;
  bool GetChildBool(const WCHAR* name, int& out) const;
  // "YYYY-MM-DD"; "HH:MM:SS" (date part 1601-01-01); "YYYY-MM-DD HH:MM:SS" with 'T' for the
  // blank allowed, optionally followed by 'Z', ".mmm" or ".mmmZ".
  bool GetChildDate(const WCHAR* name, TDateTime& out) const;
  bool GetChildTime(const WCHAR* name, TDateTime& out) const;
  bool GetChildDateTime(const WCHAR* name, TDateTime& out) const;

  // With `reuse` the first child named `name` is used; otherwise, or when there is none, a new
  // child element `name` is appended. Its text is then `text`.
  bool SetChildText(const WCHAR* name, const WCHAR* text, bool reuse);
  bool SetChildBool(const WCHAR* name, bool value);
  bool SetChildInt(const WCHAR* name, int value);
  bool SetChildDouble(const WCHAR* name, double value);
  // False when the value cannot be formatted (outside the TDateTime ranges).
  bool SetChildDate(const WCHAR* name, const TDateTime& value);
  bool SetChildDateTime(const WCHAR* name, const TDateTime& value);
  bool SetChildTime(const WCHAR* name, const TDateTime& value);
  bool SetChildUInt64(const WCHAR* name, ULONGLONG value);

 private:
  WideXmlElement* Element() const;
  WideXmlElement* ChildElement(const WCHAR* childName) const;
};

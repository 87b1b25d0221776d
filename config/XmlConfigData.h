#pragma once
// TXmlConfigData: one typed value of a flat tagged XML document; TXmlConfigTag: one row of a
// document class's static tag table.
//
// Value kinds and their text forms (SetFromString reads, ToString writes):
//
//   type | kind     | read from text                                   | written as
//   -----+----------+--------------------------------------------------+---------------------------
//   0    | none     | refused (false, nothing changes)                 | refused (false)
//   1    | int      | base 10, leading blanks and sign, stops at the   | "%d"
//        |          | first other character; empty 0; saturates        |
//   2    | unsigned | base 10; a leading minus negates modulo 2^32     | "%u"
//   3    | string   | the text itself                                  | the text ("" when none)
//   4    | bool     | true exactly for "1" and "true" (case-sensitive) | "1" or "0"
//   5    | GUID     | braced form only; anything else the zero GUID    | braced upper case, 38 chars
//   6    | double   | decimal floating point; empty 0; precision kept  | "%.*lf" with the precision
//
// A string or GUID value is owned through the union's pointer and released with the value.

#include "foundation/GuidEx.h"
#include "foundation/StringEx.h"
#include "platform/Guid.h"
#include "platform/Types.h"

enum TXmlConfigType : int {
  XmlConfigNone = 0,
  XmlConfigInt = 1,
  XmlConfigUInt = 2,
  XmlConfigString = 3,
  XmlConfigBool = 4,
  XmlConfigGuid = 5,
  XmlConfigDouble = 6,
};

class TXmlConfigData {
 public:
  TXmlConfigData() noexcept { value.intValue = 0; }
  explicit TXmlConfigData(INT number) noexcept;
  explicit TXmlConfigData(UINT number) noexcept;
  explicit TXmlConfigData(bool flag) noexcept;
  explicit TXmlConfigData(const TStringEx& text);
  explicit TXmlConfigData(const WCHAR* text);
  explicit TXmlConfigData(const GUID& guid);
  TXmlConfigData(double number, int precision) noexcept;
  // SetFromString(text, type); an unknown type leaves the empty value.
  TXmlConfigData(const TStringEx& text, int type);
  TXmlConfigData(const TXmlConfigData& other);
  TXmlConfigData& operator=(const TXmlConfigData& other);

  // Virtual operations, in this order.
  virtual ~TXmlConfigData();
  // Copies precision, value (strings and GUIDs deep), type and the default mark; a source of
  // type 0 copies only precision and the default mark.
  virtual void Assign(const TXmlConfigData& other);

  // Converts `text` into a value of `type` (table above) and clears the default mark; false,
  // and nothing changed, for type 0 or an unknown type.
  bool SetFromString(const TStringEx& text, int type);
  // The value's text form; false for type 0 or an unknown type.
  bool ToString(TStringEx& out) const;

  int GetType() const { return type; }
  BYTE GetPrecision() const { return precision; }
  void SetPrecision(int digits) { precision = static_cast<BYTE>(digits); }
  bool IsDefault() const { return isDefault != 0; }
  void SetDefault(bool flag) { isDefault = flag ? 1 : 0; }

  // The stored value, read as the given kind; only meaningful when GetType() says so.
  INT GetInt() const { return value.intValue; }
  UINT GetUInt() const { return value.uintValue; }
  bool GetBool() const { return value.boolValue; }
  // The empty text when no string is held.
  const TStringEx& GetString() const;
  // GUID_NULL when no GUID is held.
  const GUID& GetGuid() const;
  double GetDouble() const { return value.doubleValue; }

  // Replace the value by one of the given kind (the type follows); the default mark and the
  // precision are left as they are.
  void SetInt(INT number);
  void SetUInt(UINT number);
  void SetBool(bool flag);
  void SetString(const TStringEx& text);
  void SetGuid(const GUID& guid);
  void SetDouble(double number);

 private:
  // Releases an owned string or GUID; the value is then the empty int 0 of type 0.
  void ReleaseValue() noexcept;

  union Value {
    INT intValue;
    UINT uintValue;
    bool boolValue;
    TStringEx* stringValue;
    TGuidEx* guidValue;
    double doubleValue;
  };

  Value value;
  int type = XmlConfigNone;
  BYTE precision = 0;
  BYTE isDefault = 0;
};

// One row of a tag table: the caller's key, the value kind, the element name, the default and
// whether the element is left out while the value still is the untouched default.
struct TXmlConfigTag {
  TXmlConfigTag(int id, int type, const WCHAR* name, const TXmlConfigData& defaultValue,
                bool omitIfDefault = false)
      : id(id), type(type), name(name), defaultValue(defaultValue), omitIfDefault(omitIfDefault) {}

  int id;
  int type;
  TStringEx name;
  TXmlConfigData defaultValue;
  bool omitIfDefault;
};

#pragma once
// TGuidEx: a GUID with the cached text form last asked for.
//
// Two parsers: construction and assignment from text use the class-identifier parser, which
// accepts only the braced form; Parse and IsValidGuidText use the strict parser, which accepts
// the braced (38 characters) and the bare (36 characters) form with dashes in place.

#include "foundation/StringEx.h"
#include "platform/Guid.h"

class TGuidEx {
 public:
  TGuidEx() = default;
  TGuidEx(const GUID& value) : guid(value) {}  // NOLINT: implicit, a GUID is a TGuidEx
  // Braced form only; anything else (or null) gives GUID_NULL.
  explicit TGuidEx(const WCHAR* text);

  TGuidEx& operator=(const WCHAR* text);
  // Copy the 16 bytes; the cached text stays until the next text request.
  TGuidEx& operator=(const TGuidEx& other);
  TGuidEx& operator=(const GUID& value);
  TGuidEx(const TGuidEx& other) = default;

  // Strict parser; GUID_NULL and false on failure.
  bool Parse(const WCHAR* text);
  static bool IsValidGuidText(const WCHAR* text);
  // A new GUID from the system generator.
  bool Create();

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; the empty text on failure. The
  // pointer stays valid until the next text request or destruction.
  const WCHAR* ToString();
  // The same digits without braces.
  const WCHAR* ToStringNoBraces();

  bool operator==(const TGuidEx& other) const { return guid == other.guid; }
  bool operator==(const GUID& other) const { return guid == other; }
  // Byte-wise over the 16 bytes as stored, byte 0 first.
  bool operator<(const TGuidEx& other) const;

  const GUID& GetGuid() const { return guid; }
  GUID& GetGuid() { return guid; }
  GUID* GetGuidPtr() { return &guid; }
  bool IsNull() const { return guid == GUID_NULL; }

 private:
  GUID guid = GUID_NULL;
  TStringEx text;
};
